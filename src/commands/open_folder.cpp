#include "commands/open_folder.hpp"
#include "platform/platform.hpp"

namespace pixmoor {

Result<void> open_folder(const std::string& path) {
    // The folder of an earlier batch may be gone by now; there is nothing to show then.
    if (platform::path_kind(path) == platform::PathKind::Absent) return {};
    return platform::start_file_manager(path);
}

}  // namespace pixmoor
