#include "processing/heif_file.hpp"

#include <fmt/format.h>

#include "processing/codec_libraries.hpp"

namespace pixmoor {

std::string heif_error_text(const heif_error& error) {
    if (error.message != nullptr && *error.message != '\0') return error.message;
    return fmt::format("libheif error {}.{}", static_cast<int>(error.code), static_cast<int>(error.subcode));
}

Result<HeifFile> HeifFile::open(std::span<const std::uint8_t> bytes, const char* prefix) {
    if (auto loaded = load_heif_library(); !loaded) return fail(fmt::format("{}: {}", prefix, loaded.error()));
    HeifFile file;
    file.context_.reset(heif_context_alloc());
    if (!file.context_) return fail(fmt::format("{}: out of memory", prefix));
    heif_error error = heif_context_read_from_memory_without_copy(file.context(), bytes.data(), bytes.size(), nullptr);
    if (error.code != heif_error_Ok) return fail(fmt::format("{}: {}", prefix, heif_error_text(error)));
    heif_image_handle* primary = nullptr;
    error = heif_context_get_primary_image_handle(file.context(), &primary);
    if (error.code != heif_error_Ok) return fail(fmt::format("{}: {}", prefix, heif_error_text(error)));
    file.primary_.reset(primary);
    return file;
}

}  // namespace pixmoor
