// The processes of a running window, read from /proc: the program (found by its binary, as
// every start runs its own copy) and the WebKit processes it started.
import { readFileSync, readdirSync, readlinkSync } from "node:fs";

// Every process we may read: {pid, ppid, rssKb, exe}.
export function processes() {
  const found = [];
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      const status = readFileSync(`/proc/${pid}/status`, "utf8");
      const field = (name) => status.match(new RegExp(`^${name}:\\s+(\\S+)`, "m"))?.[1];
      found.push({
        pid: Number(pid),
        ppid: Number(field("PPid")),
        rssKb: Number(field("VmRSS") ?? 0),
        exe: readlinkSync(`/proc/${pid}/exe`),
      });
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return found;
}

export const pidOf = (binary) => processes().find((p) => p.exe === binary)?.pid ?? null;

// Alive and not just waiting to be reaped by its parent (the WebDriver server).
export function isRunning(pid) {
  try {
    return !readFileSync(`/proc/${pid}/stat`, "utf8").includes(") Z ");
  } catch {
    return false;
  }
}

// The resident size of the process that runs the page (the program's WebKitWebProcess child),
// or null when there is none.
export function pageProcessRssKb(programPid) {
  const page = processes().find((p) => p.ppid === programPid && p.exe.endsWith("/WebKitWebProcess"));
  return page?.rssKb ?? null;
}
