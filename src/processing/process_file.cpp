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
#include "processing/decode.hpp"
#include "processing/encoder/encode_output.hpp"
#include "processing/exif/exif_insert.hpp"
#include "processing/exif/gps.hpp"
#include "processing/exif/orientation.hpp"
#include "processing/input_format.hpp"
#include "processing/output_naming.hpp"
#include "processing/output_pixels.hpp"

namespace pixmoor {
namespace {

// A resize starts from an image at least this many times the target on the longer edge, or from
// the whole image: a DCT-shrunk decode is softer than a resample of the full image, and a margin
// of two for the final resize keeps the output within 40 dB PSNR of the full-decode route. A
// Lanczos or bilinear copy already made is at least as close as such a decode.
constexpr std::uint64_t kResampleMargin = 2;

// No limit for 0, a job that keeps the image's size.
std::optional<std::uint64_t> shrink_limit(std::uint32_t long_edge) {
    if (long_edge == 0) return std::nullopt;
    return kResampleMargin * std::uint64_t{long_edge};
}

bool serves(std::uint32_t long_edge, std::uint32_t size) {
    return std::uint64_t{long_edge} >= kResampleMargin * std::uint64_t{size};
}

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

std::uint32_t long_edge_of(const OutputImage& image) {
    const Dimensions size = size_of(image);
    return std::max(size.width, size.height);
}

// After an output is made, whether it replaces the image kept for the next size: the newer image
// is the smaller, so it does unless only the older one is large enough to start the next size from.
bool replaces_kept(std::optional<std::uint32_t> kept_long_edge, std::uint32_t made_long_edge, std::uint32_t next_size) {
    if (next_size == 0) return false;
    return !(kept_long_edge && serves(*kept_long_edge, next_size) && !serves(made_long_edge, next_size));
}

// The sizes (largest first) whose output is made from the upright image rather than from a copy
// kept from a larger output, as OutputWriter goes through them.
std::vector<std::uint32_t> sizes_made_from_upright(Dimensions upright, Dimensions full_size,
                                                   std::span<const std::uint32_t> largest_first) {
    std::vector<std::uint32_t> from_upright;
    std::optional<std::uint32_t> kept_long_edge;
    for (std::size_t i = 0; i < largest_first.size(); ++i) {
        const std::uint32_t size = largest_first[i];
        const Dimensions target = target_dimensions(full_size.width, full_size.height, size);
        if (!(kept_long_edge && serves(*kept_long_edge, size))) {
            from_upright.push_back(size);
            // The upright image itself is the output: no copy is made to keep.
            if (target.width == upright.width && target.height == upright.height) continue;
        }
        const std::uint32_t next = i + 1 < largest_first.size() ? largest_first[i + 1] : 0;
        const std::uint32_t made_long_edge = std::max(target.width, target.height);
        if (replaces_kept(kept_long_edge, made_long_edge, next)) kept_long_edge = made_long_edge;
    }
    return from_upright;
}

template <class Image>
Result<std::optional<OutputImage>> as_output(Result<std::optional<Image>>&& resized) {
    if (!resized) return resized.failure();
    if (!resized->has_value()) return std::optional<OutputImage>();
    return std::optional<OutputImage>(std::move(**resized));
}

// The pixels of an output resampled from a larger image: see resized_pixels.
Result<std::optional<OutputImage>> resized_output(const Rgb8Image& source, Dimensions full_size, std::uint32_t size,
                                                  ResampleFilter filter, double held_bytes) {
    return as_output(resized_pixels(source, full_size, size, filter, held_bytes));
}

Result<std::optional<OutputImage>> resized_output(const Ycc420Image& source, Dimensions full_size, std::uint32_t size,
                                                  ResampleFilter filter, double held_bytes) {
    return as_output(resized_planes(source, full_size, size, filter, held_bytes));
}

Result<std::optional<OutputImage>> resized_output(const OutputImage& source, Dimensions full_size, std::uint32_t size,
                                                  ResampleFilter filter, double held_bytes) {
    return std::visit([&](const auto& pixels) { return resized_output(pixels, full_size, size, filter, held_bytes); },
                      source);
}

bool carries_exif(const std::optional<Bytes>& segment, const JobSettings& settings) {
    return segment && output_format_entry(settings.encode.format).carries_exif &&
           settings.metadata != MetadataMode::None;
}

// A file read, decoded and turned upright: what each of its outputs is made from. A JPEG read row
// by row comes with the outputs resized from its rows instead of the whole image.
struct PreparedInput {
    Rgb8Image upright;
    Dimensions full_size;       // the upright size the file stores, whatever the decode's scale
    std::optional<Bytes> exif;  // the segment outputs carry, GPS removed when asked; or none
    std::vector<std::pair<std::uint32_t, OutputImage>> made_while_decoding;  // by size
};

// Resizes a JPEG's rows as they are decoded, to every size that starts from the whole image,
// converting their colours first; or, for a file without a colour profile to apply, its YCbCr
// planes, turned into RGB at the outputs' size or, for 4:2:0 JPEG outputs, resized as planes.
// Refuses (and the whole image is decoded instead) what the whole-image route would do otherwise:
// a size that keeps one edge, or a job near the memory cap, which that route checks step by step.
class ResizeWhileDecoding final : public JpegRowSink {
public:
    ResizeWhileDecoding(std::span<const std::uint32_t> largest_first, ResampleFilter filter,
                        std::span<const std::uint8_t> colour_profile, YccOutput plane_output)
        : largest_first_(largest_first),
          filter_(filter),
          plane_output_(plane_output),
          conversion_(srgb_conversion_for(colour_profile, 3, SampleType::U8)) {}

    bool start(const JpegRowsStart& start) override {
        const auto targets = plan(start);
        if (!targets) return false;
        for (const auto& [size, target] : *targets) {
            resizes_.emplace_back(size, StreamingResize(start.decoded, target, filter_));
        }
        row_pixels_ = start.decoded.width;
        return true;
    }

    void take_row(std::uint8_t* row, std::size_t readable) override {
        if (conversion_) conversion_->convert(row, row_pixels_);
        for (auto& [size, resize] : resizes_) resize.take_row(row, readable);
    }

    bool start_planes(const JpegPlanesStart& start) override {
        // A colour profile is applied to the decoded pixels, before they are resampled: converted
        // after, saturated colours that sRGB cannot hold would be clipped differently.
        if (conversion_) return false;
        const auto targets = plan(start.image);
        if (!targets) return false;
        for (const auto& [size, target] : *targets) {
            plane_resizes_.emplace_back(size, StreamingYccResize(start.image.decoded, start.chroma, start.chroma_step,
                                                                 target, filter_, start.group_rows, plane_output_));
        }
        return true;
    }

    void take_plane_rows(const std::uint8_t* const* luma, unsigned luma_rows, const std::uint8_t* const* cb,
                         const std::uint8_t* const* cr, unsigned chroma_rows) override {
        for (auto& [size, resize] : plane_resizes_) resize.take_rows(luma, luma_rows, cb, cr, chroma_rows);
    }

    Dimensions stored() const { return stored_; }

    std::vector<std::pair<std::uint32_t, OutputImage>> finish() && {
        std::vector<std::pair<std::uint32_t, OutputImage>> made;
        for (auto& [size, resize] : resizes_) made.emplace_back(size, std::move(resize).finish());
        for (auto& [size, resize] : plane_resizes_) {
            if (plane_output_ == YccOutput::Planes420) {
                made.emplace_back(size, std::move(resize).finish_planes());
            } else {
                made.emplace_back(size, std::move(resize).finish());
            }
        }
        return made;
    }

private:
    // The sizes resized from the decode and their targets; nothing when the decode is refused.
    std::optional<std::vector<std::pair<std::uint32_t, Dimensions>>> plan(const JpegRowsStart& start) {
        const std::vector<std::uint32_t> sizes = sizes_made_from_upright(start.decoded, start.stored, largest_first_);
        if (sizes.empty()) return std::nullopt;
        std::vector<std::pair<std::uint32_t, Dimensions>> targets;
        double held = static_cast<double>(start.library_bytes);
        for (const std::uint32_t size : sizes) {
            const Dimensions target = target_dimensions(start.stored.width, start.stored.height, size);
            if (target.width == start.decoded.width || target.height == start.decoded.height) return std::nullopt;
            held += resize_working_bytes(start.decoded, target, filter_);
            targets.emplace_back(size, target);
        }
        // The whole-image route holds the decoded image besides.
        const double whole = 3.0 * start.decoded.width * start.decoded.height;
        if (held + whole > static_cast<double>(kDecodeLimitBytes) / 2) return std::nullopt;
        stored_ = start.stored;
        return targets;
    }

    std::span<const std::uint32_t> largest_first_;
    ResampleFilter filter_;
    YccOutput plane_output_;
    std::optional<SrgbConversion> conversion_;
    std::vector<std::pair<std::uint32_t, StreamingResize>> resizes_;
    std::vector<std::pair<std::uint32_t, StreamingYccResize>> plane_resizes_;
    std::uint32_t row_pixels_ = 0;
    Dimensions stored_{0, 0};
};

Result<PreparedInput> prepare_input(const JobSettings& settings, const std::string& path,
                                    std::span<const std::uint32_t> largest_first, JobFindings& findings) {
    const InputFormatEntry& input_format =
        input_format_for_extension(extension_key(path_file_name(path).value_or(std::string_view())));

    auto input = platform::read_whole_file(path);
    if (!input) return input.failure();

    // Taken before decoding, so a file counted stays counted when it fails to decode.
    InputMetadata metadata = input_format.read_metadata(*input, true);
    findings.wide_gamut = metadata.wide_gamut;
    const std::optional<Bytes>& exif = metadata.exif_segment;
    const bool keeps_exif = carries_exif(exif, settings);
    // A carried Orientation tag keeps the photo upright; without it the pixels must be turned.
    const Orientation exif_orientation = exif && !keeps_exif ? read_exif_orientation(*exif) : Orientation::AsStored;

    const std::span<const std::uint8_t> colour_profile =
        metadata.icc_profile ? std::span<const std::uint8_t>(*metadata.icc_profile) : std::span<const std::uint8_t>();
    const std::optional<std::uint64_t> decode_limit = shrink_limit(settings.format_only ? 0 : largest_first.front());
    const auto exif_carried = [&]() -> std::optional<Bytes> {
        if (!keeps_exif) return std::nullopt;
        return settings.metadata == MetadataMode::StripGps ? remove_gps_info(*exif) : *exif;
    };

    // A JPEG that needs no turning is resized as its rows are decoded: no whole image is held.
    if (input_format.format == InputFormat::Jpeg && !settings.format_only &&
        exif_orientation == Orientation::AsStored) {
        ResizeWhileDecoding resizing(largest_first, settings.filter, colour_profile,
                                     encodes_from_ycc420(settings.encode) ? YccOutput::Planes420 : YccOutput::Rgb);
        if (decode_jpeg_rows(*input, decode_limit, resizing)) {
            return PreparedInput{Rgb8Image(), resizing.stored(), exif_carried(), std::move(resizing).finish()};
        }
    }

    auto decoded = input_format.decode(*input, decode_limit);
    if (!decoded) return decoded.failure();
    input.value() = FileBytes();

    // Rotation and mirror boxes of the container rule how its pixels display; no output carries
    // them, so they always turn the pixels.
    const Orientation orientation =
        decoded->orientation != Orientation::AsStored ? decoded->orientation : exif_orientation;
    const Dimensions full_size = upright_dimensions(decoded->stored, orientation);
    auto upright = upright_pixels(std::move(decoded).value(), orientation, colour_profile);
    if (!upright) return upright.failure();

    return PreparedInput{std::move(upright).value(), full_size, exif_carried(), {}};
}

// The outputs of one prepared file, largest first. Keeps one resized image besides the upright
// one, the smallest that can still be the start of the next size's resample.
class OutputWriter {
public:
    OutputWriter(const JobSettings& settings, const std::string& path, PreparedInput& input, JobFindings& findings)
        : settings_(settings), path_(path), input_(input), findings_(findings) {}

    // next_size is the size written after this one, 0 for none.
    Result<void> write(std::uint32_t size, std::uint32_t next_size) {
        auto place = output_folder_place(path_, size, settings_.encode.format, settings_.format_only);
        if (!place) return place.failure();

        auto resized = resize_for(size);
        if (!resized) return resized.failure();

        auto folder = platform::open_output_folder(place->parent, place->name);
        if (!folder) return folder.failure();
        if (settings_.swept_folders->first_visit(place->path())) platform::remove_stale_temporary_files(*folder);

        auto name = output_file_name(path_, settings_.encode.format);
        if (!name) return name.failure();

        // The size limit holds for the file written, the carried EXIF segment included.
        const EncodeSettings encode = with_room_for(settings_.encode, input_.exif ? input_.exif->size() : 0);
        auto encoded = resized->has_value()
                           ? std::visit([&](const auto& pixels) { return encode_output(pixels, encode); }, **resized)
                           : encode_output(input_.upright, encode);
        if (!encoded) return encoded.failure();
        if (input_.exif) encoded.value() = insert_exif_segment(*encoded, *input_.exif);
        if (resized->has_value()) keep_for(std::move(**resized), next_size);

        Result<void> written = platform::write_file_atomically(*folder, *name, *encoded);
        if (written && over_size_limit(settings_.encode, encoded->size())) {
            findings_.oversized.push_back({size, encoded->size()});
        }
        return written;
    }

private:
    Result<std::optional<OutputImage>> resize_for(std::uint32_t size) {
        if (settings_.format_only) return std::optional<OutputImage>();
        const auto upright_bytes = static_cast<double>(input_.upright.pixels.size());
        if (kept_ && serves(long_edge_of(*kept_), size)) {
            return resized_from(*kept_, size, upright_bytes + bytes_of(*kept_));
        }
        auto& made = input_.made_while_decoding;
        const auto made_for_size =
            std::find_if(made.begin(), made.end(), [size](const auto& m) { return m.first == size; });
        if (made_for_size != made.end()) {
            std::optional<OutputImage> resized(std::in_place);
            resized->swap(made_for_size->second);
            made.erase(made_for_size);
            return resized;
        }
        if (kept_) {
            auto resized = resized_from(input_.upright, size, upright_bytes + bytes_of(*kept_));
            if (resized) return resized;
            // The kept copy only saves time: without it the job needs no more than alone.
            kept_.reset();
        }
        return resized_from(input_.upright, size, upright_bytes);
    }

    template <class Image>
    Result<std::optional<OutputImage>> resized_from(const Image& source, std::uint32_t size, double held_bytes) {
        return resized_output(source, input_.full_size, size, settings_.filter, held_bytes);
    }

    void keep_for(OutputImage&& made, std::uint32_t next_size) {
        const auto kept_long_edge = kept_ ? std::optional(long_edge_of(*kept_)) : std::nullopt;
        if (replaces_kept(kept_long_edge, long_edge_of(made), next_size)) kept_ = std::move(made);
    }

    const JobSettings& settings_;
    const std::string& path_;
    PreparedInput& input_;
    JobFindings& findings_;
    std::optional<OutputImage> kept_;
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

bool SweptFolders::first_visit(const std::string& folder) {
    std::lock_guard lock(mutex_);
    return folders_.insert(folder).second;
}

std::string display_name(std::string_view path) {
    const auto name = path_file_name(path);
    return name ? utf8_lossy(*name) : std::string();
}

JobFindings process_file(const JobSettings& settings, std::string_view path, std::span<const std::uint32_t> sizes,
                         const std::function<bool()>& stop_asked, const OutputEnded& output_ended) noexcept {
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    const auto elapsed_ms = [started] {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
    };

    JobFindings findings;
    if (sizes.empty() || stop_asked()) return findings;
    std::vector<std::uint32_t> largest_first(sizes.begin(), sizes.end());
    std::stable_sort(largest_first.begin(), largest_first.end(), std::greater<>());

    const std::string file(path);
    std::optional<PreparedInput> prepared;
    const Result<void> preparing = without_throwing([&]() -> Result<void> {
        auto input = prepare_input(settings, file, largest_first, findings);
        if (!input) return input.failure();
        prepared.emplace(std::move(input).value());
        return {};
    });
    if (!preparing) {
        for (const std::uint32_t size : largest_first) output_ended(size, preparing, elapsed_ms());
        return findings;
    }

    OutputWriter writer(settings, file, *prepared, findings);
    for (std::size_t i = 0; i < largest_first.size(); ++i) {
        if (stop_asked()) break;
        const std::uint32_t next = i + 1 < largest_first.size() ? largest_first[i + 1] : 0;
        const Result<void> written = without_throwing([&] { return writer.write(largest_first[i], next); });
        output_ended(largest_first[i], written, elapsed_ms());
    }
    return findings;
}

}  // namespace pixmoor
