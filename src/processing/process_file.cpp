#include "processing/process_file.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <new>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "base/path_text.hpp"
#include "base/text.hpp"
#include "platform/files.hpp"
#include "processing/colour/srgb_conversion.hpp"
#include "processing/decode/content_format.hpp"
#include "processing/decode/decode.hpp"
#include "processing/encoder/encode_output.hpp"
#include "processing/encoder/jxl_encoder.hpp"
#include "processing/exif/gps.hpp"
#include "processing/exif/jpeg_metadata.hpp"
#include "processing/exif/orientation.hpp"
#include "processing/file_plan.hpp"
#include "processing/input_format.hpp"
#include "processing/output_naming.hpp"
#include "processing/output_pixels.hpp"
#include "processing/resample_ycc.hpp"

namespace pixmoor {
namespace {

// An output's pixels: packed RGB, or the planes a 4:2:0 JPEG is written from.
using OutputImage = std::variant<Rgb8Image, Ycc420Image>;

Dimensions size_of(const OutputImage& image) {
    return std::visit([](const auto& pixels) { return Dimensions{pixels.width, pixels.height}; }, image);
}

double bytes_of(const OutputImage& image) {
    if (const auto* rgb = std::get_if<Rgb8Image>(&image)) return static_cast<double>(rgb->pixels.size());
    const auto& planes = std::get<Ycc420Image>(image);
    return static_cast<double>(planes.luma.size() + planes.cb.size() + planes.cr.size());
}

template <class Image>
Result<std::optional<OutputImage>> as_output(Result<std::optional<Image>>&& resized) {
    if (!resized) return resized.failure();
    if (!resized->has_value()) return std::optional<OutputImage>();
    return std::optional<OutputImage>(std::move(**resized));
}

// The pixels of an output resampled from a larger image: see resized_pixels.
Result<std::optional<OutputImage>> resized_output(const Rgb8Image& source, Dimensions full_size, const OutputStep& step,
                                                  ResampleFilter filter, const JobBudget& budget) {
    return as_output(resized_pixels(source, full_size, step.window, step.target, filter, budget));
}

// Planes are only ever kept for sizes that keep the whole image.
Result<std::optional<OutputImage>> resized_output(const Ycc420Image& source, Dimensions full_size,
                                                  const OutputStep& step, ResampleFilter filter,
                                                  const JobBudget& budget) {
    return as_output(resized_planes(source, full_size, step.target, filter, budget));
}

Result<std::optional<OutputImage>> resized_output(const OutputImage& source, Dimensions full_size,
                                                  const OutputStep& step, ResampleFilter filter,
                                                  const JobBudget& budget) {
    return std::visit([&](const auto& pixels) { return resized_output(pixels, full_size, step, filter, budget); },
                      source);
}

bool carries_exif(const std::optional<Bytes>& segment, const JobSettings& settings) {
    return segment && output_format_entry(settings.encode.format).carries_exif &&
           settings.metadata != MetadataMode::None;
}

// A file read, decoded and turned upright, with the plan its outputs follow: what each of them is
// made from. A JPEG streamed from its decoder comes with the outputs resized while it was decoded
// instead of the whole image.
struct PreparedInput {
    Rgb8Image upright;
    Dimensions full_size;       // the upright size the file stores, whatever the decode's scale
    std::optional<Bytes> exif;  // the segment outputs carry, GPS removed when asked; or none
    FilePlan plan;
    std::vector<std::pair<OutputSize, OutputImage>> made_while_decoding;  // by size
    std::optional<Bytes> transcoded;  // the output file made from a JPEG's coefficients
};

// What libjxl holds while it carries a JPEG over, per pixel of the stored image: the peak resident
// size of `cjxl --num_threads=0` recompressing 24-megapixel photos, 4:2:0 and 4:2:2, is about
// 530 MB (read with `/usr/bin/time -v`), so camera photos up to 24 megapixels are carried over.
constexpr double kTranscodeBytesPerPixel = 22;

// The output file of a JPEG carried over from its coefficients, its EXIF segment changed as a
// JPEG output's would be (GPS removed, or left out with its XMP); or why it is made from pixels
// instead.
struct TranscodedJpeg {
    Bytes file;
    Dimensions stored;  // the JPEG's size, which the file keeps
};
Result<TranscodedJpeg> transcoded_jpeg(const JobSettings& settings, std::span<const std::uint8_t> jpeg,
                                       const std::optional<Bytes>& exif, const JobBudget& budget) {
    const auto stored = jpeg_stored_size(jpeg);
    if (!stored) return fail("its header cannot be read");
    if (!budget.fits(kTranscodeBytesPerPixel * stored->width * stored->height)) {
        return fail("too large to carry over within the memory limit");
    }
    const MetadataMode metadata = settings.metadata;
    // Without its EXIF segment the photo would lose its Orientation; its pixels are turned instead.
    if (metadata == MetadataMode::None && exif && read_exif_orientation(*exif) != Orientation::AsStored) {
        return fail("its orientation is kept only in the EXIF left out");
    }
    Result<Bytes> recompressed = fail("");
    if (metadata == MetadataMode::KeepAll) {
        recompressed = recompress_jpeg_as_jxl(jpeg, settings.encode.options.jxl);
    } else {
        // XMP may hold the location as well; outputs made from pixels carry none either.
        std::optional<Bytes> carried;
        if (metadata == MetadataMode::StripGps && exif) carried = remove_gps_info(*exif);
        const Bytes changed = jpeg_with_exif_segment(jpeg, carried, false);
        recompressed = recompress_jpeg_as_jxl(changed, settings.encode.options.jxl);
    }
    if (!recompressed) return recompressed.failure();
    if (settings.encode.size_limit && recompressed->size() > *settings.encode.size_limit) {
        return fail("over the size limit");
    }
    return TranscodedJpeg{std::move(recompressed).value(), *stored};
}

// Carries out the streamed route of a JPEG's plan: resizes its rows as they are decoded, to every
// size the plan makes from the decoder, converting their colours first; or its YCbCr planes,
// turned into RGB at the outputs' size or, for outputs the encoder takes as 4:2:0 planes, resized
// as planes. What it takes and what it refuses is the plan's, made from the decoder's header.
class ResizeWhileDecoding final : public JpegRowSink {
public:
    ResizeWhileDecoding(const FilePlan& plan, const FileFacts& facts, const JobBudget& budget,
                        std::optional<SrgbConversion> conversion)
        : plan_(plan), facts_(facts), budget_(budget), conversion_(std::move(conversion)) {}

    bool start(const JpegRowsStart& start) override {
        if (!take_plan(start, false)) return false;
        for (const OutputStep& step : plan_.outputs) {
            if (step.source != PixelSource::DecoderRows) continue;
            resizes_.emplace_back(step.size, StreamingResize(start.decoded, step.window, step.target, facts_.filter));
        }
        row_pixels_ = start.decoded.width;
        return true;
    }

    void take_row(std::uint8_t* row, std::size_t readable) override {
        if (conversion_) conversion_->convert(row, row_pixels_);
        for (auto& [size, resize] : resizes_) resize.take_row(row, readable);
    }

    bool start_planes(const JpegPlanesStart& start) override {
        if (!take_plan(start.image, true)) return false;
        chroma_step_ = start.chroma_step;
        for (const OutputStep& step : plan_.outputs) {
            if (step.source != PixelSource::DecoderPlanes) continue;
            // The plan cuts a window of the planes only at whole chroma samples (even offsets).
            if (step.window.x % start.chroma_step.width != 0 || step.window.y % start.chroma_step.height != 0) {
                return false;
            }
            const Dimensions chroma = chroma_window(step.window).dimensions();
            const auto resize = [&]<class Resize>(std::vector<std::pair<OutputSize, Resize>>& resizes) {
                resizes.emplace_back(step.size, Resize(step.window.dimensions(), chroma, start.chroma_step, step.target,
                                                       facts_.filter, start.group_rows));
                plane_windows_.push_back(step.window);
            };
            if (step.layout == EncoderLayout::Ycc420) {
                resize(planes_to_420_);
            } else {
                resize(planes_to_rgb_);
            }
        }
        return true;
    }

    void take_plane_rows(const std::uint8_t* const* luma, unsigned luma_rows, const std::uint8_t* const* cb,
                         const std::uint8_t* const* cr, unsigned chroma_rows) override {
        std::size_t index = 0;
        const auto feed = [&](auto& resize) {
            const PixelWindow& window = plane_windows_[index++];
            const PixelWindow chroma = chroma_window(window);
            const unsigned luma_in = rows_inside(luma, luma_rows, luma_rows_seen_, window, 1, luma_);
            const unsigned cb_in = rows_inside(cb, chroma_rows, chroma_rows_seen_, chroma, 1, cb_);
            rows_inside(cr, chroma_rows, chroma_rows_seen_, chroma, 1, cr_);
            resize.take_rows(luma_.data(), luma_in, cb_.data(), cr_.data(), cb_in);
        };
        for (auto& [size, resize] : planes_to_rgb_) feed(resize);
        for (auto& [size, resize] : planes_to_420_) feed(resize);
        luma_rows_seen_ += luma_rows;
        chroma_rows_seen_ += chroma_rows;
    }

    Dimensions stored() const { return stored_; }

    // The chroma samples of a window of the image that starts at whole ones.
    PixelWindow chroma_window(const PixelWindow& window) const {
        const std::uint32_t across = chroma_step_.width;
        const std::uint32_t down = chroma_step_.height;
        return {window.x / across, window.y / down, (window.x + window.width + across - 1) / across - window.x / across,
                (window.y + window.height + down - 1) / down - window.y / down};
    }

    // The rows of a group (rows `first` on) inside `window`, each moved to its first column, into
    // `out`; returns how many.
    static unsigned rows_inside(const std::uint8_t* const* rows, unsigned count, std::uint32_t first,
                                const PixelWindow& window, std::uint32_t sample_bytes,
                                std::vector<const std::uint8_t*>& out) {
        out.clear();
        for (unsigned r = 0; r < count; ++r) {
            const std::uint32_t y = first + r;
            if (y < window.y || y - window.y >= window.height) continue;
            out.push_back(rows[r] + std::size_t(window.x) * sample_bytes);
        }
        return static_cast<unsigned>(out.size());
    }

    // The plan carried out; only once a start was taken.
    FilePlan plan() const { return plan_; }

    std::vector<std::pair<OutputSize, OutputImage>> finish() && {
        std::vector<std::pair<OutputSize, OutputImage>> made;
        for (auto& [size, resize] : resizes_) made.emplace_back(size, std::move(resize).finish());
        for (auto& [size, resize] : planes_to_rgb_) made.emplace_back(size, std::move(resize).finish());
        for (auto& [size, resize] : planes_to_420_) made.emplace_back(size, std::move(resize).finish());
        return made;
    }

private:
    // Plans the stream from what the header says; false when the plan refuses what is offered.
    bool take_plan(const JpegRowsStart& start, bool planes) {
        const auto planned =
            plan_jpeg_stream(plan_, facts_, {start.stored, start.decoded, start.library_bytes, planes}, budget_);
        const StreamRoute offered = planes ? StreamRoute::Planes : StreamRoute::Rows;
        if (!planned || planned->stream != offered) return false;
        plan_ = *planned;
        stored_ = start.stored;
        return true;
    }

    FilePlan plan_;
    const FileFacts& facts_;
    const JobBudget& budget_;
    std::optional<SrgbConversion> conversion_;
    std::vector<std::pair<OutputSize, StreamingResize>> resizes_;
    std::vector<std::pair<OutputSize, StreamingYccToRgbResize>> planes_to_rgb_;
    std::vector<std::pair<OutputSize, StreamingYcc420Resize>> planes_to_420_;
    std::uint32_t row_pixels_ = 0;
    Dimensions stored_{0, 0};
    // The planes: the window of each resize (those to RGB, then those to 4:2:0), the rows seen.
    Dimensions chroma_step_{1, 1};
    std::vector<PixelWindow> plane_windows_;
    std::uint32_t luma_rows_seen_ = 0;
    std::uint32_t chroma_rows_seen_ = 0;
    std::vector<const std::uint8_t*> luma_;
    std::vector<const std::uint8_t*> cb_;
    std::vector<const std::uint8_t*> cr_;
};

// The image of a whole-image decode attempt, or its failure.
Result<DecodedInput> decode_whole(DecodeAttempt attempt, const InputFormatEntry& input_format,
                                  std::span<const std::uint8_t> bytes, std::optional<std::uint64_t> min_long_edge,
                                  const std::function<bool()>& stop_asked) {
    if (attempt == DecodeAttempt::FormatDecoder) return input_format.decode(bytes, min_long_edge, stop_asked);
    if (min_long_edge) {
        auto shrunk = decode_jpeg_rgb_shrunk(bytes, *min_long_edge);
        if (!shrunk) return shrunk.failure();
        return DecodedInput{std::move(shrunk->image), {shrunk->stored_width, shrunk->stored_height}};
    }
    auto image = decode_jpeg_rgb(bytes);
    if (!image) return image.failure();
    const Dimensions stored{image->width, image->height};
    return DecodedInput{std::move(image).value(), stored};
}

Result<PreparedInput> prepare_input(const JobSettings& settings, const std::string& path, FileFacts& facts,
                                    const JobBudget& budget, const std::function<bool()>& stop_asked,
                                    JobFindings& findings) {
    const std::string key = extension_key(path_file_name(path).value_or(std::string_view()));
    // The file's first bytes choose its format, and with it how much of the file may be read.
    const InputFormatEntry* format_entry = nullptr;
    bool empty = false;
    auto input = platform::read_whole_file(path, kContentSignatureBytes,
                                           [&](std::span<const std::uint8_t> head, std::uint64_t size) {
                                               empty = head.empty();
                                               auto entry = input_format_for_file(key, head, size);
                                               if (!entry) return Result<std::uint64_t>(entry.failure());
                                               format_entry = *entry;
                                               return Result<std::uint64_t>((*entry)->largest_file);
                                           });
    // An empty file fails with its format's usual text; its kind tells the page why.
    const auto failure_of_file = [&empty](Failure failure) {
        if (empty) failure.kind = FailureKind::EmptyFile;
        return failure;
    };
    if (!input) return failure_of_file(input.failure());
    const InputFormatEntry& input_format = *format_entry;

    // Taken before decoding, so a file counted stays counted when it fails to decode.
    InputMetadata metadata = input_format.read_metadata(*input, true);
    findings.wide_gamut = metadata.wide_gamut;
    const std::optional<Bytes>& exif = metadata.exif_segment;
    const bool keeps_exif = carries_exif(exif, settings);
    const OutputFormatEntry& output_format = output_format_entry(settings.encode.format);
    // A carried Orientation tag keeps the photo upright; without it the pixels must be turned.
    const bool tag_turns = keeps_exif && !output_format.carried_exif_upright;
    const Orientation exif_orientation = exif && !tag_turns ? read_exif_orientation(*exif) : Orientation::AsStored;

    const std::span<const std::uint8_t> colour_profile =
        metadata.icc_profile ? std::span<const std::uint8_t>(*metadata.icc_profile) : std::span<const std::uint8_t>();
    const auto exif_carried = [&]() -> std::optional<Bytes> {
        if (!keeps_exif) return std::nullopt;
        Bytes carried = settings.metadata == MetadataMode::StripGps ? remove_gps_info(*exif) : *exif;
        if (output_format.carried_exif_upright) carried = with_upright_orientation(carried);
        return carried;
    };

    facts.format = input_format.format;
    facts.turned = exif_orientation != Orientation::AsStored;
    facts.several_scans = facts.format == InputFormat::Jpeg && jpeg_has_several_scans(*input);
    // An Orientation tag the outputs carry turns them when shown: their sizes hold for that view.
    const Orientation carried_orientation = keeps_exif ? read_exif_orientation(*exif) : Orientation::AsStored;
    facts.transposed = swaps_axes(carried_orientation);
    const bool long_edges_only = std::ranges::all_of(
        facts.largest_first, [](const OutputSize& size) { return size.mode == SizeMode::LongEdge; });
    if (facts.format == InputFormat::Jpeg && !long_edges_only) {
        const Orientation shown = keeps_exif ? carried_orientation : exif_orientation;
        if (const auto stored = jpeg_stored_size(*input)) facts.seen = upright_dimensions(*stored, shown);
    }
    const FilePlan plan = plan_file(facts);
    findings.plan = plan;

    Result<DecodedInput> decoded = fail("The image format could not be determined");
    DecodeAttempt decoded_by = DecodeAttempt::FormatDecoder;
    for (const DecodeAttempt attempt : plan.attempts) {
        if (attempt == DecodeAttempt::JpegTranscode) {
            auto transcoded = transcoded_jpeg(settings, *input, exif, budget);
            if (!transcoded) {
                findings.transcode_refused = transcoded.error();
                continue;
            }
            findings.plan = plan_transcoded(plan, transcoded->stored);
            return PreparedInput{Rgb8Image(), transcoded->stored,         std::nullopt, findings.plan,
                                 {},          std::move(transcoded->file)};
        }
        if (attempt == DecodeAttempt::JpegStream) {
            auto conversion = srgb_conversion_for(colour_profile, 3, SampleType::U8);
            facts.converts_colour = conversion.has_value();
            ResizeWhileDecoding resizing(plan, facts, budget, std::move(conversion));
            const Result<void> streamed = decode_jpeg_rows(*input, plan.min_long_edge, resizing, stop_asked);
            if (streamed) {
                findings.plan = resizing.plan();
                return PreparedInput{
                    Rgb8Image(), resizing.stored(), exif_carried(), resizing.plan(), std::move(resizing).finish(),
                    std::nullopt};
            }
            if (decoding_ends(streamed.kind())) return streamed.failure();
            continue;
        }
        decoded = decode_whole(attempt, input_format, *input, plan.min_long_edge, stop_asked);
        decoded_by = attempt;
        if (decoded || decoding_ends(decoded.kind())) break;
    }
    if (!decoded) return failure_of_file(decoded.failure());
    input.value() = FileBytes();
    findings.frames_left_out = decoded->frames_left_out;

    // Rotation and mirror boxes of the container rule how its pixels display; no output carries
    // them, so they always turn the pixels.
    const Orientation orientation =
        decoded->orientation != Orientation::AsStored ? decoded->orientation : exif_orientation;
    const Dimensions full_size = upright_dimensions(decoded->stored, orientation);
    auto upright = upright_pixels(std::move(decoded).value(), orientation, colour_profile, budget);
    if (!upright) return upright.failure();

    const Dimensions upright_size{upright->width, upright->height};
    FilePlan whole = plan_whole_image(plan, facts, decoded_by, upright_size, full_size);
    findings.plan = whole;
    return PreparedInput{std::move(upright).value(), full_size, exif_carried(), std::move(whole), {}, std::nullopt};
}

// The outputs of one prepared file, largest first, each made as its step of the plan says. Keeps
// one resized image besides the upright one, the one the plan keeps for the next sizes, from the
// moment it is made: an output that fails later still leaves its pixels to the smaller sizes.
class OutputWriter {
public:
    OutputWriter(const JobSettings& settings, const std::string& path, const FileFacts& facts, PreparedInput& input,
                 JobBudget& budget, JobFindings& findings, const std::function<bool()>& stop_asked)
        : settings_(settings),
          path_(path),
          facts_(facts),
          input_(input),
          budget_(budget),
          findings_(findings),
          stop_asked_(stop_asked) {
        budget_.hold(static_cast<double>(input_.upright.pixels.size()));
    }

    // The output of the plan's step `index`.
    Result<void> write(std::size_t index) {
        const OutputSize size = input_.plan.outputs[index].size;
        auto place = output_folder_place(path_, size, settings_.encode.format, settings_.format_only);
        if (!place) return lost(index, place.failure());
        if (input_.plan.outputs[index].source == PixelSource::Transcoded) {
            const Dimensions stored = input_.plan.outputs[index].target;
            return write_output(writing(), path_, size, stored.width, stored.height, *input_.transcoded);
        }

        auto resized = resize_for(index);
        if (!resized) return lost(index, resized.failure());
        if (resized->has_value() && input_.plan.outputs[index].kept) {
            keep(std::move(**resized), index);
            resized->reset();
        }
        const OutputImage* made = resized->has_value() ? &**resized : kept_index_ == index ? &*kept_ : nullptr;

        // The size limit holds for the file written, the carried EXIF segment included.
        const OutputFormatEntry& format = output_format_entry(settings_.encode.format);
        const EncodeSettings encode =
            with_room_for(settings_.encode, input_.exif ? format.exif_growth(input_.exif->size()) : 0);
        const Dimensions made_size =
            made != nullptr ? size_of(*made) : Dimensions{input_.upright.width, input_.upright.height};
        std::optional<LargeEncodeTurn> turn;
        if (LargeEncodeTurn::needed(format.encoder_bytes_per_pixel * made_size.width * made_size.height)) {
            auto waited = LargeEncodeTurn::wait(stop_asked_);
            if (!waited) return waited.failure();
            turn.emplace(std::move(waited).value());
        }
        auto encoded = made != nullptr
                           ? std::visit([&](const auto& pixels) { return encode_output(pixels, encode); }, *made)
                           : encode_output(input_.upright, encode);
        turn.reset();
        if (!encoded) return encoded.failure();
        if (input_.exif) encoded.value() = format.insert_exif(*encoded, *input_.exif);

        Result<void> written = write_output(writing(), path_, size, made_size.width, made_size.height, *encoded);
        if (written && over_size_limit(settings_.encode, encoded->size())) {
            findings_.oversized.push_back({size, encoded->size()});
        }
        return written;
    }

private:
    OutputWriting writing() const {
        return {settings_.encode.format, settings_.format_only, &settings_.placement, settings_.swept_folders.get(),
                settings_.outputs.get()};
    }

    Result<std::optional<OutputImage>> resize_for(std::size_t index) {
        const OutputStep step = input_.plan.outputs[index];
        switch (step.source) {
            case PixelSource::UprightAsIs: return std::optional<OutputImage>();
            case PixelSource::KeptCopy:
                if (lost_failure_ && kept_index_ != last_kept_before(index)) return *lost_failure_;
                return resized_from(*kept_, step);
            case PixelSource::DecoderRows:
            case PixelSource::DecoderPlanes: {
                auto& made = input_.made_while_decoding;
                const auto made_for_size =
                    std::find_if(made.begin(), made.end(), [&step](const auto& m) { return m.first == step.size; });
                std::optional<OutputImage> resized(std::in_place);
                resized->swap(made_for_size->second);
                made.erase(made_for_size);
                return resized;
            }
            case PixelSource::Upright:
            case PixelSource::Transcoded: break;
        }
        auto resized = resized_from(input_.upright, step);
        if (resized || !kept_) return resized;
        // The kept copy only saves time: without it the job needs no more than alone.
        drop_kept();
        replan_whole_image_outputs(input_.plan, facts_, index, upright_size(), input_.full_size, std::nullopt);
        return resized_from(input_.upright, input_.plan.outputs[index]);
    }

    // An output whose pixels the plan keeps failed before they were made: the sizes planned from
    // them are made from the copy before it or the upright image, or where only the decoder could
    // have made them, fail as it did.
    Failure lost(std::size_t index, Failure failure) {
        if (!input_.plan.outputs[index].kept) return failure;
        if (input_.plan.stream) {
            lost_failure_ = failure;
        } else {
            replan_whole_image_outputs(input_.plan, facts_, index + 1, upright_size(), input_.full_size,
                                       kept_ ? std::optional(kept_long_edge_) : std::nullopt);
        }
        return failure;
    }

    std::optional<std::size_t> last_kept_before(std::size_t index) const {
        for (std::size_t i = index; i-- > 0;) {
            if (input_.plan.outputs[i].kept) return i;
        }
        return std::nullopt;
    }

    Dimensions upright_size() const { return {input_.upright.width, input_.upright.height}; }

    template <class Image>
    Result<std::optional<OutputImage>> resized_from(const Image& source, const OutputStep& step) {
        return resized_output(source, input_.full_size, step, settings_.filter, budget_);
    }

    void keep(OutputImage&& made, std::size_t index) {
        drop_kept();
        budget_.hold(bytes_of(made));
        kept_long_edge_ = std::max(input_.plan.outputs[index].target.width, input_.plan.outputs[index].target.height);
        kept_ = std::move(made);
        kept_index_ = index;
    }

    void drop_kept() {
        if (!kept_) return;
        budget_.release(bytes_of(*kept_));
        kept_.reset();
        kept_index_.reset();
    }

    const JobSettings& settings_;
    const std::string& path_;
    const FileFacts& facts_;
    PreparedInput& input_;
    JobBudget& budget_;
    JobFindings& findings_;
    const std::function<bool()>& stop_asked_;
    std::optional<OutputImage> kept_;
    std::optional<std::size_t> kept_index_;
    std::uint32_t kept_long_edge_ = 0;
    std::optional<Failure> lost_failure_;
};

template <typename Step>
Result<void> without_throwing(Step&& step) noexcept {
    try {
        return step();
    } catch (const std::bad_alloc&) {
        return fail("Out of memory");
    } catch (const std::exception& error) {
        return fail(fmt::format("Internal error: {}", error.what()));
    } catch (...) {
        return fail("Internal error");
    }
}

}  // namespace

std::string display_name(std::string_view path) {
    const auto name = path_file_name(path);
    return name ? utf8_lossy(*name) : std::string();
}

JobFindings process_file(const JobSettings& settings, std::string_view path, std::span<const OutputSize> sizes,
                         const std::function<bool()>& stop_asked, const OutputEnded& output_ended) noexcept {
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    const auto elapsed_ms = [started] {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
    };

    JobFindings findings;
    if (sizes.empty() || stop_asked()) return findings;
    std::vector<OutputSize> largest_first(sizes.begin(), sizes.end());
    std::stable_sort(largest_first.begin(), largest_first.end(), larger_first);

    const std::string file(path);
    FileFacts facts;
    facts.format_only = settings.format_only;
    facts.largest_first = std::move(largest_first);
    const OutputFormatEntry& output_format = output_format_entry(settings.encode.format);
    facts.encodes_ycc420 = output_format.takes_ycc420(settings.encode.options);
    facts.takes_jpeg_coefficients = output_format.takes_jpeg_coefficients(settings.encode.options);
    facts.filter = settings.filter;
    JobBudget budget;
    std::optional<PreparedInput> prepared;
    const Result<void> preparing = without_throwing([&]() -> Result<void> {
        auto input = prepare_input(settings, file, facts, budget, stop_asked, findings);
        if (!input) return input.failure();
        prepared.emplace(std::move(input).value());
        return {};
    });
    // A stop that ended the decode leaves the outputs unstarted, as a stop before the file would.
    if (!preparing && preparing.kind() == FailureKind::Stopped) return findings;
    if (!preparing) {
        for (const OutputSize& size : facts.largest_first) output_ended(size, preparing, elapsed_ms());
        return findings;
    }

    OutputWriter writer(settings, file, facts, *prepared, budget, findings, stop_asked);
    for (std::size_t i = 0; i < prepared->plan.outputs.size(); ++i) {
        if (stop_asked()) break;
        const Result<void> written = without_throwing([&] { return writer.write(i); });
        // A stop while the output waited for its turn to encode ends the job as a stop before it would.
        if (!written && written.kind() == FailureKind::Stopped) break;
        output_ended(prepared->plan.outputs[i].size, written, elapsed_ms());
    }
    findings.plan = prepared->plan;
    return findings;
}

Result<Rgb8Image> make_thumbnail(std::string_view path, std::uint32_t long_edge,
                                 const std::function<bool()>& stop_asked) noexcept {
    // Made like a job's one output that carries no EXIF, so the pixels are turned upright; the
    // bilinear filter is plenty at this size.
    JobSettings settings;
    settings.metadata = MetadataMode::None;
    FileFacts facts;
    facts.largest_first = {long_edge};
    facts.filter = settings.filter;
    JobBudget budget;
    JobFindings findings;
    std::optional<Rgb8Image> made;
    const Result<void> making = without_throwing([&]() -> Result<void> {
        auto input = prepare_input(settings, std::string(path), facts, budget, stop_asked, findings);
        if (!input) return input.failure();
        for (auto& [size, image] : input->made_while_decoding) {
            if (auto* rgb = std::get_if<Rgb8Image>(&image)) made = std::move(*rgb);
        }
        if (made) return {};
        if (!input->made_while_decoding.empty()) return fail("Internal error: the thumbnail was made as planes");
        budget.hold(static_cast<double>(input->upright.pixels.size()));
        const Dimensions target = target_dimensions(input->full_size.width, input->full_size.height, long_edge);
        auto resized = resized_pixels(input->upright, input->full_size, {}, target, settings.filter, budget);
        if (!resized) return resized.failure();
        made = resized->has_value() ? std::move(**resized) : std::move(input->upright);
        return {};
    });
    if (!making) return making.failure();
    return std::move(*made);
}

}  // namespace pixmoor
