// The general decoder's entry: format sniffing, decoding, conversion to 8-bit RGB; the TurboJPEG
// path that files named .jpg take first; and the JPEG read row by row into a resize.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

#include "processing/decode.hpp"
#include "processing/pixel_convert.hpp"
#include "processing/resample.hpp"

namespace {

void check_rgb8(pixmoor::Result<pixmoor::DecodedImage> decoded) {
    if (!decoded) {
        if (decoded.error().empty()) std::abort();
        return;
    }
    if (decoded->width == 0 || decoded->height == 0) std::abort();
    const auto rgb = pixmoor::to_rgb8(std::move(decoded).value());
    if (!rgb) return;
    if (rgb->pixels.size() != std::size_t(rgb->width) * rgb->height * 3) std::abort();
}

// Refuses what the job would (see process_file), and resizes to a third of each edge.
class ResizeRows final : public pixmoor::JpegRowSink {
public:
    bool start(const pixmoor::JpegRowsStart& start) override {
        const double whole = 3.0 * start.decoded.width * start.decoded.height;
        if (whole + static_cast<double>(start.library_bytes) > static_cast<double>(pixmoor::kDecodeLimitBytes) / 2) {
            return false;
        }
        decoded_ = start.decoded;
        const pixmoor::Dimensions target{decoded_.width / 3 + 1, decoded_.height / 3 + 1};
        if (target.width != decoded_.width && target.height != decoded_.height) {
            resize_.emplace(decoded_, target, pixmoor::ResampleFilter::Lanczos3);
        }
        return true;
    }
    void take_row(std::uint8_t* row, std::size_t readable) override {
        if (readable < std::size_t{decoded_.width} * 3) std::abort();
        ++rows_;
        if (resize_) resize_->take_row(row, readable);
    }
    void finish() {
        if (rows_ != decoded_.height) std::abort();
        if (resize_) static_cast<void>(std::move(*resize_).finish());
    }

private:
    pixmoor::Dimensions decoded_{0, 0};
    std::optional<pixmoor::StreamingResize> resize_;
    std::uint32_t rows_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    check_rgb8(pixmoor::decode_image(bytes));
    check_rgb8(pixmoor::decode_jpeg_rgb(bytes));
    ResizeRows rows;
    if (pixmoor::decode_jpeg_rows(bytes, size % 2 == 0 ? std::optional<std::uint64_t>(64) : std::nullopt, rows)) {
        rows.finish();
    }
    return 0;
}
