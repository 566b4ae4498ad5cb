#include "commands/open_folder.hpp"

#include <string_view>

#include "base/path_text.hpp"
#include "platform/platform.hpp"

namespace pixmoor {

Result<void> open_folder(const std::string& path) {
    // The folder of an earlier batch may be gone by now; there is nothing to show then.
    const platform::PathKind kind = platform::path_kind(path);
    if (kind == platform::PathKind::Absent) return {};
    // A file manager given a file opens the file, in whatever program claims its type: show the
    // folder that holds it instead.
    if (kind == platform::PathKind::RegularFile) {
        const std::string_view parent = path_parent(path).value_or(std::string_view());
        return platform::start_file_manager(parent.empty() ? std::string(".") : std::string(parent));
    }
    return platform::start_file_manager(path);
}

}  // namespace pixmoor
