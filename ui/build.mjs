// Builds the page into exactly three files: dist/index.html, dist/app.js, dist/style.css.
// Usage: node build.mjs [output folder]   (default: dist beside this file)
import { build } from "esbuild";
import { copyFile, mkdir, readFile, rm } from "node:fs/promises";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const root = dirname(fileURLToPath(import.meta.url));
const outDir = resolve(process.argv[2] ?? resolve(root, "dist"));

// The shell's web view is WebKitGTK 2.4x, about Safari 16.
const target = ["es2020", "safari15"];

// The licence dialog names what this build uses: the libraries CMake links (PIXMOOR_LIBRARIES,
// comma-separated, set by the CMake build) and the packages the page bundles. Each needs its row
// in src/licences.json, so that a library added to the build cannot be left out of the dialog.
const table = JSON.parse(await readFile(resolve(root, "src/licences.json"), "utf8"));
const bundled = Object.keys(JSON.parse(await readFile(resolve(root, "package.json"), "utf8")).dependencies ?? {});
const linked = process.env.PIXMOOR_LIBRARIES?.split(",").filter(Boolean);
const missing = [
  ...(linked ?? []).filter((name) => !table.libraries[name]),
  ...bundled.filter((name) => !table.packages[name]),
];
if (missing.length > 0) {
  throw new Error(`no licence row for ${missing.join(", ")}: add one to ui/src/licences.json`);
}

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
  define: {
    "process.env.NODE_ENV": '"production"',
    ...(linked ? { __LINKED_LIBRARIES__: JSON.stringify(linked) } : {}),
  },
  logLevel: "warning",
});
await copyFile(resolve(root, "index.html"), resolve(outDir, "index.html"));
