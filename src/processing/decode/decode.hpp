#pragma once
// Decoding of input files into a DecodedImage. Every decoder is safe to call from many threads at
// once: library error state lives in the call, never in globals.
//
// Error texts, all of this module's in one list:
//   "The image format could not be determined"
//   "Image too large to decode: {W}x{H} needs {n.n MiB|GiB}, above the 512 MiB limit"
//                                       (also for the later steps of a job: see JobBudget)
//   "File too large to read: {n.n MiB|GiB}, above the {n} MiB limit for its format"
//   "JPEG decode: the file has more than 100 scans"
//   "PNG decode: {libpng's text}"       e.g. "PNG decode: file ends before the image data"
//   "JPEG decode: {libjpeg's text}"     e.g. "JPEG decode: Premature end of JPEG file"
//   "WebP decode: {status}"             e.g. "WebP decode: not enough data"
//   "TIFF decode: {libtiff's text}"     e.g. "TIFF decode: TIFFFillStrip: Read error at ..."
//   "AVIF decode: {libavif's result in words}"   e.g. "AVIF decode: BMFF parsing failed"
//   "AVIF decode: image too large ({W}x{H})"
//   "HEIF decode: {libheif's text}"     e.g. "HEIF decode: Invalid input: No 'ftyp' box"
//   "turbojpeg decode: {TurboJPEG's text}"   never shown: the caller falls back
//   "GIF decode: {giflib's text}"       e.g. "GIF decode: Failed to read from given file"
//   "GIF decode: the file holds no image"
//   "JXL decode: {reason}"              e.g. "JXL decode: the file ends before the image does",
//                                       or the system loader's text when libjxl cannot be opened
//   "BMP decode: {reason}"              e.g. "BMP decode: file ends before the pixel data ends"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "base/result.hpp"
#include "processing/image.hpp"
#include "processing/job_budget.hpp"
#include "processing/turn_upright.hpp"

namespace pixmoor {

// "Image too large to decode: {W}x{H} needs {n}, above the 512 MiB limit", for a width x height
// image whose job would hold `needed` bytes at once; of kind OverMemoryCap.
Failure image_too_large(std::uint32_t width, std::uint32_t height, double needed);

// "File too large to read: {size}, above the {limit in MiB} MiB limit for its format", for an input
// file of `size` bytes whose format needs no more than `limit`; of kind FileOverLimit.
Failure file_too_large(std::uint64_t size, std::uint64_t limit);

// General decoder: recognises PNG, JPEG, WebP and TIFF by their first bytes, never by name.
// Warnings raised while pixel data is read (a truncated or corrupt file) fail the decode instead
// of giving a partly grey image; warnings about metadata do not.
Result<DecodedImage> decode_image(std::span<const std::uint8_t> bytes);

// Straight into packed RGB8 through TurboJPEG, for files named .jpg/.jpeg. Any failure, a warning
// included, is a failure; the caller then runs decode_image on the same bytes.
Result<DecodedImage> decode_jpeg_rgb(std::span<const std::uint8_t> bytes);

// A JPEG decoded at a reduced size, with the size the file stores.
struct ShrunkJpeg {
    DecodedImage image;
    std::uint32_t stored_width = 0;
    std::uint32_t stored_height = 0;
};

// The reduction decode_jpeg_rgb_shrunk uses for a stored_width x stored_height JPEG: 8, 4 or 2,
// the largest of TurboJPEG's fast DCT scalings whose longer edge (rounded up, as TurboJPEG
// rounds) is still at least min_long_edge; 1 when even half size is below it.
unsigned jpeg_shrink_denominator(std::uint32_t stored_width, std::uint32_t stored_height, std::uint64_t min_long_edge);

// decode_jpeg_rgb at 1/jpeg_shrink_denominator of the stored size in each direction: the scaled
// inverse DCT skips most of the decoding work of pixels a shrinking resize would throw away.
// The decode cap applies to the reduced image, the one allocated. Failures as decode_jpeg_rgb's.
Result<ShrunkJpeg> decode_jpeg_rgb_shrunk(std::span<const std::uint8_t> bytes, std::uint64_t min_long_edge);

// What a JPEG read row by row tells before its first row.
struct JpegRowsStart {
    Dimensions stored;
    Dimensions decoded;           // the size of the rows to come
    std::uint64_t library_bytes;  // what libjpeg holds beside the rows: jpeg_whole_image_coefficient_bytes
};

// What a JPEG read as its own YCbCr planes tells before their first rows. The luma plane has the
// image's size (`image.decoded`); chroma sample (i, j) covers the chroma_step.width x
// chroma_step.height image samples from (i * step.width, j * step.height) on, each step 1 or 2.
struct JpegPlanesStart {
    JpegRowsStart image;
    Dimensions chroma;
    Dimensions chroma_step;
    std::uint32_t group_rows;  // the most rows of a plane that one take_plane_rows brings
};

// Takes a JPEG's rows as decode_jpeg_rows reads them.
class JpegRowSink {
public:
    virtual ~JpegRowSink() = default;
    // Before the first row. False stops the decode, which then fails.
    virtual bool start(const JpegRowsStart& start) = 0;
    // The next row, packed RGB8, which the sink may change in place; `readable` bytes from `row`
    // on may be read.
    virtual void take_row(std::uint8_t* row, std::size_t readable) = 0;

    // Offered before start where the planes give what plain upsampling would (the file is YCbCr
    // with chroma at full or half resolution, and the rows would be upsampled plainly): true takes
    // the planes instead of rows, and start is not called.
    virtual bool start_planes(const JpegPlanesStart& /*start*/) { return false; }
    // The next rows of the planes, top to bottom: `luma_rows` luma rows and `chroma_rows` rows of
    // each chroma plane, from a row group of the file (the chroma rows cover about the luma rows'
    // height). Each row may be read as far as its plane is wide.
    virtual void take_plane_rows(const std::uint8_t* const* /*luma*/, unsigned /*luma_rows*/,
                                 const std::uint8_t* const* /*cb*/, const std::uint8_t* const* /*cr*/,
                                 unsigned /*chroma_rows*/) {}
};

// decode_jpeg_rgb_shrunk's decode (the same scale, upsampling and pixels, every warning a failure,
// CMYK refused) handed to `sink` a row at a time instead of being held whole; at full size without
// min_long_edge. Or, when the sink takes them, the decode's own YCbCr planes, before upsampling and
// colour conversion. A failure's text is "JPEG decode: ..." and, like TurboJPEG's, not for showing:
// the caller decodes the whole image instead. The scans and the stop as for decode_jpeg_shrunk.
Result<void> decode_jpeg_rows(std::span<const std::uint8_t> bytes, std::optional<std::uint64_t> min_long_edge,
                              JpegRowSink& sink, const std::function<bool()>& stop_asked = {});

// An image as stored, and how it turns upright by its container's own rotation and mirror boxes.
struct OrientedImage {
    DecodedImage image;
    Orientation orientation = Orientation::AsStored;
};

// AVIF through libavif into 8-bit RGBA, cropped to its clean aperture where that is valid; the
// rotation and mirror boxes come back as the orientation. 10- and 12-bit images take libavif's
// best-quality chroma upsampling. No other decoder is tried on failure.
Result<OrientedImage> decode_avif(std::span<const std::uint8_t> bytes);

// The primary image of a HEIF file (HEIC, HEIF, and AVIF that libavif refuses) through libheif,
// with its clean aperture, rotation and mirror applied: 8-bit RGB or RGBA, or for deeper images
// 16-bit samples scaled from their own depth with rounding. Grids are put together; depth maps
// and other auxiliary images are left out.
Result<DecodedImage> decode_heif(std::span<const std::uint8_t> bytes);

// Whether the libheif found at run time decodes HEVC, the codec of HEIC files; some
// distributions build it without one.
bool heif_decodes_hevc();

// JPEG through libjpeg, every colour model it stores (CMYK and YCCK turned into RGB), at
// 1/jpeg_shrink_denominator of the stored size as decode_jpeg_rgb_shrunk (the full size without
// min_long_edge). Every libjpeg decode reads at most 100 scans: a file with more fails with "JPEG
// decode: the file has more than 100 scans", of kind OverScanLimit. stop_asked (which must not
// throw) is asked between row groups and between the block rows of each scan; once it says so the
// decode ends with a failure of kind Stopped.
Result<ShrunkJpeg> decode_jpeg_shrunk(std::span<const std::uint8_t> bytes, std::optional<std::uint64_t> min_long_edge,
                                      const std::function<bool()>& stop_asked);

// A JPEG's stored width and height, from its header alone; none when the header cannot be read.
std::optional<Dimensions> jpeg_stored_size(std::span<const std::uint8_t> bytes);

// Whether a JPEG is stored in several scans (progressive, or one component a scan): TurboJPEG
// cannot bound those nor be stopped in them, libjpeg can. False for a header that cannot be read.
bool jpeg_has_several_scans(std::span<const std::uint8_t> bytes);

// The formats behind decode_image, each called with bytes already recognised as its own.
Result<DecodedImage> decode_png(std::span<const std::uint8_t> bytes);
Result<DecodedImage> decode_jpeg(std::span<const std::uint8_t> bytes);
Result<DecodedImage> decode_webp(std::span<const std::uint8_t> bytes);
Result<DecodedImage> decode_tiff(std::span<const std::uint8_t> bytes);

// The first frame of a JPEG XL file through libjxl, turned upright: grey, grey + alpha, RGB or
// RGBA, in 16 bits when the file stores more than 8. Its colour space is read_jxl_metadata's.
Result<DecodedImage> decode_jxl(std::span<const std::uint8_t> bytes);

// What a JPEG XL file tells besides its pixels: its Exif box as one APP1 segment with Orientation
// set to 1 (libjxl turns the pixels), and the colour profile of decode_jxl's pixels where they are
// not sRGB. Empty for a file libjxl cannot read.
struct JxlMetadata {
    std::optional<Bytes> exif_segment;
    std::optional<Bytes> icc_profile;
};
JxlMetadata read_jxl_metadata(std::span<const std::uint8_t> bytes);

// BMP by our own reader: RGB, or RGBA where the file's bit masks give alpha. Palette images,
// RLE8 and RLE4 included, come out as RGB.
Result<DecodedImage> decode_bmp(std::span<const std::uint8_t> bytes);

// A GIF's first frame on its canvas, and how many frames the file holds.
struct GifImage {
    DecodedImage image;
    std::uint32_t frames = 0;
};

// The first frame of a GIF through giflib, interlaced or not: RGB, or RGBA (nothing where the
// frame is transparent or leaves the canvas uncovered) for the conversion to put over white. The
// frames after it are counted, not decoded; a file cut after the first frame still gives it.
Result<GifImage> decode_gif(std::span<const std::uint8_t> bytes);

// Bytes of a packed width x height x channels image at bytes_per_sample. Fails with the "too
// large" text when the image, its conversion to packed RGB8 (made in the same buffer, so the
// larger of the two counts) and extra_bytes that the decoder holds beside it pass
// JobBudget::kCap; the text names `stored`, the size the file stores, when the decode shrinks
// it. Computed in 64 bits, so no header value can overflow it.
Result<std::size_t> checked_decode_size(std::uint32_t width, std::uint32_t height, unsigned channels,
                                        unsigned bytes_per_sample, std::uint64_t extra_bytes = 0,
                                        std::optional<Dimensions> stored = std::nullopt);

// A decoder's output, checked as checked_decode_size says and allocated with room to become
// packed RGB8 in place; its pixels are not yet written.
Result<DecodedImage> allocate_decoded_image(std::uint32_t width, std::uint32_t height, unsigned channels,
                                            SampleType sample, std::uint64_t extra_bytes = 0,
                                            std::optional<Dimensions> stored = std::nullopt);

// The coefficients libjpeg keeps for the whole image while it reads a JPEG in several scans
// (progressive, or one component per scan), at full size whatever the output's scale: 0 for a
// file read in one scan, or one whose header cannot be read.
std::uint64_t jpeg_whole_image_coefficient_bytes(std::span<const std::uint8_t> bytes);

}  // namespace pixmoor
