#pragma once
// The plan of one file: how its pixels are decoded and, for each of its outputs, where the output's
// pixels come from and in what layout the encoder gets them. Made from what is known before the
// file is decoded, completed from what the decode tells (a JPEG's header, or the image decoded
// whole); the decoder, the streaming resizers and the output writer carry it out and decide
// nothing of it themselves.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "processing/image.hpp"
#include "processing/input_format.hpp"
#include "processing/job_budget.hpp"
#include "processing/output_size.hpp"
#include "processing/resample.hpp"

namespace pixmoor {

// The decodes of a file, tried in the plan's order until one gives its pixels, or fails in a way
// the later ones would repeat or the job is stopped (decoding_ends). Each later one reads more
// files than the one before: a corrupt or unusual JPEG ends with libjpeg whole.
enum class DecodeAttempt : std::uint8_t {
    // Not a decode: the JPEG's DCT coefficients carried into the output as they are, for an
    // output that takes them. When refused, the decodes after it make the output from pixels.
    JpegTranscode,
    JpegStream,     // libjpeg's rows or YCbCr planes resized as they arrive: no whole image is held
    TurboJpeg,      // TurboJPEG's whole image, shrunk in its inverse DCT as far as min_long_edge allows
    FormatDecoder,  // the input format's decoder (for JPEG, libjpeg whole: CMYK and the rest)
};

// Whether a decode attempt's failure of this kind ends the file's decoding: a stop, or a JPEG's
// scans beyond the bound, which every later attempt (all libjpeg) would find again.
bool decoding_ends(FailureKind kind);

// What a streamed JPEG hands the resizers.
enum class StreamRoute : std::uint8_t { Rows, Planes };

// Where one output's pixels come from.
enum class PixelSource : std::uint8_t {
    DecoderRows,    // resized from the decoder's RGB rows as they arrived
    DecoderPlanes,  // resized from the decoder's YCbCr planes as they arrived
    Upright,        // resized from the whole image, turned upright
    UprightAsIs,    // the whole upright image itself: it already has the output's size
    KeptCopy,       // resized from a larger output's pixels, kept for it
    Transcoded,     // no pixels: the output file was made from the JPEG's coefficients
};

// How the encoder gets an output's pixels.
enum class EncoderLayout : std::uint8_t { Rgb, Ycc420 };

struct OutputStep {
    OutputSize size;  // as asked for; a long edge of 0 in format-only mode
    Dimensions target;
    PixelSource source;
    EncoderLayout layout;
    bool kept;  // the output's pixels are kept as the start of the smaller sizes
    // The part of the source's pixels the output is made from: the whole source but for a fill.
    PixelWindow window{};

    bool operator==(const OutputStep&) const = default;
};

// What is known of a file before it is decoded.
struct FileFacts {
    InputFormat format = InputFormat::Other;
    bool turned = false;           // the pixels must be turned upright
    bool converts_colour = false;  // an embedded colour profile is applied to the decoded pixels
    // A JPEG stored in several scans: only libjpeg decodes it, which bounds the scans and stops
    // when the job is stopped; TurboJPEG can do neither.
    bool several_scans = false;
    bool format_only = false;
    std::vector<OutputSize> largest_first;  // the sizes asked for, largest first (larger_first)
    // The image displays turned a quarter by an Orientation tag its outputs carry: sizes hold for
    // the image as seen, so they swap their edges on its stored pixels.
    bool transposed = false;
    // A JPEG's size as seen (upright), read from its header before decoding: what a size other
    // than a long edge needs to bound the decode's shrinking. None: decoded at full size for those.
    std::optional<Dimensions> seen;
    bool encodes_ycc420 = false;           // the output format takes 4:2:0 planes
    bool takes_jpeg_coefficients = false;  // the output format takes a JPEG's coefficients
    ResampleFilter filter = ResampleFilter::Bilinear;
};

// What a JPEG's header tells, once the decoder has chosen its scale from min_long_edge.
struct JpegHeaderFacts {
    Dimensions stored;
    Dimensions decoded;
    std::uint64_t library_bytes = 0;  // what libjpeg holds beside the rows
    bool planes = false;              // its YCbCr planes can be handed out instead of rows
};

struct FilePlan {
    std::vector<DecodeAttempt> attempts;
    // The decode may shrink the image, to no less than this on the longer edge; none: full size.
    std::optional<std::uint64_t> min_long_edge;
    // Filled once the decode's size is known: the route of a streamed JPEG, and every output.
    std::optional<StreamRoute> stream;
    std::vector<OutputStep> outputs;
    // The attempt that gave the pixels, once one has, and their size (upright, for a whole image).
    std::optional<DecodeAttempt> decoded_by;
    Dimensions decoded{0, 0};

    bool operator==(const FilePlan&) const = default;
};

// The decodes to try and the scale they may shrink to.
FilePlan plan_file(const FileFacts& facts);

// The plan of a JPEG streamed at the scale the decoder chose: its planes where the header offers
// them and no colour profile is applied (converted after resampling, saturated colours that sRGB
// cannot hold would be clipped differently), its rows otherwise. Nothing when streaming is refused
// and the whole image is decoded instead: a size that keeps one edge, or a job near the budget's
// cap, which the whole-image route checks step by step.
std::optional<FilePlan> plan_jpeg_stream(const FilePlan& plan, const FileFacts& facts, const JpegHeaderFacts& header,
                                         const JobBudget& budget);

// The plan once `decoded_by` has decoded the image whole and it is turned upright (`upright`, the
// file storing `full_size` upright): each output from the upright image, or from a kept copy.
FilePlan plan_whole_image(const FilePlan& plan, const FileFacts& facts, DecodeAttempt decoded_by, Dimensions upright,
                          Dimensions full_size);

// The plan once the JPEG, storing `stored`, was carried into its one output from its coefficients.
FilePlan plan_transcoded(const FilePlan& plan, Dimensions stored);

// The outputs of a whole image from `from` on, planned again with `kept_long_edge` the copy held
// then (none: no copy). Two things change the copy the plan counted on: the budget cannot hold it
// beside a resize of the upright image (it is dropped, and that resize made again without it), or
// the output that was to be kept failed before its pixels were made (the copy before it stays).
void replan_whole_image_outputs(FilePlan& plan, const FileFacts& facts, std::size_t from, Dimensions upright,
                                Dimensions full_size, std::optional<std::uint32_t> kept_long_edge);

// One line (sizes other than a long edge by their label, a window other than the whole source as
// "crop X,Y WxH"), e.g. "jpeg-stream > turbojpeg > decoder, min 2400 | by jpeg-stream 3600x2400 rows |
// 1200 rows 1200x800 rgb kept; 600 kept-copy 600x400 rgb".
std::string plan_text(const FilePlan& plan);

}  // namespace pixmoor
