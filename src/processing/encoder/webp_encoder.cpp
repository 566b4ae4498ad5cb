#include "processing/encoder/webp_encoder.hpp"

#include <fmt/core.h>
#include <webp/encode.h>

#include <new>

#include "processing/encoder/pixel_buffer_check.hpp"

namespace pixmoor {
namespace {

constexpr std::uint32_t kIntSafeDimension = 1u << 28;

Failure encode_failure(int error_code) { return fail(fmt::format("WebPEncode failed: error_code={}", error_code)); }

// Free the library's buffers on every path out of an encode.
struct PictureGuard {
    WebPPicture* picture;
    ~PictureGuard() { WebPPictureFree(picture); }
};

struct MemoryWriterGuard {
    WebPMemoryWriter* writer;
    ~MemoryWriterGuard() { WebPMemoryWriterClear(writer); }
};

// The default preset at quality 75: the base both modes change a few fields of.
Result<WebPConfig> default_config() {
    WebPConfig config{};
    if (!WebPConfigInitInternal(&config, WEBP_PRESET_DEFAULT, 75, WEBP_ENCODER_ABI_VERSION)) {
        return fail("WebPConfigInitInternal failed");
    }
    return config;
}

Result<void> init_picture(WebPPicture& picture) {
    if (!WebPPictureInitInternal(&picture, WEBP_ENCODER_ABI_VERSION)) return fail("WebPPictureInitInternal failed");
    return {};
}

Result<void> import_rgb(WebPPicture& picture, const Rgb8Image& image, bool use_argb) {
    picture.use_argb = use_argb ? 1 : 0;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    if (!WebPPictureImportRGB(&picture, image.pixels.data(), static_cast<int>(image.width * 3))) {
        return fail("WebPPictureImportRGB failed");
    }
    return {};
}

// libwebp calls this from C: a failed allocation is reported as a failed write (libwebp's code
// 7) rather than thrown through the library.
int append_to_buffer(const std::uint8_t* data, std::size_t size, const WebPPicture* picture) {
    auto* out = static_cast<Bytes*>(picture->custom_ptr);
    try {
        out->insert(out->end(), data, data + size);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

Result<Bytes> encode_lossy(const Rgb8Image& image, std::uint8_t quality) {
    auto config = default_config();
    if (!config) return config.failure();
    config->quality = static_cast<float>(quality);
    config->method = 4;
    config->use_sharp_yuv = 1;

    WebPPicture picture{};
    if (auto made = init_picture(picture); !made) return made.failure();
    PictureGuard guard{&picture};
    if (auto imported = import_rgb(picture, image, false); !imported) return imported.failure();

    Bytes out;
    picture.writer = append_to_buffer;
    picture.custom_ptr = &out;
    if (!WebPEncode(&*config, &picture)) return encode_failure(picture.error_code);
    return out;
}

Result<Bytes> encode_lossless(const Rgb8Image& image) {
    auto config = default_config();
    if (!config) return config.failure();
    config->lossless = 1;
    config->quality = 75;
    config->alpha_compression = 0;

    WebPPicture picture{};
    if (auto made = init_picture(picture); !made) return made.failure();
    PictureGuard guard{&picture};
    if (auto imported = import_rgb(picture, image, true); !imported) return imported.failure();
    if (!WebPValidateConfig(&*config)) return encode_failure(VP8_ENC_ERROR_INVALID_CONFIGURATION);

    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    MemoryWriterGuard writer_guard{&writer};
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    if (!WebPEncode(&*config, &picture)) return encode_failure(picture.error_code);
    return Bytes(writer.mem, writer.mem + writer.size);
}

}  // namespace

Result<Bytes> encode_webp(const Rgb8Image& image, std::uint8_t quality, const WebpOptions& options) {
    if (!holds_rgb8_pixels(image)) return fail("WebP: RgbImage 生成失敗");
    // libwebp counts pixels and strides in int; anything near that range is far beyond its
    // 16383-pixel limit and gets the same answer the encoder gives for it.
    if (image.width > kIntSafeDimension || image.height > kIntSafeDimension) {
        return encode_failure(VP8_ENC_ERROR_BAD_DIMENSION);
    }
    return options.lossless ? encode_lossless(image) : encode_lossy(image, quality);
}

}  // namespace pixmoor
