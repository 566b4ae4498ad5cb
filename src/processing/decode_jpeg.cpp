// JPEG through libjpeg, for every colour model it stores: grey stays grey, YCbCr and RGB become
// RGB, CMYK and YCCK are turned into RGB here (TurboJPEG cannot, which is why this path exists):
// through the file's own CMYK profile when it carries one, by plain inversion otherwise.
//
// libjpeg reports errors by longjmp. Each setjmp sits in a small function whose locals are all
// trivial, so the jump never skips a C++ destructor; buffers are made between those stages.

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include <fmt/format.h>
// jerror.h uses what jpeglib.h declares, so the order stays.
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "processing/colour/srgb_conversion.hpp"
#include "processing/decode.hpp"
#include "processing/exif/jpeg_metadata.hpp"

namespace pixmoor {
namespace {

struct JpegCall {
    jpeg_error_mgr manager;  // first, so the library's error pointer leads back to the call
    std::jmp_buf jump;
    bool reading_pixels = false;
    bool stop_on_every_warning = false;
    char message[JMSG_LENGTH_MAX] = {};
};

JpegCall& call_of(j_common_ptr cinfo) { return *reinterpret_cast<JpegCall*>(cinfo->err); }

[[noreturn]] void stop_with_message(j_common_ptr cinfo) {
    auto& call = call_of(cinfo);
    cinfo->err->format_message(cinfo, call.message);
    std::longjmp(call.jump, 1);
}

void on_jpeg_message(j_common_ptr cinfo, int level) {
    if (level >= 0) return;  // trace output
    // A warning while the scans are read means missing or damaged pixels (libjpeg would fill them
    // with grey). Stray bytes between markers are the exception: cameras write them and the scan
    // itself is whole. Warnings in the header are about metadata and leave the pixels alone.
    const JpegCall& call = call_of(cinfo);
    if (call.stop_on_every_warning || (call.reading_pixels && cinfo->err->msg_code != JWRN_EXTRANEOUS_DATA)) {
        stop_with_message(cinfo);
    }
}

struct JpegDecompressor {
    jpeg_decompress_struct info{};
    bool created = false;
    ~JpegDecompressor() {
        if (created) jpeg_destroy_decompress(&info);
    }
};

bool read_jpeg_header(JpegDecompressor* decompressor, JpegCall* call, std::span<const std::uint8_t> bytes) {
    j_decompress_ptr info = &decompressor->info;
    info->err = &call->manager;
    if (setjmp(call->jump)) return false;
    jpeg_create_decompress(info);
    decompressor->created = true;
    jpeg_mem_src(info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(info, TRUE);
    return true;
}

std::uint8_t product_255(unsigned a, unsigned b) { return static_cast<std::uint8_t>((a * b + 127) / 255); }

// Adobe applications store CMYK inverted (0 = full ink) and mark such files with their APP14
// marker; without it the samples are taken as plain ink amounts.
void cmyk_row_to_rgb(const std::uint8_t* cmyk, std::uint8_t* rgb, std::uint32_t width, bool inverted) {
    for (std::uint32_t x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
        const unsigned flip = inverted ? 0 : 255;
        const unsigned k = cmyk[3] ^ flip;
        rgb[0] = product_255(cmyk[0] ^ flip, k);
        rgb[1] = product_255(cmyk[1] ^ flip, k);
        rgb[2] = product_255(cmyk[2] ^ flip, k);
    }
}

// cmyk_row is null unless the output colour space is CMYK, whose rows are converted into out,
// through cmyk_profile when it is given.
bool read_jpeg_pixels(j_decompress_ptr info, JpegCall* call, std::uint8_t* out, std::size_t out_row_bytes,
                      std::uint8_t* cmyk_row, const CmykToSrgb* cmyk_profile) {
    if (setjmp(call->jump)) return false;
    call->reading_pixels = true;
    jpeg_start_decompress(info);
    const unsigned out_channels = cmyk_row != nullptr ? 3 : unsigned(info->output_components);
    if (std::size_t{info->output_width} * out_channels != out_row_bytes) {
        std::strcpy(call->message, "unexpected output layout");
        return false;
    }
    const bool inverted = info->saw_Adobe_marker;
    while (info->output_scanline < info->output_height) {
        std::uint8_t* target = out + std::size_t{info->output_scanline} * out_row_bytes;
        JSAMPROW row = cmyk_row != nullptr ? cmyk_row : target;
        if (jpeg_read_scanlines(info, &row, 1) != 1) {
            std::strcpy(call->message, "no scanline could be read");
            return false;
        }
        if (cmyk_profile != nullptr) {
            cmyk_profile->convert(cmyk_row, target, info->output_width);
        } else if (cmyk_row != nullptr) {
            cmyk_row_to_rgb(cmyk_row, target, info->output_width, inverted);
        }
    }
    return true;
}

Failure jpeg_failure(const JpegCall& call) { return fail(fmt::format("JPEG decode: {}", call.message)); }

// Read in several scans, libjpeg keeps every block's coefficients until the last scan: 128 bytes
// for each 8 x 8 block of every component, its block rows and columns rounded up to whole MCUs.
std::uint64_t whole_image_coefficient_bytes(jpeg_decompress_struct& info) {
    if (!jpeg_has_multiple_scans(&info)) return 0;
    std::uint64_t bytes = 0;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        const auto round_up = [](std::uint64_t value, std::uint64_t step) { return (value + step - 1) / step * step; };
        bytes += round_up(component.width_in_blocks, std::uint64_t(component.h_samp_factor)) *
                 round_up(component.height_in_blocks, std::uint64_t(component.v_samp_factor)) * sizeof(JBLOCK);
    }
    return bytes;
}

bool calculate_jpeg_output_size(j_decompress_ptr info, JpegCall* call) {
    if (setjmp(call->jump)) return false;
    jpeg_calc_output_dimensions(info);
    return true;
}

bool start_jpeg_rows(j_decompress_ptr info, JpegCall* call) {
    if (setjmp(call->jump)) return false;
    call->reading_pixels = true;
    jpeg_start_decompress(info);
    return true;
}

// The rows of one read into rows[0..]; nothing when the read failed.
std::optional<unsigned> read_jpeg_rows(j_decompress_ptr info, JpegCall* call, JSAMPARRAY rows, unsigned most) {
    if (setjmp(call->jump)) return std::nullopt;
    return static_cast<unsigned>(jpeg_read_scanlines(info, rows, most));
}

// The end of the file is read too: what follows the last row can still be damaged.
bool finish_jpeg_rows(j_decompress_ptr info, JpegCall* call) {
    if (setjmp(call->jump)) return false;
    jpeg_finish_decompress(info);
    return true;
}

void start_call(JpegCall& call) {
    jpeg_std_error(&call.manager);
    call.manager.error_exit = stop_with_message;
    call.manager.emit_message = on_jpeg_message;
}

}  // namespace

std::uint64_t jpeg_whole_image_coefficient_bytes(std::span<const std::uint8_t> bytes) {
    JpegCall call;
    start_call(call);
    JpegDecompressor decompressor;
    if (!read_jpeg_header(&decompressor, &call, bytes)) return 0;
    return whole_image_coefficient_bytes(decompressor.info);
}

Result<DecodedImage> decode_jpeg(std::span<const std::uint8_t> bytes) {
    JpegCall call;
    start_call(call);
    JpegDecompressor decompressor;
    if (!read_jpeg_header(&decompressor, &call, bytes)) return jpeg_failure(call);

    jpeg_decompress_struct& info = decompressor.info;
    unsigned channels = 3;
    switch (info.jpeg_color_space) {
        case JCS_GRAYSCALE:
            info.out_color_space = JCS_GRAYSCALE;
            channels = 1;
            break;
        case JCS_CMYK:
        case JCS_YCCK: info.out_color_space = JCS_CMYK; break;
        default: info.out_color_space = JCS_RGB; break;
    }
    auto allocated = allocate_decoded_image(info.image_width, info.image_height, channels, SampleType::U8,
                                            whole_image_coefficient_bytes(info));
    if (!allocated) return allocated.failure();
    DecodedImage image = std::move(allocated).value();
    PixelBuffer cmyk_row;
    std::optional<CmykToSrgb> cmyk_profile;
    if (info.out_color_space == JCS_CMYK) {
        cmyk_row.resize(std::size_t{image.width} * 4);
        if (const auto profile = read_jpeg_icc_profile(bytes)) {
            cmyk_profile = cmyk_to_srgb(*profile, info.saw_Adobe_marker != 0);
        }
    }

    if (!read_jpeg_pixels(&info, &call, image.data.data(), std::size_t{image.width} * channels,
                          cmyk_row.empty() ? nullptr : cmyk_row.data(), cmyk_profile ? &*cmyk_profile : nullptr)) {
        return jpeg_failure(call);
    }
    return image;
}

Result<void> decode_jpeg_rows(std::span<const std::uint8_t> bytes, std::optional<std::uint64_t> min_long_edge,
                              JpegRowSink& sink) {
    JpegCall call;
    start_call(call);
    call.stop_on_every_warning = true;
    JpegDecompressor decompressor;
    if (!read_jpeg_header(&decompressor, &call, bytes)) return jpeg_failure(call);

    jpeg_decompress_struct& info = decompressor.info;
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
        return fail("JPEG decode: CMYK cannot be turned into RGB");
    }
    if (info.image_width == 0 || info.image_height == 0) return fail("JPEG decode: empty image");
    const Dimensions stored{info.image_width, info.image_height};
    const unsigned denominator =
        min_long_edge ? jpeg_shrink_denominator(stored.width, stored.height, *min_long_edge) : 1;
    info.out_color_space = JCS_EXT_RGB;
    info.scale_num = 1;
    info.scale_denom = denominator;
    // The sink hears the sizes before libjpeg allocates anything large: a file in several scans has
    // its coefficients kept at full size from jpeg_start_decompress on.
    if (!calculate_jpeg_output_size(&info, &call)) return jpeg_failure(call);
    const Dimensions decoded{info.output_width, info.output_height};
    // The settings decode_jpeg_rgb_shrunk gives TurboJPEG, plain chroma upsampling included;
    // jpeg_start_decompress chooses the upsampler from it.
    if (min_long_edge && std::max(decoded.width, decoded.height) >= *min_long_edge) info.do_fancy_upsampling = FALSE;
    if (info.output_components != 3) return fail("JPEG decode: unexpected output layout");
    if (!sink.start({stored, decoded, whole_image_coefficient_bytes(info)})) return fail("JPEG decode: not taken");
    if (!start_jpeg_rows(&info, &call)) return jpeg_failure(call);
    if (info.output_width != decoded.width || info.output_height != decoded.height) {
        return fail("JPEG decode: unexpected output layout");
    }

    // libjpeg hands out a row group (two rows at most) per read; the strip has room after its
    // last row for a resampler that reads a little past a row's end.
    constexpr unsigned kStripRows = 16;
    constexpr std::size_t kSlackBytes = 256;
    const std::size_t stride = std::size_t{decoded.width} * 3;
    PixelBuffer strip(stride * kStripRows + kSlackBytes);
    std::vector<JSAMPROW> rows(kStripRows);
    for (unsigned r = 0; r < kStripRows; ++r) rows[r] = strip.data() + r * stride;
    while (info.output_scanline < info.output_height) {
        const auto read = read_jpeg_rows(&info, &call, rows.data(), kStripRows);
        if (!read) return jpeg_failure(call);
        if (*read == 0) return fail("JPEG decode: no scanline could be read");
        for (unsigned r = 0; r < *read; ++r) sink.take_row(rows[r], strip.size() - r * stride);
    }
    if (!finish_jpeg_rows(&info, &call)) return jpeg_failure(call);
    return {};
}

}  // namespace pixmoor
