#include "processing/file_plan.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace pixmoor {
namespace {

// A resize starts from an image at least this many times the target on the longer edge, or from
// the whole image: a DCT-shrunk decode is softer than a resample of the full image, and a margin
// of two for the final resize keeps the output within 40 dB PSNR of the full-decode route. A
// Lanczos or bilinear copy already made is at least as close as such a decode.
constexpr std::uint64_t kResampleMargin = 2;

bool serves(std::uint32_t long_edge, std::uint32_t size) {
    return std::uint64_t{long_edge} >= kResampleMargin * std::uint64_t{size};
}

// After an output is made, whether it replaces the copy kept for the next size: the newer image
// is the smaller, so it does unless only the older one is large enough to start the next size from.
bool replaces_kept(std::optional<std::uint32_t> kept_long_edge, std::uint32_t made_long_edge, std::uint32_t next_size) {
    if (next_size == 0) return false;
    return !(kept_long_edge && serves(*kept_long_edge, next_size) && !serves(made_long_edge, next_size));
}

// The steps of `sizes` (largest first) made from an image of `upright` size, the file storing
// `full_size` upright, each from a copy kept from a larger output when one serves it. A fill's
// output is a window of the image, which no other size can start from: it is neither kept nor
// made from a kept copy.
std::vector<OutputStep> plan_outputs(const FileFacts& facts, std::span<const OutputSize> sizes, Dimensions upright,
                                     Dimensions full_size, PixelSource from_image,
                                     std::optional<std::uint32_t> kept_long_edge = std::nullopt) {
    std::vector<OutputStep> steps;
    if (facts.format_only) {
        for (const OutputSize& size : sizes) {
            steps.push_back({size, upright, PixelSource::UprightAsIs, EncoderLayout::Rgb, false, whole(upright)});
        }
        return steps;
    }
    const EncoderLayout image_layout =
        from_image == PixelSource::DecoderPlanes && facts.encodes_ycc420 ? EncoderLayout::Ycc420 : EncoderLayout::Rgb;
    std::vector<Dimensions> targets;
    for (const OutputSize& size : sizes) targets.push_back(output_dimensions(full_size, size, facts.transposed));
    const auto long_edge = [](Dimensions d) { return std::max(d.width, d.height); };
    EncoderLayout kept_layout = EncoderLayout::Rgb;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const OutputSize& size = sizes[i];
        const Dimensions target = targets[i];
        const bool crops = size.mode == SizeMode::Fill;
        OutputStep step{size,         target, from_image,
                        image_layout, false,  source_window(full_size, upright, size, facts.transposed)};
        if (!crops && kept_long_edge && serves(*kept_long_edge, long_edge(target))) {
            step.source = PixelSource::KeptCopy;
            step.layout = kept_layout;
            step.window = {};  // the whole copy, whatever its size
        } else if (target == upright && step.window == whole(upright)) {
            // The image itself is the output: no copy is made to keep.
            step.source = PixelSource::UprightAsIs;
            step.layout = EncoderLayout::Rgb;
            steps.push_back(step);
            continue;
        }
        const std::uint32_t next = i + 1 < sizes.size() ? long_edge(targets[i + 1]) : 0;
        step.kept = !crops && replaces_kept(kept_long_edge, long_edge(target), next);
        if (step.kept) {
            kept_long_edge = long_edge(target);
            kept_layout = step.layout;
        }
        steps.push_back(step);
    }
    return steps;
}

std::string_view attempt_name(DecodeAttempt attempt) {
    switch (attempt) {
        case DecodeAttempt::JpegTranscode: return "jpeg-transcode";
        case DecodeAttempt::JpegStream: return "jpeg-stream";
        case DecodeAttempt::TurboJpeg: return "turbojpeg";
        case DecodeAttempt::FormatDecoder: break;
    }
    return "decoder";
}

std::string_view source_name(PixelSource source) {
    switch (source) {
        case PixelSource::DecoderRows: return "rows";
        case PixelSource::DecoderPlanes: return "planes";
        case PixelSource::Upright: return "upright";
        case PixelSource::UprightAsIs: return "upright-as-is";
        case PixelSource::KeptCopy: return "kept-copy";
        case PixelSource::Transcoded: break;
    }
    return "transcoded";
}

}  // namespace

bool decoding_ends(FailureKind kind) { return kind == FailureKind::Stopped || kind == FailureKind::OverScanLimit; }

FilePlan plan_file(const FileFacts& facts) {
    FilePlan plan;
    // A JPEG kept at its own size goes into an output that takes its coefficients untouched.
    if (facts.format == InputFormat::Jpeg && facts.format_only && facts.takes_jpeg_coefficients) {
        plan.attempts.push_back(DecodeAttempt::JpegTranscode);
    }
    // A JPEG that needs no turning is resized as its rows are decoded: no whole image is held.
    if (facts.format == InputFormat::Jpeg && !facts.format_only && !facts.turned) {
        plan.attempts.push_back(DecodeAttempt::JpegStream);
    }
    if (facts.format == InputFormat::Jpeg && !facts.several_scans) plan.attempts.push_back(DecodeAttempt::TurboJpeg);
    plan.attempts.push_back(DecodeAttempt::FormatDecoder);
    if (facts.format_only || facts.largest_first.empty()) return plan;
    const OutputSize& largest = facts.largest_first.front();
    if (largest.mode == SizeMode::LongEdge) {
        // No limit for a job that keeps the image's size.
        if (largest.first != 0) plan.min_long_edge = kResampleMargin * std::uint64_t{largest.first};
        return plan;
    }
    // The other sizes shrink by what the image's proportions give: known from a JPEG's header.
    if (!facts.seen) return plan;
    std::uint64_t needed = 0;
    for (const OutputSize& size : facts.largest_first) {
        needed = std::max(needed, decode_long_edge_needed(*facts.seen, size, false, kResampleMargin));
    }
    plan.min_long_edge = needed;
    return plan;
}

std::optional<FilePlan> plan_jpeg_stream(const FilePlan& plan, const FileFacts& facts, const JpegHeaderFacts& header,
                                         const JobBudget& budget) {
    FilePlan streamed = plan;
    streamed.decoded_by = DecodeAttempt::JpegStream;
    streamed.decoded = header.decoded;
    streamed.stream = header.planes && !facts.converts_colour ? StreamRoute::Planes : StreamRoute::Rows;
    streamed.outputs =
        plan_outputs(facts, facts.largest_first, header.decoded, header.stored,
                     *streamed.stream == StreamRoute::Planes ? PixelSource::DecoderPlanes : PixelSource::DecoderRows);
    // A fill's window of the planes starts at whole chroma samples, at even offsets; one that
    // does not is read from the rows.
    const bool odd_window = std::ranges::any_of(
        streamed.outputs, [](const OutputStep& step) { return step.window.x % 2 != 0 || step.window.y % 2 != 0; });
    if (*streamed.stream == StreamRoute::Planes && odd_window) {
        streamed.stream = StreamRoute::Rows;
        streamed.outputs =
            plan_outputs(facts, facts.largest_first, header.decoded, header.stored, PixelSource::DecoderRows);
    }
    double held = static_cast<double>(header.library_bytes);
    for (const OutputStep& step : streamed.outputs) {
        if (step.source == PixelSource::KeptCopy) continue;
        if (step.source == PixelSource::UprightAsIs || step.target.width == step.window.width ||
            step.target.height == step.window.height) {
            return std::nullopt;
        }
        held += resize_working_bytes(step.window.dimensions(), step.target, facts.filter);
    }
    // The whole-image route holds the decoded image besides.
    const double whole = 3.0 * header.decoded.width * header.decoded.height;
    if (!budget.fits_with_margin(held + whole)) return std::nullopt;
    return streamed;
}

FilePlan plan_whole_image(const FilePlan& plan, const FileFacts& facts, DecodeAttempt decoded_by, Dimensions upright,
                          Dimensions full_size) {
    FilePlan whole = plan;
    whole.decoded_by = decoded_by;
    whole.decoded = upright;
    whole.stream.reset();
    whole.outputs = plan_outputs(facts, facts.largest_first, upright, full_size, PixelSource::Upright);
    return whole;
}

FilePlan plan_transcoded(const FilePlan& plan, Dimensions stored) {
    FilePlan transcoded = plan;
    transcoded.decoded_by = DecodeAttempt::JpegTranscode;
    transcoded.decoded = stored;
    transcoded.stream.reset();
    transcoded.outputs = {{0, stored, PixelSource::Transcoded, EncoderLayout::Rgb, false}};
    return transcoded;
}

void replan_whole_image_outputs(FilePlan& plan, const FileFacts& facts, std::size_t from, Dimensions upright,
                                Dimensions full_size, std::optional<std::uint32_t> kept_long_edge) {
    const std::span<const OutputSize> rest = std::span(facts.largest_first).subspan(from);
    std::vector<OutputStep> steps = plan_outputs(facts, rest, upright, full_size, PixelSource::Upright, kept_long_edge);
    plan.outputs.resize(from);
    plan.outputs.insert(plan.outputs.end(), steps.begin(), steps.end());
}

std::string plan_text(const FilePlan& plan) {
    std::string text;
    for (const DecodeAttempt attempt : plan.attempts) {
        if (!text.empty()) text += " > ";
        text += attempt_name(attempt);
    }
    if (plan.min_long_edge) text += fmt::format(", min {}", *plan.min_long_edge);
    if (plan.decoded_by) {
        text += fmt::format(" | by {} {}x{}", attempt_name(*plan.decoded_by), plan.decoded.width, plan.decoded.height);
        if (plan.stream) text += *plan.stream == StreamRoute::Planes ? " planes" : " rows";
    }
    for (std::size_t i = 0; i < plan.outputs.size(); ++i) {
        const OutputStep& step = plan.outputs[i];
        const std::string size =
            step.size.mode == SizeMode::LongEdge ? std::to_string(step.size.first) : size_label(step.size);
        text += fmt::format("{}{} {} {}x{} {}{}", i == 0 ? " | " : "; ", size, source_name(step.source),
                            step.target.width, step.target.height,
                            step.layout == EncoderLayout::Ycc420 ? "ycc420" : "rgb", step.kept ? " kept" : "");
        if (step.size.mode == SizeMode::Fill) {
            text +=
                fmt::format(" crop {},{} {}x{}", step.window.x, step.window.y, step.window.width, step.window.height);
        }
    }
    return text;
}

}  // namespace pixmoor
