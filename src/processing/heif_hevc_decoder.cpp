// Alone in its file on purpose: the HEIC fallback tests link a program that defines this function
// itself (tests/heic_fallback/without_hevc_decoder.cpp), so this file must hold nothing else.

#include <libheif/heif.h>

#include "processing/codec_libraries.hpp"
#include "processing/decode/decode.hpp"

namespace pixmoor {

bool heif_decodes_hevc() {
    static const bool decodes = load_heif_library() && heif_have_decoder_for_format(heif_compression_HEVC) != 0;
    return decodes;
}

}  // namespace pixmoor
