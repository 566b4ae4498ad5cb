#include "processing/heif_file.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "processing/codec_libraries.hpp"

namespace pixmoor {

std::string heif_error_text(const heif_error& error) {
    if (error.message != nullptr && *error.message != '\0') {
        // Some of libheif's texts end in a line break; a failure's text is one line.
        std::string text(error.message);
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        if (!text.empty()) return text;
    }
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
    // What libheif decodes in this file may be no larger on either edge than the primary image
    // declares: a grid or a derived image claiming more (30000 pixels square behind a declared
    // 128) would otherwise be allocated whole before any size check of ours could see it. libheif
    // refuses sizes at or above its limit; a primary that declares no size keeps libheif's own.
    const int declared_edge =
        std::max(heif_image_handle_get_ispe_width(primary), heif_image_handle_get_ispe_height(primary));
    if (declared_edge > 0 && declared_edge < std::numeric_limits<int>::max()) {
        heif_context_set_maximum_image_size_limit(file.context(), declared_edge + 1);
    }
    return file;
}

}  // namespace pixmoor
