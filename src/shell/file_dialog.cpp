#include "shell/file_dialog.hpp"

#include "base/path_text.hpp"
#include "processing/input_format.hpp"

namespace pixmoor::shell {
namespace {

Result<bool> read_optional_flag(std::string_view command, const Json& args, const char* name) {
    if (!args.contains(name) || args[name].is_null()) return false;
    return read_argument(args, command, name, &read_bool);
}

}  // namespace

Result<FileDialogRequest> read_file_dialog_request(std::string_view command, const Json& args) {
    FileDialogRequest request;
    auto directory = read_optional_flag(command, args, "directory");
    if (!directory) return directory.failure();
    request.directory = *directory;
    auto multiple = read_optional_flag(command, args, "multiple");
    if (!multiple) return multiple.failure();
    request.multiple = *multiple;
    if (args.contains("title") && !args["title"].is_null()) {
        auto title = read_argument(args, command, "title", &read_string);
        if (!title) return title.failure();
        request.title = std::move(title).value();
    }
    return request;
}

bool dialog_offers_file(std::string_view file_name) {
    // The input-format table decides, as it does for a dropped folder: HEIC files are offered
    // even where they are counted and left out, so that the page can say so.
    return input_format_for_extension(extension_key(file_name)).expansion != PathExpansion::Ignored;
}

}  // namespace pixmoor::shell
