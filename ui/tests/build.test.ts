import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

// The shell embeds exactly these three files and serves them under a strict
// content security policy, so nothing inline and nothing evaluated.
describe("built page", () => {
  let out: string;
  beforeAll(() => {
    out = mkdtempSync(join(tmpdir(), "pixmoor-page-"));
    execFileSync(process.execPath, [resolve(__dirname, "../build.mjs"), out]);
  }, 30_000);
  afterAll(() => rmSync(out, { recursive: true, force: true }));

  const read = (name: string) => readFileSync(join(out, name), "utf8");

  it("is exactly index.html, app.js and style.css", () => {
    expect(readdirSync(out).sort()).toEqual(["app.js", "index.html", "style.css"]);
  });

  it("has a Japanese document with the window's title and only external script and style", () => {
    const html = read("index.html");
    expect(html).toMatch(/<html lang="ja">/);
    expect(html).toContain("<title>Quorvel - 画像リサイズ</title>");
    expect(html).toContain(`content="default-src 'self'"`);
    expect(html).not.toMatch(/<script(?![^>]*\bsrc=)[^>]*>/);
    expect(html).not.toMatch(/<style/);
    expect(html).not.toMatch(/\sstyle=/);
    expect(html).not.toMatch(/\son[a-z]+=/);
    expect(html).not.toMatch(/https?:\/\//);
  });

  it("evaluates no strings and loads nothing from the network", () => {
    const script = read("app.js");
    expect(script).not.toMatch(/\beval\(|new Function\(/);
    const css = read("style.css");
    expect(css).not.toMatch(/@import|url\(|@font-face/);
    expect(css).toMatch(/font-family:[^;]*sans-serif/);
  });
});
