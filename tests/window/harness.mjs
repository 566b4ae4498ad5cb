// Starts the real window for a test: a temporary copy of the program (so its settings file
// lands in a temporary folder), WebKitWebDriver on a free port, and a WebDriver session.
import { execFileSync, spawn } from "node:child_process";
import { access, chmod, copyFile, mkdtemp, rm } from "node:fs/promises";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Builder } from "selenium-webdriver";

// One copy of the WebDriver client for every suite that drives the window.
export { By, Key, Origin, until } from "selenium-webdriver";

export const pageOrigin = "pixmoor://app";

export function requiredEnv(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return value;
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitForDriver(url, deadline) {
  while (Date.now() < deadline) {
    try {
      const response = await fetch(`${url}/status`);
      if (response.ok) return;
    } catch {
      // not listening yet
    }
    await sleep(50);
  }
  throw new Error("WebKitWebDriver did not start");
}

// Resolves once the page's script has run and the bridge is in place.
export async function waitForPage(driver, timeoutMs = 15000) {
  await driver.wait(
    () => driver.executeScript("return document.readyState === 'complete' && !!window.__PIXMOOR__"),
    timeoutMs,
  );
}

// Options: `folder` starts the copy already in that folder (a restart: its settings file stays,
// and the folder is kept at stop); `env` is the environment of the driver and so of the program;
// `quiet` drops the program's log lines (one per written file) instead of passing them on.
export async function startWindow({ folder: keptFolder, env, quiet = false } = {}) {
  const folder = keptFolder ?? (await mkdtemp(join(tmpdir(), "pixmoor-window-")));
  const binary = join(folder, "pixmoor");
  const copied = await access(binary).then(() => true, () => false);
  if (!copied) {
    await copyFile(requiredEnv("PIXMOOR_WINDOW_BINARY"), binary);
    await chmod(binary, 0o755);
  }
  const removeFolder = () => (keptFolder ? Promise.resolve() : rm(folder, { recursive: true, force: true }));

  // A window that cannot reach the display leaves the driver waiting for it without end: a
  // session not made in time is given up and tried once more, with a new driver.
  let driverProcess;
  let driver;
  let startedAt;
  for (let attempt = 1; !driver; ++attempt) {
    const port = await freePort();
    const url = `http://127.0.0.1:${port}`;
    driverProcess = spawn("WebKitWebDriver", [`--port=${port}`], {
      stdio: ["ignore", quiet ? "ignore" : "inherit", "inherit"],
      env: env ?? process.env,
    });
    startedAt = Date.now();
    try {
      await waitForDriver(url, Date.now() + 10000);
      const capabilities = {
        browserName: "Pixmoor",
        "webkitgtk:browserOptions": { binary, args: ["--automation"] },
      };
      let timer;
      const gaveUp = new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error("the window did not start within 30 s")), 30000);
      });
      try {
        driver = await Promise.race([new Builder().usingServer(url).withCapabilities(capabilities).build(), gaveUp]);
      } finally {
        clearTimeout(timer);
      }
    } catch (error) {
      driverProcess.kill();
      if (attempt < 2) continue;
      await removeFolder();
      throw error;
    }
  }
  return {
    driver,
    folder,
    binary,
    startedAt,
    async stop() {
      try {
        await driver.quit();
      } catch (error) {
        // The driver closes the window, and closes it again while it is still listed. A window
        // that waited for a call's answer (a settings save) may be gone by the second close:
        // the end wanted all the same.
        if (error?.name !== "NoSuchWindowError") throw error;
      } finally {
        driverProcess.kill();
        await removeFolder();
      }
    },
  };
}

// Calls a command through the page's bridge; answers {ok, value} or {ok: false, error}.
export function invoke(driver, cmd, args = {}) {
  return driver.executeAsyncScript(
    `const [cmd, args, done] = arguments;
     window.__PIXMOOR__.invoke(cmd, args).then(
       (value) => done({ ok: true, value }),
       (error) => done({ ok: false, error, type: typeof error }));`,
    cmd,
    args,
  );
}

function startDragSource(paths, source) {
  return new Promise((resolve, reject) => {
    const child = spawn(requiredEnv("PIXMOOR_DRAG_SOURCE"), [String(source.x), String(source.y), ...paths], {
      stdio: ["ignore", "pipe", "inherit"],
    });
    child.once("error", reject);
    child.stdout.on("data", (data) => {
      if (data.toString().includes("ready")) resolve(child);
    });
  });
}

const xdotool = (...args) => execFileSync("xdotool", args.map(String));

// A real drag of `paths` from a small helper window at `source` to the screen point `target`,
// with xdotool. Answers the helper, still running so the drop can fetch its data: kill it
// once the drop has arrived.
export async function dragFromHelperWindow(paths, target, source = { x: 1000, y: 100 }) {
  const helper = await startDragSource(paths, source);
  await sleep(300);
  xdotool("mousemove", source.x + 100, source.y + 100);
  await sleep(100);
  xdotool("mousedown", 1);
  // Small steps: GTK starts a drag only after the pointer moved past its threshold while
  // pressed, and the target sees motion only between steps.
  for (let step = 1; step <= 20; ++step) {
    const x = Math.round(source.x + 100 + ((target.x - source.x - 100) * step) / 20);
    const y = Math.round(source.y + 100 + ((target.y - source.y - 100) * step) / 20);
    xdotool("mousemove", x, y);
    await sleep(30);
  }
  await sleep(200);
  xdotool("mouseup", 1);
  return helper;
}
