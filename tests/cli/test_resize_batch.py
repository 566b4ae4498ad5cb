"""Whole batches through pixmoor-invoke: files on disk, log lines, events and error texts."""

import os
import re
import struct
import unittest

from PIL import Image

from invoke import TempCopy, all_files, invoke, resize, resize_request

OK_LINE = re.compile(r"^\[quorvel\] OK    (.+) → (\d+)px  (\d+)ms$")
ERROR_LINE = re.compile(r"^\[quorvel\] ERROR (.+) → (\d+)px  (.+)$")
SUMMARY = re.compile(
    r"^\[quorvel\] 完了: (\d+)件処理 / (\d+)件スキップ（HEIC:(\d+)含む）/ (\d+)件エラー / AdobeRGB:(\d+)件"
    r"  合計 \d+\.\d\ds \(\d+\.\d files/s\)$")

PHOTOS = ("batch/photos/landscape.jpg", "batch/photos/portrait.jpg", "batch/photos/square.jpg")


def frame_marker(path):
    """The start-of-frame marker byte of a JPEG (0xC0 baseline, 0xC2 progressive)."""
    data = open(path, "rb").read()
    p = 2
    while p + 4 <= len(data) and data[p] == 0xFF:
        marker = data[p + 1]
        if 0xC0 <= marker <= 0xC3:
            return marker
        p += 2 + struct.unpack(">H", data[p + 2:p + 4])[0]
    return None


class ResizeBatch(unittest.TestCase):
    def test_folder_of_photos_at_two_sizes(self):
        with TempCopy(*PHOTOS) as folder:
            files = [os.path.join(folder, name) for name in ("landscape.jpg", "portrait.jpg", "square.jpg")]
            answer = resize(files, [800, 1920], heic_skipped=2)

            self.assertEqual(answer.status, 0, answer.stderr)
            self.assertIsNone(answer.result)
            expected = {
                "JPEG_800px/landscape.jpg": (800, 533), "JPEG_1920px/landscape.jpg": (1920, 1280),
                "JPEG_800px/portrait.jpg": (533, 800), "JPEG_1920px/portrait.jpg": (1200, 1800),
                "JPEG_800px/square.jpg": (800, 800), "JPEG_1920px/square.jpg": (900, 900),
            }
            outputs = [f for f in all_files(folder) if "/" in f]
            self.assertEqual(sorted(outputs), sorted(expected), "outputs only, no temporary files")
            for name, size in expected.items():
                with Image.open(os.path.join(folder, name)) as image:
                    self.assertEqual(image.size, size, name)
                    self.assertEqual(image.format, "JPEG")
                self.assertEqual(frame_marker(os.path.join(folder, name)), 0xC2, "progressive by default")

            # stdout: the thread-count line, one OK line per job, the summary; nothing else.
            self.assertRegex(answer.log_lines[0], r"^\[quorvel\] .+: \d+$")
            job_lines = answer.log_lines[1:-1]
            self.assertEqual(len(job_lines), 6)
            seen = sorted((OK_LINE.match(line).group(1), int(OK_LINE.match(line).group(2))) for line in job_lines)
            self.assertEqual(seen, sorted((n, s) for n in ("landscape.jpg", "portrait.jpg", "square.jpg")
                                          for s in (800, 1920)))
            summary = SUMMARY.match(answer.log_lines[-1])
            self.assertIsNotNone(summary, answer.log_lines[-1])
            self.assertEqual(summary.groups(), ("6", "2", "2", "0", "0"))

            # stderr: six progress events with done 1..6, then the completion.
            names = [name for name, _ in answer.events]
            self.assertEqual(names, ["resize://progress"] * 6 + ["resize://complete"])
            self.assertEqual(sorted(p["done"] for _, p in answer.events[:6]), [1, 2, 3, 4, 5, 6])
            self.assertTrue(all(p["total"] == 6 for _, p in answer.events[:6]))
            complete = answer.events[-1][1]
            self.assertEqual(list(complete), ["done", "skipped", "errors", "elapsed_ms", "adobe_rgb_count", "total",
                                              "cancelled", "batch_id", "warnings", "skipped_existing"])
            self.assertEqual((complete["done"], complete["skipped"], complete["errors"]), (6, 2, []))
            self.assertEqual((complete["total"], complete["cancelled"], complete["batch_id"]), (6, False, 1))
            self.assertTrue(all(p["batch_id"] == 1 for _, p in answer.events[:6]))

    def test_format_only_keeps_size_and_logs_0px(self):
        with TempCopy("batch/photos/square.jpg", "batch/alpha.png") as folder:
            files = [os.path.join(folder, "square.jpg"), os.path.join(folder, "alpha.png")]
            answer = resize(files, [800], format_only=True, jpeg_opts={"progressive": False,
                                                                       "chroma_subsampling": "4:4:4"})
            self.assertEqual(answer.status, 0)
            self.assertEqual([p["total"] for n, p in answer.events if n == "resize://progress"], [2, 2])
            self.assertTrue(all(" → 0px  " in line for line in answer.log_lines[1:-1]))
            with Image.open(os.path.join(folder, "JPEG_fmt", "square.jpg")) as image:
                self.assertEqual(image.size, (900, 900))
            self.assertEqual(frame_marker(os.path.join(folder, "JPEG_fmt", "square.jpg")), 0xC0)
            # Transparent pixels come out white, opaque ones keep their colour.
            with Image.open(os.path.join(folder, "JPEG_fmt", "alpha.jpg")) as image:
                red = image.getpixel((40, 128))
                white = image.getpixel((220, 128))
            self.assertTrue(red[0] > 240 and red[1] < 15 and red[2] < 15, red)
            self.assertTrue(min(white) > 245, white)

    def test_a_file_listed_again_runs_once(self):
        with TempCopy("batch/photos/square.jpg") as folder:
            path = os.path.join(folder, "square.jpg")
            answer = resize([path] * 3000 + [folder + "//square.jpg", folder + "/./square.jpg"], [400, 200])
            self.assertEqual(answer.status, 0, answer.stderr)
            progress = [p for n, p in answer.events if n == "resize://progress"]
            self.assertEqual([p["total"] for p in progress], [2, 2])
            complete = answer.events[-1][1]
            self.assertEqual((complete["done"], complete["total"], complete["errors"]), (2, 2, []))
            self.assertEqual(len([line for line in answer.log_lines if line.startswith("[quorvel] OK    ")]), 2)

    def test_inputs_decoded_by_content_and_failures_reported(self):
        with TempCopy("batch/misnamed/really_png.jpg", "batch/misnamed/really_jpeg.png",
                      "batch/misnamed/really_jpeg.avif", "batch/broken/truncated.jpg",
                      "batch/broken/empty.jpg") as folder:
            os.mkdir(os.path.join(folder, "folder.jpg"))
            names = ["really_png.jpg", "really_jpeg.png", "really_jpeg.avif", "truncated.jpg",
                     "empty.jpg", "folder.jpg", "missing.jpg"]
            files = [os.path.join(folder, name) for name in names]
            answer = resize(files, [100])

            self.assertEqual(answer.status, 0, "single failures never fail the call")
            complete = answer.events[-1][1]
            self.assertEqual(complete["done"], 7)
            reasons = {os.path.basename(e["file"]): e["reason"] for e in complete["errors"]}
            self.assertEqual(set(reasons), {"truncated.jpg", "empty.jpg", "folder.jpg", "missing.jpg"})
            self.assertEqual(reasons["folder.jpg"], "Is a directory (os error 21)")
            self.assertEqual(reasons["missing.jpg"], "No such file or directory (os error 2)")
            self.assertEqual(reasons["empty.jpg"], "The image format could not be determined")
            self.assertTrue(reasons["truncated.jpg"], "a truncated file fails with a text")
            for name in ("really_png.jpg", "really_jpeg.png", "really_jpeg.avif"):
                stem = os.path.splitext(name)[0]
                with Image.open(os.path.join(folder, "JPEG_100px", stem + ".jpg")) as image:
                    self.assertEqual(max(image.size), 100)
            error_lines = [ERROR_LINE.match(line) for line in answer.log_lines if " ERROR " in line]
            self.assertEqual(len(error_lines), 4)
            self.assertIn(("folder.jpg", "100", "Is a directory (os error 21)"),
                          [m.groups() for m in error_lines])
            leftovers = [f for f in all_files(folder) if os.path.basename(f).startswith(".")]
            self.assertEqual(leftovers, [], "no temporary file is left")

    def test_encoder_failure_is_that_jobs_error(self):
        with TempCopy("batch/photos/square.jpg") as folder:
            answer = resize([os.path.join(folder, "square.jpg")], [64], quality=0)
            complete = answer.events[-1][1]
            self.assertEqual(complete["errors"][0]["reason"],
                             "turbojpeg encode: TurboJPEG error: tj3Set(): Parameter value out of range")
            self.assertFalse(os.path.exists(os.path.join(folder, "JPEG_64px", "square.jpg")))


class CommandLine(unittest.TestCase):
    def test_rejected_request_runs_nothing(self):
        answer = invoke("resize_images", {"req": {"files": [], "quality": 85.5}})
        self.assertEqual(answer.status, 1)
        self.assertEqual(answer.error, "invalid args `req` for command `resize_images`: "
                                       "invalid type: floating point `85.5`, expected u8")
        self.assertEqual((answer.events, answer.log_lines), ([], []))

    def test_names_and_arguments(self):
        cases = [
            ("Resize_images", {}, "Command Resize_images not found"),
            ("resize_images", {}, "invalid args `req` for command `resize_images`: "
                                  "command resize_images missing required key req"),
            ("expand_paths", {"paths": "x"}, "invalid args `paths` for command `expand_paths`: "
                                             "invalid type: string \"x\", expected a sequence"),
        ]
        for command, args, error in cases:
            answer = invoke(command, args)
            self.assertEqual((answer.status, answer.error), (1, error), command)

    def test_arguments_from_file_and_stdin_and_usage(self):
        self.assertEqual(invoke("get_system_info").status, 0)
        self.assertGreaterEqual(invoke("get_system_info", "-", stdin=b"{}").result["cpu_cores"], 1)
        self.assertEqual(invoke("get_system_info", "not json").status, 2)
        self.assertEqual(invoke("get_system_info", "@/nonexistent/args.json").status, 2)

    def test_empty_batch_completes(self):
        answer = invoke("resize_images", {"req": {**resize_request([], []),
                                                  "heic_skipped": 4}})
        self.assertEqual(answer.status, 0)
        self.assertEqual(answer.events, [("resize://complete", answer.events[0][1])])
        self.assertEqual(answer.events[0][1]["done"], 0)
        self.assertEqual(answer.events[0][1]["skipped"], 4)
        self.assertRegex(answer.log_lines[-1], r"0件処理 / 4件スキップ（HEIC:4含む）/ 0件エラー .* \(0\.0 files/s\)$")


if __name__ == "__main__":
    unittest.main()
