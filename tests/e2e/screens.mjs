// Screenshots of the real window for review, in the light and the dark theme, at the size the
// window takes at start, at 760 x 748 and at its smallest size (680 x 620): idle (with five-digit custom sizes),
// a run under way with a drop queued behind it, a finished run with its error list open, each
// failure the page reports, a help marker reached by keyboard, a run asked to stop, the output
// folders of a finished run, the strip of dropped files with their pictures, and the JPEG XL
// options in format-only mode.
//   make screenshots      (PNG files in build/screens, named state-theme-size.png)
import assert from "node:assert/strict";
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { execFileSync } from "node:child_process";
import { invoke, sleep, startWindow, waitForPage } from "../window/harness.mjs";
import { Key, Page, waitFor } from "./page.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const shots = process.env.PIXMOOR_SCREENS ?? resolve(here, "../../build/screens");
const smallest = { width: 680, height: 620 };
// The height the window takes at start on a common screen, less its title bar.
const middle = { width: 760, height: 748 };

const root = mkdtempSync(join(tmpdir(), "pixmoor-screens-"));
const images = join(root, "images");
execFileSync("bash", [join(here, "make_images.sh"), images], { stdio: ["ignore", "ignore", "inherit"] });
mkdirSync(shots, { recursive: true });

function folderOf(name, files) {
  const folder = join(root, name);
  mkdirSync(folder, { recursive: true });
  for (const [target, source] of Object.entries(files)) {
    if (source === null) writeFileSync(join(folder, target), "not really an image");
    else copyFileSync(join(images, source), join(folder, target));
  }
  return folder;
}

const noisy = (count) => Object.fromEntries(Array.from({ length: count }, (_, i) => [`grain-${i + 1}.jpg`, "noise.jpg"]));

const app = await startWindow();
const { driver } = app;
const page = new Page(driver);

async function setSize({ width, height }) {
  assert.deepEqual(await invoke(driver, "plugin:window|set_size", { width, height }), { ok: true, value: null });
  await waitFor(async () => {
    const size = await invoke(driver, "plugin:window|inner_size");
    return size.value.width === width && size.value.height === height;
  }, { what: `the window at ${width} x ${height}` });
}

// The views of what the window shows now, scrolled to the top, in both themes and at `sizes`;
// with `end`, also scrolled to the end (named ...-end.png), where the last settings rows meet
// the run dock. `focus` puts the keyboard focus where the view needs it (the theme buttons
// take it).
const blur = () => driver.executeScript("document.activeElement?.blur?.()");
async function shoot(state, sizes, focus = blur, { end = false } = {}) {
  for (const theme of ["light", "dark"]) {
    await blur();
    await driver.executeScript("window.scrollTo(0, 0)");
    await page.button(theme === "dark" ? "ダーク" : "ライト").click();
    for (const [name, size] of Object.entries(sizes)) {
      await setSize(size);
      await driver.executeScript("window.scrollTo(0, 0)");
      await focus();
      const file = join(shots, `${state}-${theme}-${name}.png`);
      await page.screenshot(file, writeFileSync);
      console.log(file);
      if (!end) continue;
      await driver.executeScript("window.scrollTo(0, document.documentElement.scrollHeight)");
      await page.screenshot(file.replace(/\.png$/, "-end.png"), writeFileSync);
      await driver.executeScript("window.scrollTo(0, 0)");
    }
  }
}

try {
  await waitForPage(driver);
  await sleep(500);
  const fitted = (await invoke(driver, "plugin:window|inner_size")).value;
  const sizes = { default: fitted, mid: middle, min: smallest };
  console.log(`window at start: ${fitted.width} x ${fitted.height}`);
  await page.setChecked(await page.choice("完了後に出力フォルダを自動で開く"), false);
  for (const size of ["10000", "2560"]) await (await page.customField()).sendKeys(size, Key.ENTER);
  await page.tickOnly([800, 10000]);

  await shoot("1-idle", sizes, blur, { end: true });

  // JPEG XL converted at each photo's own size: its options and the recompression box beside them.
  await page.selectFormat("jxl");
  await page.choose("形式変換のみ（リサイズなし）");
  await page.waitForText("JPEG をそのまま再圧縮（劣化なし）");
  await shoot("1b-jxl-format-only", sizes, blur, { end: true });
  await page.setChecked(await page.choice("形式変換のみ（リサイズなし）"), false);
  await page.tickOnly([800]);

  // A run under way, with a second drop waiting behind it.
  await page.slowSettings();
  const first = folderOf("running", noisy(8));
  await page.drop([first]);
  await waitFor(async () => (await page.progress())?.detail.startsWith("処理中:"), { what: "the first progress" });
  await page.drop([folderOf("queued", noisy(2))]);
  await page.waitForText("待機中 2 件");
  await shoot("2-running", sizes);
  await page.waitForFinishedRun(join(root, "queued", "AVIF_800px"), 120000);
  await page.selectFormat("jpeg");

  // Two broken files among good ones, the list of reasons open.
  const broken = folderOf("broken", { "good.jpg": "photo.jpg", "truncated.jpg": "truncated.jpg", "notes.jpg": null });
  await page.drop([broken]);
  await page.waitForFinishedRun(join(broken, "JPEG_800px"));
  await page.button("エラー 2").click();
  await shoot("3-errors", sizes, blur, { end: true });

  // A request the native side refuses: a size limit beyond what it reads.
  await page.choose("サイズ上限");
  const limit = await page.find(`//input[@aria-label="サイズ上限（KB）"]`);
  await limit.clear();
  await limit.sendKeys("5000000000");
  await page.drop([folderOf("refused", { "a.jpg": "photo.jpg" })]);
  await page.waitForText("設定が正しくありません: ");
  await shoot("4-refused", sizes);

  // A size limit that is not a whole number, told in the field and when a run is asked for.
  await limit.clear();
  await limit.sendKeys("250.5");
  await page.drop([folderOf("fraction", { "a.jpg": "photo.jpg" })]);
  await page.waitForText("サイズ上限は 0 以上の整数（KB）で入力してください");
  await shoot("5-size-limit", sizes);
  await limit.clear();
  await limit.sendKeys("500");
  await page.choose("画質");

  // A drop with no image in it.
  await page.drop([folderOf("no-images", { "notes.txt": null })]);
  await page.waitForText("画像ファイルが見つかりませんでした");
  await shoot("6-no-images", sizes);

  // Automatic mode with no size ticked.
  await page.tickOnly([]);
  await page.drop([folderOf("no-size", { "a.jpg": "photo.jpg", "b.jpg": "photo.jpg" })]);
  await page.waitForText("サイズを選択してください");
  await shoot("7-no-size", sizes);
  await page.button("クリア").click();
  await page.tickOnly([800]);

  // Help mode, a marker reached with the Tab key, its explanation open.
  await page.button("?解説モード").click();
  // The format's marker comes next after the left column's last control, the file dates.
  await shoot("8-help-by-keyboard", sizes, async () => {
    await driver.executeScript(
      "[...document.querySelectorAll('label')].find((l) => l.textContent.includes('更新日時を元画像と同じにする')).querySelector('input').focus()",
    );
    await driver.actions().keyDown(Key.TAB).keyUp(Key.TAB).perform();
    await page.waitForText("保存するファイルの種類を選びます");
  });
  await blur();
  await driver.executeScript("window.scrollTo(0, 0)");
  await page.button("?解説モード").click();

  // Two folders dropped: both output folders listed, each with its open button.
  const trip = folderOf("trip", { "a.jpg": "photo.jpg" });
  const home = folderOf("home", { "b.jpg": "photo.jpg" });
  await page.drop([trip, home]);
  await page.waitForFinishedRun(join(home, "JPEG_800px"));
  await page.waitForText(join(trip, "JPEG_800px"));
  await shoot("10-output-folders", sizes, blur, { end: true });

  // Manual mode: the strip of dropped files with their pictures (one that cannot be read), each
  // with its button to take it out, waiting for the run button.
  await setSize(fitted);
  await page.choose("変換ボタンを押して開始");
  const strip = folderOf("strip", {
    "beach.jpg": "photo.jpg",
    "grain.jpg": "noise.jpg",
    "harbour.png": "photo.png",
    "camera.heic": "photo.heic",
    "tower.avif": "photo.avif",
    "gps.jpg": "gps.jpg",
    "notes.jpg": null,
    "a very long file name from a phone 2024-05-01 10.00.00.jpg": "adobe.jpg",
  });
  await page.drop([strip]);
  await waitFor(async () => (await page.count(".strip-picture canvas")) === 7 && (await page.count(".strip-picture.failed")) === 1, {
    what: "every picture of the strip",
  });
  await shoot("11-strip", sizes, blur, { end: true });
  await setSize(fitted);
  await page.button("クリア").click();
  await page.choose("ドロップしたらすぐ変換（推奨）");

  // A run asked to stop: while it stops, and the card it ends with.
  await page.slowSettings();
  await page.drop([folderOf("stopped", noisy(8))]);
  await waitFor(async () => (await page.progress())?.detail.startsWith("処理中:"), { what: "the first progress" });
  await page.button("中止").click();
  await shoot("9-stopping", { default: fitted });
  await waitFor(async () => !(await page.progress())?.counts.includes("残り"), { timeoutMs: 120000, what: "the run to end" });
  await shoot("9-stopped", sizes);
} finally {
  await app.stop();
  rmSync(root, { recursive: true, force: true });
}
