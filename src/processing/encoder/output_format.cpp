/*
 * Turns a requested format into one row of a constant table, so that callers ask the row for what
 * differs between formats instead of switching on the enum. output_format_for finds the enum value
 * from the request's text and output_format_entry indexes the table with it. The row's function
 * pointers then lead to the encoder, or to an answer drawn from the options.
 */
#include "processing/encoder/output_format.hpp"

#include <array>

#include "processing/encoder/avif_encoder.hpp"
#include "processing/encoder/jpeg_encoder.hpp"
#include "processing/encoder/jxl_encoder.hpp"
#include "processing/encoder/png_encoder.hpp"
#include "processing/encoder/webp_encoder.hpp"
#include "processing/exif/exif_insert.hpp"

namespace pixmoor {
namespace {

// These adapters give the encoders the one signature the encode pointer needs; each passes on its
// own member of the options.
Result<Bytes> jpeg_at(const Rgb8Image& image, std::uint8_t quality, const EncoderOptions& options) {
    return encode_jpeg(image, quality, options.jpeg);
}
// The quality is dropped here, so encoding again at a lower one would give the same file; the
// row's has_quality is never for that reason.
Result<Bytes> png_at(const Rgb8Image& image, std::uint8_t, const EncoderOptions& options) {
    return encode_png(image, options.png);
}
Result<Bytes> webp_at(const Rgb8Image& image, std::uint8_t quality, const EncoderOptions& options) {
    return encode_webp(image, quality, options.webp);
}
Result<Bytes> avif_at(const Rgb8Image& image, std::uint8_t quality, const EncoderOptions& options) {
    return encode_avif(image, quality, options.avif);
}
Result<Bytes> jxl_at(const Rgb8Image& image, std::uint8_t quality, const EncoderOptions& options) {
    return encode_jxl(image, quality, options.jxl);
}

// A JPEG takes the segment as it is, without any wrapping, so the file grows by exactly its size.
std::uint64_t segment_itself(std::uint64_t segment_size) { return segment_size; }

bool always(const EncoderOptions&) { return true; }
bool never(const EncoderOptions&) { return false; }
bool lossy_webp(const EncoderOptions& options) { return !options.webp.lossless; }
bool jpeg_420(const EncoderOptions& options) { return options.jpeg.chroma_subsampling == ChromaSubsampling::S420; }
// Only the flag counts: quality 100 is lossless too, but there a lower quality can still shrink
// the file.
bool lossy_jxl(const EncoderOptions& options) { return !options.jxl.lossless; }
bool jxl_recompresses(const EncoderOptions& options) { return options.jxl.recompress_jpeg; }

// libjxl 0.7 at effort 7: a 24-megapixel photo converted at its own size took the process to
// 2.07 GB, of which the job's own pixels are about 150 MB.
constexpr double kLibjxlBytesPerPixel = 80;

// In the order of the enum.
constexpr std::array<OutputFormatEntry, 6> kOutputFormats = {{
    {OutputFormat::Jpeg, "jpeg", "JPEG", ".jpg", &jpeg_at, &always, true, &jpeg_420, &insert_exif_segment,
     &segment_itself, false, &never},
    {OutputFormat::Png, "png", "PNG", ".png", &png_at, &never, false, &never, nullptr, nullptr, false, &never},
    {OutputFormat::Webp, "webp", "WebP", ".webp", &webp_at, &lossy_webp, false, &never, nullptr, nullptr, false,
     &never},
    {OutputFormat::Avif, "avif", "AVIF", ".avif", &avif_at, &always, false, &never, nullptr, nullptr, false, &never},
    {OutputFormat::Jxl, "jxl", "JXL", ".jxl", &jxl_at, &lossy_jxl, true, &never, &insert_exif_box, &exif_box_growth,
     true, &jxl_recompresses, kLibjxlBytesPerPixel},
    {OutputFormat::OtherAsJpeg, "", "JPEG", ".jpg", &jpeg_at, &always, false, &never, nullptr, nullptr, false, &never},
}};

}  // namespace

// The enum value is the index and is not range-checked, so a new format needs its row at the same
// position.
const OutputFormatEntry& output_format_entry(OutputFormat format) {
    return kOutputFormats[static_cast<std::size_t>(format)];
}

OutputFormat output_format_for(std::string_view value) {
    for (const OutputFormatEntry& entry : kOutputFormats) {
        if (!entry.value.empty() && entry.value == value) return entry.format;
    }
    // "jpg" or "JPEG" ends here too, since only the exact "jpeg" matches.
    return OutputFormat::OtherAsJpeg;
}

}  // namespace pixmoor
