// A real drag from another window onto Pixmoor's window, under Xvfb: the page hears of it as
// drag-enter, drag-over and one drop with the absolute paths, in the order they were dragged.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { dragFromHelperWindow, sleep, startWindow, waitForPage } from "./harness.mjs";

let app;
let folder;
let helper;

before(async () => {
  folder = mkdtempSync(join(tmpdir(), "pixmoor-drop-"));
  app = await startWindow();
  await waitForPage(app.driver);
});

after(async () => {
  helper?.kill();
  await app?.stop();
  rmSync(folder, { recursive: true, force: true });
});

test("a drag from another window arrives as a drop with absolute paths", async () => {
  // Not images, so the page starts no batch of its own with them.
  const paths = ["a photo.txt", "写真 2024.txt", "フォルダ 1"].map((name) => join(folder, name));
  for (const path of paths.slice(0, 2)) writeFileSync(path, "");
  execFileSync("mkdir", [paths[2]]);

  await app.driver.executeAsyncScript(`
    const done = arguments[0];
    window.__drops = [];
    const names = ["pixmoor://drag-enter", "pixmoor://drag-over", "pixmoor://drag-drop", "pixmoor://drag-leave"];
    Promise.all(names.map((name) => window.__PIXMOOR__.listen(name, (p) => window.__drops.push([name, p]))))
      .then(() => done());`);

  const target = { x: 380, y: 300 };
  helper = await dragFromHelperWindow(paths, target);

  const deadline = Date.now() + 5000;
  let drops = [];
  while (Date.now() < deadline) {
    drops = await app.driver.executeScript("return window.__drops");
    if (drops.some(([name]) => name === "pixmoor://drag-drop")) break;
    await sleep(100);
  }
  // A leave that would come after the drop has had its chance to arrive.
  await sleep(300);
  drops = await app.driver.executeScript("return window.__drops");
  const names = drops.map(([name]) => name);

  assert.equal(names[0], "pixmoor://drag-enter", names.join(" "));
  assert.deepEqual(drops[0][1].paths, paths);
  assert.equal(names.at(-1), "pixmoor://drag-drop", names.join(" "));
  assert.ok(names.slice(1, -1).every((name) => name === "pixmoor://drag-over"), names.join(" "));
  assert.ok(names.length > 2, "no drag-over between enter and drop");
  const [, drop] = drops.at(-1);
  assert.deepEqual(drop.paths, paths);
  assert.ok(drop.position.x > 0 && drop.position.x < 760, JSON.stringify(drop.position));
  assert.ok(drop.position.y > 0 && drop.position.y < 820, JSON.stringify(drop.position));
  assert.deepEqual(drop.position, drops.at(-2)[1].position);
});
