// A damaged or hostile settings file beside the program: the window starts with it every time,
// takes the settings in it that are right, keeps the file aside, and what page script sends
// nested without end is refused instead of taking the window down.
import assert from "node:assert/strict";
import { copyFile, chmod, mkdtemp, readFile, rm, stat, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, test } from "node:test";
import { invoke, requiredEnv, sleep, startWindow, waitForPage } from "./harness.mjs";

const nested = (depth) => "[".repeat(depth) + "]".repeat(depth);
const right = `"autoOpenFolder": false, "customSizes": [1500]`;
// Every kept setting at its default, as a first start writes them.
const defaults = JSON.parse(await readFile(new URL("../../ui/tests/defaultSettings.json", import.meta.url), "utf8"));

// The settings file as the page writes it once it has read it: every kept field. A file that
// still holds what the test wrote has not been written yet, even with every key.
async function settingsWritten(path, original) {
  const deadline = Date.now() + 15000;
  let last;
  while (Date.now() < deadline) {
    try {
      const text = await readFile(path, "utf8");
      if (text === original) throw new Error("not written yet");
      last = JSON.parse(text);
      if (Object.keys(last).length === Object.keys(defaults).length) return last;
    } catch {
      // not written yet, or being replaced
    }
    await sleep(100);
  }
  assert.fail(`the page did not write its settings: ${JSON.stringify(last)?.slice(0, 200)}`);
}

async function withSettingsFile(content, check) {
  const folder = await mkdtemp(join(tmpdir(), "pixmoor-settings-"));
  try {
    await copyFile(requiredEnv("PIXMOOR_WINDOW_BINARY"), join(folder, "pixmoor"));
    await chmod(join(folder, "pixmoor"), 0o755);
    await writeFile(join(folder, "settings.json"), content);
    const app = await startWindow({ folder });
    try {
      await waitForPage(app.driver);
      await check(app, folder);
    } finally {
      await app.stop();
    }
  } finally {
    await rm(folder, { recursive: true, force: true });
  }
}

describe("a settings file the page did not write", () => {
  const cases = [
    ["nested 100,000 deep in a kept setting", `{"theme": ${nested(100000)}, ${right}}`],
    ["nested 30,000 deep in a kept setting", `{"theme": ${nested(30000)}, ${right}}`],
    ["nested 100,000 deep under another key", `{"other": ${nested(100000)}, ${right}}`],
    ["values of the wrong kind", `{"autoConvert": "yes", "selectedSizes": "800", "theme": 3, ${right}}`],
    ["huge under another key", `{"other": "${"x".repeat(900000)}", ${right}}`],
  ];
  for (const [what, content] of cases) {
    test(`${what}: the window starts and keeps the settings that are right`, async () => {
      await withSettingsFile(content, async (app, folder) => {
        const saved = await settingsWritten(join(folder, "settings.json"), content);
        assert.deepEqual(saved, { ...defaults, autoOpenFolder: false, customSizes: [1500] });
        assert.equal(await readFile(join(folder, "settings.json.bad"), "utf8"), content);
        const info = await invoke(app.driver, "get_system_info");
        assert.ok(info.ok, info.error);
      });
    });
  }

  test("not JSON at all: the window starts with the defaults", async () => {
    const content = "\u0000\u00ff{ not json";
    await withSettingsFile(content, async (app, folder) => {
      assert.deepEqual(await settingsWritten(join(folder, "settings.json"), content), defaults);
      assert.equal(await readFile(join(folder, "settings.json.bad"), "utf8"), content);
    });
  });
});

describe("page script", () => {
  test("can reach no other file through the store, and nothing nested without end", async () => {
    await withSettingsFile(`{${right}}`, async (app, folder) => {
      const { driver } = app;
      await settingsWritten(join(folder, "settings.json"));
      const other = join(folder, "other.json");
      await writeFile(other, `{"theme": "secret"}`);
      assert.deepEqual(await invoke(driver, "plugin:store|load", { path: other }), {
        ok: false,
        error: `the settings store serves only ${join(folder, "settings.json")}`,
        type: "string",
      });

      // A value nested deeper than any call takes, as a setting and as an event's payload.
      const deep = await driver.executeAsyncScript(`
        const done = arguments[0];
        let value = [];
        for (let i = 0; i < 100000; ++i) value = [value];
        const bridge = window.__PIXMOOR__;
        const outcome = (promise) => promise.then(() => "accepted", (error) => String(error));
        bridge.invoke("plugin:store|load", { path: ${JSON.stringify(join(folder, "settings.json"))} })
          .then((rid) => Promise.all([
            outcome(bridge.invoke("plugin:store|set", { rid, key: "theme", value })),
            outcome(bridge.invoke("plugin:event|emit", { event: "x", payload: value })),
          ]))
          .then(done, (error) => done(["load failed", String(error)]));`);
      assert.equal(deep.length, 2);
      for (const outcome of deep) assert.notEqual(outcome, "accepted");

      const info = await invoke(driver, "get_system_info");
      assert.ok(info.ok, info.error);
      assert.equal((await stat(join(folder, "settings.json"))).size < 4096, true);
    });
  });
});

test("every choice comes back after a restart, GPS stripping included", async () => {
  const chosen = {
    ...defaults,
    autoConvert: false,
    theme: "dark",
    selectedSizes: [800],
    outputFormat: "webp",
    qualityMode: "filesize",
    quality: 60,
    targetKb: 250,
    resample: "bilinear",
    keepMetadata: "strip_gps",
    jpegOpts: { progressive: false, chroma_subsampling: "4:4:4" },
    webpOpts: { lossless: true },
    avifOpts: { speed: 3 },
  };
  const content = JSON.stringify(chosen);
  await withSettingsFile(content, async (app, folder) => {
    // The page writes what it holds once it has read the file: every choice it took back.
    assert.deepEqual(await settingsWritten(join(folder, "settings.json"), content), chosen);
    const format = await app.driver.executeScript("return document.querySelector('select[aria-label=形式]')?.value");
    assert.equal(format, "webp");
  });
});
