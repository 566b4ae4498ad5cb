// Linked in place of src/processing/heif_hevc_decoder.cpp: the program then behaves as on a system
// whose libheif was built without an HEVC decoder, and HEIC files are counted and left out.

#include "processing/decode/decode.hpp"

namespace pixmoor {

bool heif_decodes_hevc() { return false; }

}  // namespace pixmoor
