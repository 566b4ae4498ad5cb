// The same large folder dropped again and again on the real window, in both modes: the program
// stays up, every drop is read as the folder's files, and the page's memory stays flat.
//
// Memory is the resident size of the process that runs the page (the program's WebKitWebProcess
// child), read after every drop. Flat means: after the first ten drops (the engine's heaps are
// still growing to their working size then), no reading is more than 64 MiB above the highest
// of those ten. The readings are printed as test diagnostics.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { sleep, startWindow, waitForPage } from "../window/harness.mjs";
import { isRunning, pageProcessRssKb, pidOf } from "../window/processes.mjs";
import { Page, waitFor } from "./page.mjs";

const fileCount = 2500;
const drops = 40;
const warmUpDrops = 10;
const allowedGrowthKb = 64 * 1024;

let root;
let folder;
let app;
let page;
let programPid;

before(async () => {
  root = mkdtempSync(join(tmpdir(), "pixmoor-drops-"));
  folder = join(root, "photos");
  mkdirSync(folder);
  // Tiny photos: what is measured is the page and the bridge, not the resizing.
  const one = join(root, "one.jpg");
  execFileSync("/usr/bin/python3", ["-c", `from PIL import Image; Image.new("RGB", (16, 12), (40, 90, 200)).save("${one}")`]);
  for (let i = 1; i <= fileCount; ++i) copyFileSync(one, join(folder, `photo_${String(i).padStart(4, "0")}.jpg`));

  const fakeBin = join(root, "bin");
  mkdirSync(fakeBin);
  writeFileSync(join(fakeBin, "xdg-open"), "#!/bin/sh\nexit 0\n");
  chmodSync(join(fakeBin, "xdg-open"), 0o755);
  app = await startWindow({ env: { ...process.env, PATH: `${fakeBin}:${process.env.PATH}` }, quiet: true });
  page = new Page(app.driver);
  await waitForPage(app.driver);
  programPid = pidOf(app.binary);
  assert.ok(programPid, "the program's process was not found");
  // What the page logs as failed, and how many batches it saw end.
  await app.driver.executeAsyncScript(`
    const done = arguments[0];
    window.__failures = [];
    const log = console.error.bind(console);
    console.error = (...args) => { window.__failures.push(args.map(String).join(" ")); log(...args); };
    window.__completed = 0;
    window.__PIXMOOR__.listen("resize://complete", () => { window.__completed += 1; }).then(() => done());`);
  await page.setChecked(await page.choice("完了後に出力フォルダを自動で開く"), false);
});

after(async () => {
  await app?.stop();
  if (root) rmSync(root, { recursive: true, force: true });
});

// Drops the folder `drops` times; `settle(n)` runs after drop n. Answers the page process's
// resident sizes in KiB, one per drop.
async function dropRepeatedly(settle) {
  const readings = [];
  for (let n = 1; n <= drops; ++n) {
    try {
      await page.drop([folder]);
      await settle(n);
    } catch (error) {
      assert.ok(isRunning(programPid), `the program died at drop ${n}`);
      throw error;
    }
    assert.ok(isRunning(programPid), `the program died at drop ${n}`);
    const rss = pageProcessRssKb(programPid);
    assert.ok(rss !== null, `the page's process is gone at drop ${n}`);
    readings.push(rss);
  }
  return readings;
}

function assertFlat(t, readings) {
  const mib = (kb) => Math.round(kb / 1024);
  t.diagnostic(`page process RSS per drop (MiB): ${readings.map(mib).join(" ")}`);
  const bound = Math.max(...readings.slice(0, warmUpDrops)) + allowedGrowthKb;
  readings.slice(warmUpDrops).forEach((rss, i) => {
    assert.ok(rss <= bound, `drop ${warmUpDrops + i + 1}: ${mib(rss)} MiB, above the bound of ${mib(bound)} MiB`);
  });
}

async function assertEveryDropRead() {
  const busy = () => app.driver.executeScript(`return document.querySelector(".drop-zone").getAttribute("aria-busy")`);
  await waitFor(async () => (await busy()) !== "true", { what: "the last drop to be read" });
  assert.deepEqual(await app.driver.executeScript("return window.__failures"), []);
  assert.equal(await page.count(".drop-failure"), 0);
}

describe("a folder of 2,500 photos dropped 40 times", () => {
  test("manual mode, drops 0.1 s apart: each is read whole, nothing runs, memory stays flat", async (t) => {
    await page.choose("変換ボタンを押して開始");
    const readings = await dropRepeatedly(() => sleep(100));
    await assertEveryDropRead();
    assert.equal(await (await page.runButton()).getText(), `${fileCount} 件を書き出す`);
    assert.equal(await app.driver.executeScript("return window.__completed"), 0);
    assertFlat(t, readings);
  });

  test("automatic mode, each drop once the run before it ended: every run writes every file, memory stays flat", async (t) => {
    await page.choose("ドロップしたらすぐ変換（推奨）");
    const readings = await dropRepeatedly((n) =>
      waitFor(async () => (await app.driver.executeScript("return window.__completed")) >= n, {
        timeoutMs: 120000,
        what: `run ${n} to end`,
      }),
    );
    await assertEveryDropRead();
    const card = await page.progress();
    assert.match(card.counts, new RegExp(`^完了 ${fileCount} 枚 / スキップ 0 枚`));
    assert.equal(card.errorList.length, 0);
    assertFlat(t, readings);
  });
});
