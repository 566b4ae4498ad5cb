#include "processing/encoder/jpeg_encoder.hpp"

#include <turbojpeg.h>

#include <memory>

#include "processing/encoder/pixel_buffer_check.hpp"

namespace pixmoor {
namespace {

struct TjDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};

Failure turbojpeg_failure(std::string_view library_text) {
    return fail("turbojpeg encode: TurboJPEG error: " + std::string(library_text));
}

}  // namespace

Result<Bytes> encode_jpeg(const Rgb8Image& image, std::uint8_t quality, const JpegOptions& options) {
    if (!holds_rgb8_pixels(image)) return fail("JPEG: RgbImage 生成失敗");
    // The library accepts 0 silently; keep the contract of quality 1..100 with the same text
    // the parameter check of newer library versions gives.
    if (quality < 1 || quality > 100) return turbojpeg_failure("tj3Set(): Parameter value out of range");

    int subsampling = TJSAMP_420;
    switch (options.chroma_subsampling) {
        case ChromaSubsampling::S444: subsampling = TJSAMP_444; break;
        case ChromaSubsampling::S422: subsampling = TJSAMP_422; break;
        case ChromaSubsampling::S420: subsampling = TJSAMP_420; break;
    }

    std::unique_ptr<void, TjDeleter> handle(tjInitCompress());
    if (!handle) return turbojpeg_failure(tjGetErrorStr2(nullptr));

    unsigned char* jpeg = nullptr;
    unsigned long jpeg_size = 0;
    const int flags = options.progressive ? TJFLAG_PROGRESSIVE : 0;
    const int status =
        tjCompress2(handle.get(), image.pixels.data(), static_cast<int>(image.width), 0, static_cast<int>(image.height),
                    TJPF_RGB, &jpeg, &jpeg_size, subsampling, quality, flags);
    if (status != 0) {
        const std::string text = tjGetErrorStr2(handle.get());
        tjFree(jpeg);
        return turbojpeg_failure(text);
    }
    Bytes out(jpeg, jpeg + jpeg_size);
    tjFree(jpeg);
    return out;
}

}  // namespace pixmoor
