#pragma once
// Where an output goes: a folder named after the format and size ("JPEG_1920px", "PNG_fmt"),
// beside its input or in the destination the user chose (with the dropped folder's tree below
// it), and a name made from the input's stem by the name template plus the format's extension.
// Then the write itself, as the batch asks for files already there.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/buffer.hpp"
#include "base/result.hpp"
#include "processing/encoder/output_format.hpp"
#include "processing/name_template.hpp"
#include "processing/output_size.hpp"

namespace pixmoor {

// "{label}_{size label}" ("JPEG_1920px", "JPEG_w1200", "JPEG_1080x1080_crop", see size_label),
// or "{label}_fmt" in format-only mode.
std::string output_folder_name(OutputFormat format, const OutputSize& size, bool format_only);

// Whether a folder name has the shape output folders are given: ending in "_fmt", in digits plus
// "px" with nothing or "_" before the digits ("JPEG_1920px", "800px"), or in another mode's size
// label behind a label and "_" ("WebP_w1200", "PNG_h800", "JPEG_1600x900", "JPEG_1080x1080_crop",
// "AVIF_50pct"), read byte-wise and case-sensitively. Any label counts, so the
// outputs of every format and version are known.
bool is_output_folder_name(std::string_view folder_name);

// Where a job's output folder goes: the input's parent, and the folder's name in it.
struct OutputFolderPlace {
    std::string parent;
    std::string name;

    std::string path() const;
};

// Fails with "No parent dir".
Result<OutputFolderPlace> output_folder_place(std::string_view input_path, const OutputSize& size, OutputFormat format,
                                              bool format_only);

// The input's stem (invalid UTF-8 replaced with U+FFFD) plus the format's extension.
// Fails with "No file stem".
Result<std::string> output_file_name(std::string_view input_path, OutputFormat format);

// What happens when an output's name is taken by a file already there.
enum class IfExists : std::uint8_t {
    Overwrite,  // replaced in one step
    Skip,       // left alone; the output is not written
    Number,     // the output takes the next free "name (N)"
};

// Where a batch's outputs go and how they are named.
struct OutputPlacement {
    std::optional<std::string> destination;  // none: beside each input
    // Dropped folders: a file below one keeps its path from that folder's parent on, below the
    // destination. Files below none go to the destination's top.
    std::vector<std::string> source_roots;
    std::string name_template = "{name}";
    IfExists if_exists = IfExists::Overwrite;
    bool keep_dates = false;  // outputs take the input's access and modification times
};

// The folders from the destination down to an input's output folder's content: the dropped
// folder's own name and those below it, for a file under one of `source_roots` (the outermost
// that holds it); empty for a file under none. Fails with "Output path of {input} would leave
// the destination folder" when a folder on the way is "..".
Result<std::vector<std::string>> mirrored_folders(std::string_view input_path,
                                                  const std::vector<std::string>& source_roots);

// The folders cleared of the temporary files that killed runs left behind: the first output
// written into a folder clears it, once per batch.
class SweptFolders {
public:
    // True the first time a folder is named, false ever after.
    bool first_visit(const std::string& folder);

private:
    std::mutex mutex_;
    std::set<std::string> folders_;
};

// An output as it ended up on disk.
struct WrittenOutput {
    std::string path;
    bool skipped = false;  // a file stood at its name and was kept (IfExists::Skip)
    bool renamed = false;  // it has a name other than its template gives: "(N)" was added
};

// The names of one batch's outputs: which take a number because an earlier job of the batch
// makes the same path, decided in job order before any job runs; and what each job wrote.
class BatchOutputs {
public:
    // Claims the paths of an input's outputs, in job order: a path claimed already gets the
    // first number from 2 on that makes it free. Paths differing only by {width} or {height}
    // count as one, as they are not known before decoding.
    void claim(const OutputPlacement& placement, OutputFormat format, bool format_only, const std::string& input,
               const std::vector<OutputSize>& sizes);
    std::uint32_t number_for(const std::string& input, const OutputSize& size) const;

    void record(const std::string& input, const OutputSize& size, WrittenOutput written);
    // What the output wrote, once; none when nothing was recorded.
    std::optional<WrittenOutput> take(const std::string& input, const OutputSize& size);

private:
    std::set<std::string> claimed_;
    std::map<std::pair<std::string, OutputSize>, std::uint32_t> numbers_;
    std::mutex mutex_;
    std::map<std::pair<std::string, OutputSize>, WrittenOutput> written_;
};

// What every output of a batch shares for its place and its write.
struct OutputWriting {
    OutputFormat format = OutputFormat::Jpeg;
    bool format_only = false;
    const OutputPlacement* placement = nullptr;
    SweptFolders* swept = nullptr;
    BatchOutputs* outputs = nullptr;
};

// Opens the output's folder (making what is missing), names the file and writes it as the
// placement says, then records the outcome in `outputs`. width and height are the output's.
Result<void> write_output(const OutputWriting& writing, const std::string& input, const OutputSize& size,
                          std::uint32_t width, std::uint32_t height, const Bytes& bytes);

}  // namespace pixmoor
