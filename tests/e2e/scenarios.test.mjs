// The whole program driven through its window, as a user would: the real program under Xvfb
// in a temporary folder of its own (so its settings file starts absent), with a stand-in for
// xdg-open that records the folder it was asked to show. One program serves every scenario up
// to the restart; each scenario reloads the page first with every choice but five (sizes,
// timing, folder opening, theme) back at its default, and sets those it relies on.
//
// Drops: every scenario but one uses the shell's automation drop ("injected drop"), which
// reports enter and drop through the same code a drag from another window ends in. The
// Adobe RGB scenario drags the file from a helper window with xdotool ("real drag").
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import {
  chmodSync,
  copyFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  statSync,
  utimesSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";
import { Origin, dragFromHelperWindow, invoke, requiredEnv, sleep, startWindow, waitForPage } from "../window/harness.mjs";
import { isRunning, pidOf } from "../window/processes.mjs";
import { decodeAvif, describeImageFiles, listFolder, readExif } from "./files.mjs";
import { Key, Page, defaultChoices, isDeepEqual, sharedSettings, waitFor } from "./page.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const shots = process.env.PIXMOOR_E2E_SHOTS ?? resolve(here, "../../build/e2e-shots");

const defaultSettings = sharedSettings;
const defaultState = {
  outputFormat: "jpeg",
  qualityMode: "quality",
  quality: "85 85（推奨）",
  optionSlider: null,
  resample: "lanczos3",
  keepMetadata: "all",
  progressive: true,
  subsampling: "4:2:2",
  formatOnly: false,
  helpMode: false,
  customInput: "",
};

let root;
let appFolder;
let images;
let opened;
let env;
let app;
let page;

const settingsPath = () => join(appFolder, "settings.json");
const readSettings = () => (existsSync(settingsPath()) ? JSON.parse(readFileSync(settingsPath(), "utf8")) : null);
const openedFolders = () => (existsSync(opened) ? readFileSync(opened, "utf8").split("\n").filter(Boolean) : []);

// A folder of copies of the test images: {"a.jpg": "photo.jpg", "x.heic": null (any bytes)}.
function folderOf(name, files) {
  const folder = join(root, name);
  mkdirSync(folder, { recursive: true });
  for (const [target, source] of Object.entries(files)) {
    mkdirSync(dirname(join(folder, target)), { recursive: true });
    if (source === null) writeFileSync(join(folder, target), "not really an image");
    else copyFileSync(join(images, source), join(folder, target));
  }
  return folder;
}

async function start() {
  app = await startWindow({ folder: appFolder, env });
  page = new Page(app.driver);
  await waitForPage(app.driver);
}

// The system's file dialog titled `title`, driven by keys only: Ctrl+L, the path typed, Enter.
// (xdotool types through the X server's test extension, as a keyboard does.)
async function chooseInDialog(title, path) {
  const search = () => {
    try {
      return execFileSync("xdotool", ["search", "--name", `^${title}$`]).toString().trim().split("\n")[0];
    } catch {
      return "";
    }
  };
  const dialog = await waitFor(search, { what: `the dialog "${title}"` });
  execFileSync("xdotool", ["windowfocus", "--sync", dialog]);
  await sleep(300);
  execFileSync("xdotool", ["key", "ctrl+l"]);
  await sleep(300);
  execFileSync("xdotool", ["type", "--delay", "15", path]);
  await sleep(300);
  execFileSync("xdotool", ["key", "Return"]);
  await waitFor(() => search() === "", { what: `the dialog "${title}" to close` });
}

// Moves the keyboard focus with Tab until `isTarget` (run in the page on the focused element)
// holds.
async function tabTo(isTarget, what) {
  await app.driver.executeScript("document.activeElement?.blur?.(); window.scrollTo(0, 0)");
  for (let i = 0; i < 80; ++i) {
    await app.driver.actions().sendKeys(Key.TAB).perform();
    if (await app.driver.executeScript(`const el = document.activeElement; return ${isTarget};`)) return;
  }
  throw new Error(`Tab never reached ${what}`);
}

function innerSize() {
  return invoke(app.driver, "plugin:window|inner_size");
}

before(async () => {
  root = mkdtempSync(join(tmpdir(), "pixmoor-e2e-"));
  appFolder = join(root, "app");
  images = join(root, "images");
  opened = join(root, "xdg-open.log");
  mkdirSync(appFolder);
  mkdirSync(shots, { recursive: true });
  execFileSync("bash", [join(here, "make_images.sh"), images], { stdio: ["ignore", "ignore", "inherit"] });

  const fakeBin = join(root, "bin");
  mkdirSync(fakeBin);
  writeFileSync(join(fakeBin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(join(fakeBin, "xdg-open"), 0o755);
  env = { ...process.env, PATH: `${fakeBin}:${process.env.PATH}` };

  assert.equal(readSettings(), null);
  await start();
});

after(async () => {
  await app?.stop();
  if (root) rmSync(root, { recursive: true, force: true });
});

describe("one program, many scenarios", () => {
  test("1. first start: defaults shown, every default choice written, the window fitted to 760 wide", async () => {
    const everyDefault = { ...defaultSettings, ...defaultChoices };
    const written = await waitFor(() => {
      const settings = readSettings();
      return settings && Object.keys(settings).length === Object.keys(everyDefault).length && settings;
    }, { what: "settings.json with every choice" });
    assert.deepEqual(written, everyDefault);
    assert.match(readFileSync(settingsPath(), "utf8"), /^\{\n {2}"/);

    assert.deepEqual(await page.uiSettings(), defaultSettings);
    assert.deepEqual(await page.state(), { ...defaultState, dark: false });
    const text = await page.text();
    for (const shown of ["Pixmoor", "ここに画像・フォルダをドロップ", "JPEG / PNG / TIFF / WebP / AVIF / HEIC / JXL / GIF / BMP 対応", "ライセンス情報"]) {
      assert.ok(text.includes(shown), shown);
    }
    assert.equal(await page.count(".progress-card"), 0);
    assert.equal(await page.count(".run-button"), 0, "automatic mode shows no run button");

    // The page measures itself 100 ms after it is shown and sets the window once.
    const contentHeight = await app.driver.executeScript("return document.querySelector('.page').scrollHeight");
    const fitted = Math.min(900, Math.max(680, contentHeight + 20));
    const size = await waitFor(async () => {
      const answer = await innerSize();
      return answer.ok && answer.value.height === fitted && answer.value;
    }, { what: `the window fitted to 760 x ${fitted}` });
    assert.deepEqual(size, { width: 760, height: fitted });
    await page.screenshot(join(shots, "1-first-start.png"), writeFileSync);
  });

  test("9. help mode: markers only in help mode, a tooltip after resting 300 ms (no drop)", async () => {
    await page.reload(readSettings);
    assert.equal(await page.count(".help-marker"), 0);
    await page.button("?解説モード").click();
    // One marker per explained label of the JPEG settings.
    assert.equal(await page.count(".help-marker"), 8);

    const marker = await page.find(`//span[contains(@class,"help-label")][span[.="形式"]]/span[contains(@class,"help-marker")]`);
    // Leaving within 300 ms cancels the opening: nothing shows, not even later.
    await app.driver.actions().move({ origin: marker }).pause(50).move({ origin: Origin.VIEWPORT, x: 5, y: 5 }).perform();
    await sleep(500);
    assert.equal(await page.count(".tooltip"), 0, "a tooltip after a short rest");

    // Timed inside the page, so WebDriver's own delays count neither way.
    await app.driver.executeScript(
      `const marker = arguments[0];
       window.__tooltipTimes = {};
       marker.addEventListener("mouseenter", () => (window.__tooltipTimes.entered = performance.now()), { once: true });
       new MutationObserver((_, observer) => {
         if (!document.querySelector(".tooltip")) return;
         window.__tooltipTimes.shown = performance.now();
         observer.disconnect();
       }).observe(document.body, { childList: true, subtree: true });`,
      marker,
    );
    await app.driver.actions().move({ origin: marker }).perform();
    const tooltip = await waitFor(async () => (await app.driver.findElements({ css: ".tooltip" }))[0], {
      timeoutMs: 3000,
      what: "the tooltip",
    });
    const times = await app.driver.executeScript("return window.__tooltipTimes");
    const rested = times.shown - times.entered;
    assert.ok(rested >= 295 && rested < 1000, `the tooltip opened ${rested} ms after the pointer arrived`);
    assert.equal(await tooltip.getText(), "🖼️ 保存するファイルの種類を選びます。JPEGは写真向け、PNGは劣化なしで図やスクリーンショット向けです。透明な部分は白で塗りつぶして保存されます。");
    await app.driver.actions().move({ origin: Origin.VIEWPORT, x: 5, y: 5 }).perform();
    await waitFor(async () => (await page.count(".tooltip")) === 0, { timeoutMs: 2000, what: "the tooltip to close" });

    await page.button("?解説モード").click();
    assert.equal(await page.count(".help-marker"), 0);
  });

  test("10. licence dialog: closed by its button and by the dimmed area, not by a click inside (no drop)", async () => {
    await page.reload(readSettings);
    const dialogs = () => page.count(".overlay");
    await page.button("ライセンス情報").click();
    assert.equal(await dialogs(), 1);
    const dialogText = await page.find(`//div[@role="dialog"]`).getText();
    for (const shown of ["オープンソースライセンス", "Pixmoor は以下のオープンソースライブラリを使用しています。", "ライブラリ", "ライセンス", "URL"]) {
      assert.ok(dialogText.includes(shown), shown);
    }
    await page.find(`//div[@role="dialog"]//p[1]`).click();
    await page.find(`//div[@role="dialog"]//h2`).click();
    assert.equal(await dialogs(), 1, "a click inside the panel closed the dialog");
    await page.button("✕").click();
    assert.equal(await dialogs(), 0);

    await page.button("ライセンス情報").click();
    assert.equal(await dialogs(), 1);
    // The panel is 520 wide and centred: 10 px from the window's left edge is the dimmed area.
    await app.driver.actions().move({ origin: Origin.VIEWPORT, x: 10, y: 300 }).click().perform();
    await waitFor(async () => (await dialogs()) === 0, { timeoutMs: 2000, what: "the dialog to close" });
  });

  test("2. automatic mode: a dropped folder runs at once into every ticked size (injected drop)", async () => {
    await page.reload(readSettings);
    await page.choose("ドロップしたらすぐ変換（推奨）");
    await page.tickOnly([800, 1920]);
    const folder = folderOf("automatic", {
      "a.jpg": "photo.jpg",
      "b.jpg": "photo.jpg",
      "c.jpg": "photo.jpg",
      "f.txt": "anim.gif",
      "JPEG_800px/earlier.jpg": "photo.jpg",
    });
    const before = openedFolders().length;
    await page.drop([folder]);

    const card = await page.waitForFinishedRun(join(folder, "JPEG_1920px"));
    assert.match(card.counts, /^完了 6 枚 \/ スキップ 0 枚/);
    assert.equal(card.percent, "100%");
    assert.equal(card.errorColour, null, "no error count");
    const text = await page.text();
    assert.ok(text.includes("3 件のファイルが選択されています"));
    assert.ok(!text.includes("sRGB に変換しました"));

    assert.deepEqual(listFolder(join(folder, "JPEG_800px")), ["a.jpg", "b.jpg", "c.jpg", "earlier.jpg"]);
    assert.deepEqual(listFolder(join(folder, "JPEG_1920px")), ["a.jpg", "b.jpg", "c.jpg"]);
    const small = describeImageFiles(["a", "b", "c"].map((n) => join(folder, "JPEG_800px", `${n}.jpg`)));
    assert.ok(small.every((i) => i.format === "JPEG" && i.width === 800 && i.height === 533), JSON.stringify(small));
    // Never enlarged: the 1920 folder holds the 1200 x 800 originals' size.
    const large = describeImageFiles([join(folder, "JPEG_1920px", "a.jpg")]);
    assert.deepEqual(large, [{ format: "JPEG", width: 1200, height: 800 }]);

    const shown = await waitFor(() => openedFolders().length > before && openedFolders().slice(before), {
      timeoutMs: 5000,
      what: "xdg-open to be called",
    });
    assert.deepEqual(shown, [join(folder, "JPEG_1920px")]);
    await page.screenshot(join(shots, "2-automatic-finished.png"), writeFileSync, ".progress-card");
  });

  test("3. manual mode: the button's label and state, a typed size sent with the button, format only (injected drop)", async () => {
    await page.reload(readSettings);
    await page.choose("変換ボタンを押して開始");
    await page.tickOnly([]);
    const run = await page.runButton();
    assert.equal(await run.getText(), "ファイルをドロップしてください");
    assert.equal(await run.isEnabled(), false);

    const folder = folderOf("manual", { "one.jpg": "photo.jpg", "two.png": "photo.png" });
    await page.drop([folder]);
    await waitFor(async () => (await run.getText()) === "2 件を書き出す", { what: "the button to count 2 files" });
    assert.equal(await run.isEnabled(), false, "enabled with no size ticked");
    const field = await page.customField();
    await field.sendKeys("12ab3");
    assert.equal(await field.getAttribute("value"), "123");
    assert.equal(await run.isEnabled(), false, "a typed size alone does not enable the button");
    assert.equal(await page.count(".progress-card"), 0, "manual mode started a run on the drop");

    await page.tickOnly([400]);
    assert.equal(await run.isEnabled(), true);
    await field.sendKeys(Key.BACK_SPACE, Key.BACK_SPACE, Key.BACK_SPACE, "1000");
    await run.click();
    let card = await page.waitForFinishedRun(join(folder, "JPEG_1000px"));
    assert.match(card.counts, /^完了 4 枚 \/ スキップ 0 枚/);
    // The typed size became a ticked custom size and the field is empty again.
    assert.deepEqual(await page.uiSettings(), { ...defaultSettings, autoConvert: false, selectedSizes: [400, 1000], customSizes: [1000] });
    assert.equal(await field.getAttribute("value"), "");
    assert.deepEqual(
      describeImageFiles([join(folder, "JPEG_400px", "one.jpg"), join(folder, "JPEG_1000px", "two.jpg")]),
      [{ format: "JPEG", width: 400, height: 267 }, { format: "JPEG", width: 1000, height: 667 }],
    );
    await waitFor(() => readSettings().customSizes?.[0] === 1000, { what: "the custom size saved" });

    await page.setChecked(await page.choice("形式変換のみ（リサイズなし）"), true);
    await page.selectFormat("png");
    assert.equal(await run.isEnabled(), true);
    await run.click();
    card = await page.waitForFinishedRun(join(folder, "PNG_fmt"));
    assert.match(card.counts, /^完了 2 枚 \/ スキップ 0 枚/);
    assert.deepEqual(listFolder(join(folder, "PNG_fmt")), ["one.png", "two.png"]);
    const converted = describeImageFiles(["one", "two"].map((n) => join(folder, "PNG_fmt", `${n}.png`)));
    assert.ok(converted.every((i) => i.format === "PNG" && i.width === 1200 && i.height === 800), JSON.stringify(converted));

    // Back to what the later scenarios start from; the size list takes clicks again only
    // once format-only is off.
    await page.setChecked(await page.choice("形式変換のみ（リサイズなし）"), false);
    await page.find(`//button[@aria-label="1000px を削除"]`).click();
    await page.choose("ドロップしたらすぐ変換（推奨）");
    await waitFor(() => readSettings().autoConvert === true && readSettings().customSizes.length === 0, {
      what: "the settings saved",
    });
  });

  test("4. every format: lossless WebP, AVIF at speed 10, PNG at compression 9 (injected drops)", async () => {
    await page.reload(readSettings);
    await page.choose("ドロップしたらすぐ変換（推奨）");
    await page.tickOnly([800]);

    await page.selectFormat("webp");
    await page.choose("ロスレス圧縮");
    const webp = folderOf("webp", { "photo.jpg": "photo.jpg" });
    await page.drop([webp]);
    await page.waitForFinishedRun(join(webp, "WebP_800px"));
    assert.deepEqual(describeImageFiles([join(webp, "WebP_800px", "photo.webp")]), [
      { format: "WEBP", width: 800, height: 533, lossless: true },
    ]);

    await page.selectFormat("avif");
    assert.match((await page.state()).optionSlider, /^10 10（推奨）$/);
    const avif = folderOf("avif", { "photo.jpg": "photo.jpg" });
    await page.drop([avif]);
    await page.waitForFinishedRun(join(avif, "AVIF_800px"));
    assert.deepEqual(decodeAvif(join(avif, "AVIF_800px", "photo.avif")), { width: 800, height: 533 });

    await page.selectFormat("png");
    assert.ok((await page.text()).includes("劣化なし（圧縮レベルは詳細設定で変更できます）"));
    assert.match((await page.state()).optionSlider, /^6 6（推奨）$/);
    await page.sliderToEnd(await page.find(`//div[contains(@class,"option")]//input[@type="range"]`));
    assert.match((await page.state()).optionSlider, /^9 9$/);
    const png = folderOf("png", { "photo.jpg": "photo.jpg" });
    await page.drop([png]);
    await page.waitForFinishedRun(join(png, "PNG_800px"));
    assert.deepEqual(describeImageFiles([join(png, "PNG_800px", "photo.png")]), [
      { format: "PNG", width: 800, height: 533, zlibLevel: 3 },
    ]);
  });

  test("15. phone photos: HEIC, HEIF, AVIF and JPEG in one folder all convert, none skipped (injected drop)", async () => {
    await page.reload(readSettings);
    await page.choose("ドロップしたらすぐ変換（推奨）");
    await page.tickOnly([800]);
    const folder = folderOf("phone", {
      "IMG_0001.HEIC": "photo.heic",
      "IMG_0002.heif": "photo.heic",
      "IMG_0003.avif": "photo.avif",
      "IMG_0004.jpg": "photo.jpg",
    });
    await page.drop([folder]);
    const card = await page.waitForFinishedRun(join(folder, "JPEG_800px"));
    assert.match(card.counts, /^完了 4 枚 \/ スキップ 0 枚/);
    assert.equal(card.errorColour, null, "no error count");
    assert.ok(!(await page.text()).includes("HEIC形式は現在未対応です"), "no HEIC notice");
    const names = ["IMG_0001", "IMG_0002", "IMG_0003", "IMG_0004"];
    assert.deepEqual(listFolder(join(folder, "JPEG_800px")), names.map((n) => `${n}.jpg`));
    const written = describeImageFiles(names.map((n) => join(folder, "JPEG_800px", `${n}.jpg`)));
    assert.ok(written.every((i) => i.format === "JPEG" && i.width === 800 && i.height === 533), JSON.stringify(written));
    // The HEIC's camera fields travel like a JPEG's; its tag of 6 is carried as 1, as the pixels
    // are written as the file shows them.
    const tags = readExif(join(folder, "JPEG_800px", "IMG_0001.jpg"));
    assert.equal(tags.Model, "E2E Phone");
    assert.equal(tags.Orientation, 1);
  });

  test("5. EXIF: GPS情報を削除 keeps the camera fields and drops the position (injected drop)", async () => {
    await page.reload(readSettings);
    await page.choose("ドロップしたらすぐ変換（推奨）");
    await page.tickOnly([800]);
    await page.choose("GPS情報を削除");
    const folder = folderOf("exif", { "gps.jpg": "gps.jpg" });
    assert.equal(readExif(join(folder, "gps.jpg")).GPSLatitude > 35, true, "the input carries a position");
    await page.drop([folder]);
    await page.waitForFinishedRun(join(folder, "JPEG_800px"));
    const tags = readExif(join(folder, "JPEG_800px", "gps.jpg"));
    assert.equal(tags.Make, "Pixmoor");
    assert.equal(tags.Model, "E2E Camera");
    assert.equal(tags.DateTimeOriginal, "2024:05:01 10:00:00");
    for (const gps of ["GPSLatitude", "GPSLongitude", "GPSPosition"]) assert.equal(tags[gps], undefined, gps);
  });

  test("6. errors: two broken files are listed with their reasons, the others are written (injected drop)", async () => {
    await page.reload(readSettings);
    await page.choose("ドロップしたらすぐ変換（推奨）");
    await page.tickOnly([800]);
    const folder = folderOf("errors", {
      "good.jpg": "photo.jpg",
      "also good.png": "photo.png",
      "truncated.jpg": "truncated.jpg",
      "notes.jpg": null,
    });
    await page.drop([folder]);
    let card = await page.waitForFinishedRun(join(folder, "JPEG_800px"));
    // "完了" counts the written files; the two failures are the red count.
    assert.match(card.counts, /^完了 2 枚 \/ スキップ 0 枚/);
    assert.match(card.counts, /エラー 2$/);
    const [r, g, b] = card.errorColour.match(/\d+/g).map(Number);
    assert.ok(r > 150 && g < 100 && b < 100, `error count colour ${card.errorColour}`);
    assert.deepEqual(card.errorList, [], "the list is open before it is asked for");

    await page.button("エラー 2").click();
    card = await page.progress();
    // Failures are recorded as they happen, so in either order.
    assert.deepEqual(card.errorList.sort(), [
      ["notes.jpg", "対応していない形式（画像として読めないファイル）: The image format could not be determined"],
      ["truncated.jpg", "壊れているか途中で切れたファイル: JPEG decode: Premature end of JPEG file"],
    ]);
    // Selectable, so the reasons can be copied.
    const selected = await app.driver.executeScript(`
      const list = document.querySelector(".error-list");
      getSelection().selectAllChildren(list);
      return getSelection().toString();`);
    assert.match(selected, /truncated\.jpg[\s\S]*Premature end of JPEG file/);
    assert.deepEqual(listFolder(join(folder, "JPEG_800px")), ["also good.jpg", "good.jpg"]);
    await page.screenshot(join(shots, "6-errors-listed.png"), writeFileSync, ".progress-card");
  });

  test("17. two folders dropped: both output folders listed and each opened; an empty file explained in Japanese (injected drop)", async () => {
    await page.reload(readSettings);
    await page.choose("ドロップしたらすぐ変換（推奨）");
    await page.tickOnly([800]);
    await page.setChecked(await page.choice("完了後に出力フォルダを自動で開く"), false);
    const trip = folderOf("two-trip", { "a.jpg": "photo.jpg" });
    const home = folderOf("two-home", { "b.jpg": "photo.jpg" });
    writeFileSync(join(home, "empty.jpg"), "");
    await page.drop([trip, home]);
    // Path expansion lists the files sorted by path, so the home folder's come first.
    await page.waitForFinishedRun(join(home, "JPEG_800px"));
    const rows = await app.driver.executeScript(
      `return [...document.querySelectorAll(".output-folders li .ellipsis")].map((s) => s.textContent);`,
    );
    assert.deepEqual(rows, [`出力先: ${join(home, "JPEG_800px")}`, `出力先: ${join(trip, "JPEG_800px")}`]);
    const before = openedFolders().length;
    for (const name of ["two-trip", "two-home"]) {
      await app.driver.executeScript(
        `[...document.querySelectorAll(".output-folders li")].find((li) => li.textContent.includes(arguments[0])).querySelector("button").click();`,
        `/${name}/`,
      );
    }
    const shown = await waitFor(() => openedFolders().length >= before + 2 && openedFolders().slice(before), {
      what: "both folders opened",
    });
    assert.deepEqual(shown, [join(trip, "JPEG_800px"), join(home, "JPEG_800px")]);

    await page.button("エラー 1").click();
    const card = await page.progress();
    assert.deepEqual(card.errorList, [
      ["empty.jpg", "空のファイル: The image format could not be determined"],
    ]);

    // At the smallest window, with this result below them, the last settings of both columns
    // come into view above the run dock when the keyboard reaches them; the dock takes at most
    // half the window.
    const fitted = (await innerSize()).value;
    await invoke(app.driver, "plugin:window|set_size", { width: 680, height: 620 });
    await waitFor(async () => (await innerSize()).value.height === 620, { what: "the window at 680 x 620" });
    const lastControls = {
      left: `[...document.querySelectorAll("label")].find((l) => l.textContent.includes("更新日時を元画像と同じにする")).querySelector("input")`,
      right: `document.querySelector('select[aria-label="サブサンプリング"]')`,
    };
    for (const [last, find] of Object.entries(lastControls)) {
      const place = await app.driver.executeScript(
        `const control = ${find};
        window.scrollTo(0, 0);
        control.focus();
        const dock = document.querySelector(".run-dock").getBoundingClientRect();
        return { bottom: control.getBoundingClientRect().bottom, dockTop: dock.top, dockHeight: dock.height, window: innerHeight };`,
      );
      assert.ok(place.bottom <= place.dockTop, `${last} is under the dock: ${JSON.stringify(place)}`);
      assert.ok(place.dockHeight <= place.window / 2 + 1, `the dock takes more than half the window: ${JSON.stringify(place)}`);
    }
    await invoke(app.driver, "plugin:window|set_size", fitted);
    await waitFor(async () => (await innerSize()).value.height === fitted.height, { what: "the window at its size" });
  });

  test("18. axe-core in the real window: no serious or critical violation, colour contrast included, in both themes", async () => {
    await page.reload(readSettings);
    const axeSource = readFileSync(join(here, "../../ui/node_modules/axe-core/axe.min.js"), "utf8");
    const audit = async () => {
      await app.driver.executeScript(axeSource);
      return app.driver.executeAsyncScript(`
        const done = arguments[0];
        axe.run(document, { runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "best-practice"] } })
          .then((r) => done(r.violations.filter((v) => v.impact === "serious" || v.impact === "critical")
            .map((v) => v.id + ": " + v.nodes.map((n) => n.target.join(" ")).join(", "))),
            (e) => done(["axe failed: " + e]));`);
    };
    for (const theme of ["ライト", "ダーク"]) {
      await page.button(theme).click();
      assert.deepEqual(await audit(), [], `idle, ${theme}`);
      await page.button("?解説モード").click();
      assert.deepEqual(await audit(), [], `help mode, ${theme}`);
      await page.button("?解説モード").click();
    }
    await page.button("自動").click();
  });

  test("19. a chosen destination: a two-level tree with subfolders is mirrored below it, dates kept (injected drop)", async () => {
    await page.reload(readSettings);
    await page.choose("ドロップしたらすぐ変換（推奨）");
    await page.tickOnly([800]);
    const destination = join(root, "destination");
    mkdirSync(destination);
    // Typed: the folder dialog is the system's own window (the page's tests cover the command).
    await page.replaceText(await page.find('//input[@aria-label="出力先のフォルダー"]'), destination);
    await page.setChecked(await page.choice("サブフォルダーも含める"), true);
    await page.setChecked(await page.choice("更新日時を元画像と同じにする"), true);
    await waitFor(() => readSettings()?.outputDir === destination && readSettings()?.keepDates === true, {
      what: "the output choices in the settings file",
    });
    const trip = folderOf("mirrored/trip", { "a.jpg": "photo.jpg", "day1/b.jpg": "photo.jpg", "day1/deep/c.jpg": "photo.jpg" });
    const dated = new Date("2021-05-06T07:08:09Z");
    for (const file of ["a.jpg", "day1/b.jpg", "day1/deep/c.jpg"]) utimesSync(join(trip, file), dated, dated);
    await page.drop([trip]);

    const card = await page.waitForFinishedRun(join(destination, "JPEG_800px"));
    assert.match(card.counts, /^完了 3 枚 \/ スキップ 0 枚/);
    const outputs = ["trip/a.jpg", "trip/day1/b.jpg", "trip/day1/deep/c.jpg"].map((f) => join(destination, "JPEG_800px", f));
    for (const output of outputs) assert.equal(statSync(output).mtime.getTime(), dated.getTime(), output);
    assert.deepEqual(listFolder(trip), ["a.jpg", "day1"], "nothing written beside the inputs");
  });

  test("20. keyboard only: files chosen in the system's dialog from the drop zone, and the output folder chosen in it (dialog driven by keys)", async () => {
    await page.reload(readSettings);
    await page.choose("ドロップしたらすぐ変換（推奨）");
    await page.tickOnly([800]);
    const destination = join(root, "keyboard-destination");
    mkdirSync(destination);
    const folder = folderOf("keyboard", { "a.jpg": "photo.jpg", "b.png": "photo.png" });

    // The output section's "選択" opens the folder dialog; the typed folder becomes the
    // destination, kept in the settings and shown in the field.
    await tabTo(`el.textContent === "選択" && el.closest(".outputs") !== null`, "the output folder's 選択");
    await app.driver.actions().sendKeys(Key.ENTER).perform();
    await chooseInDialog("出力先のフォルダー", destination);
    await waitFor(() => readSettings()?.outputDir === destination, { what: "the destination in the settings" });
    const field = await page.find('//input[@aria-label="出力先のフォルダー"]');
    assert.equal(await field.getAttribute("value"), destination);

    // The drop zone itself opens the file dialog; the typed file is taken as a drop of it.
    await tabTo(`el.classList.contains("drop-target")`, "the drop zone");
    await app.driver.actions().sendKeys(Key.ENTER).perform();
    await chooseInDialog("ファイルを選択", join(folder, "b.png"));
    const card = await page.waitForFinishedRun(join(destination, "JPEG_800px"));
    assert.match(card.counts, /^完了 1 枚 \/ スキップ 0 枚/);
    assert.deepEqual(listFolder(join(destination, "JPEG_800px")), ["b.jpg"]);
    assert.deepEqual(listFolder(folder), ["a.jpg", "b.png"], "nothing written beside the input");
    // The chosen file in the strip, with its picture drawn at the size the native side made it.
    const strip = await waitFor(
      () =>
        app.driver.executeScript(`
          const canvas = document.querySelector(".strip-item canvas");
          return canvas && { names: [...document.querySelectorAll(".strip-name")].map((n) => n.textContent), width: canvas.width, height: canvas.height };`),
      { what: "the strip's picture" },
    );
    assert.deepEqual(strip, { names: ["b.png"], width: 72, height: 48 });
  });

  test("21. fill 1080×1080 chosen in the window: dropped photos come out square, cut from their centre (injected drop)", async () => {
    await page.reload(readSettings);
    await page.choose("ドロップしたらすぐ変換（推奨）");
    await page.selectSizeMode("fill");
    await page.setChecked(await page.choice("1080×1080"), true);
    await page.setChecked(await page.choice("1920×1080"), false);
    const folder = folderOf("fill", { "a.jpg": "photo.jpg", "b.jpg": "photo.jpg" });
    await page.drop([folder]);

    const card = await page.waitForFinishedRun(join(folder, "JPEG_1080x1080_crop"));
    assert.match(card.counts, /^完了 2 枚 \/ スキップ 0 枚/);
    assert.deepEqual(listFolder(join(folder, "JPEG_1080x1080_crop")), ["a.jpg", "b.jpg"]);
    // The 1200 x 800 photos are smaller than the box: cut square at their own size, not enlarged.
    const made = describeImageFiles(["a", "b"].map((n) => join(folder, "JPEG_1080x1080_crop", `${n}.jpg`)));
    assert.deepEqual(made, [
      { format: "JPEG", width: 800, height: 800 },
      { format: "JPEG", width: 800, height: 800 },
    ]);
    assert.equal(readSettings().resizeMode, "fill");
    await page.screenshot(join(shots, "21-fill-finished.png"), writeFileSync);
    await page.selectSizeMode("long_edge");
  });

  test("11. a request the native side refuses shows its reason; corrected, the waiting drop runs (injected drop)", async () => {
    await page.reload(readSettings);
    await page.choose("ドロップしたらすぐ変換（推奨）");
    await page.tickOnly([800]);
    await page.choose("サイズ上限");
    const limit = await page.find(`//input[@aria-label="サイズ上限（KB）"]`);
    // A whole number, so the page lets it through, but more than the native side reads.
    await page.replaceText(limit, "5000000000");
    const folder = folderOf("refused", { "a.jpg": "photo.jpg" });
    await page.drop([folder]);
    await page.waitForText("設定が正しくありません: ");
    const failure = (await page.driver.findElement({ css: ".run-failure" }).getText()).trim();
    assert.match(failure, /^設定が正しくありません: invalid args `req` for command `resize_images`: .*5000000000/);
    assert.equal(existsSync(join(folder, "JPEG_800px")), false);

    // A fraction is caught in the field, before any run.
    await page.replaceText(limit, "２５０.５");
    await page.waitForText("0 以上の整数で入力してください");
    const run = await page.runButton();
    assert.equal(await run.getText(), "1 件を書き出す");
    assert.equal(await run.isEnabled(), false);

    await page.replaceText(limit, "３００");
    await waitFor(() => run.isEnabled(), { what: "the run button enabled" });
    await run.click();
    const card = await page.waitForFinishedRun(join(folder, "JPEG_800px"));
    assert.match(card.counts, /^完了 1 枚/);
    assert.equal(card.failure, "");
    await page.choose("画質");
  });

  test("12. a drop during a run waits behind it and runs when it ends (injected drops)", async () => {
    await page.reload(readSettings);
    await page.choose("ドロップしたらすぐ変換（推奨）");
    await page.tickOnly([800]);
    await page.slowSettings();
    const first = folderOf("first", { "g1.jpg": "noise.jpg", "g2.jpg": "noise.jpg", "g3.jpg": "noise.jpg", "g4.jpg": "noise.jpg" });
    const second = folderOf("second", { "a.jpg": "photo.jpg", "b.png": "photo.png" });
    await page.drop([first]);
    await waitFor(async () => (await page.progress())?.counts.includes("残り"), { what: "the first run" });
    await page.drop([second]);
    await page.waitForText("待機中 2 件");
    assert.ok(!existsSync(join(second, "AVIF_800px")), "the second drop started while the first ran");

    await page.waitForFinishedRun(join(second, "AVIF_800px"), 120000);
    assert.deepEqual(listFolder(join(first, "AVIF_800px")), ["g1.avif", "g2.avif", "g3.avif", "g4.avif"]);
    assert.deepEqual(listFolder(join(second, "AVIF_800px")), ["a.avif", "b.avif"]);
    assert.ok(!(await page.text()).includes("待機中"));
    await page.selectFormat("jpeg");
  });

  test("13. automatic mode without a size asks for one, and runs the drop once a size is ticked (injected drop)", async () => {
    await page.reload(readSettings);
    await page.choose("ドロップしたらすぐ変換（推奨）");
    await page.tickOnly([]);
    const folder = folderOf("no-size", { "a.jpg": "photo.jpg", "b.jpg": "photo.jpg" });
    await page.drop([folder]);
    await page.waitForText("サイズを選択してください");
    await sleep(500);
    assert.equal(existsSync(join(folder, "JPEG_400px")), false);
    await page.setChecked(await page.sizeBox(400), true);
    await page.waitForFinishedRun(join(folder, "JPEG_400px"));
    assert.deepEqual(listFolder(join(folder, "JPEG_400px")), ["a.jpg", "b.jpg"]);
    assert.ok(!(await page.text()).includes("サイズを選択してください"));
  });

  test("14. keyboard: Tab reaches every control with a name and the help markers; the dialog holds the focus until Esc", async () => {
    await page.reload(readSettings);
    await page.tickOnly([800]);
    await page.button("?解説モード").click();
    // Each stop of the Tab key: the focused element's accessible name.
    const focusedName = () =>
      app.driver.executeScript(`
        const el = document.activeElement;
        const name = el.getAttribute("aria-label") ?? el.closest("label")?.textContent ??
          (el.tagName === "BUTTON" ? el.textContent : "");
        return el === document.body ? null : name.replace(/\s+/g, " ").trim();`);
    await app.driver.executeScript("document.activeElement?.blur?.()");
    const names = [];
    for (let i = 0; i < 60; ++i) {
      await app.driver.actions().sendKeys(Key.TAB).perform();
      const name = await focusedName();
      if (name === "ライセンス情報") break;
      names.push(name);
    }
    assert.ok(!names.includes(""), `a control without a name: ${JSON.stringify(names)}`);
    const expectedOrder = [
      "自動",
      "?解説モード",
      "長辺サイズの解説",
      "形式変換のみ（リサイズなし）",
      "400px",
      "3840px",
      "カスタムサイズ（長辺 px）",
      "追加",
      "ドロップしたらすぐ変換（推奨）",
      "完了後に出力フォルダを自動で開く",
      "形式の解説",
      "形式",
      "画質",
      "ファイルを選択",
      "フォルダーを選択",
    ];
    const positions = expectedOrder.map((name) => names.indexOf(name));
    assert.ok(positions.every((p, i) => p >= 0 && (i === 0 || p > positions[i - 1])), JSON.stringify(names));
    const tooltip = await page.find(`//span[contains(@class,"tooltip")]`).catch(() => null);
    assert.equal(tooltip, null, "a tooltip stayed open after the focus moved on");

    // "ライセンス情報" has the focus: Enter opens the dialog, which takes the focus.
    await app.driver.actions().sendKeys(Key.ENTER).perform();
    await waitFor(async () => (await focusedName()) === "閉じる", { timeoutMs: 2000, what: "the focus in the dialog" });
    await app.driver.actions().sendKeys(Key.TAB).perform();
    assert.equal(await focusedName(), "閉じる", "Tab left the dialog");
    await app.driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitFor(async () => (await page.count(".overlay")) === 0, { timeoutMs: 2000, what: "Esc to close the dialog" });
    assert.equal(await focusedName(), "ライセンス情報");
    await page.button("?解説モード").click();
  });

  test("7. converted notice after a run with two Adobe RGB photos (real drag from another window)", async () => {
    await page.reload(readSettings);
    await page.choose("ドロップしたらすぐ変換（推奨）");
    await page.tickOnly([400]);
    const folder = folderOf("adobe", { "adobe.jpg": "adobe.jpg", "adobe_print.tif": "adobe.tif", "plain.jpg": "photo.jpg" });
    const dropped = ["adobe.jpg", "adobe_print.tif", "plain.jpg"].map((name) => join(folder, name));
    const helper = await dragFromHelperWindow(dropped, { x: 380, y: 600 });
    let card;
    try {
      card = await page.waitForFinishedRun(join(folder, "JPEG_400px"));
    } finally {
      helper.kill();
    }
    assert.match(card.counts, /^完了 3 枚 \/ スキップ 0 枚/);
    assert.ok((await page.text()).includes("AdobeRGB などの広色域画像 2 枚を sRGB に変換しました。"));
    assert.deepEqual(listFolder(join(folder, "JPEG_400px")), ["adobe.jpg", "adobe_print.jpg", "plain.jpg"]);
  });

  test("8. every choice survives a restart, GPS stripping included; help mode and a typed size do not (no drop)", async () => {
    await page.reload(readSettings);
    await page.button("ダーク").click();
    await page.choose("変換ボタンを押して開始");
    const field = await page.customField();
    await field.sendKeys("1500", Key.ENTER);
    await page.setChecked(await page.choice("完了後に出力フォルダを自動で開く"), false);
    await page.choose("GPS情報を削除");
    await page.choose("高速");
    await page.setChecked(await page.choice("プログレッシブJPEG"), false);
    // Changes that must not survive.
    await page.button("?解説モード").click();
    await page.customField().then((f) => f.sendKeys("77"));

    const shared = { autoConvert: false, autoOpenFolder: false, theme: "dark", selectedSizes: [400, 1500], customSizes: [1500] };
    const kept = {
      ...defaultChoices,
      ...shared,
      keepMetadata: "strip_gps",
      resample: "bilinear",
      jpegOpts: { progressive: false, chroma_subsampling: "4:2:2" },
    };
    await waitFor(() => JSON.stringify(readSettings()) !== "null" && isDeepEqual(readSettings(), kept), {
      what: "the settings file to hold the changes",
    });

    await app.stop();
    app = undefined;
    await start();
    await waitFor(async () => isDeepEqual(await page.uiSettings(), shared), { what: "the settings restored" });
    // The settings are read one after another: the later ones may show a moment after the first.
    const restored = { ...defaultState, keepMetadata: "strip_gps", resample: "bilinear", progressive: false, dark: true };
    await waitFor(async () => isDeepEqual(await page.state(), restored), { what: "every choice restored" });
    assert.deepEqual(readSettings(), kept);
    const run = await page.runButton();
    assert.equal(await run.getText(), "ファイルをドロップしてください");
    await page.screenshot(join(shots, "8-dark-after-restart.png"), writeFileSync);
  });

  test("16. 中止 stops a run: the stopped card's counts match the files on disk, nothing torn (injected drop)", async () => {
    await page.reload(readSettings);
    await page.choose("ドロップしたらすぐ変換（推奨）");
    await page.tickOnly([800]);
    await page.slowSettings();
    const files = {};
    for (let i = 0; i < 10; ++i) files[`s${i}.jpg`] = "noise.jpg";
    const folder = folderOf("stopping", files);
    const outputFolder = join(folder, "AVIF_800px");
    const outputs = () => (existsSync(outputFolder) ? listFolder(outputFolder) : []);
    await page.drop([folder]);
    await waitFor(async () => (await page.progress())?.counts.includes("残り"), { what: "the run" });

    await page.button("中止").click();
    await page.waitForText("中止しました", 60000);
    const [, written, left] = (await page.text()).match(/中止しました: 完了 (\d+) 枚 \/ 未処理 (\d+) 枚/).map(Number);
    const onDisk = outputs();
    assert.deepEqual(onDisk.filter((name) => name.startsWith(".")), [], "temporary files left");
    assert.equal(onDisk.length, written, `the card says ${written} written, the folder holds ${onDisk}`);
    assert.ok(left > 0 && written + left <= 10, `${written} written and ${left} not started of 10`);
    for (const name of onDisk) assert.deepEqual(decodeAvif(join(outputFolder, name)), { width: 800, height: 533 }, name);
    await page.selectFormat("jpeg");
  });

  // Ends the program: the last scenario.
  test("15. closing the window during a run stops it: the process is gone in seconds, every file whole (injected drop)", async () => {
    await page.reload(readSettings);
    await page.choose("ドロップしたらすぐ変換（推奨）");
    await page.tickOnly([800]);
    await page.slowSettings();
    // Ten jobs of seconds each on two workers: the whole run would take five times as long as
    // the jobs running at the close.
    const files = {};
    for (let i = 0; i < 10; ++i) files[`g${i}.jpg`] = "noise.jpg";
    const folder = folderOf("closing", files);
    const outputFolder = join(folder, "AVIF_800px");
    const outputs = () => (existsSync(outputFolder) ? listFolder(outputFolder) : []);
    const pid = pidOf(app.binary);
    assert.ok(pid, "the program's process");
    await page.drop([folder]);
    await waitFor(() => outputs().some((name) => !name.startsWith(".")), {
      timeoutMs: 60000,
      what: "the first output of the run",
    });

    // What a window manager sends for the close button or Alt+F4.
    const closedAt = Date.now();
    execFileSync(requiredEnv("PIXMOOR_CLOSE_REQUEST"), [String(pid)]);
    await waitFor(() => !isRunning(pid), { timeoutMs: 30000, what: "the process to end after the close" });
    const seconds = (Date.now() - closedAt) / 1000;
    await app.stop().catch(() => {});
    app = undefined;

    // Bounded by the jobs running at the close, a few seconds each.
    assert.ok(seconds < 15, `the process ended ${seconds} s after the close`);
    const left = outputs();
    assert.ok(left.length < 10, `all ${left.length} jobs ran: the run was not stopped`);
    assert.deepEqual(left.filter((name) => name.startsWith(".")), [], "temporary files left");
    for (const name of left) assert.deepEqual(decodeAvif(join(outputFolder, name)), { width: 800, height: 533 }, name);
  });
});
