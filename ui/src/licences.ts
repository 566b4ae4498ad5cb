export interface LicenceRow {
  name: string;
  licence: string;
  url: string;
}

// Every library linked into the program or bundled into this page.
export const licenceRows: LicenceRow[] = [
  { name: "libjpeg-turbo", licence: "IJG / BSD-3-Clause / zlib", url: "https://libjpeg-turbo.org/" },
  { name: "libpng", licence: "libpng License", url: "http://www.libpng.org/pub/png/libpng.html" },
  { name: "libwebp", licence: "BSD-3-Clause", url: "https://chromium.googlesource.com/webm/libwebp" },
  { name: "libavif", licence: "BSD-2-Clause", url: "https://github.com/AOMediaCodec/libavif" },
  { name: "libaom", licence: "BSD-2-Clause", url: "https://aomedia.googlesource.com/aom/" },
  { name: "libtiff", licence: "libtiff License", url: "https://libtiff.gitlab.io/libtiff/" },
  { name: "libheif", licence: "LGPL-3.0-or-later", url: "https://github.com/strukturag/libheif" },
  { name: "libde265", licence: "LGPL-3.0-or-later", url: "https://github.com/strukturag/libde265" },
  { name: "dav1d", licence: "BSD-2-Clause", url: "https://code.videolan.org/videolan/dav1d" },
  { name: "oneTBB", licence: "Apache-2.0", url: "https://github.com/uxlfoundation/oneTBB" },
  { name: "nlohmann/json", licence: "MIT", url: "https://github.com/nlohmann/json" },
  { name: "fmt", licence: "MIT", url: "https://github.com/fmtlib/fmt" },
  { name: "Google Highway", licence: "Apache-2.0", url: "https://github.com/google/highway" },
  { name: "brotli", licence: "MIT", url: "https://github.com/google/brotli" },
  { name: "GTK", licence: "LGPL-2.1-or-later", url: "https://www.gtk.org/" },
  { name: "WebKitGTK", licence: "LGPL-2.1 / BSD-2-Clause", url: "https://webkitgtk.org/" },
  { name: "Preact", licence: "MIT", url: "https://preactjs.com/" },
  { name: "zustand", licence: "MIT", url: "https://github.com/pmndrs/zustand" },
];
