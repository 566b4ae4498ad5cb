#pragma once
// Whole-file reads and all-or-nothing writes.

#include <string>

#include "base/buffer.hpp"
#include "base/result.hpp"

namespace pixmoor {

// The whole file in memory; failures carry the operating system's text.
Result<Bytes> read_whole_file(const std::string& path);

// Writes the bytes to a temporary file in the target's folder and renames it over the target,
// so readers never see a partial file and two writers of one name leave one whole file.
// A failure leaves no temporary file behind.
Result<void> write_file_atomically(const std::string& path, const Bytes& bytes);

}  // namespace pixmoor
