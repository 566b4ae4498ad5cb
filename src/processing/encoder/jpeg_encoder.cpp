/*
 * Compresses packed RGB8 or ready 4:2:0 planes into a JPEG in memory with TurboJPEG. Each overload
 * checks its buffers and passes its library call as a lambda to compressed, which owns the handle,
 * the output buffer and the error text. Every call makes its own handle, so no state is shared
 * between encodes.
 */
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

// Runs one compression with a fresh handle; `compress` is the library call, given the handle and
// where to put the file.
template <class Compress>
Result<Bytes> compressed(std::uint8_t quality, Compress&& compress) {
    // The library accepts 0 silently; keep the contract of quality 1..100 with the same text
    // the parameter check of newer library versions gives.
    if (quality < 1 || quality > 100) return turbojpeg_failure("tj3Set(): Parameter value out of range");

    std::unique_ptr<void, TjDeleter> handle(tjInitCompress());
    if (!handle) return turbojpeg_failure(tjGetErrorStr2(nullptr));

    // A null pointer and zero size let TurboJPEG allocate the output and grow it as needed; such a
    // buffer has to go back through tjFree.
    unsigned char* jpeg = nullptr;
    unsigned long jpeg_size = 0;
    if (compress(handle.get(), &jpeg, &jpeg_size) != 0) {
        // The text is copied because the library keeps it in storage of its own. A failed call may
        // already have allocated output, so this path frees it too.
        const std::string text = tjGetErrorStr2(handle.get());
        tjFree(jpeg);
        return turbojpeg_failure(text);
    }
    Bytes out(jpeg, jpeg + jpeg_size);
    tjFree(jpeg);
    return out;
}

int flags_of(const JpegOptions& options) { return options.progressive ? TJFLAG_PROGRESSIVE : 0; }

}  // namespace

Result<Bytes> encode_jpeg(const Rgb8Image& image, std::uint8_t quality, const JpegOptions& options) {
    if (!holds_rgb8_pixels(image)) return fail("JPEG: RgbImage 生成失敗");

    int subsampling = TJSAMP_420;
    switch (options.chroma_subsampling) {
        case ChromaSubsampling::S444: subsampling = TJSAMP_444; break;
        case ChromaSubsampling::S422: subsampling = TJSAMP_422; break;
        case ChromaSubsampling::S420: subsampling = TJSAMP_420; break;
    }
    // The lambda runs before compressed returns, so capturing by reference is sound. The pitch of
    // 0 tells TurboJPEG that rows are packed, width * 3 bytes each.
    return compressed(quality, [&](void* handle, unsigned char** jpeg, unsigned long* size) {
        return tjCompress2(handle, image.pixels.data(), static_cast<int>(image.width), 0,
                           static_cast<int>(image.height), TJPF_RGB, jpeg, size, subsampling, quality,
                           flags_of(options));
    });
}

Result<Bytes> encode_jpeg(const Ycc420Image& image, std::uint8_t quality, const JpegOptions& options) {
    const Dimensions chroma = image.chroma();
    // The library is given pointers and strides but no lengths, so a short plane would be read
    // past its end. The products are widened to size_t before multiplying, and cr is measured
    // against the already checked cb.
    if (image.width == 0 || image.height == 0 ||
        image.luma.size() != std::size_t{image.luma_stride()} * image.luma_rows() ||
        image.cb.size() != std::size_t{chroma.width} * chroma.height || image.cr.size() != image.cb.size()) {
        return fail("JPEG: RgbImage 生成失敗");
    }
    // TurboJPEG expects the planes in the order Y, Cb, Cr, with strides in the same order.
    const unsigned char* planes[3] = {image.luma.data(), image.cb.data(), image.cr.data()};
    const int strides[3] = {static_cast<int>(image.luma_stride()), static_cast<int>(chroma.width),
                            static_cast<int>(chroma.width)};
    return compressed(quality, [&](void* handle, unsigned char** jpeg, unsigned long* size) {
        return tjCompressFromYUVPlanes(handle, planes, static_cast<int>(image.width), strides,
                                       static_cast<int>(image.height), TJSAMP_420, jpeg, size, quality,
                                       flags_of(options));
    });
}

}  // namespace pixmoor
