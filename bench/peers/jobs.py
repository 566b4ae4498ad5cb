"""Plans the batch benchmark's jobs, checks what each tool wrote, and prints the table.

Run with Debian's /usr/bin/python3 (it has Pillow). Subcommands:
  plan CORPUS_DIR SCENARIO OUT_DIR       job list on stdout: input, output, width, height, long edge
                                         (a box's label and sharp's fit for the box scenarios)
  request PLAN SCENARIO                  Pixmoor's resize_images request for the inputs of a plan
  pixmoor-status EVENTS_FILE             "ok", or the first failure Pixmoor reported
  check PLAN SCENARIO REFERENCE_DIR      "ok N BYTES PSNR", or how many outputs are missing or the
                                         wrong size; PSNR against a full-decode Lanczos resize
  table RESULTS_FILE                     the summary table of every scenario and tool
  make-small CORPUS_DIR                  CORPUS_DIR/small: 2,000 640x480 JPEGs cut from the photos
"""

import json
import math
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile

import numpy
from PIL import Image

# The request body the command-line tests send, so both follow the request's fields as they change.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "cli"))
from invoke import resize_request

# Every scenario decodes the JPEGs of one corpus folder and writes each at these longer edges.
SCENARIOS = {
    "jpeg": {"inputs": "jpeg", "sizes": [1920, 800], "format": "jpeg", "extension": ".jpg", "folder": "JPEG"},
    "png": {"inputs": "jpeg", "sizes": [1920], "format": "png", "extension": ".png", "folder": "PNG"},
    "webp": {"inputs": "jpeg", "sizes": [1920], "format": "webp", "extension": ".webp", "folder": "WebP"},
    "avif": {"inputs": "jpeg", "sizes": [1920], "format": "avif", "extension": ".avif", "folder": "AVIF"},
    # Boxes instead of a longer edge: filled (the centre cut to the box) and fitted inside.
    "fill": {"inputs": "jpeg", "mode": "fill", "boxes": [[1080, 1080]], "format": "jpeg", "extension": ".jpg",
             "folder": "JPEG"},
    "fit": {"inputs": "jpeg", "mode": "fit", "boxes": [[1920, 1080]], "format": "jpeg", "extension": ".jpg",
            "folder": "JPEG"},
    # Many small files: what each job costs beyond its pixels.
    "small": {"inputs": "small", "sizes": [480, 320, 160], "format": "jpeg", "extension": ".jpg", "folder": "JPEG"},
}
SMALL_FILES = 2000
SMALL_SIZE = (640, 480)


def target_size(width, height, long_edge):
    """Pixmoor's rule: the longer edge becomes long_edge, the other scales, rounded half away from zero."""
    longer = max(width, height)
    if longer <= long_edge:
        return width, height
    factor = long_edge / longer
    return (max(1, int(width * factor + 0.5)), max(1, int(height * factor + 0.5)))


def box_size(width, height, box, mode):
    """Pixmoor's rule for a box: fit keeps the proportions inside it; fill is the box itself, or for
    an image smaller than the box in an edge, the largest window of its proportions."""
    box_width, box_height = box
    if mode == "fit":
        factor = min(box_width / width, box_height / height)
        if factor >= 1:
            return width, height
        return (max(1, int(width * factor + 0.5)), max(1, int(height * factor + 0.5)))
    if max(box_width / width, box_height / height) < 1:
        return box_width, box_height
    return crop_window(width, height, box)[2:]


def crop_window(width, height, box):
    """The centred window of the box's proportions that a fill is cut from: x, y, width, height."""
    aspect = box[0] / box[1]
    if width > height * aspect:
        cut = min(width, max(1, int(height * aspect + 0.5)))
        return ((width - cut) // 2, 0, cut, height)
    cut = min(height, max(1, int(width / aspect + 0.5)))
    return (0, (height - cut) // 2, width, cut)


def corpus_inputs(corpus_dir, subfolder="jpeg"):
    folder = os.path.join(corpus_dir, subfolder)
    names = sorted(n for n in os.listdir(folder) if n.lower().endswith((".jpg", ".jpeg")))
    if not names:
        sys.exit(f"jobs.py: no JPEG files in {folder}")
    return [os.path.join(folder, n) for n in names]


def plan(corpus_dir, scenario, out_dir):
    """Jobs in corpus order, every size of one file before the next file. With OUT_DIR "beside",
    outputs go where Pixmoor writes them: a FORMAT_SIZEpx folder beside the input."""
    settings = SCENARIOS[scenario]
    for path in corpus_inputs(corpus_dir, settings["inputs"]):
        with Image.open(path) as image:
            width, height = image.size
        stem = os.path.splitext(os.path.basename(path))[0]
        for box in settings.get("boxes", []):
            label = f"{box[0]}x{box[1]}" + ("_crop" if settings["mode"] == "fill" else "")
            if out_dir == "beside":
                folder = os.path.join(os.path.dirname(path), f"{settings['folder']}_{label}")
            else:
                folder = os.path.join(out_dir, label)
            out_width, out_height = box_size(width, height, box, settings["mode"])
            output = os.path.join(folder, stem + settings["extension"])
            # sharp's names for the two: the box covered and cut, or the image inside it
            fit = "cover" if settings["mode"] == "fill" else "inside"
            print(f"{path}\t{output}\t{out_width}\t{out_height}\t{label}\t{fit}")
        for size in settings.get("sizes", []):
            if out_dir == "beside":
                folder = os.path.join(os.path.dirname(path), f"{settings['folder']}_{size}px")
            else:
                folder = os.path.join(out_dir, str(size))
            out_width, out_height = target_size(width, height, size)
            output = os.path.join(folder, stem + settings["extension"])
            print(f"{path}\t{output}\t{out_width}\t{out_height}\t{size}")


def read_plan(plan_file):
    with open(plan_file) as lines:
        return [line.rstrip("\n").split("\t") for line in lines if line.strip()]


def request(plan_file, scenario):
    settings = SCENARIOS[scenario]
    output_format = settings["format"]
    jobs = read_plan(plan_file)
    files = list(dict.fromkeys(job[0] for job in jobs))
    modes = {"resize_mode": settings["mode"], "boxes": settings["boxes"]} if "mode" in settings else {}
    sizes = [] if modes else list(dict.fromkeys(int(job[4]) for job in jobs))
    req = resize_request(files, sizes, output_format=output_format,
                         # 4:2:0 is what every peer writes by default at this quality: like is compared with like.
                         jpeg_opts={"progressive": False, "chroma_subsampling": "4:2:0"},
                         keep_metadata="none", **modes)
    print(json.dumps({"req": req}))


def pixmoor_status(events_file):
    """Pixmoor answers a batch with per-job errors inside its complete event, not by its exit status."""
    with open(events_file, encoding="utf-8", errors="replace") as lines:
        records = []
        for line in lines:
            try:
                records.append(json.loads(line))
            except ValueError:
                continue
    if not records:
        return "no answer on standard error"
    final = records[-1]
    if "error" in final:
        return str(final["error"])
    for record in records:
        if record.get("event") == "resize://complete":
            errors = record["payload"].get("errors") or []
            if errors:
                return f"{len(errors)} job errors, first: {errors[0].get('reason')}"
            return "ok"
    return "no complete event"


def avif_size(path):
    """Width and height from the first 'ispe' property: Pillow of this Debian release reads no AVIF."""
    with open(path, "rb") as f:
        data = f.read(64 * 1024)
    at = data.find(b"ispe")
    if at < 0 or at + 16 > len(data):
        raise ValueError("no ispe box")
    return struct.unpack(">II", data[at + 8:at + 16])


def output_size(path):
    if path.endswith(".avif"):
        return avif_size(path)
    with Image.open(path) as image:
        return image.size


def decoded_output(path):
    """RGB pixels of an output; AVIF through avifdec, since this Debian's Pillow reads no AVIF."""
    if not path.endswith(".avif"):
        with Image.open(path) as image:
            return numpy.asarray(image.convert("RGB"), dtype=numpy.float64)
    with tempfile.TemporaryDirectory() as folder:
        png = os.path.join(folder, "decoded.png")
        subprocess.run(["avifdec", "-d", "8", path, png], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        with Image.open(png) as image:
            return numpy.asarray(image.convert("RGB"), dtype=numpy.float64)


def reference(source, size, reference_dir, crop=False):
    """The input decoded whole and resized with Pillow's Lanczos (a fill's centred window of it):
    the same for every tool."""
    name = f"{os.path.basename(source)}-{size[0]}x{size[1]}{'-crop' if crop else ''}.npy"
    cached = os.path.join(reference_dir, name)
    if os.path.exists(cached):
        return numpy.load(cached)
    with Image.open(source) as image:
        window = None
        if crop:
            x, y, w, h = crop_window(image.width, image.height, size)
            window = (x, y, x + w, y + h)
        pixels = numpy.asarray(image.convert("RGB").resize(size, Image.LANCZOS, box=window), dtype=numpy.float64)
    os.makedirs(reference_dir, exist_ok=True)
    numpy.save(cached, pixels)
    return pixels


def psnr(a, b):
    mse = numpy.mean((a - b) ** 2)
    return 99.0 if mse == 0 else 10 * math.log10(255 * 255 / mse)


def check(plan_file, scenario, reference_dir):
    """Every planned output must exist at exactly the planned size. Prints the outputs' bytes and
    their mean PSNR against the reference (0 for the many-small scenario, not measured)."""
    jobs = read_plan(plan_file)
    wrong = []
    total_bytes = 0
    decibels = []
    for source, output, width, height, *_ in jobs:
        expected = (int(width), int(height))
        try:
            got = tuple(output_size(output))
            total_bytes += os.path.getsize(output)
        except (OSError, ValueError) as failure:
            wrong.append(f"{os.path.basename(output)}: unreadable ({failure.__class__.__name__})")
            continue
        if got != expected:
            wrong.append(f"{os.path.basename(output)}: {got[0]}x{got[1]}, expected {expected[0]}x{expected[1]}")
        elif scenario != "small":
            crop = SCENARIOS[scenario].get("mode") == "fill"
            decibels.append(psnr(decoded_output(output), reference(source, expected, reference_dir, crop)))
    mean_psnr = statistics.mean(decibels) if decibels else 0
    if wrong:
        print(f"wrong {len(wrong)}/{len(jobs)} {total_bytes} {mean_psnr:.2f} " + "; ".join(wrong[:3]))
    else:
        print(f"ok {len(jobs)} {total_bytes} {mean_psnr:.2f}")


def make_small(corpus_dir):
    """2,000 different 640x480 photos: tiles cut from the corpus photos, each shrunk by half first
    so a tile holds a scene rather than a few square centimetres of texture; JPEG quality 90."""
    folder = os.path.join(corpus_dir, "small")
    if os.path.isdir(folder) and len(os.listdir(folder)) >= SMALL_FILES:
        return
    partial = folder + ".partial"
    shutil.rmtree(partial, ignore_errors=True)
    os.makedirs(partial)
    photos = corpus_inputs(corpus_dir)
    made = 0
    while made < SMALL_FILES:
        for path in photos:
            with Image.open(path) as image:
                half = image.convert("RGB").reduce(2)
            tile_w, tile_h = SMALL_SIZE
            columns, rows = half.width // tile_w, half.height // tile_h
            for i in range(columns * rows):
                if made >= SMALL_FILES:
                    break
                x, y = (i % columns) * tile_w, (i // columns) * tile_h
                half.crop((x, y, x + tile_w, y + tile_h)).save(
                    os.path.join(partial, f"s{made:04d}.jpg"), "JPEG", quality=90)
                made += 1
            if made >= SMALL_FILES:
                break
    os.replace(partial, folder)


def table(results_file):
    """RESULTS_FILE lines: scenario, tool, round, jobs, wall s, peak RSS KiB, status, dims, output bytes."""
    runs = {}
    order = []
    with open(results_file) as lines:
        for line in lines:
            scenario, tool, _, jobs, wall, rss, status, dims, out_bytes, quality = line.rstrip("\n").split("\t")
            key = (scenario, tool)
            if key not in runs:
                runs[key] = []
                order.append(key)
            runs[key].append((int(jobs), float(wall), int(rss or 0), status, dims, int(out_bytes or 0),
                              float(quality or 0)))

    header = (f"{'scenario':<9} {'tool':<22} {'wall s':>7} {'jobs/s':>7} {'RSS MB':>7} {'out MB':>7} {'PSNR dB':>7} "
              f"{'vs Pixmoor':>10}  {'rounds (wall s)':<21}  dims")
    print(header)
    print("-" * len(header))
    pixmoor_wall = {}
    summary = []
    for scenario, tool in order:
        done = runs[(scenario, tool)]
        failed = [r for r in done if r[3] != "ok"]
        jobs = done[0][0]
        if failed:
            summary.append((scenario, tool, None, jobs, None, None, None, failed[0][3], "", ""))
            continue
        wall = statistics.median(r[1] for r in done)
        rss_mb = statistics.median(r[2] for r in done) / 1024
        out_mb = statistics.median(r[5] for r in done) / 1e6
        quality = statistics.median(r[6] for r in done)
        dims = "ok" if all(r[4] == "ok" for r in done) else "WRONG: " + next(r[4] for r in done if r[4] != "ok")
        rounds = " ".join(f"{r[1]:.2f}" for r in done)
        if tool == "pixmoor":
            pixmoor_wall[scenario] = wall
        summary.append((scenario, tool, wall, jobs, rss_mb, out_mb, quality, None, rounds, dims))

    for scenario, tool, wall, jobs, rss_mb, out_mb, quality, failure, rounds, dims in summary:
        if failure is not None:
            print(f"{scenario:<9} {tool:<22} {'FAILED':>7}  {failure}")
            continue
        base = pixmoor_wall.get(scenario)
        ratio = f"{wall / base:.2f}" if base else "-"
        shown_quality = f"{quality:7.2f}" if quality else f"{'-':>7}"
        print(f"{scenario:<9} {tool:<22} {wall:7.2f} {jobs / wall:7.1f} {rss_mb:7.0f} {out_mb:7.1f} {shown_quality} {ratio:>10}  "
              f"{rounds:<21}  {dims}")


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    command, args = argv[1], argv[2:]
    if command == "plan" and len(args) == 3:
        plan(*args)
    elif command == "request" and len(args) == 2:
        request(*args)
    elif command == "pixmoor-status" and len(args) == 1:
        print(pixmoor_status(*args))
    elif command == "make-small" and len(args) == 1:
        make_small(*args)
    elif command == "check" and len(args) == 3:
        check(*args)
    elif command == "table" and len(args) == 1:
        table(*args)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
