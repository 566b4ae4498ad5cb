import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { licenceRowsFor } from "../src/licences";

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

describe("licence list", () => {
  const buildWith = (libraries: string) => {
    const out = mkdtempSync(join(tmpdir(), "pixmoor-page-"));
    try {
      execFileSync(process.execPath, [resolve(__dirname, "../build.mjs"), out], {
        env: { ...process.env, PIXMOOR_LIBRARIES: libraries },
        stdio: "pipe",
      });
      return readFileSync(join(out, "app.js"), "utf8");
    } finally {
      rmSync(out, { recursive: true, force: true });
    }
  };

  it("carries the build's list of linked libraries into the page", () => {
    expect(buildWith("lcms2,libheif").includes('["lcms2","libheif"]')).toBe(true);
  }, 30_000);

  it("names the rows of the linked libraries and the bundled packages, each once, and no other", () => {
    const names = licenceRowsFor(["lcms2", "libheif", "libavif"], ["preact"]).map((row) => row.name);
    expect(names).toEqual(["Little CMS", "libheif", "libde265", "x265", "libaom", "dav1d", "libavif", "libgav1", "rav1e", "SVT-AV1", "libyuv", "Preact"]);
  });

  it("refuses to build when a linked library has no licence row", () => {
    expect(() => buildWith("lcms2,libnew")).toThrow(/no licence row for libnew: add one to ui\/src\/licences.json/);
  }, 30_000);
});
