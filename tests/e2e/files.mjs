// The files a run leaves on disk, read with tools independent of the program: Pillow, avifdec
// and exiftool.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const python = "/usr/bin/python3";

// {format, width, height, lossless, zlibLevel} per file, decoded by Pillow. `lossless` tells
// a WebP's VP8L chunk; `zlibLevel` is the PNG data stream's compression-level field (3 for
// the strongest levels, 2 for the default one).
const describeImages = `
import json, sys, zlib
from PIL import Image
out = []
for path in sys.argv[1:]:
    with Image.open(path) as im:
        im.load()
        item = {"format": im.format, "width": im.width, "height": im.height}
    data = open(path, "rb").read()
    if item["format"] == "WEBP":
        item["lossless"] = data[12:16] == b"VP8L"
    if item["format"] == "PNG":
        at = data.index(b"IDAT")
        item["zlibLevel"] = data[at + 5] >> 6
    out.append(item)
print(json.dumps(out))
`;

export function describeImageFiles(paths) {
  return JSON.parse(execFileSync(python, ["-c", describeImages, ...paths], { encoding: "utf8" }));
}

// An AVIF file as decoded by libavif's own tool: {width, height}.
export function decodeAvif(path) {
  const folder = mkdtempSync(join(tmpdir(), "pixmoor-avif-"));
  try {
    const png = join(folder, "decoded.png");
    execFileSync("avifdec", [path, png], { stdio: ["ignore", "ignore", "inherit"] });
    const [{ width, height }] = describeImageFiles([png]);
    return { width, height };
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

// The EXIF tags exiftool finds, numbers as numbers.
export function readExif(path) {
  const [tags] = JSON.parse(
    execFileSync("exiftool", ["-j", "-n", "-EXIF:all", "-Composite:GPSPosition", path], { encoding: "utf8" }),
  );
  return tags;
}

export const listFolder = (folder) => readdirSync(folder).sort();
