// The general decoder's entry: picks the format by its signature and enforces the size cap.

#include <algorithm>

#include <fmt/format.h>

#include "processing/decode/content_format.hpp"
#include "processing/decode/decode.hpp"

namespace pixmoor {
namespace {

// Chooses a decoder from the file's content and gives the decoders one shared way to size and
// allocate their output. A decoder calls allocate_decoded_image, which asks checked_decode_size
// before it takes memory; decoders can also call that check alone, ahead of costly work. A refusal
// is worded by image_too_large and carries its own failure kind, so callers can tell it from a
// damaged file.
std::string size_text(double bytes) {
    constexpr double mib = 1024.0 * 1024.0;
    constexpr double gib = 1024.0 * mib;
    if (bytes >= gib) return fmt::format("{:.1f} GiB", bytes / gib);
    return fmt::format("{:.1f} MiB", bytes / mib);
}

}  // namespace

// The need comes as a double because the exact product may not fit 64 bits; it is only used for
// the text.
Failure image_too_large(std::uint32_t width, std::uint32_t height, double needed) {
    return fail(fmt::format("Image too large to decode: {}x{} needs {}, above the 512 MiB limit", width, height,
                            size_text(needed)),
                FailureKind::OverMemoryCap);
}

Failure file_too_large(std::uint64_t size, std::uint64_t limit) {
    return fail(fmt::format("File too large to read: {}, above the {} MiB limit for its format",
                            size_text(static_cast<double>(size)), limit >> 20),
                FailureKind::FileOverLimit);
}

// Returns the bytes of the decoded samples alone. The extra bytes and the minimum per pixel count
// against the cap but are not in the result.
Result<std::size_t> checked_decode_size(std::uint32_t width, std::uint32_t height, unsigned channels,
                                        unsigned bytes_per_sample, std::uint64_t extra_bytes,
                                        std::optional<Dimensions> stored) {
    // width * height fits 64 bits; once it passes the cap the small factors cannot overflow.
    const std::uint64_t pixels = std::uint64_t{width} * height;
    // At least 3 bytes a pixel are counted, matching the room allocate_decoded_image reserves: a
    // grey 8-bit image of 10000x10000 counts as 300,000,000 bytes though 100,000,000 are returned.
    const std::uint64_t per_pixel = std::max<std::uint64_t>(std::uint64_t{channels} * bytes_per_sample, 3);
    if (pixels > JobBudget::kCap || extra_bytes > JobBudget::kCap ||
        pixels * per_pixel + extra_bytes > JobBudget::kCap) {
        // A decode at reduced size passes the stored size, so the message names the file's
        // dimensions while the need is that of the reduced image.
        const Dimensions named = stored.value_or(Dimensions{width, height});
        return image_too_large(
            named.width, named.height,
            static_cast<double>(pixels) * static_cast<double>(per_pixel) + static_cast<double>(extra_bytes));
    }
    return static_cast<std::size_t>(pixels * channels * bytes_per_sample);
}

Result<DecodedImage> allocate_decoded_image(std::uint32_t width, std::uint32_t height, unsigned channels,
                                            SampleType sample, std::uint64_t extra_bytes,
                                            std::optional<Dimensions> stored) {
    const unsigned bytes_per_sample = sample == SampleType::U8 ? 1 : sample == SampleType::U16 ? 2 : 4;
    auto size = checked_decode_size(width, height, channels, bytes_per_sample, extra_bytes, stored);
    if (!size) return size.failure();
    DecodedImage image;
    image.width = width;
    image.height = height;
    image.channels = static_cast<std::uint8_t>(channels);
    image.sample = sample;
    // Pages of the reserved room are only touched when the conversion writes them.
    image.data.reserve(std::max<std::size_t>(*size, std::size_t{width} * height * 3));
    // Must follow the reserve, so that the buffer is allocated once at its final capacity. A grey
    // 8-bit image of 100x100 has size 10,000 and room for at least 30,000.
    image.data.resize(*size);
    return image;
}

Result<DecodedImage> decode_image(std::span<const std::uint8_t> bytes) {
    switch (content_format(bytes)) {
        case ContentFormat::Png: return decode_png(bytes);
        case ContentFormat::Jpeg: return decode_jpeg(bytes);
        case ContentFormat::Webp: return decode_webp(bytes);
        case ContentFormat::Tiff: return decode_tiff(bytes);
        // These formats are recognised but not decoded here, so they end in the same failure as
        // unknown content.
        case ContentFormat::Avif:
        case ContentFormat::Heif:
        case ContentFormat::Unknown: break;
    }
    return format_not_determined();
}

}  // namespace pixmoor
