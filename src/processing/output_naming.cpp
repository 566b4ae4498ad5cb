/*
 * Turns an input path, size and format into an output folder and file name, then writes the
 * encoded bytes there. Within a batch, claim runs first for the inputs in job order and settles
 * which names need a number. write_output then looks that number up, opens the folder, writes the
 * file and records the outcome, which take hands out once. output_folder_text and
 * open_output_place build the same place twice, as a text key and as an open handle, so a change
 * to the folder order in one must be made in the other.
 */
#include "processing/output_naming.hpp"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "base/path_text.hpp"
#include "base/text.hpp"
#include "platform/files.hpp"

namespace pixmoor {
namespace {

// Used both to build and to recognise folder names, so the two cannot drift apart. The "px" below
// is different: size_label writes its own literal, which has to stay the same as this one.
constexpr std::string_view kFormatOnlySuffix = "_fmt";
constexpr std::string_view kSizeSuffix = "px";

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Beyond this many "(N)" names taken, a folder is not worth searching further.
constexpr unsigned kMaxNumberedName = 10000;

// 0 and 1 both give the bare name, so the first number ever seen in a name is 2: "photo", then
// "photo (2)".
std::string numbered(std::string_view base, std::uint32_t number) {
    return number <= 1 ? std::string(base) : fmt::format("{} ({})", base, number);
}

// The output folder's path as text: the key under which outputs of one batch meet.
Result<std::string> output_folder_text(const OutputPlacement& placement, std::string_view input, const OutputSize& size,
                                       OutputFormat format, bool format_only) {
    const std::string folder_name = output_folder_name(format, size, format_only);
    if (!placement.destination) {
        const auto parent = path_parent(input);
        if (!parent) return fail("No parent dir");
        return path_join(normal_path(*parent), folder_name);
    }
    auto below = mirrored_folders(input, placement.source_roots);
    if (!below) return below.failure();
    std::string path = path_join(normal_path(*placement.destination), folder_name);
    // The format folder comes first and the mirrored tree below it, as in
    // "out/JPEG_1920px/photos/2024".
    for (const std::string& folder : *below) path = path_join(path, folder);
    return path;
}

// The output's folder, opened; made where missing.
Result<platform::FolderHandle> open_output_place(const OutputPlacement& placement, std::string_view input,
                                                 const std::string& folder_name) {
    if (!placement.destination) {
        const auto parent = path_parent(input);
        if (!parent) return fail("No parent dir");
        return platform::open_output_folder(std::string(*parent), folder_name);
    }
    auto destination = platform::open_folder(*placement.destination);
    if (!destination) return destination.failure();
    auto below = mirrored_folders(input, placement.source_roots);
    if (!below) return below.failure();
    std::string shown = path_join(*placement.destination, folder_name);
    // Each folder is opened from the handle of the one above it, with the destination's handle
    // passed along at every step, rather than from a joined path. `shown` only carries the
    // matching text.
    auto folder = platform::open_folder_within(*destination, folder_name, *destination, shown);
    for (const std::string& name : *below) {
        // Must come before the dereference below: a failed step ends the walk, and its failure is
        // what the function returns.
        if (!folder) break;
        shown = path_join(shown, name);
        folder = platform::open_folder_within(*folder, name, *destination, shown);
    }
    return folder;
}

}  // namespace

std::string output_folder_name(OutputFormat format, const OutputSize& size, bool format_only) {
    const std::string_view label = output_format_entry(format).label;
    // The size plays no part here, so every size of a format-only job lands in the same folder.
    if (format_only) return fmt::format("{}{}", label, kFormatOnlySuffix);
    return fmt::format("{}_{}", label, size_label(size));
}

// Peels the name from its end, as the label in front can be anything. "JPEG_1080x1080_crop" loses
// "_crop", "1080", "x" and "1080", and the "JPEG_" left over decides the answer.
bool is_output_folder_name(std::string_view folder_name) {
    if (folder_name.ends_with(kFormatOnlySuffix)) return true;
    // Takes the digits at the end of `text` off it; false when there are none.
    const auto take_digits = [](std::string_view& text) {
        const std::size_t length = text.size();
        while (!text.empty() && is_ascii_digit(text.back())) text.remove_suffix(1);
        return text.size() != length;
    };
    const auto take_suffix = [](std::string_view& text, std::string_view suffix) {
        if (!text.ends_with(suffix)) return false;
        text.remove_suffix(suffix.size());
        return true;
    };
    std::string_view rest = folder_name;
    if (take_suffix(rest, kSizeSuffix)) {
        if (!take_digits(rest)) return false;
        // "800px" leaves nothing and "JPEG_800px" leaves "JPEG_", so both count; "img800px" leaves
        // "img" and does not.
        return rest.empty() || rest.ends_with('_');
    }
    // The other modes' shapes count only behind a label: a folder of one's own may well be
    // called "1920x1080".
    if (take_suffix(rest, "pct")) {
        if (!take_digits(rest)) return false;
    } else {
        // Remembered because only a box may be cropped: "JPEG_w1200_crop" is turned down further
        // on.
        const bool crop = take_suffix(rest, "_crop");
        if (!take_digits(rest)) return false;
        // A suffix that does not match leaves `rest` as it was, so "w" and "h" can still be tried
        // after "x" fails. "JPEG_1200" has none of the three and is rejected.
        if (!take_suffix(rest, "x")) {
            // "w1200", "h800"
            if (crop || !(take_suffix(rest, "w") || take_suffix(rest, "h"))) return false;
        } else if (!take_digits(rest)) {
            return false;
        }
    }
    // Something must stand before the "_": "_w1200" leaves a lone "_" and is not taken for an
    // output folder.
    return rest.size() > 1 && rest.ends_with('_');
}

std::string OutputFolderPlace::path() const { return path_join(parent, name); }

Result<OutputFolderPlace> output_folder_place(std::string_view input_path, const OutputSize& size, OutputFormat format,
                                              bool format_only) {
    const auto parent = path_parent(input_path);
    if (!parent) return fail("No parent dir");
    // The parent is kept as the input path spells it, without normal_path, and a chosen
    // destination has no say here.
    return OutputFolderPlace{std::string(*parent), output_folder_name(format, size, format_only)};
}

// With the root "/data/photos", the input "/data/photos/2024/x.jpg" gives "photos" and "2024". The
// file's own name is not among them.
Result<std::vector<std::string>> mirrored_folders(std::string_view input_path,
                                                  const std::vector<std::string>& source_roots) {
    const std::string input = normal_path(input_path);
    std::optional<std::string> outermost;
    for (const std::string& root : source_roots) {
        std::string normal_root = normal_path(root);
        if (!path_file_name(normal_root)) continue;  // "/" or ending in "..": no folder to name
        // The separator keeps "/data/photo" from passing as a root of "/data/photos/x.jpg".
        const std::string prefix = normal_root + std::string(1, kPathSeparator);
        if (!input.starts_with(prefix)) continue;
        // Every root that gets here is a prefix of the same input, so the shortest one is the
        // outermost.
        if (!outermost || normal_root.size() < outermost->size()) outermost = std::move(normal_root);
    }
    std::vector<std::string> folders;
    if (!outermost) return folders;
    folders.emplace_back(*path_file_name(*outermost));
    std::string_view below(input);
    below.remove_prefix(outermost->size() + 1);
    // Only pieces followed by a separator are taken, which leaves the file name behind in `below`.
    for (std::size_t slash = below.find(kPathSeparator); slash != std::string_view::npos;
         slash = below.find(kPathSeparator)) {
        folders.emplace_back(below.substr(0, slash));
        below.remove_prefix(slash + 1);
    }
    for (const std::string& folder : folders) {
        if (folder == "..")
            return fail(fmt::format("Output path of {} would leave the destination folder", input_path));
    }
    return folders;
}

// Lookup and insertion are one step under the lock, so of several jobs arriving at a folder
// together exactly one gets true.
bool SweptFolders::first_visit(const std::string& folder) {
    std::lock_guard lock(mutex_);
    return folders_.insert(folder).second;
}

// Fills claimed_ and numbers_ without taking the lock, and number_for reads without it too, so all
// claims must be done before jobs run in parallel. Inputs "a/x.png" and "a/x.bmp" with the default
// template both lead to the same output name: the first keeps it, the second gets number 2.
void BatchOutputs::claim(const OutputPlacement& placement, OutputFormat format, bool format_only,
                         const std::string& input, const std::vector<OutputSize>& sizes) {
    const auto name = path_file_name(input);
    // An input without a file name claims nothing and reports nothing here; write_output fails for
    // it later. The same goes for a folder that cannot be worked out below.
    if (!name) return;
    const std::string stem = utf8_lossy(file_stem(*name));
    const OutputFormatEntry& entry = output_format_entry(format);
    for (const OutputSize& size : sizes) {
        const auto folder = output_folder_text(placement, input, size, format, format_only);
        if (!folder) continue;
        const std::string base =
            path_join(*folder, fill_name_template(placement.name_template, {stem, size, std::nullopt, entry.label}));
        // The extension is part of the claimed text, so equal stems with different extensions do
        // not compete. Insertion fails while the name is taken, which moves the number on by one.
        std::uint32_t number = 1;
        while (!claimed_.insert(numbered(base, number) + std::string(entry.extension)).second) ++number;
        // Only numbers from 2 up are stored; number_for reads a missing entry as 1.
        if (number > 1) numbers_[{input, size}] = number;
    }
}

std::uint32_t BatchOutputs::number_for(const std::string& input, const OutputSize& size) const {
    const auto found = numbers_.find({input, size});
    return found == numbers_.end() ? 1 : found->second;
}

void BatchOutputs::record(const std::string& input, const OutputSize& size, WrittenOutput written) {
    std::lock_guard lock(mutex_);
    written_[{input, size}] = std::move(written);
}

std::optional<WrittenOutput> BatchOutputs::take(const std::string& input, const OutputSize& size) {
    std::lock_guard lock(mutex_);
    const auto found = written_.find({input, size});
    if (found == written_.end()) return std::nullopt;
    // Moved out before the erase, which destroys the entry `found` points at.
    WrittenOutput written = std::move(found->second);
    written_.erase(found);
    return written;
}

// The placement, swept and outputs pointers are used without a check, so the caller must set all
// three and keep them alive for the call.
Result<void> write_output(const OutputWriting& writing, const std::string& input, const OutputSize& size,
                          std::uint32_t width, std::uint32_t height, const Bytes& bytes) {
    const OutputPlacement& placement = *writing.placement;
    const auto file_name = path_file_name(input);
    if (!file_name) return fail("No file stem");
    const std::string folder_name = output_folder_name(writing.format, size, writing.format_only);
    // Worked out before anything is opened, so an input whose mirrored path is refused fails
    // before a folder is made for it.
    auto folder_text = output_folder_text(placement, input, size, writing.format, writing.format_only);
    if (!folder_text) return folder_text.failure();
    auto folder = open_output_place(placement, input, folder_name);
    if (!folder) return folder.failure();
    if (writing.swept->first_visit(*folder_text)) platform::remove_stale_temporary_files(*folder);

    const OutputFormatEntry& entry = output_format_entry(writing.format);
    // In format-only mode the name shows the longer edge the output really has: 4000 x 3000 is
    // named as 4000, whatever size was asked for.
    const OutputSize named_size = writing.format_only ? OutputSize(std::max(width, height)) : size;
    const std::string base = fill_name_template(placement.name_template, {utf8_lossy(file_stem(*file_name)), named_size,
                                                                          std::pair(width, height), entry.label});
    // Looked up with the size asked for, not named_size, because that is the key claim stored it
    // under.
    const std::uint32_t first_number = writing.outputs->number_for(input, size);
    const std::string extension(entry.extension);
    const platform::NameCandidates candidates = [&](unsigned attempt) -> std::optional<std::string> {
        // Attempts count from 0 and add to the claimed number: from 1 they give "x", "x (2)", "x
        // (3)"; from 2 they begin at "x (2)". The other two modes offer a single name.
        const bool more = placement.if_exists == IfExists::Number ? attempt < kMaxNumberedName : attempt == 0;
        if (!more) return std::nullopt;
        return numbered(base, first_number + attempt) + extension;
    };
    platform::WriteOptions options;
    options.replace = placement.if_exists == IfExists::Overwrite;
    if (placement.keep_dates) options.times = platform::file_times(input);

    auto named = platform::write_file_atomically(*folder, candidates, bytes, options);
    if (!named) return named.failure();
    // A result without a name means that no candidate could be used. In Number mode that is a
    // failure; in Skip mode it is the expected outcome and goes on to be recorded.
    if (!*named && placement.if_exists == IfExists::Number) {
        return fail(fmt::format("No free numbered name for {}{} in {}", base, extension, *folder_text));
    }
    WrittenOutput written;
    written.skipped = !*named;
    // For a skipped output this is the name that was already taken. One branch is a temporary, so
    // the whole expression is one, and the reference keeps it alive to the end of the function.
    const std::string& final_name = *named ? **named : numbered(base, first_number) + extension;
    // Compared with the unnumbered name, so a number given by claim counts as renamed just like
    // one found during the write.
    written.renamed = final_name != base + extension;
    written.path = path_join(*folder_text, final_name);
    // Reached only when nothing failed, so a failed write records no outcome for take to return.
    writing.outputs->record(input, size, std::move(written));
    return {};
}

// Knows neither the name template nor the batch's numbers, so the name can differ from the one
// write_output uses.
Result<std::string> output_file_name(std::string_view input_path, OutputFormat format) {
    const auto name = path_file_name(input_path);
    if (!name) return fail("No file stem");
    return utf8_lossy(file_stem(*name)) + std::string(output_format_entry(format).extension);
}

}  // namespace pixmoor
