#include "processing/encoder/avif_encoder.hpp"

#include <avif/avif.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "processing/codec_libraries.hpp"
#include "processing/encoder/pixel_buffer_check.hpp"

namespace pixmoor {
namespace {

// The alpha quantizer index; no alpha plane is ever written, so it only has to be valid.
constexpr int kAlphaQuantizerIndex = 121;

struct AvifImageDeleter {
    void operator()(avifImage* image) const { avifImageDestroy(image); }
};
struct AvifEncoderDeleter {
    void operator()(avifEncoder* encoder) const { avifEncoderDestroy(encoder); }
};
struct AvifOutputGuard {
    avifRWData* data;
    ~AvifOutputGuard() { avifRWDataFree(data); }
};

Failure libavif_failure(avifResult result) {
    return fail(std::string("libavif encode: ") + avifResultToString(result));
}

int av1_quantizer_index_of_step(int step) {
    if (step == 63) return 255;
    if (step == 62) return 249;
    return step * 4;
}

// Measured on photos resized to 800 and 1920 pixels: libaom is 3 to 7 times faster than rav1e
// and SVT-AV1 at their fastest presets, and still faster where they reach the same size and
// quality. Builds without it take libavif's own choice.
avifCodecChoice av1_encoder_choice() {
    static const avifCodecChoice choice = avifCodecName(AVIF_CODEC_CHOICE_AOM, AVIF_CODEC_FLAG_CAN_ENCODE) != nullptr
                                              ? AVIF_CODEC_CHOICE_AOM
                                              : AVIF_CODEC_CHOICE_AUTO;
    return choice;
}

}  // namespace

int avif_quantizer_for_quality(std::uint8_t quality) {
    const float q = static_cast<float>(quality) / 100.0f;
    float x;
    if (q >= 0.82f) {
        x = (1.0f - q) * 2.6f;
    } else if (q > 0.25f) {
        x = std::fmaf(q, -0.5f, 0.875f);
    } else {
        x = 1.0f - q;
    }
    return static_cast<int>(std::clamp(std::lroundf(x * 255.0f), 0L, 255L));
}

int libavif_quantizer_step(int quantizer_index) {
    int nearest = 0;
    for (int step = 1; step <= AVIF_QUANTIZER_WORST_QUALITY; ++step) {
        if (std::abs(av1_quantizer_index_of_step(step) - quantizer_index) <
            std::abs(av1_quantizer_index_of_step(nearest) - quantizer_index)) {
            nearest = step;
        }
    }
    return nearest;
}

Result<Bytes> encode_avif(const Rgb8Image& image, std::uint8_t quality, const AvifOptions& options) {
    if (!holds_rgb8_pixels(image)) return fail("AVIF: RgbImage 生成失敗");
    if (auto loaded = load_avif_library(); !loaded) return fail("libavif encode: " + loaded.error());
    // The page only sends 1..100 and 1..10; anything else is taken as the nearest of those.
    quality = std::clamp<std::uint8_t>(quality, 1, 100);
    const int speed = std::clamp<int>(options.speed, 1, 10);

    std::unique_ptr<avifImage, AvifImageDeleter> yuv(
        avifImageCreate(image.width, image.height, 10, AVIF_PIXEL_FORMAT_YUV420));
    if (!yuv) return libavif_failure(AVIF_RESULT_OUT_OF_MEMORY);
    yuv->yuvRange = AVIF_RANGE_FULL;
    yuv->colorPrimaries = AVIF_COLOR_PRIMARIES_BT709;
    yuv->transferCharacteristics = AVIF_TRANSFER_CHARACTERISTICS_SRGB;
    yuv->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_BT601;

    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, yuv.get());
    rgb.format = AVIF_RGB_FORMAT_RGB;
    rgb.depth = 8;
    rgb.rowBytes = image.width * 3;
    // libavif only reads the pixels when converting to YCbCr.
    rgb.pixels = const_cast<std::uint8_t*>(image.pixels.data());
    if (const avifResult converted = avifImageRGBToYUV(yuv.get(), &rgb); converted != AVIF_RESULT_OK) {
        return libavif_failure(converted);
    }

    std::unique_ptr<avifEncoder, AvifEncoderDeleter> encoder(avifEncoderCreate());
    if (!encoder) return libavif_failure(AVIF_RESULT_OUT_OF_MEMORY);
    encoder->codecChoice = av1_encoder_choice();
    // Batches already run one job per core; a second encoder thread per job only adds overhead,
    // and tiles only pay off with threads while costing a little size.
    encoder->maxThreads = 1;
    // Our 1..10 onto libaom's ten presets (cpu-used 0..9); libavif passes 0..9 straight through.
    encoder->speed = speed - 1;
    const int colour_step = libavif_quantizer_step(avif_quantizer_for_quality(quality));
    encoder->minQuantizer = encoder->maxQuantizer = colour_step;
    encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = libavif_quantizer_step(kAlphaQuantizerIndex);

    avifRWData output = AVIF_DATA_EMPTY;
    AvifOutputGuard output_guard{&output};
    if (const avifResult written = avifEncoderWrite(encoder.get(), yuv.get(), &output); written != AVIF_RESULT_OK) {
        return libavif_failure(written);
    }
    return Bytes(output.data, output.data + output.size);
}

}  // namespace pixmoor
