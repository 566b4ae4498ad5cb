#include "processing/encoder/jpeg_encoder.hpp"

#include <turbojpeg.h>

#include <memory>

#include "processing/encoder/pixel_buffer_check.hpp"

namespace pixmoor {
namespace {

// Unicode white space as UTF-8: the ASCII controls and space, then U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
constexpr std::string_view kWhiteSpace[] = {
    " ", "\t", "\n", "\v", "\f", "\r", "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001",
    "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A",
    "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
};

std::string_view trim(std::string_view text) {
    for (bool trimmed = true; trimmed;) {
        trimmed = false;
        for (std::string_view space : kWhiteSpace) {
            if (text.starts_with(space)) {
                text.remove_prefix(space.size());
                trimmed = true;
            }
            if (text.ends_with(space)) {
                text.remove_suffix(space.size());
                trimmed = true;
            }
        }
    }
    return text;
}

struct TjDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};

Failure turbojpeg_failure(std::string_view library_text) {
    return fail("turbojpeg encode: TurboJPEG error: " + std::string(library_text));
}

}  // namespace

ChromaSubsampling chroma_subsampling_for(std::string_view text) {
    const std::string_view trimmed = trim(text);
    if (trimmed == "4:4:4") return ChromaSubsampling::S444;
    if (trimmed == "4:2:2") return ChromaSubsampling::S422;
    return ChromaSubsampling::S420;
}

Result<Bytes> encode_jpeg(const Rgb8Image& image, std::uint8_t quality, const JpegOptions& options) {
    if (!holds_rgb8_pixels(image)) return fail("JPEG: RgbImage 生成失敗");
    // The library accepts 0 silently; keep the contract of quality 1..100 with the same text
    // the parameter check of newer library versions gives.
    if (quality < 1 || quality > 100) return turbojpeg_failure("tj3Set(): Parameter value out of range");

    int subsampling = TJSAMP_420;
    switch (chroma_subsampling_for(options.chroma_subsampling)) {
        case ChromaSubsampling::S444: subsampling = TJSAMP_444; break;
        case ChromaSubsampling::S422: subsampling = TJSAMP_422; break;
        case ChromaSubsampling::S420: subsampling = TJSAMP_420; break;
    }

    std::unique_ptr<void, TjDeleter> handle(tjInitCompress());
    if (!handle) return turbojpeg_failure(tjGetErrorStr2(nullptr));

    unsigned char* jpeg = nullptr;
    unsigned long jpeg_size = 0;
    const int flags = options.progressive ? TJFLAG_PROGRESSIVE : 0;
    const int status = tjCompress2(handle.get(), image.pixels.data(), static_cast<int>(image.width),
                                   0, static_cast<int>(image.height), TJPF_RGB, &jpeg, &jpeg_size,
                                   subsampling, quality, flags);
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
