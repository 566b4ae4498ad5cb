#pragma once

#include <string>

#include "base/result.hpp"

namespace pixmoor {

// Shows the folder in the file manager, or for a file the folder that holds it; a path that does
// not exist is not an error.
Result<void> open_folder(const std::string& path);

}  // namespace pixmoor
