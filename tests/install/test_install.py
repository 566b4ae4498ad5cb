"""The installed program: the files `cmake --install` stages (what `make install` runs), the
desktop entry, the AppStream metadata, the icon renders, the settings path of an installed
copy, and the .deb made from the same rules."""

import configparser
import json
import os
import shutil
import subprocess
import tempfile
import unittest

from PIL import Image

BUILD_DIR = os.environ["PIXMOOR_BUILD_DIR"]
APP_ID = os.environ["PIXMOOR_APP_ID"]

EXPECTED_FILES = {
    "bin/pixmoor",
    "bin/pixmoor-invoke",
    f"share/applications/{APP_ID}.desktop",
    f"share/metainfo/{APP_ID}.metainfo.xml",
    f"share/icons/hicolor/scalable/apps/{APP_ID}.svg",
    f"share/icons/hicolor/48x48/apps/{APP_ID}.png",
    f"share/icons/hicolor/128x128/apps/{APP_ID}.png",
    f"share/icons/hicolor/256x256/apps/{APP_ID}.png",
}

# Image types a file manager may offer the program for, with a file name of that type. The
# desktop entry must list exactly those that the program takes from a drop.
CANDIDATE_TYPES = {
    "image/jpeg": "photo.jpg",
    "image/png": "photo.png",
    "image/webp": "photo.webp",
    "image/avif": "photo.avif",
    "image/tiff": "photo.tif",
    "image/bmp": "photo.bmp",
    "image/gif": "photo.gif",
    "image/jxl": "photo.jxl",
    "image/heic": "photo.heic",
    "image/heif": "photo.heif",
}


def files_below(root):
    found = set()
    for folder, _, names in os.walk(root):
        for name in names:
            found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


def run_invoke(invoke, command, args=None, env=None, user_prefix=()):
    argv = [*user_prefix, invoke, command]
    if args is not None:
        argv.append(json.dumps(args))
    proc = subprocess.run(argv, capture_output=True, env=env, timeout=60)
    return proc.returncode, json.loads(proc.stderr.decode().splitlines()[-1])


def read_desktop_entry(path):
    parser = configparser.RawConfigParser(interpolation=None, delimiters=("=",))
    parser.optionxform = str
    parser.read(path, encoding="utf-8")
    return parser["Desktop Entry"]


class InstalledLayout(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.mkdtemp(prefix="pixmoor-install-")
        # Another user must be able to reach the staged program (see the settings test).
        os.chmod(cls.temp, 0o755)
        cls.stage = os.path.join(cls.temp, "stage")
        cls.prefix = "/usr/local"
        subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", cls.prefix], check=True,
                       capture_output=True, env={**os.environ, "DESTDIR": cls.stage})
        cls.root = cls.stage + cls.prefix
        cls.entry_path = os.path.join(cls.root, f"share/applications/{APP_ID}.desktop")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.temp, ignore_errors=True)

    def test_installs_exactly_the_expected_files_under_destdir_and_prefix(self):
        self.assertEqual(files_below(self.stage), {os.path.join(self.prefix[1:], f) for f in EXPECTED_FILES})
        for program in ("bin/pixmoor", "bin/pixmoor-invoke"):
            self.assertTrue(os.access(os.path.join(self.root, program), os.X_OK), program)

    def test_desktop_entry_is_valid_and_starts_the_program_with_the_files(self):
        proc = subprocess.run(["desktop-file-validate", self.entry_path], capture_output=True, text=True)
        self.assertEqual((proc.returncode, proc.stdout + proc.stderr), (0, ""))
        entry = read_desktop_entry(self.entry_path)
        self.assertEqual(entry["Exec"], "pixmoor %F")
        self.assertEqual(entry["Icon"], APP_ID)
        self.assertEqual(entry["Categories"], "Graphics;Photography;")
        for key in ("GenericName", "GenericName[ja]", "Comment", "Comment[ja]"):
            self.assertTrue(entry.get(key), key)

    def test_desktop_entry_offers_the_program_for_exactly_the_types_it_takes(self):
        listed = set(filter(None, read_desktop_entry(self.entry_path)["MimeType"].split(";")))
        invoke = os.path.join(self.root, "bin/pixmoor-invoke")
        with tempfile.TemporaryDirectory() as folder:
            paths = {}
            for mime_type, name in CANDIDATE_TYPES.items():
                paths[mime_type] = os.path.join(folder, name)
                open(paths[mime_type], "wb").close()
            status, final = run_invoke(invoke, "expand_paths", {"paths": list(paths.values())})
        self.assertEqual(status, 0, final)
        taken = {mime_type for mime_type, path in paths.items() if path in final["result"]["files"]}
        self.assertEqual(listed, taken)

    def test_metainfo_is_valid_and_launches_the_desktop_entry(self):
        metainfo = os.path.join(self.root, f"share/metainfo/{APP_ID}.metainfo.xml")
        proc = subprocess.run(["appstreamcli", "validate", "--no-net", metainfo], capture_output=True, text=True)
        self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)
        with open(metainfo, encoding="utf-8") as file:
            text = file.read()
        self.assertIn(f'<launchable type="desktop-id">{APP_ID}.desktop</launchable>', text)
        self.assertIn(f"<id>{APP_ID}</id>", text)

    def test_icon_renders_have_their_sizes_and_show_the_picture(self):
        for size in (48, 128, 256):
            with self.subTest(size=size):
                path = os.path.join(self.root, f"share/icons/hicolor/{size}x{size}/apps/{APP_ID}.png")
                with Image.open(path) as image:
                    self.assertEqual((image.format, image.size), ("PNG", (size, size)))
                    alpha = image.convert("RGBA").getchannel("A")
                    # Drawn on most of the square, not an empty or clipped render.
                    opaque = sum(1 for value in alpha.getdata() if value > 128)
                    self.assertGreater(opaque, size * size * 0.6)
                    self.assertLess(opaque, size * size)

    def test_settings_go_to_the_user_folder_when_the_program_folder_is_not_writable(self):
        bin_folder = os.path.join(self.root, "bin")
        copy_folder = os.path.join(self.temp, "writable")
        os.makedirs(copy_folder, exist_ok=True)
        shutil.copy2(os.path.join(bin_folder, "pixmoor-invoke"), copy_folder)
        config_home = os.path.join(self.temp, "config")
        env = {"PATH": "/usr/bin:/bin", "XDG_CONFIG_HOME": config_home}
        # Permissions do not stop root, so the read-only case runs as an ordinary user.
        as_other_user = ("setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups") if os.geteuid() == 0 else ()
        os.chmod(bin_folder, 0o555)
        os.chmod(copy_folder, 0o777)
        try:
            cases = [
                (bin_folder, os.path.join(config_home, "pixmoor", "settings.json")),
                (copy_folder, os.path.join(copy_folder, "settings.json")),
            ]
            for folder, expected in cases:
                with self.subTest(folder=folder):
                    status, final = run_invoke(os.path.join(folder, "pixmoor-invoke"), "get_settings_path",
                                               env=env, user_prefix=as_other_user)
                    self.assertEqual((status, final), (0, {"result": expected}))
        finally:
            os.chmod(bin_folder, 0o755)


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.mkdtemp(prefix="pixmoor-package-")
        subprocess.run(["cpack", "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"), "-B", cls.temp],
                       check=True, capture_output=True)
        debs = [name for name in os.listdir(cls.temp) if name.endswith(".deb")]
        assert len(debs) == 1, debs
        cls.deb = os.path.join(cls.temp, debs[0])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.temp, ignore_errors=True)

    def field(self, name):
        return subprocess.run(["dpkg-deb", "--field", self.deb, name], capture_output=True, text=True,
                              check=True).stdout.strip()

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), "pixmoor")
        self.assertEqual(self.field("Section"), "graphics")
        self.assertRegex(self.field("Maintainer"), r"^[^<>]+ <[^@<>]+@[^@<>]+>$")
        self.assertGreater(int(self.field("Installed-Size")), 0)
        synopsis, *body = self.field("Description").splitlines()
        self.assertEqual(synopsis, "batch image resizer and format converter")
        self.assertTrue(body and body[0].startswith(" Pixmoor resizes"), body)
        # Read off the binaries, so every library they link comes with its package; libavif and
        # libheif, opened only when needed, are named by the build.
        depends = self.field("Depends")
        for package in ("libc6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libavif15", "libheif1", "libtbb12",
                        "liblcms2-2"):
            self.assertRegex(depends, rf"(^|, ){package}( \(|,|$)")

    def test_holds_the_installed_files_under_usr(self):
        listing = subprocess.run(["dpkg-deb", "--contents", self.deb], capture_output=True, text=True,
                                 check=True).stdout.splitlines()
        files = {line.split()[-1].removeprefix("./") for line in listing if not line.startswith("d")}
        self.assertEqual(files, {os.path.join("usr", f) for f in EXPECTED_FILES})


if __name__ == "__main__":
    unittest.main()
