/*
 * Finds the embedded colour profile in TIFF, PNG and WebP bytes, and searches a profile for
 * wide-gamut names. Each reader walks its container by offsets into the whole file and checks a
 * length against the bytes left before using it, so broken input ends in an empty optional. TIFF
 * goes through the shared directory lookup, while PNG and WebP step from chunk to chunk; the PNG
 * profile is also inflated.
 */
#include "processing/exif/icc_profile.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "processing/exif/tiff_bytes.hpp"

namespace pixmoor {
namespace {

constexpr std::uint16_t kInterColorProfileTag = 0x8773;

constexpr std::string_view kWideGamutNames[] = {"AdobeRGB", "Adobe RGB",  "ROMM RGB",
                                                "ProPhoto", "Wide Gamut", "WideGamut"};

bool has_text_at(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view text) {
    // Comparing with the bytes left after `at`, rather than adding to `at`, keeps a large offset
    // from wrapping round.
    return at <= bytes.size() && text.size() <= bytes.size() - at &&
           std::equal(text.begin(), text.end(), bytes.begin() + at,
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// The caller must know that four bytes start at `at`. Each is widened before the shift, since a
// promoted int would reach its sign bit at << 24.
std::uint32_t big_endian_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
           bytes[at + 3];
}

std::uint32_t little_endian_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at + 3]} << 24 | std::uint32_t{bytes[at + 2]} << 16 | std::uint32_t{bytes[at + 1]} << 8 |
           bytes[at];
}

// A whole zlib stream inflated, or nothing when it is broken, ends early or inflates to more
// than kMaxCompressedIccProfile bytes.
std::optional<Bytes> inflate_profile(std::span<const std::uint8_t> compressed) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return std::nullopt;
    stream.next_in = const_cast<Bytef*>(compressed.data());  // zlib never writes through it
    stream.avail_in = static_cast<uInt>(compressed.size());
    Bytes out;
    int status = Z_OK;
    while (status == Z_OK) {
        const std::size_t written = out.size();
        if (written == kMaxCompressedIccProfile) break;
        // The buffer doubles from 4096 up to the limit and is larger than what is written, so
        // inflate has room on each pass. Input that ends early then makes no progress, which gives
        // Z_BUF_ERROR and ends the loop.
        out.resize(std::min(kMaxCompressedIccProfile, std::max<std::size_t>(written * 2, 4096)));
        stream.next_out = out.data() + written;
        stream.avail_out = static_cast<uInt>(out.size() - written);
        status = inflate(&stream, Z_NO_FLUSH);
        out.resize(out.size() - stream.avail_out);
    }
    inflateEnd(&stream);
    // Stopping at the limit leaves Z_OK, so it is refused here along with errors; zlib reports
    // Z_STREAM_END only once the checksum has matched.
    if (status != Z_STREAM_END) return std::nullopt;
    return out;
}

}  // namespace

bool is_wide_gamut_profile(std::span<const std::uint8_t> profile) {
    if (profile.size() < 8) return false;
    // Version 4 profiles (colord's among them) give their description only as UTF-16 text, which
    // the format stores big-endian.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> both(std::begin(kWideGamutNames), std::end(kWideGamutNames));
        for (const std::string_view name : kWideGamutNames) {
            std::string utf16;
            for (const char c : name) utf16 += {'\0', c};
            both.push_back(std::move(utf16));
        }
        return both;
    }();
    // The view carries its own length, so zero bytes inside the profile do not end the search.
    const std::string_view text(reinterpret_cast<const char*>(profile.data()), profile.size());
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& name) { return text.find(name) != std::string_view::npos; });
}

std::optional<Bytes> read_tiff_icc_profile(std::span<const std::uint8_t> file) {
    const auto header = read_tiff_header(file);
    if (!header) return std::nullopt;
    const TiffBytes tiff(file, header->order);
    const auto entry = find_ifd_entry(tiff, header->ifd0_offset, kInterColorProfileTag);
    if (!entry) return std::nullopt;
    const std::uint32_t size = *tiff.u32_at(*entry + 4);
    // A value of up to 4 bytes sits in the entry itself, at byte 8; a larger one lies at the
    // offset stored there.
    const std::uint64_t start = size <= 4 ? *entry + 8 : *tiff.u32_at(*entry + 8);
    if (!tiff.holds(start, size)) return std::nullopt;
    return Bytes(file.begin() + start, file.begin() + start + size);
}

std::optional<Bytes> read_png_icc_profile(std::span<const std::uint8_t> file) {
    if (!has_text_at(file, 0, "\x89PNG\r\n\x1A\n")) return std::nullopt;
    // Each chunk: length, type, data, CRC of type and data.
    std::size_t p = 8;
    // The length check below keeps p within the file, so this subtraction cannot wrap. A 13-byte
    // chunk at 8 takes 12 + 13 bytes, and the next starts at 33.
    while (file.size() - p >= 12) {
        const std::uint32_t length = big_endian_u32(file, p);
        if (length > file.size() - p - 12) return std::nullopt;
        if (has_text_at(file, p + 4, "IDAT")) return std::nullopt;
        if (has_text_at(file, p + 4, "iCCP")) {
            const auto chunk = file.subspan(p + 4, 4 + std::size_t{length});
            if (crc32(0, chunk.data(), static_cast<uInt>(chunk.size())) != big_endian_u32(file, p + 8 + length)) {
                return std::nullopt;
            }
            // A name of 1 to 79 bytes, its zero byte, compression method 0, then the zlib stream.
            const auto data = chunk.subspan(4);
            // 79 name bytes and the zero. When find meets no zero it stops at name_limit, which is
            // refused below. A 3-byte name has its zero at 3, the method at 4 and the stream at 5.
            const std::size_t name_limit = std::min<std::size_t>(data.size(), 80);
            const auto name_length =
                static_cast<std::size_t>(std::find(data.begin(), data.begin() + name_limit, 0) - data.begin());
            if (name_length == 0 || name_length == name_limit || name_length + 2 > data.size() ||
                data[name_length + 1] != 0) {
                return std::nullopt;
            }
            return inflate_profile(data.subspan(name_length + 2));
        }
        p += 12 + std::size_t{length};
    }
    return std::nullopt;
}

std::optional<Bytes> read_webp_icc_profile(std::span<const std::uint8_t> file) {
    constexpr std::uint8_t kIccFlag = 0x20;
    // 30 bytes are the 12-byte RIFF header, the 8-byte chunk header and 10 bytes of VP8X data,
    // whose first byte, at 20, holds the flags.
    if (!has_text_at(file, 0, "RIFF") || !has_text_at(file, 8, "WEBPVP8X") || file.size() < 30) return std::nullopt;
    if ((file[20] & kIccFlag) == 0) return std::nullopt;
    // Chunks: four-character code, little-endian size, data padded to an even length.
    std::size_t p = 12;
    while (file.size() - p >= 8) {
        const std::uint32_t size = little_endian_u32(file, p + 4);
        if (size > file.size() - p - 8) return std::nullopt;
        if (has_text_at(file, p, "ICCP")) return Bytes(file.begin() + p + 8, file.begin() + p + 8 + size);
        // The profile comes before any image data.
        if (has_text_at(file, p, "VP8 ") || has_text_at(file, p, "VP8L") || has_text_at(file, p, "ANMF")) break;
        p += 8 + std::size_t{size} + (size & 1);
        // The padding byte after odd-sized data may be absent at the end of the file. p is then
        // one past the size, and the subtraction in the loop condition would wrap.
        if (p > file.size()) break;
    }
    return std::nullopt;
}

}  // namespace pixmoor
