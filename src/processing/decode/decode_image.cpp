// The general decoder's entry: picks the format by its signature and enforces the size cap.

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "processing/decode/decode.hpp"

namespace pixmoor {
namespace {

enum class Format { Unknown, Png, Jpeg, Webp, Tiff };

bool starts_with(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix, std::size_t at = 0) {
    return bytes.size() >= at + prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin() + at);
}

Format sniff_format(std::span<const std::uint8_t> bytes) {
    static constexpr std::array<std::uint8_t, 8> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    static constexpr std::array<std::uint8_t, 3> jpeg{0xFF, 0xD8, 0xFF};
    static constexpr std::array<std::uint8_t, 4> riff{'R', 'I', 'F', 'F'};
    static constexpr std::array<std::uint8_t, 4> webp{'W', 'E', 'B', 'P'};
    // Classic TIFF (42) and BigTIFF (43), in both byte orders.
    static constexpr std::array<std::uint8_t, 4> tiff_le{'I', 'I', 42, 0};
    static constexpr std::array<std::uint8_t, 4> tiff_be{'M', 'M', 0, 42};
    static constexpr std::array<std::uint8_t, 4> bigtiff_le{'I', 'I', 43, 0};
    static constexpr std::array<std::uint8_t, 4> bigtiff_be{'M', 'M', 0, 43};

    if (starts_with(bytes, png)) return Format::Png;
    if (starts_with(bytes, jpeg)) return Format::Jpeg;
    if (starts_with(bytes, riff) && starts_with(bytes, webp, 8)) return Format::Webp;
    if (starts_with(bytes, tiff_le) || starts_with(bytes, tiff_be) || starts_with(bytes, bigtiff_le) ||
        starts_with(bytes, bigtiff_be)) {
        return Format::Tiff;
    }
    return Format::Unknown;
}

std::string size_text(double bytes) {
    constexpr double mib = 1024.0 * 1024.0;
    constexpr double gib = 1024.0 * mib;
    if (bytes >= gib) return fmt::format("{:.1f} GiB", bytes / gib);
    return fmt::format("{:.1f} MiB", bytes / mib);
}

}  // namespace

Failure image_too_large(std::uint32_t width, std::uint32_t height, double needed) {
    return fail(fmt::format("Image too large to decode: {}x{} needs {}, above the 512 MiB limit", width, height,
                            size_text(needed)),
                FailureKind::OverMemoryCap);
}

Result<std::size_t> checked_decode_size(std::uint32_t width, std::uint32_t height, unsigned channels,
                                        unsigned bytes_per_sample, std::uint64_t extra_bytes) {
    // width * height fits 64 bits; once it passes the cap the small factors cannot overflow.
    const std::uint64_t pixels = std::uint64_t{width} * height;
    const std::uint64_t per_pixel = std::max<std::uint64_t>(std::uint64_t{channels} * bytes_per_sample, 3);
    if (pixels > JobBudget::kCap || extra_bytes > JobBudget::kCap ||
        pixels * per_pixel + extra_bytes > JobBudget::kCap) {
        return image_too_large(
            width, height,
            static_cast<double>(pixels) * static_cast<double>(per_pixel) + static_cast<double>(extra_bytes));
    }
    return static_cast<std::size_t>(pixels * channels * bytes_per_sample);
}

Result<DecodedImage> allocate_decoded_image(std::uint32_t width, std::uint32_t height, unsigned channels,
                                            SampleType sample, std::uint64_t extra_bytes) {
    const unsigned bytes_per_sample = sample == SampleType::U8 ? 1 : sample == SampleType::U16 ? 2 : 4;
    auto size = checked_decode_size(width, height, channels, bytes_per_sample, extra_bytes);
    if (!size) return size.failure();
    DecodedImage image;
    image.width = width;
    image.height = height;
    image.channels = static_cast<std::uint8_t>(channels);
    image.sample = sample;
    // Pages of the reserved room are only touched when the conversion writes them.
    image.data.reserve(std::max<std::size_t>(*size, std::size_t{width} * height * 3));
    image.data.resize(*size);
    return image;
}

Result<DecodedImage> decode_image(std::span<const std::uint8_t> bytes) {
    switch (sniff_format(bytes)) {
        case Format::Png: return decode_png(bytes);
        case Format::Jpeg: return decode_jpeg(bytes);
        case Format::Webp: return decode_webp(bytes);
        case Format::Tiff: return decode_tiff(bytes);
        case Format::Unknown: break;
    }
    return fail("The image format could not be determined");
}

}  // namespace pixmoor
