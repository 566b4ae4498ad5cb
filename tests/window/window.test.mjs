// The real window under Xvfb, driven through WebKitWebDriver: the built-in page, the bridge,
// a batch's events and answer, the access list, the navigation lock, the window's size.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { invoke, pageOrigin, sleep, startWindow, waitForPage } from "./harness.mjs";

let app;
let driver;

before(async () => {
  app = await startWindow();
  driver = app.driver;
  await waitForPage(driver);
});

after(async () => {
  await app?.stop();
});

async function innerSize() {
  const answer = await invoke(driver, "plugin:window|inner_size");
  assert.ok(answer.ok, answer.error);
  return answer.value;
}

async function waitForInnerSize(width, height) {
  const deadline = Date.now() + 5000;
  let size;
  while (Date.now() < deadline) {
    size = await innerSize();
    if (size.width === width && size.height === height) return size;
    await sleep(50);
  }
  assert.deepEqual(size, { width, height });
}

function pngSize(base64) {
  const png = Buffer.from(base64, "base64");
  assert.equal(png.subarray(1, 4).toString(), "PNG");
  return { width: png.readUInt32BE(16), height: png.readUInt32BE(20) };
}

describe("the built-in page", () => {
  test("loads from the program's own origin with a strict content policy", async () => {
    assert.ok((await driver.getCurrentUrl()).startsWith(`${pageOrigin}/`));
    const served = await driver.executeAsyncScript(`
      const done = arguments[0];
      fetch("index.html").then(
        (r) => done({ status: r.status, type: r.headers.get("content-type"), csp: r.headers.get("content-security-policy") }),
        (e) => done({ error: String(e) }));`);
    assert.deepEqual(served, { status: 200, type: "text/html; charset=utf-8", csp: "default-src 'self'" });
    const missing = await driver.executeAsyncScript(`
      const done = arguments[0];
      fetch("no-such-file.js").then((r) => done(r.status), (e) => done(String(e)));`);
    assert.equal(missing, 404);
    const title = await invoke(driver, "plugin:window|title");
    assert.deepEqual(title, { ok: true, value: "Pixmoor - 画像リサイズ" });
  });

  test("answers a command across the bridge", async () => {
    const info = await invoke(driver, "get_system_info");
    assert.ok(info.ok, info.error);
    assert.ok(Number.isInteger(info.value.cpu_cores) && info.value.cpu_cores >= 1);
    const settings = await invoke(driver, "get_settings_path");
    assert.deepEqual(settings, { ok: true, value: join(app.folder, "settings.json") });
  });

  test("refuses what the access list does not grant, with the plain text", async () => {
    for (const cmd of ["plugin:window|close", "plugin:window|set_position", "plugin:shell|open", "plugin:fs|read_file"]) {
      assert.deepEqual(await invoke(driver, cmd, { path: "/" }), {
        ok: false,
        error: `Command ${cmd} not allowed by ACL`,
        type: "string",
      });
    }
    assert.deepEqual(await invoke(driver, "Get_System_Info"), {
      ok: false,
      error: "Command Get_System_Info not found",
      type: "string",
    });
    assert.deepEqual(await invoke(driver, "open_folder", {}), {
      ok: false,
      error: "invalid args `path` for command `open_folder`: command open_folder missing required key path",
      type: "string",
    });
  });

  test("saves settings through the store beside the program", async () => {
    const path = join(app.folder, "settings.json");
    const rid = await invoke(driver, "plugin:store|load", { path });
    assert.ok(rid.ok, rid.error);
    assert.deepEqual(await invoke(driver, "plugin:store|load", { path }), rid);
    assert.ok((await invoke(driver, "plugin:store|set", { rid: rid.value, key: "theme", value: "dark" })).ok);
    assert.ok((await invoke(driver, "plugin:store|save", { rid: rid.value })).ok);
    const saved = JSON.parse(readFileSync(path, "utf8"));
    assert.equal(saved.theme, "dark");
    assert.deepEqual(await invoke(driver, "plugin:store|get", { rid: rid.value, key: "theme" }), {
      ok: true,
      value: ["dark", true],
    });
  });
});

describe("a batch", () => {
  test("delivers every progress event and the completion before its answer", async () => {
    const folder = mkdtempSync(join(tmpdir(), "pixmoor-batch-"));
    try {
      const files = ["a.jpg", "写真 b.jpg", "c.jpg"].map((name, i) => {
        const file = join(folder, name);
        execFileSync("convert", ["-size", `${320 + i * 40}x240`, `gradient:#${i}48:#fc${i}`, file]);
        return file;
      });
      const request = {
        files,
        sizes: [100, 200],
        output_format: "jpeg",
        quality_mode: "quality",
        quality: 80,
        target_kb: 0,
        jpeg_opts: { progressive: true, chroma_subsampling: "4:2:0" },
        png_opts: { compression: 6 },
        webp_opts: { lossless: false },
        avif_opts: { speed: 10 },
        resample: "lanczos3",
        keep_metadata: "all",
        heic_skipped: 0,
        format_only: false,
      };
      const log = await driver.executeAsyncScript(
        `const [req, done] = arguments;
         const log = [];
         const bridge = window.__PIXMOOR__;
         Promise.all([
           bridge.listen("resize://progress", (p) => log.push(["progress", p])),
           bridge.listen("resize://complete", (p) => log.push(["complete", p])),
         ]).then((stops) =>
           bridge.invoke("resize_images", { req }).then(
             (value) => { log.push(["answer", value]); stops.forEach((stop) => stop()); done(log); },
             (error) => done([["error", error]])));`,
        request,
      );
      const kinds = log.map(([kind]) => kind);
      assert.deepEqual(kinds, ["progress", "progress", "progress", "progress", "progress", "progress", "complete", "answer"]);
      const done = log.filter(([kind]) => kind === "progress").map(([, p]) => p.done).sort((a, b) => a - b);
      assert.deepEqual(done, [1, 2, 3, 4, 5, 6]);
      const [, complete] = log[6];
      assert.equal(complete.done, 6);
      assert.deepEqual(complete.errors, []);
      assert.equal(log[7][1], null);
      for (const size of [100, 200]) {
        assert.deepEqual(readdirSync(join(folder, `JPEG_${size}px`)).sort(), ["a.jpg", "c.jpg", "写真 b.jpg"]);
      }
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });
});

describe("the window", () => {
  test("refuses navigation to any other origin and new windows", async () => {
    const start = await driver.getCurrentUrl();
    for (const target of ["https://example.com/", "file:///etc/hostname", "data:text/html,<p>x</p>"]) {
      await driver.executeScript("location.href = arguments[0];", target);
      await sleep(300);
      assert.equal(await driver.getCurrentUrl(), start, target);
    }
    const opened = await driver.executeScript("return window.open('pixmoor://app/index.html') === null;");
    assert.equal(opened, true);
    assert.equal((await driver.getAllWindowHandles()).length, 1);
    assert.ok(await driver.executeScript("return !!window.__PIXMOOR__"));
  });

  test("takes the size the page asks for, never below its minimum", async () => {
    assert.deepEqual((await invoke(driver, "plugin:window|set_size", { width: 900, height: 700 })).ok, true);
    await waitForInnerSize(900, 700);
    assert.equal(await driver.executeScript("return window.innerWidth"), 900);
    await invoke(driver, "plugin:window|set_size", { width: 300, height: 200 });
    await waitForInnerSize(680, 620);
    await invoke(driver, "plugin:window|set_size", { width: 760, height: 820 });
    await waitForInnerSize(760, 820);
  });

  test("shows the page in a screenshot of the view's size", async () => {
    const shot = pngSize(await driver.takeScreenshot());
    const viewport = await driver.executeScript("return [window.innerWidth, window.innerHeight]");
    assert.deepEqual([shot.width, shot.height], viewport);
    assert.ok(shot.width >= 680 && shot.height >= 620);
  });
});
