#pragma once
// libavif, libheif and libjxl, with the AV1 and HEVC codecs they bring, are opened the first time a file
// or an output needs them: loading them at start-up took about half of every run's start, also of
// the many runs that only see JPEG, PNG and WebP. The program calls their functions as usual;
// codec_libraries.cpp defines each one it uses and forwards the call into the opened library.

#include "base/result.hpp"

namespace pixmoor {

// Open the library once; failure: the system loader's text. Call before the first use of the
// library's functions, so that a missing library fails with its reason; a function called while
// its library cannot be opened fails as that function does (null, an error code or heif_error).
Result<void> load_avif_library();
Result<void> load_heif_library();
Result<void> load_jxl_library();

}  // namespace pixmoor
