/*
 * Writes JPEG XL files with libjxl, either from RGB8 pixels or from an existing JPEG whose
 * coefficients are kept. Both routes follow the same order: create an encoder, configure it, add
 * one frame, close the input, then drain the output. The handle in each public function owns the
 * encoder, and the frame settings live inside it, so it must outlast every step. A failing step is
 * named in the error beside libjxl's own reason.
 */
#include "processing/encoder/jxl_encoder.hpp"

#include <jxl/encode.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "processing/codec_libraries.hpp"
#include "processing/encoder/pixel_buffer_check.hpp"

namespace pixmoor {
namespace {

// The largest distance libjxl accepts.
constexpr float kMaxDistance = 25.0f;
// The first output block; ProcessOutput asks for more as it goes.
constexpr std::size_t kFirstOutputBytes = std::size_t{64} << 10;

struct EncoderFree {
    void operator()(JxlEncoder* encoder) const { JxlEncoderDestroy(encoder); }
};
using EncoderHandle = std::unique_ptr<JxlEncoder, EncoderFree>;

std::string_view error_words(JxlEncoderError error) {
    switch (error) {
        case JXL_ENC_ERR_OOM: return "out of memory";
        case JXL_ENC_ERR_JBRD: return "the JPEG's reconstruction data cannot be stored";
        case JXL_ENC_ERR_BAD_INPUT: return "the input is not valid";
        case JXL_ENC_ERR_NOT_SUPPORTED: return "not supported";
        case JXL_ENC_ERR_API_USAGE: return "the encoder was used wrongly";
        default: break;
    }
    return "the encoder failed";
}

Failure jxl_failure(JxlEncoder* encoder, std::string_view step) {
    return fail(fmt::format("libjxl encode: {}: {}", step, error_words(JxlEncoderGetError(encoder))));
}

// The library has to be loaded before the first libjxl call, which is why both routes get their
// encoder here.
Result<EncoderHandle> new_encoder() {
    if (auto loaded = load_jxl_library(); !loaded) return fail("libjxl encode: " + loaded.error());
    EncoderHandle encoder(JxlEncoderCreate(nullptr));
    if (!encoder) return fail("libjxl encode: libjxl could not start an encoder");
    return encoder;
}

// The settings belong to the encoder and are not freed separately. Null covers both failures, and
// the caller reads the reason from the encoder. Effort is clamped, so 0 becomes 1 and 12 becomes
// 9.
JxlEncoderFrameSettings* frame_settings(JxlEncoder* encoder, const JxlOptions& options) {
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder, nullptr);
    if (settings == nullptr) return nullptr;
    const int effort = std::clamp<int>(options.effort, 1, 9);
    if (JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, effort) != JXL_ENC_SUCCESS) {
        return nullptr;
    }
    return settings;
}

// Everything the encoder writes once its input is closed.
Result<Bytes> take_output(JxlEncoder* encoder) {
    Bytes out(kFirstOutputBytes);
    std::size_t used = 0;
    for (;;) {
        // The pointer is worked out afresh each round because resize may move the block. libjxl
        // advances next and lowers left, so the size minus left is the total written so far. When
        // it wants more room the block doubles, 64 KiB to 128 KiB, and writing resumes at used.
        std::uint8_t* next = out.data() + used;
        std::size_t left = out.size() - used;
        const JxlEncoderStatus status = JxlEncoderProcessOutput(encoder, &next, &left);
        used = out.size() - left;
        if (status == JXL_ENC_SUCCESS) break;
        if (status != JXL_ENC_NEED_MORE_OUTPUT) return jxl_failure(encoder, "writing");
        out.resize(out.size() * 2);
    }
    out.resize(used);
    return out;
}

}  // namespace

// Distance runs opposite to quality: 100 gives 0, 85 gives 0.1 + 15 * 0.09 = 1.45, and 30 gives
// 6.4. Below 30 it climbs exponentially: 10 gives 6.4 + 39.06 / 6.25 = 12.65, while 1 would pass
// 38 and is held at 25.
float jxl_distance_for_quality(std::uint8_t quality) {
    const float q = static_cast<float>(std::clamp<std::uint8_t>(quality, 1, 100));
    if (q >= 100.0f) return 0.0f;
    if (q >= 30.0f) return 0.1f + (100.0f - q) * 0.09f;
    return std::min(kMaxDistance, 6.4f + std::pow(2.5f, (30.0f - q) / 5.0f) / 6.25f);
}

Result<Bytes> encode_jxl(const Rgb8Image& image, std::uint8_t quality, const JxlOptions& options) {
    if (!holds_rgb8_pixels(image)) return fail("JXL: RgbImage 生成失敗");
    auto created = new_encoder();
    if (!created) return created.failure();
    JxlEncoder* const encoder = created->get();
    const float distance = jxl_distance_for_quality(quality);
    // Comparing floats exactly works here because quality 100 returns a literal 0.
    const bool lossless = options.lossless || distance == 0.0f;

    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = image.width;
    info.ysize = image.height;
    info.bits_per_sample = 8;
    info.num_color_channels = 3;
    // Lossy files are coded in libjxl's perceptual space; lossless ones keep the sRGB samples.
    info.uses_original_profile = lossless ? JXL_TRUE : JXL_FALSE;
    // libjxl wants the basic info before the colour encoding, and both before the first pixel
    // frame.
    if (JxlEncoderSetBasicInfo(encoder, &info) != JXL_ENC_SUCCESS) return jxl_failure(encoder, "image header");
    JxlColorEncoding srgb;
    JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
    if (JxlEncoderSetColorEncoding(encoder, &srgb) != JXL_ENC_SUCCESS) return jxl_failure(encoder, "colour space");

    JxlEncoderFrameSettings* const settings = frame_settings(encoder, options);
    if (settings == nullptr) return jxl_failure(encoder, "settings");
    const JxlEncoderStatus quality_set =
        lossless ? JxlEncoderSetFrameLossless(settings, JXL_TRUE) : JxlEncoderSetFrameDistance(settings, distance);
    if (quality_set != JXL_ENC_SUCCESS) return jxl_failure(encoder, "settings");

    const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    // Widening the width first keeps large images from overflowing 32 bits. The format's final 0
    // means rows carry no padding, which matches this size.
    const std::size_t bytes = std::size_t{image.width} * 3 * image.height;
    if (JxlEncoderAddImageFrame(settings, &format, image.pixels.data(), bytes) != JXL_ENC_SUCCESS) {
        return jxl_failure(encoder, "image");
    }
    // Closing marks the frame as the last one; without it the encoder could not finish the file.
    JxlEncoderCloseInput(encoder);
    return take_output(encoder);
}

Result<Bytes> recompress_jpeg_as_jxl(std::span<const std::uint8_t> jpeg, const JxlOptions& options) {
    auto created = new_encoder();
    if (!created) return created.failure();
    JxlEncoder* const encoder = created->get();
    // The data that rebuilds the original JPEG sits in a box beside the codestream, so the
    // container format is needed. Both calls must come before the frame is added.
    if (JxlEncoderUseContainer(encoder, JXL_TRUE) != JXL_ENC_SUCCESS ||
        JxlEncoderStoreJPEGMetadata(encoder, JXL_TRUE) != JXL_ENC_SUCCESS) {
        return jxl_failure(encoder, "settings");
    }
    JxlEncoderFrameSettings* const settings = frame_settings(encoder, options);
    if (settings == nullptr) return jxl_failure(encoder, "settings");
    // No basic info or colour encoding is set on this route, since libjxl takes them from the
    // JPEG. Of the options only effort is used.
    if (JxlEncoderAddJPEGFrame(settings, jpeg.data(), jpeg.size()) != JXL_ENC_SUCCESS) {
        return jxl_failure(encoder, "JPEG");
    }
    JxlEncoderCloseInput(encoder);
    return take_output(encoder);
}

}  // namespace pixmoor
