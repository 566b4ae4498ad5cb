"""Small files that decode into huge images: each job stays within its memory cap, failing with the
cap's text or succeeding, and the whole process stays far below what the images would take."""

import os
import shutil
import tempfile
import unittest

import bomb_files
from invoke import resize

# Generous: one job may hold 512 MiB of pixels, and the program itself takes a few tens.
PEAK_RSS_LIMIT_MIB = 600


def too_large(width, height, needed):
    return f"Image too large to decode: {width}x{height} needs {needed}, above the 512 MiB limit"


class MemoryCap(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="pixmoor-memory-")
        cls.files = {}
        makers = {
            "grey_23000.png": lambda p: bomb_files.write_grey_png(p, 23000, 23000),
            "grey_23000_upright_6.tif": lambda p: bomb_files.write_grey_tiff(p, 23000, 23000, orientation=6),
            "progressive_30000.jpg": lambda p: bomb_files.write_flat_progressive_jpeg(p, 30000, 30000),
            "grey_4x100000000.tif": lambda p: bomb_files.write_grey_tiff(p, 4, 100_000_000),
            "grey_11000_upright_6.tif": lambda p: bomb_files.write_grey_tiff(p, 11000, 11000, orientation=6),
            "grey_1x40000000.tif": lambda p: bomb_files.write_grey_tiff(p, 1, 40_000_000),
            "grey_12000.tif": lambda p: bomb_files.write_grey_tiff(p, 12000, 12000),
        }
        for name, make in makers.items():
            cls.files[name] = os.path.join(cls.folder, name)
            make(cls.files[name])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def run_batch(self, names, **overrides):
        answer = resize([self.files[name] for name in names], [800], **overrides)
        self.assertEqual(answer.status, 0, answer.stderr)
        self.assertLess(answer.peak_rss_mib, PEAK_RSS_LIMIT_MIB)
        complete = answer.events[-1][1]
        self.assertEqual(complete["done"], len(names))
        return {os.path.basename(entry["file"]): entry["reason"] for entry in complete["errors"]}

    def test_each_file_fails_with_the_caps_text(self):
        cases = [
            # file, request changes, reason
            ("grey_23000.png", {}, too_large(23000, 23000, "1.5 GiB")),
            ("grey_23000_upright_6.tif", {"output_format": "webp"}, too_large(23000, 23000, "1.5 GiB")),
            # The coefficients of every block are kept until the last scan, whatever the scale:
            # 2.5 GiB of them beside the 3750 x 3750 decode that 800 pixels need.
            ("progressive_30000.jpg", {}, too_large(30000, 30000, "2.6 GiB")),
            ("grey_4x100000000.tif", {}, too_large(4, 100000000, "1.1 GiB")),
            # Within the cap until a later step: the upright copy, the resampler's tables.
            ("grey_11000_upright_6.tif", {"output_format": "webp"}, too_large(11000, 11000, "692.4 MiB")),
            ("grey_1x40000000.tif", {}, too_large(1, 40000000, "1.0 GiB")),
        ]
        for name, overrides, reason in cases:
            with self.subTest(file=name):
                self.assertEqual(self.run_batch([name], **overrides), {name: reason})

    def test_hostile_files_of_one_batch_do_not_add_up(self):
        names = ["grey_23000.png", "grey_23000_upright_6.tif", "progressive_30000.jpg"]
        self.assertEqual(sorted(self.run_batch(names)), sorted(names))

    def test_large_image_within_the_cap_is_converted(self):
        # 137 MiB of grey, 412 MiB as RGB8: converted in the decoder's buffer, not beside it.
        self.assertEqual(self.run_batch(["grey_12000.tif"]), {})
        output = os.path.join(self.folder, "JPEG_800px", "grey_12000.jpg")
        self.assertTrue(os.path.isfile(output))


class ProcessBound(unittest.TestCase):
    """Blocks freed by one job and kept for the next image count against one bound with the blocks
    the running jobs hold, so a batch takes about what its workers take running its largest file
    at once, and never that plus a store of kept blocks."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="pixmoor-process-")
        # Twelve flat grey PNGs, 600 KB in all, of edges far enough apart that a block kept from
        # one image seldom fits the next.
        cls.files = []
        for edge in range(5000, 9401, 400):
            cls.files.append(os.path.join(cls.folder, f"grey_{edge}.png"))
            bomb_files.write_grey_png(cls.files[-1], edge, edge)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_kept_blocks_do_not_add_to_the_running_jobs(self):
        largest = resize(self.files[-1:], [800])
        batch = resize(self.files, [800])
        self.assertEqual([answer.status for answer in (largest, batch)], [0, 0], batch.stderr)
        self.assertEqual(batch.events[-1][1]["errors"], [])
        workers = int(batch.log_lines[0].rsplit(" ", 1)[1])
        # What the jobs' heaps take beside their pixels when two run at once.
        slack_mib = 64
        self.assertLess(batch.peak_rss_mib, workers * largest.peak_rss_mib + slack_mib,
                        f"{workers} workers, largest file alone {largest.peak_rss_mib:.0f} MiB")


if __name__ == "__main__":
    unittest.main()
