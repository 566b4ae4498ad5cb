#pragma once
// The system's dialog for choosing files or folders, asked for by the page through
// "plugin:dialog|open". The answer is a list of absolute paths, empty when the user cancelled;
// the page hands chosen paths to expand_paths exactly as dropped ones.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "commands/json_read.hpp"

namespace pixmoor::shell {

struct FileDialogRequest {
    // Folders instead of files (the page's "フォルダーを選択", and a destination folder).
    bool directory = false;
    bool multiple = false;
    // The dialog's title; a default one when empty.
    std::string title;
};

using FileDialogAnswer = std::function<void(Result<std::vector<std::string>>)>;

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // Shows the dialog over the window and answers once, when it closes. Call on the window's
    // thread. Files are offered filtered to the image types path expansion takes.
    virtual void open(const FileDialogRequest& request, FileDialogAnswer answer) = 0;
};

// The arguments of "plugin:dialog|open": "directory" and "multiple" (true or false, default
// false) and "title" (a string), each optional.
Result<FileDialogRequest> read_file_dialog_request(std::string_view command, const Json& args);

// Whether the file dialog offers a file of this name: every type path expansion takes.
bool dialog_offers_file(std::string_view file_name);

}  // namespace pixmoor::shell
