// GIF through giflib's record-by-record reader: the first frame is decoded onto its canvas, the
// frames after it are only counted, their data skipped without decoding, so that an animation
// costs one frame's memory whatever its length.

#include <algorithm>
#include <cstring>

#include <fmt/format.h>
#include <gif_lib.h>

#include "processing/decode/decode.hpp"

namespace pixmoor {
namespace {

struct MemoryReader {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
};

int read_from_memory(GifFileType* file, GifByteType* out, int wanted) {
    auto* reader = static_cast<MemoryReader*>(file->UserData);
    const std::size_t count =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(wanted, 0)), reader->bytes.size() - reader->at);
    if (count > 0) std::memcpy(out, reader->bytes.data() + reader->at, count);
    reader->at += count;
    return static_cast<int>(count);
}

Failure gif_failure(int error) {
    const char* text = GifErrorString(error);
    return fail(fmt::format("GIF decode: {}", text != nullptr ? text : "unknown error"));
}

struct GifCloser {
    void operator()(GifFileType* file) const {
        int error = 0;
        DGifCloseFile(file, &error);
    }
};
using GifFile = std::unique_ptr<GifFileType, GifCloser>;

// Skips the image data of a frame whose descriptor was just read.
bool skip_image_data(GifFileType* file) {
    int code_size = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(file, &code_size, &block) == GIF_ERROR) return false;
    while (block != nullptr) {
        if (DGifGetCodeNext(file, &block) == GIF_ERROR) return false;
    }
    return true;
}

// Reads an extension; a graphic control extension's transparent index is kept in `transparent`.
bool read_extension(GifFileType* file, int& transparent) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(file, &code, &block) == GIF_ERROR) return false;
    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
        GraphicsControlBlock control;
        if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) transparent = control.TransparentColor;
    }
    while (block != nullptr) {
        if (DGifGetExtensionNext(file, &block) == GIF_ERROR) return false;
    }
    return true;
}

// The first frame's indexes, row by row in the file's order (interlaced or not), onto the canvas.
Result<void> draw_first_frame(GifFileType* file, int transparent, DecodedImage& canvas) {
    const GifImageDesc& frame = file->Image;
    const ColorMapObject* colours = frame.ColorMap != nullptr ? frame.ColorMap : file->SColorMap;
    if (colours == nullptr) return gif_failure(D_GIF_ERR_NO_COLOR_MAP);
    const auto width = static_cast<std::uint32_t>(frame.Width);
    const auto height = static_cast<std::uint32_t>(frame.Height);
    std::vector<GifPixelType> line(width);

    // Interlaced frames come in four passes: every 8th row from 0, every 8th from 4, every 4th
    // from 2, every 2nd from 1.
    constexpr std::uint32_t kPassStart[] = {0, 4, 2, 1};
    constexpr std::uint32_t kPassStep[] = {8, 8, 4, 2};
    const int passes = frame.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const std::uint32_t start = frame.Interlace ? kPassStart[pass] : 0;
        const std::uint32_t step = frame.Interlace ? kPassStep[pass] : 1;
        for (std::uint32_t row = start; row < height; row += step) {
            if (DGifGetLine(file, line.data(), static_cast<int>(width)) == GIF_ERROR) return gif_failure(file->Error);
            const std::uint32_t y = static_cast<std::uint32_t>(frame.Top) + row;
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::uint32_t cx = static_cast<std::uint32_t>(frame.Left) + x;
                const int index = line[x];
                if (index == transparent) continue;
                std::uint8_t* out = canvas.data.data() + (std::size_t{y} * canvas.width + cx) * canvas.channels;
                if (index < colours->ColorCount) {
                    out[0] = colours->Colors[index].Red;
                    out[1] = colours->Colors[index].Green;
                    out[2] = colours->Colors[index].Blue;
                } else {
                    out[0] = out[1] = out[2] = 0;
                }
                if (canvas.channels == 4) out[3] = 255;
            }
        }
    }
    return {};
}

}  // namespace

Result<GifImage> decode_gif(std::span<const std::uint8_t> bytes) {
    MemoryReader reader{bytes};
    int error = 0;
    GifFile file(DGifOpen(&reader, &read_from_memory, &error));
    if (!file) return gif_failure(error);

    GifImage result;
    int transparent = NO_TRANSPARENT_COLOR;
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    bool drawn = false;
    while (record != TERMINATE_RECORD_TYPE) {
        if (DGifGetRecordType(file.get(), &record) == GIF_ERROR) {
            // A file cut after its first frame still shows that frame.
            if (drawn) break;
            return gif_failure(file->Error);
        }
        if (record == EXTENSION_RECORD_TYPE) {
            if (!read_extension(file.get(), transparent)) {
                if (drawn) break;
                return gif_failure(file->Error);
            }
        } else if (record == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(file.get()) == GIF_ERROR) {
                if (drawn) break;
                return gif_failure(file->Error);
            }
            if (drawn) {
                ++result.frames;
                if (!skip_image_data(file.get())) break;
                continue;
            }
            const GifImageDesc& frame = file->Image;
            if (frame.Width <= 0 || frame.Height <= 0) return gif_failure(D_GIF_ERR_WRONG_RECORD);
            // A frame reaching past the declared screen widens the canvas, as viewers show it.
            const auto width = static_cast<std::uint32_t>(std::max(file->SWidth, frame.Left + frame.Width));
            const auto height = static_cast<std::uint32_t>(std::max(file->SHeight, frame.Top + frame.Height));
            const bool covers = frame.Left == 0 && frame.Top == 0 && static_cast<std::uint32_t>(frame.Width) == width &&
                                static_cast<std::uint32_t>(frame.Height) == height;
            const unsigned channels = transparent == NO_TRANSPARENT_COLOR && covers ? 3 : 4;
            auto allocated = allocate_decoded_image(width, height, channels, SampleType::U8,
                                                    static_cast<std::uint64_t>(frame.Width));
            if (!allocated) return allocated.failure();
            result.image = std::move(allocated).value();
            // What the first frame leaves uncovered, or transparent, shows the background: none.
            std::fill(result.image.data.begin(), result.image.data.end(), std::uint8_t{0});
            const Result<void> drawn_frame = draw_first_frame(file.get(), transparent, result.image);
            if (!drawn_frame) return drawn_frame.failure();
            drawn = true;
            result.frames = 1;
        }
    }
    if (!drawn) return fail("GIF decode: the file holds no image");
    return result;
}

}  // namespace pixmoor
