// The colour profile of a TIFF file's IFD0, and the wide-gamut check on it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "processing/exif/icc_profile.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pixmoor;
    const auto profile = read_tiff_icc_profile(std::span<const std::uint8_t>(data, size));
    if (!profile) return 0;
    if (profile->size() > size) std::abort();
    (void)is_wide_gamut_profile(*profile);
    return 0;
}
