#pragma once
// A HEIF file read by libheif straight from memory, for the decoder and the metadata reader.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include <libheif/heif.h>

#include "base/result.hpp"

namespace pixmoor {

class HeifFile {
public:
    // Reads the file's boxes, not its pixels. The bytes must outlive the HeifFile. Failure:
    // "{prefix}: {libheif's text}".
    static Result<HeifFile> open(std::span<const std::uint8_t> bytes, const char* prefix);

    heif_context* context() const { return context_.get(); }
    const heif_image_handle* primary() const { return primary_.get(); }

private:
    struct ContextFree {
        void operator()(heif_context* context) const { heif_context_free(context); }
    };
    struct HandleRelease {
        void operator()(const heif_image_handle* handle) const { heif_image_handle_release(handle); }
    };

    std::unique_ptr<heif_context, ContextFree> context_;
    std::unique_ptr<const heif_image_handle, HandleRelease> primary_;
};

// libheif's own text for a failed call, such as "Invalid input: No 'ftyp' box". The text may live
// in the object the call failed on: take it before that object is released.
std::string heif_error_text(const heif_error& error);

}  // namespace pixmoor
