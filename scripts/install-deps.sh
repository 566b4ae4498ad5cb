#!/usr/bin/env bash
# Installs the Debian packages Pixmoor needs to build, test and run. Idempotent: only packages
# that are missing are installed, and the package lists are refreshed once, only then.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang
  # static checks (make lint)
  clang-format clang-tidy
  # fuzzing and sanitizers (libFuzzer, ASan and UBSan runtimes for clang 14)
  clang-14 libclang-rt-14-dev
  # image libraries
  libturbojpeg0-dev libjpeg62-turbo-dev libjpeg-turbo-progs libpng-dev libwebp-dev libavif-dev libaom-dev
  libtiff-dev libexiv2-dev libheif-dev libgif-dev libjxl-dev
  # PNG output: rows deflated whole by libdeflate
  libdeflate-dev
  # runtime infrastructure
  libtbb-dev nlohmann-json3-dev libfmt-dev libhwy-dev libbrotli-dev brotli
  # colour management: Little CMS, and its jpgicc and tificc as the tests' reference conversion;
  # zlib inflates the profiles PNG files carry
  liblcms2-dev liblcms2-utils zlib1g-dev
  # the window: GTK 3 + WebKitGTK, and the fonts the page's Japanese text and symbols need
  libwebkit2gtk-4.1-dev libgl1-mesa-dri fonts-noto-cjk fonts-noto-color-emoji
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev python3 python3-pil python3-numpy
  imagemagick libimage-exiftool-perl webp libavif-bin libheif-examples libjxl-tools
  # the real window under a virtual display, driven through WebDriver, dragged onto and asked to
  # close as a window manager does (Xlib)
  webkit2gtk-driver xvfb xauth xdotool libx11-dev
  # colour profiles for the metadata and colour test images; Ghostscript's profiles hold the
  # CMYK ones, which the other two lack
  icc-profiles-free colord-data libgs-common
  # install and package: icon renders, desktop entry and AppStream checks, dpkg-shlibdeps,
  # xprop and a session bus for the window's class and application id
  librsvg2-bin desktop-file-utils appstream dpkg-dev x11-utils dbus-daemon
)

# The page and the window tests build with Node and npm; machines of this kind come with
# Node 20, and Debian's own packages serve where they are missing.
if ! command -v npm >/dev/null 2>&1; then PACKAGES+=(nodejs npm); fi

exec bash "$(dirname "${BASH_SOURCE[0]}")/install-missing-packages.sh" "${PACKAGES[@]}"
