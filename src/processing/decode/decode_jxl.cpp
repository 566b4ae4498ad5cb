// JPEG XL through libjxl, opened when the first JPEG XL file needs it. libjxl turns the pixels
// upright itself and, for an image stored in its own perceptual colour space, renders them as
// sRGB; any other colour space is handed on as an ICC profile for the colour step.

#include <array>
#include <cstring>
#include <memory>

#include <fmt/format.h>
#include <jxl/decode.h>

#include "processing/codec_libraries.hpp"
#include "processing/decode/decode.hpp"
#include "processing/exif/orientation.hpp"

namespace pixmoor {
namespace {

// An Exif box larger than this is left out rather than read.
constexpr std::size_t kExifBoxLimit = 1u << 20;

// Lets a unique_ptr own the decoder, so every return from read_jxl, early failures included,
// destroys it.
struct DecoderFree {
    void operator()(JxlDecoder* decoder) const { JxlDecoderDestroy(decoder); }
};

// Gives the failures raised here one prefix; those from the size check and the allocation are
// passed on unchanged.
Failure jxl_failure(std::string_view reason) { return fail(fmt::format("JXL decode: {}", reason)); }

// libjxl's own decode of 8-bit output, or 16 bits for deeper images.
JxlPixelFormat output_format(const JxlBasicInfo& info) {
    // Any colour count other than one is asked for as RGB, and alpha adds one channel. A 12-bit
    // grey image with alpha gives 2 channels of 16 bits. The final 0 in the format means rows are
    // packed without padding, which the buffer size check in read_jxl relies on.
    const std::uint32_t colours = info.num_color_channels == 1 ? 1 : 3;
    return {colours + (info.alpha_bits > 0 ? 1 : 0), info.bits_per_sample > 8 ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8,
            JXL_NATIVE_ENDIAN, 0};
}

JxlColorEncoding srgb_encoding(bool grey) {
    JxlColorEncoding encoding{};
    encoding.color_space = grey ? JXL_COLOR_SPACE_GRAY : JXL_COLOR_SPACE_RGB;
    encoding.white_point = JXL_WHITE_POINT_D65;
    encoding.primaries = JXL_PRIMARIES_SRGB;
    encoding.transfer_function = JXL_TRANSFER_FUNCTION_SRGB;
    encoding.rendering_intent = JXL_RENDERING_INTENT_PERCEPTUAL;
    return encoding;
}

// The rendering intent is not compared. Primaries count for RGB alone, since grey has no use for
// them.
bool is_srgb(const JxlColorEncoding& encoding) {
    const bool space = encoding.color_space == JXL_COLOR_SPACE_GRAY ||
                       (encoding.color_space == JXL_COLOR_SPACE_RGB && encoding.primaries == JXL_PRIMARIES_SRGB);
    return space && encoding.white_point == JXL_WHITE_POINT_D65 &&
           encoding.transfer_function == JXL_TRANSFER_FUNCTION_SRGB;
}

// The Exif box's content (a 4-byte offset, then TIFF data) as one APP1 segment.
std::optional<Bytes> exif_segment_from_box(const std::vector<std::uint8_t>& box) {
    if (box.size() < 4) return std::nullopt;
    // The offset is big-endian and counts from the end of its own four bytes: 0 0 0 6 puts the
    // TIFF data at box byte 10.
    const std::size_t offset =
        std::size_t{box[0]} << 24 | std::size_t{box[1]} << 16 | std::size_t{box[2]} << 8 | box[3];
    // Subtracting from the size, already known to be at least 4, cannot wrap, whereas adding 4 to
    // a huge offset could on a 32-bit build.
    if (offset > box.size() - 4) return std::nullopt;
    const std::size_t tiff = box.size() - 4 - offset;
    constexpr std::array<std::uint8_t, 6> kExifHeader = {'E', 'x', 'i', 'f', 0, 0};
    // A JPEG segment length counts its own two bytes but not the marker. With 100 bytes of TIFF
    // data it is 2 + 6 + 100 = 108, and the whole segment takes 110 bytes.
    const std::size_t length = 2 + kExifHeader.size() + tiff;
    // A TIFF header alone takes 8 bytes, and the 16-bit length field caps the TIFF data at 65527
    // bytes.
    if (tiff < 8 || length > 0xFFFF) return std::nullopt;
    Bytes segment;
    segment.reserve(2 + length);
    segment.push_back(0xFF);
    segment.push_back(0xE1);
    segment.push_back(static_cast<std::uint8_t>(length >> 8));
    segment.push_back(static_cast<std::uint8_t>(length & 0xFF));
    segment.insert(segment.end(), kExifHeader.begin(), kExifHeader.end());
    segment.insert(segment.end(), box.begin() + 4 + static_cast<std::ptrdiff_t>(offset), box.end());
    return segment;
}

// The image is filled when pixels are asked for. An absent profile means the output is sRGB or
// that no usable profile could be had.
struct JxlRead {
    DecodedImage image;
    std::optional<Bytes> icc_profile;
    std::optional<Bytes> exif_segment;
};

// The file read by libjxl: with `pixels`, the first frame (animations are shown composed); the
// colour profile of what it gives; and with `exif`, the Exif box.
Result<JxlRead> read_jxl(std::span<const std::uint8_t> bytes, bool pixels, bool exif) {
    // Must come before the first libjxl call, because the library is opened on demand.
    if (auto loaded = load_jxl_library(); !loaded) return jxl_failure(loaded.error());
    const std::unique_ptr<JxlDecoder, DecoderFree> decoder(JxlDecoderCreate(nullptr));
    if (!decoder) return jxl_failure("libjxl could not start a decoder");
    JxlDecoder* const dec = decoder.get();
    int events = JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING;
    if (pixels) events |= JXL_DEC_FULL_IMAGE;
    if (exif) events |= JXL_DEC_BOX;
    if (JxlDecoderSubscribeEvents(dec, events) != JXL_DEC_SUCCESS) return jxl_failure("libjxl refused the events");
    // Exif may be stored Brotli-compressed; with this set, the box buffer receives the plain
    // content.
    if (exif) JxlDecoderSetDecompressBoxes(dec, JXL_TRUE);
    JxlDecoderSetInput(dec, bytes.data(), bytes.size());
    // Says that no more bytes will follow, so a later request for input can be treated as a
    // truncated file.
    JxlDecoderCloseInput(dec);

    JxlRead read;
    // Filled at the basic info event, which libjxl reports before the colour and frame events that
    // use these values.
    JxlBasicInfo info{};
    JxlPixelFormat format{};
    std::vector<std::uint8_t> box;
    bool in_exif_box = false;
    const auto finish_box = [&] {
        if (!in_exif_box) return;
        // Releasing returns the count of unwritten bytes. A 300-byte box in the 16384-byte buffer
        // leaves 16084, so the box shrinks to 300. The buffer must be released before the vector
        // is resized or reused.
        box.resize(box.size() - JxlDecoderReleaseBoxBuffer(dec));
        if (!read.exif_segment) {
            // An unusable box leaves the segment unset, so a later Exif box still gets its chance.
            // The orientation is reset because the pixels are already turned, and a leftover tag
            // would have them turned twice.
            if (auto segment = exif_segment_from_box(box)) read.exif_segment = with_upright_orientation(*segment);
        }
        in_exif_box = false;
    };
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(dec);
        switch (status) {
            case JXL_DEC_ERROR: return jxl_failure("the file is not valid JPEG XL");
            case JXL_DEC_NEED_MORE_INPUT: return jxl_failure("the file ends before the image does");
            case JXL_DEC_BASIC_INFO: {
                if (JxlDecoderGetBasicInfo(dec, &info) != JXL_DEC_SUCCESS) return jxl_failure("no image header");
                format = output_format(info);
                // libjxl holds the frame as planes of 32-bit floats while it decodes, one per channel.
                const std::uint64_t channels = info.num_color_channels + info.num_extra_channels;
                // Widening the first factor keeps the product in 64 bits. A 4000 x 3000 image with
                // 4 channels holds 192,000,000 bytes. Alpha is counted among the extra channels.
                const std::uint64_t held = std::uint64_t{info.xsize} * info.ysize * channels * 4;
                // Runs before any frame is decoded, so an oversized image stops here. A metadata
                // read decodes no frame and so counts no working memory.
                auto size = checked_decode_size(info.xsize, info.ysize, format.num_channels,
                                                format.data_type == JXL_TYPE_UINT16 ? 2 : 1, pixels ? held : 0);
                if (!size) return size.failure();
                break;
            }
            case JXL_DEC_COLOR_ENCODING: {
                // What libjxl can render from its own colour space is asked for as sRGB.
                const JxlColorEncoding srgb = srgb_encoding(info.num_color_channels == 1);
                // Has to precede the profile queries below, since it can change the colour space
                // of the output they describe.
                JxlDecoderSetPreferredColorProfile(dec, &srgb);
                JxlColorEncoding data{};
                if (JxlDecoderGetColorAsEncodedProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &data) ==
                        JXL_DEC_SUCCESS &&
                    is_srgb(data)) {
                    break;
                }
                std::size_t icc_size = 0;
                // The size comes from the file, so it is bounded before allocating: a 10,000-byte
                // file may claim at most 75,536 bytes. A profile that fails these checks is
                // dropped without failing the read.
                if (JxlDecoderGetICCProfileSize(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &icc_size) ==
                        JXL_DEC_SUCCESS &&
                    icc_size > 0 && icc_size <= bytes.size() + (1u << 16)) {
                    Bytes icc(icc_size);
                    if (JxlDecoderGetColorAsICCProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, icc.data(),
                                                       icc.size()) == JXL_DEC_SUCCESS) {
                        read.icc_profile = std::move(icc);
                    }
                }
                break;
            }
            case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
                auto allocated = allocate_decoded_image(
                    info.xsize, info.ysize, format.num_channels,
                    format.data_type == JXL_TYPE_UINT16 ? SampleType::U16 : SampleType::U8,
                    std::uint64_t{info.xsize} * info.ysize * (info.num_color_channels + info.num_extra_channels) * 4);
                if (!allocated) return allocated.failure();
                read.image = std::move(allocated).value();
                std::size_t needed = 0;
                // libjxl's size must match the allocation exactly; 100 x 50 RGBA at 16 bits needs
                // 40,000 bytes on both sides.
                if (JxlDecoderImageOutBufferSize(dec, &format, &needed) != JXL_DEC_SUCCESS ||
                    needed != read.image.data.size() ||
                    JxlDecoderSetImageOutBuffer(dec, &format, read.image.data.data(), read.image.data.size()) !=
                        JXL_DEC_SUCCESS) {
                    return jxl_failure("libjxl refused the output buffer");
                }
                break;
            }
            case JXL_DEC_FULL_IMAGE:
                // The first frame is all that is wanted; boxes after it are not looked for.
                finish_box();
                return read;
            case JXL_DEC_BOX: {
                // A new box event also marks the end of the previous box, whose content must be
                // taken before the buffer is reused.
                finish_box();
                JxlBoxType type{};
                if (JxlDecoderGetBoxType(dec, type, JXL_TRUE) != JXL_DEC_SUCCESS) break;
                // Boxes given no buffer are skipped by libjxl. The type is asked for in its
                // decompressed form, so a compressed Exif box matches too.
                if (std::memcmp(type, "Exif", 4) == 0 && !read.exif_segment) {
                    box.assign(1u << 14, 0);
                    JxlDecoderSetBoxBuffer(dec, box.data(), box.size());
                    in_exif_box = true;
                }
                break;
            }
            case JXL_DEC_BOX_NEED_MORE_OUTPUT: {
                // The buffer must be released before the resize, which may move the storage. Bytes
                // already written are kept, and libjxl continues right after them.
                const std::size_t left = JxlDecoderReleaseBoxBuffer(dec);
                const std::size_t used = box.size() - left;
                // The buffer doubles from 16 KiB up to 1 MiB. A box that needs more ends the read
                // with what was gathered so far and no Exif segment from this box.
                if (box.size() * 2 > kExifBoxLimit) return read;
                box.resize(box.size() * 2);
                JxlDecoderSetBoxBuffer(dec, box.data() + used, box.size() - used);
                break;
            }
            // The normal end of a metadata read, which goes through the whole file and so finds
            // boxes stored after the image. A pixel read would have returned at its first full
            // frame.
            case JXL_DEC_SUCCESS:
                finish_box();
                if (pixels) return jxl_failure("the file holds no image");
                return read;
            default: break;
        }
    }
}

}  // namespace

// The profile found along the way is dropped here; callers get it from read_jxl_metadata.
Result<DecodedImage> decode_jxl(std::span<const std::uint8_t> bytes) {
    auto read = read_jxl(bytes, true, false);
    if (!read) return read.failure();
    return std::move(read->image);
}

// Any failure gives empty metadata instead of an error. No frame is decoded.
JxlMetadata read_jxl_metadata(std::span<const std::uint8_t> bytes) {
    auto read = read_jxl(bytes, false, true);
    if (!read) return {};
    return {std::move(read->exif_segment), std::move(read->icc_profile)};
}

}  // namespace pixmoor
