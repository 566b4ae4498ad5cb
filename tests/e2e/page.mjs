// What a user sees and does on Pixmoor's page, through WebDriver: read the texts and controls,
// tick, choose, type and click, drop files, and wait for a run to finish.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { By, Key, invoke, sleep, waitForPage } from "../window/harness.mjs";

export { Key };

export function isDeepEqual(a, b) {
  try {
    assert.deepEqual(a, b);
    return true;
  } catch {
    return false;
  }
}

export async function waitFor(read, { timeoutMs = 20000, what = "the condition" } = {}) {
  const deadline = Date.now() + timeoutMs;
  let last;
  while (Date.now() < deadline) {
    last = await read();
    if (last) return last;
    await sleep(50);
  }
  throw new Error(`timed out waiting for ${what}`);
}

// The settings as a first start writes them: the five the scenarios share, and every other choice.
const firstStart = JSON.parse(readFileSync(new URL("../../ui/tests/defaultSettings.json", import.meta.url), "utf8"));
const sharedKeys = ["autoConvert", "autoOpenFolder", "theme", "selectedSizes", "customSizes"];
export const sharedSettings = Object.fromEntries(sharedKeys.map((key) => [key, firstStart[key]]));
export const defaultChoices = Object.fromEntries(Object.entries(firstStart).filter(([key]) => !sharedKeys.includes(key)));

// An XPath string literal for any text (the page's texts hold no double quotes).
const literal = (text) => `"${text}"`;

export class Page {
  constructor(driver) {
    this.driver = driver;
  }

  text() {
    return this.driver.executeScript("return document.body.innerText");
  }

  async waitForText(text, timeoutMs) {
    await waitFor(async () => (await this.text()).includes(text), { timeoutMs, what: `the text "${text}"` });
  }

  find(xpath) {
    return this.driver.findElement(By.xpath(xpath));
  }

  async count(css) {
    return (await this.driver.findElements(By.css(css))).length;
  }

  button(label) {
    return this.find(`//button[normalize-space(.)=${literal(label)}]`);
  }

  // The checkbox or radio of the label showing `text`.
  choice(text) {
    return this.find(`//label[.//span[normalize-space(text())=${literal(text)}]]/input`);
  }

  sizeBox(size) {
    return this.find(`//label[contains(@class,"size-check")][span[normalize-space(.)=${literal(`${size}px`)}]]/input`);
  }

  async setChecked(input, wanted) {
    if ((await input.isSelected()) !== wanted) await input.click();
    assert.equal(await input.isSelected(), wanted);
  }

  // A text field's content replaced by `text` the way keys do it: backspaces over what it holds,
  // then the text, each an input event. WebDriver's clear() empties the element without one, so
  // the page keeps the old text and may put it back before the keys arrive.
  async replaceText(field, text) {
    const held = (await field.getAttribute("value")) ?? "";
    await field.sendKeys(Key.END, ...Array(held.length).fill(Key.BACK_SPACE), text);
  }

  async choose(text) {
    await this.setChecked(await this.choice(text), true);
  }

  // Ticks exactly `sizes` among the presets and the custom sizes shown.
  async tickOnly(sizes) {
    const shown = await this.driver.executeScript(
      "return [...document.querySelectorAll('label.size-check')].map((l) => parseInt(l.textContent, 10))",
    );
    for (const size of shown) await this.setChecked(await this.sizeBox(size), sizes.includes(size));
  }

  // How outputs are sized: "long_edge", "width", "height", "fit", "fill" or "percent".
  async selectSizeMode(value) {
    await this.find(`//select[@aria-label="サイズの決め方"]/option[@value=${literal(value)}]`).click();
    await waitFor(async () => (await this.driver.executeScript(
      `return document.querySelector('select[aria-label="サイズの決め方"]').value`)) === value, { what: `size mode ${value}` });
  }

  async selectFormat(value) {
    await this.find(`//div[contains(@class,"format")]//select/option[@value=${literal(value)}]`).click();
    await waitFor(async () => (await this.state()).outputFormat === value, { what: `format ${value}` });
  }

  // A slider set to its largest value, the way a keyboard user does it.
  async sliderToEnd(slider) {
    await slider.click();
    await slider.sendKeys(Key.END);
  }

  // A slider set from its smallest value, step by step with the arrow key.
  async sliderTo(slider, stepsFromStart) {
    await slider.click();
    await slider.sendKeys(Key.HOME, ...Array(stepsFromStart).fill(Key.ARROW_RIGHT));
  }

  // AVIF at a middle speed, which keeps a batch of the noise photos busy for seconds.
  async slowSettings() {
    await this.selectFormat("avif");
    await this.sliderTo(await this.find(`//div[contains(@class,"option")]//input[@type="range"]`), 5);
    assert.match((await this.state()).optionSlider, /^6 6$/);
  }

  runButton() {
    return this.find(`//button[contains(@class,"run-button")]`);
  }

  customField() {
    return this.find(`//input[@placeholder="長辺 px"]`);
  }

  // Five kept settings as the controls show them.
  uiSettings() {
    return this.driver.executeScript(`
      const labelled = (text) => [...document.querySelectorAll("label")].find((l) => l.textContent.trim() === text);
      const themes = { "自動": "auto", "ライト": "light", "ダーク": "dark" };
      const pressed = [...document.querySelectorAll(".segmented .segment")].find((b) => b.getAttribute("aria-pressed") === "true");
      const sizeOf = (label) => parseInt(label.textContent, 10);
      return {
        autoConvert: labelled("ドロップしたらすぐ変換（推奨）").querySelector("input").checked,
        autoOpenFolder: labelled("完了後に出力フォルダを自動で開く").querySelector("input").checked,
        theme: pressed ? themes[pressed.textContent.trim()] : null,
        selectedSizes: [...document.querySelectorAll("label.size-check")]
          .filter((l) => l.querySelector("input").checked).map(sizeOf).sort((a, b) => a - b),
        customSizes: [...document.querySelectorAll(".custom-size label")].map(sizeOf),
      };`);
  }

  // Every other setting as the controls show them.
  state() {
    return this.driver.executeScript(`
      const input = (text) => [...document.querySelectorAll("label")]
        .find((l) => [...l.querySelectorAll("span")].some((s) => s.textContent.trim() === text))?.querySelector("input");
      const checked = (text) => input(text)?.checked ?? null;
      const selects = document.querySelectorAll(".settings-right select");
      // "value shown recommended" of a slider row, e.g. "85 85（推奨）".
      const slider = (row) => row
        ? row.querySelector("input").value + " " + row.querySelector(".slider-value").textContent +
          row.querySelector(".recommended").textContent
        : null;
      return {
        outputFormat: selects[0].value,
        qualityMode: checked("画質") ? "quality" : checked("サイズ上限") ? "filesize" : null,
        quality: slider(document.querySelector(".format .slider-row")),
        optionSlider: slider(document.querySelector(".option .slider-row")),
        resample: checked("高品質（推奨）") ? "lanczos3" : checked("高速") ? "bilinear" : null,
        keepMetadata: checked("すべて保存") ? "all" : checked("GPS情報を削除") ? "strip_gps" : checked("すべて削除") ? "none" : null,
        progressive: checked("プログレッシブJPEG"),
        subsampling: selects[1]?.value ?? null,
        formatOnly: checked("形式変換のみ（リサイズなし）"),
        helpMode: document.querySelector(".help-toggle").getAttribute("aria-pressed") === "true",
        customInput: document.querySelector('input[placeholder="長辺 px"]').value,
        dark: document.documentElement.classList.contains("dark"),
      };`);
  }

  // The page again from the start: the five settings the scenarios hand on to each other (sizes,
  // timing, folder opening, theme) as they stand, every other choice back at its default (they
  // are kept too, and each scenario sets those it relies on). Resolves once the five in the file
  // show in the controls.
  async reload(readSettings) {
    const failed = await this.driver.executeAsyncScript(
      `const [choices, done] = arguments;
      const bridge = window.__PIXMOOR__;
      bridge.invoke("get_settings_path", {})
        .then((path) => bridge.invoke("plugin:store|load", { path }))
        .then(async (rid) => {
          for (const [key, value] of Object.entries(choices)) await bridge.invoke("plugin:store|set", { rid, key, value });
          await bridge.invoke("plugin:store|save", { rid });
        })
        .then(() => done(null), (error) => done(String(error)));`,
      defaultChoices,
    );
    assert.equal(failed, null);
    await this.driver.navigate().refresh();
    await waitForPage(this.driver);
    const stored = readSettings();
    const shared = Object.fromEntries(Object.keys(sharedSettings).map((key) => [key, stored[key]]));
    await waitFor(async () => isDeepEqual(await this.uiSettings(), shared), {
      what: "the settings to be read",
    });
  }

  // A drop made by the shell's automation entry: the same reporting a drag from another
  // window ends in (enter, then drop, with these absolute paths).
  async drop(paths) {
    const answer = await invoke(this.driver, "plugin:automation|drop", { paths });
    assert.deepEqual(answer, { ok: true, value: null });
  }

  // The progress card's texts, or null while none is shown.
  progress() {
    return this.driver.executeScript(`
      const card = document.querySelector(".progress-card");
      if (!card) return null;
      const errors = card.querySelector(".error-count");
      return {
        counts: card.querySelector(".progress-counts")?.innerText ?? "",
        percent: card.querySelector(".percent")?.innerText ?? "",
        detail: card.querySelector(".detail-line")?.innerText ?? "",
        errorColour: errors ? getComputedStyle(errors).color : null,
        failure: card.querySelector(".run-failure")?.innerText ?? "",
        errorList: [...card.querySelectorAll(".error-list li")].map((li) => [...li.children].map((c) => c.innerText)),
      };`);
  }

  // Waits for the card of a finished run into `folder` and answers its texts. Every scenario
  // writes into folders of its own, so an earlier run's card never passes for this one.
  async waitForFinishedRun(folder, timeoutMs = 60000) {
    return waitFor(
      async () => {
        const card = await this.progress();
        return card && !card.counts.includes("残り") && card.detail.startsWith(`出力先: ${folder}`) && card;
      },
      { timeoutMs, what: `a finished run into ${folder}` },
    );
  }

  // Shows `css` (when given) and saves what the window shows, once the page has painted after
  // its last change: right after the window was fitted, the view can still hold the frame of
  // before.
  async screenshot(path, writeFile, css) {
    await this.driver.executeAsyncScript(
      `const [css, done] = arguments;
       if (css) document.querySelector(css).scrollIntoView({ block: "end" });
       requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 300)));`,
      css ?? null,
    );
    writeFile(path, Buffer.from(await this.driver.takeScreenshot(), "base64"));
  }
}
