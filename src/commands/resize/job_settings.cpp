/*
 * Translates a request into the one JobSettings its whole batch works with. The small functions
 * each map a text to an enum value and have no failure path, so job_settings_for cannot refuse a
 * request; values that must be refused have to be caught when the request is read.
 */
#include "commands/resize/job_settings.hpp"

#include "base/text.hpp"

namespace pixmoor {

// The only text trimmed before comparing; for the others, added white space means the fallback.
ChromaSubsampling chroma_subsampling_for(std::string_view text) {
    const std::string_view trimmed = trim_white_space(text);
    if (trimmed == "4:4:4") return ChromaSubsampling::S444;
    if (trimmed == "4:2:2") return ChromaSubsampling::S422;
    return ChromaSubsampling::S420;
}

MetadataMode metadata_mode_for(std::string_view text) {
    if (text == "strip_gps") return MetadataMode::StripGps;
    if (text == "none") return MetadataMode::None;
    return MetadataMode::KeepAll;
}

IfExists if_exists_for(std::string_view text) {
    if (text == "skip") return IfExists::Skip;
    if (text == "number") return IfExists::Number;
    return IfExists::Overwrite;
}

ResampleFilter resample_filter_for(std::string_view text) {
    return text == "lanczos3" ? ResampleFilter::Lanczos3 : ResampleFilter::Bilinear;
}

JobSettings job_settings_for(const ResizeRequest& request) {
    JobSettings settings;
    EncodeSettings& encode = settings.encode;
    encode.format = output_format_for(request.output_format);
    encode.quality = request.quality;
    // Filled by position, so these two values must follow the member order of the JPEG options.
    encode.options.jpeg = {request.jpeg_opts.progressive, chroma_subsampling_for(request.jpeg_opts.chroma_subsampling)};
    encode.options.png = request.png_opts;
    encode.options.webp = request.webp_opts;
    encode.options.avif = request.avif_opts;
    encode.options.jxl = request.jxl_opts;
    if (request.quality_mode == "filesize" && request.target_kb > 0) {
        // Widened before multiplying: a target of 4,194,304 KB is 2^32 bytes, which would wrap to
        // 0 in 32 bits.
        encode.size_limit = std::uint64_t{request.target_kb} * 1024;
    }
    settings.metadata = metadata_mode_for(request.keep_metadata);
    settings.format_only = request.format_only;
    settings.filter = resample_filter_for(request.resample);
    // A reference into settings, so what is assigned below is part of the returned value.
    OutputPlacement& placement = settings.placement;
    placement.destination = request.output_dir;
    placement.source_roots = request.source_roots;
    placement.name_template = request.name_template;
    placement.if_exists = if_exists_for(request.if_exists);
    placement.keep_dates = request.keep_dates;
    return settings;
}

}  // namespace pixmoor
