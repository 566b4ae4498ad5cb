// Builds the page plus a fake bridge into a folder for looking at it in a browser:
//   node dev/harness.mjs OUT_DIR   then serve OUT_DIR and open harness.html?scenario=...
import { execFileSync } from "node:child_process";
import { copyFile, readFile, writeFile } from "node:fs/promises";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const outDir = process.argv[2];
if (!outDir) {
  console.error("usage: node dev/harness.mjs OUT_DIR");
  process.exit(2);
}
execFileSync(process.execPath, [resolve(here, "../build.mjs"), outDir], { stdio: "inherit" });
const page = await readFile(resolve(outDir, "index.html"), "utf8");
await writeFile(
  resolve(outDir, "harness.html"),
  page.replace('<script defer src="app.js">', '<script src="fake-bridge.js"></script>\n    <script defer src="app.js">'),
);
await copyFile(resolve(here, "fake-bridge.js"), resolve(outDir, "fake-bridge.js"));
