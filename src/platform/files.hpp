#pragma once
// Whole-file reads, all-or-nothing writes and output folders: the file-system calls of the
// image pipeline and the settings store.

#include <string>

#include "base/buffer.hpp"
#include "base/result.hpp"

namespace pixmoor::platform {

// The whole file in memory; failures carry the operating system's text.
Result<Bytes> read_whole_file(const std::string& path);

// Writes the bytes to a temporary file in the target's folder and renames it over the target,
// so readers never see a partial file and two writers of one name leave one whole file.
// A failure leaves no temporary file behind.
Result<void> write_file_atomically(const std::string& path, const Bytes& bytes);

// Creates the folder and every missing ancestor; an existing folder, also one made at the same
// moment by another thread, is success. Failures carry the operating system's text.
Result<void> create_folders(const std::string& path);

}  // namespace pixmoor::platform
