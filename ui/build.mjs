// Builds the page into exactly three files: dist/index.html, dist/app.js, dist/style.css.
// Usage: node build.mjs [output folder]   (default: dist beside this file)
import { build } from "esbuild";
import { copyFile, mkdir, rm } from "node:fs/promises";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const root = dirname(fileURLToPath(import.meta.url));
const outDir = resolve(process.argv[2] ?? resolve(root, "dist"));

// The shell's web view is WebKitGTK 2.4x, about Safari 16.
const target = ["es2020", "safari15"];

await rm(outDir, { recursive: true, force: true });
await mkdir(outDir, { recursive: true });

await build({
  entryPoints: { app: resolve(root, "src/main.tsx"), style: resolve(root, "src/style.css") },
  outdir: outDir,
  bundle: true,
  minify: true,
  format: "iife",
  target,
  charset: "utf8",
  legalComments: "none",
  define: { "process.env.NODE_ENV": '"production"' },
  logLevel: "warning",
});
await copyFile(resolve(root, "index.html"), resolve(outDir, "index.html"));
