// "Open With": the window started with photo paths on its command line takes them as one drop
// once the page listens for drops, and carries the identity the installed desktop entry names.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, copyFileSync, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { after, before, test } from "node:test";
import { requiredEnv, sleep, startWindow, waitForPage } from "../window/harness.mjs";

const realBinary = requiredEnv("PIXMOOR_WINDOW_BINARY");
const desktopEntry = requiredEnv("PIXMOOR_DESKTOP_ENTRY");
let folder;
let app;

before(() => {
  folder = mkdtempSync(join(tmpdir(), "pixmoor-open-with-"));
});

after(async () => {
  await app?.stop();
  rmSync(folder, { recursive: true, force: true });
});

// A folder of its own with two small photos, one with a Japanese name and a space.
function makePhotos() {
  const photos = mkdtempSync(join(folder, "写真 "));
  for (const name of ["a.jpg", "写真 2.jpg"]) {
    execFileSync("convert", ["-size", "96x64", "gradient:red-blue", join(photos, name)]);
  }
  return photos;
}

// One photo relative to the working directory, one absolute, and one that does not exist.
const openedPaths = (photos) => ["a.jpg", join(photos, "写真 2.jpg"), join(photos, "missing.jpg")];

// The harness starts whatever PIXMOOR_WINDOW_BINARY names with --automation; a launcher in its
// place adds the paths after that, from the photos' folder as working directory, and runs a
// copy of the program beside the settings file the test wrote.
async function startWithPaths(settings, photos) {
  const programFolder = mkdtempSync(join(folder, "program-"));
  const program = join(programFolder, "pixmoor");
  copyFileSync(realBinary, program);
  chmodSync(program, 0o755);
  writeFileSync(join(programFolder, "settings.json"), JSON.stringify({ autoOpenFolder: false, ...settings }));
  const quoted = (text) => `'${text.replaceAll("'", "'\\''")}'`;
  // A run that shows its output folder must not start a file manager or browser here.
  writeFileSync(join(programFolder, "xdg-open"), "#!/bin/sh\nexit 0\n");
  chmodSync(join(programFolder, "xdg-open"), 0o755);
  const launcher = join(programFolder, "launch");
  const paths = openedPaths(photos).map(quoted).join(" ");
  writeFileSync(
    launcher,
    `#!/bin/sh\ncd ${quoted(photos)} && PATH=${quoted(programFolder)}:"$PATH" exec ${quoted(program)} "$@" ${paths}\n`,
  );
  chmodSync(launcher, 0o755);
  process.env.PIXMOOR_WINDOW_BINARY = launcher;
  try {
    app = await startWindow();
  } finally {
    process.env.PIXMOOR_WINDOW_BINARY = realBinary;
  }
  await waitForPage(app.driver);
}

async function stopWindow() {
  await app?.stop();
  app = undefined;
}

async function waitFor(what, check, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

const dropCount = () => app.driver.executeScript("return document.querySelector('.drop-count')?.textContent ?? null");
const folderNames = (photos) => readdirSync(photos).sort();
const outputs = (photos, name) => (existsSync(join(photos, name)) ? readdirSync(join(photos, name)) : []);

test("paths on the command line arrive as a drop, the missing one left out as a dropped one is", async () => {
  await startWithPaths({ autoConvert: false }, makePhotos());
  assert.equal(await waitFor("the drop zone to list the files", dropCount), "2 件のファイルが選択されています");

  // The window carries the identity the desktop entry names, so the dock groups it there.
  const entry = readFileSync(desktopEntry, "utf8");
  const wmClass = /^StartupWMClass=(.*)$/m.exec(entry)?.[1];
  const appId = basename(desktopEntry, ".desktop");
  const window = execFileSync("xdotool", ["search", "--name", "画像リサイズ"], { encoding: "utf8" }).split("\n")[0];
  const properties = execFileSync("xprop", ["-id", window, "WM_CLASS", "_GTK_APPLICATION_ID"], { encoding: "utf8" });
  assert.ok(properties.includes(`WM_CLASS(STRING) = "pixmoor", "${wmClass}"\n`), properties);
  assert.ok(properties.includes(`_GTK_APPLICATION_ID(UTF8_STRING) = "${appId}"\n`), properties);
  await stopWindow();
});

// A drop from the command line comes before the page has read its settings; it must still run
// with the saved choices, not the defaults (automatic mode on, 1920 px).
test("the opened photos are taken with the saved settings", async () => {
  const manual = makePhotos();
  await startWithPaths({ autoConvert: false, selectedSizes: [320] }, manual);
  await waitFor("the drop zone to list the files", dropCount);
  await sleep(1500);
  await stopWindow();
  assert.deepEqual(folderNames(manual), ["a.jpg", "写真 2.jpg"], "a run started with the automatic mode off");

  const automatic = makePhotos();
  await startWithPaths({ autoConvert: true, selectedSizes: [320] }, automatic);
  await waitFor("the run's output folder", () => folderNames(automatic).length > 2);
  await sleep(1500);
  await stopWindow();
  assert.deepEqual(folderNames(automatic), ["JPEG_320px", "a.jpg", "写真 2.jpg"]);
  assert.equal(outputs(automatic, "JPEG_320px").length, 2);
});
