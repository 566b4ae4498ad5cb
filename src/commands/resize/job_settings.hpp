#pragma once
// The request's texts read into typed settings, once, where the batch starts. Every text is
// compared exactly; an unlisted value falls back instead of failing.

#include <string_view>

#include "commands/resize/request.hpp"
#include "processing/process_file.hpp"

namespace pixmoor {

// "4:4:4" and "4:2:2" after trimming white space; anything else is 4:2:0.
ChromaSubsampling chroma_subsampling_for(std::string_view text);

// "strip_gps" and "none"; anything else keeps all EXIF.
MetadataMode metadata_mode_for(std::string_view text);

// "lanczos3"; anything else is bilinear.
ResampleFilter resample_filter_for(std::string_view text);

// "skip" and "number" as named; anything else (the reader lets nothing else through) overwrites.
IfExists if_exists_for(std::string_view text);

// The settings every job of the request's batch shares. The output format follows
// output_format_for (anything else is JPEG without EXIF); the size limit is on only for
// quality_mode "filesize" with a target_kb above 0.
JobSettings job_settings_for(const ResizeRequest& request);

}  // namespace pixmoor
