#pragma once

#include <string>

#include "base/result.hpp"

namespace pixmoor {

// Shows the path in the file manager; a path that does not exist is not an error.
Result<void> open_folder(const std::string& path);

}  // namespace pixmoor
