#pragma once

#include <string>

namespace pixmoor {

// Where settings.json lives: beside the executable when that folder is writable, otherwise in
// the user's settings folder; only the name, nothing is created.
std::string settings_path();

}  // namespace pixmoor
