#include "processing/encoder/encode_output.hpp"

#include "processing/encoder/jpeg_encoder.hpp"

namespace pixmoor {

Result<Bytes> encode_output(const Rgb8Image& image, const EncodeSettings& settings) {
    const std::string& format = settings.output_format;
    if (format == "png" || format == "webp" || format == "avif") {
        return fail("Output format " + format + " is not available in this build");
    }
    return encode_jpeg(image, settings.quality, settings.jpeg);
}

}  // namespace pixmoor
