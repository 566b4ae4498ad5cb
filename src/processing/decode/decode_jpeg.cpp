// JPEG through libjpeg, for every colour model it stores: grey stays grey, YCbCr and RGB become
// RGB, CMYK and YCCK are turned into RGB here (TurboJPEG cannot, which is why this path exists):
// through the file's own CMYK profile when it carries one, by plain inversion otherwise.
//
// libjpeg reports errors by longjmp. Each setjmp sits in a small function whose locals are all
// trivial, so the jump never skips a C++ destructor; buffers are made between those stages.

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>
// jerror.h uses what jpeglib.h declares, so the order stays.
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "processing/colour/srgb_conversion.hpp"
#include "processing/decode/decode.hpp"
#include "processing/exif/jpeg_metadata.hpp"

namespace pixmoor {
namespace {

// The most scans a file may have. Encoders write a few: libjpeg's standard progression has 10,
// encoders that optimise their scans a few dozen. Each scan is a pass over every block of its
// components, so a file of thousands of them (which the format allows) takes minutes to decode.
constexpr int kMostScans = 100;

struct JpegCall {
    jpeg_error_mgr manager;  // first, so the library's error pointer leads back to the call
    std::jmp_buf jump;
    jpeg_progress_mgr progress{};
    const std::function<bool()>* stop_asked = nullptr;
    bool reading_pixels = false;
    bool stop_on_every_warning = false;
    FailureKind kind = FailureKind::Other;
    char message[JMSG_LENGTH_MAX] = {};
};

JpegCall& call_of(j_common_ptr cinfo) { return *reinterpret_cast<JpegCall*>(cinfo->err); }

[[noreturn]] void stop_with_message(j_common_ptr cinfo) {
    auto& call = call_of(cinfo);
    cinfo->err->format_message(cinfo, call.message);
    std::longjmp(call.jump, 1);
}

[[noreturn]] void stop_with(JpegCall& call, FailureKind kind, std::string_view message) {
    call.kind = kind;
    const std::size_t length = std::min(message.size(), sizeof call.message - 1);
    std::memcpy(call.message, message.data(), length);
    call.message[length] = '\0';
    std::longjmp(call.jump, 1);
}

// libjpeg calls it between row groups, and while it takes in a file of several scans, between the
// block rows of each scan: the decode ends there once the file has shown more scans than a file
// may have, or once a stop is asked for.
void on_jpeg_progress(j_common_ptr cinfo) {
    JpegCall& call = call_of(cinfo);
    if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMostScans) {
        // Formatted straight into the call: a string alive here would never be freed by the jump.
        call.kind = FailureKind::OverScanLimit;
        *fmt::format_to_n(call.message, sizeof call.message - 1, "the file has more than {} scans", kMostScans).out =
            '\0';
        std::longjmp(call.jump, 1);
    }
    if (call.stop_asked != nullptr && (*call.stop_asked)()) stop_with(call, FailureKind::Stopped, "stopped");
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
    info->progress = &call->progress;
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

Failure jpeg_failure(const JpegCall& call) { return fail(fmt::format("JPEG decode: {}", call.message), call.kind); }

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

// Sets the decode to 1/jpeg_shrink_denominator of the stored size (the full size without
// min_long_edge) and computes its output size. Whether the chroma is upsampled plainly, as
// decode_jpeg_rgb_shrunk has TurboJPEG do it: when the decode stays at least min_long_edge on
// the longer edge. Nothing when libjpeg refuses the settings.
std::optional<bool> scale_output(jpeg_decompress_struct& info, JpegCall& call,
                                 std::optional<std::uint64_t> min_long_edge) {
    info.scale_num = 1;
    info.scale_denom = min_long_edge ? jpeg_shrink_denominator(info.image_width, info.image_height, *min_long_edge) : 1;
    if (!calculate_jpeg_output_size(&info, &call)) return std::nullopt;
    const bool plain_upsampling = min_long_edge && std::max(info.output_width, info.output_height) >= *min_long_edge;
    // jpeg_start_decompress chooses the upsampler from it.
    if (plain_upsampling) info.do_fancy_upsampling = FALSE;
    return plain_upsampling;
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

// The rows of one row group of every component into planes[c][0..]; nothing when the read failed.
std::optional<unsigned> read_jpeg_raw_rows(j_decompress_ptr info, JpegCall* call, JSAMPIMAGE planes, unsigned rows) {
    if (setjmp(call->jump)) return std::nullopt;
    return static_cast<unsigned>(jpeg_read_raw_data(info, planes, rows));
}

// The end of the file is read too: what follows the last row can still be damaged.
bool finish_jpeg_rows(j_decompress_ptr info, JpegCall* call) {
    if (setjmp(call->jump)) return false;
    jpeg_finish_decompress(info);
    return true;
}

// How many of the luma component's samples one of the component's covers along an axis, when
// that is 1 or 2: libjpeg may already double a subsampled component in its scaled inverse DCT.
std::optional<std::uint32_t> chroma_step(int luma_factor, int luma_dct, int factor, int dct) {
    const int luma_span = luma_factor * luma_dct;
    const int span = factor * dct;
    if (span == luma_span) return 1;
    if (span * 2 == luma_span) return 2;
    return std::nullopt;
}

// The planes of a JPEG set to be read raw: a YCbCr file whose luma is the image and whose two
// chroma components share a layout at full or half resolution.
std::optional<JpegPlanesStart> planes_of(const jpeg_decompress_struct& info, const JpegRowsStart& image) {
    if (info.jpeg_color_space != JCS_YCbCr || info.num_components != 3) return std::nullopt;
    const jpeg_component_info& luma = info.comp_info[0];
    const jpeg_component_info& cb = info.comp_info[1];
    const jpeg_component_info& cr = info.comp_info[2];
    if (luma.downsampled_width != image.decoded.width || luma.downsampled_height != image.decoded.height) {
        return std::nullopt;
    }
    if (cb.h_samp_factor != cr.h_samp_factor || cb.v_samp_factor != cr.v_samp_factor ||
        cb.DCT_scaled_size != cr.DCT_scaled_size) {
        return std::nullopt;
    }
    const auto step_x = chroma_step(luma.h_samp_factor, luma.DCT_scaled_size, cb.h_samp_factor, cb.DCT_scaled_size);
    const auto step_y = chroma_step(luma.v_samp_factor, luma.DCT_scaled_size, cb.v_samp_factor, cb.DCT_scaled_size);
    if (!step_x || !step_y) return std::nullopt;
    const Dimensions chroma{cb.downsampled_width, cb.downsampled_height};
    // Each chroma sample covers whole luma samples, the last ones cut at the image's edge.
    if (chroma.width != (image.decoded.width + *step_x - 1) / *step_x ||
        chroma.height != (image.decoded.height + *step_y - 1) / *step_y) {
        return std::nullopt;
    }
    const auto group_rows = static_cast<std::uint32_t>(info.max_v_samp_factor * info.min_DCT_scaled_size);
    return JpegPlanesStart{image, chroma, {*step_x, *step_y}, group_rows};
}

// Reads the planes of a decode set to raw output and started, a row group at a time.
Result<void> read_planes(jpeg_decompress_struct& info, JpegCall& call, const JpegPlanesStart& planes,
                         JpegRowSink& sink) {
    const unsigned group_rows = planes.group_rows;
    std::array<PixelBuffer, 3> buffers;
    std::array<std::vector<JSAMPROW>, 3> rows;
    std::array<JSAMPARRAY, 3> components{};
    for (int c = 0; c < 3; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        const auto component_rows =
            static_cast<std::size_t>(component.v_samp_factor) * static_cast<std::size_t>(component.DCT_scaled_size);
        // Whole MCUs wide: the inverse DCT writes whole blocks.
        const std::size_t stride = (std::size_t{component.width_in_blocks} + component.h_samp_factor) *
                                   static_cast<std::size_t>(component.DCT_scaled_size);
        buffers[c].resize(stride * component_rows);
        rows[c].resize(component_rows);
        for (std::size_t r = 0; r < component_rows; ++r) rows[c][r] = buffers[c].data() + r * stride;
        components[c] = rows[c].data();
    }
    const auto chroma_group_rows = static_cast<unsigned>(rows[1].size());
    std::uint32_t luma_done = 0;
    std::uint32_t chroma_done = 0;
    while (info.output_scanline < info.output_height) {
        const auto read = read_jpeg_raw_rows(&info, &call, components.data(), group_rows);
        if (!read) return jpeg_failure(call);
        if (*read == 0) return fail("JPEG decode: no scanline could be read");
        // The last row group reaches past the image: only its rows within the planes count.
        const unsigned luma_rows = std::min(group_rows, planes.image.decoded.height - luma_done);
        const unsigned chroma_rows = std::min(chroma_group_rows, planes.chroma.height - chroma_done);
        sink.take_plane_rows(rows[0].data(), luma_rows, rows[1].data(), rows[2].data(), chroma_rows);
        luma_done += luma_rows;
        chroma_done += chroma_rows;
    }
    if (luma_done != planes.image.decoded.height || chroma_done != planes.chroma.height) {
        return fail("JPEG decode: unexpected output layout");
    }
    if (!finish_jpeg_rows(&info, &call)) return jpeg_failure(call);
    return {};
}

void start_call(JpegCall& call, const std::function<bool()>& stop_asked = {}) {
    jpeg_std_error(&call.manager);
    call.manager.error_exit = stop_with_message;
    call.manager.emit_message = on_jpeg_message;
    call.progress.progress_monitor = on_jpeg_progress;
    if (stop_asked) call.stop_asked = &stop_asked;
}

}  // namespace

std::uint64_t jpeg_whole_image_coefficient_bytes(std::span<const std::uint8_t> bytes) {
    JpegCall call;
    start_call(call);
    JpegDecompressor decompressor;
    if (!read_jpeg_header(&decompressor, &call, bytes)) return 0;
    return whole_image_coefficient_bytes(decompressor.info);
}

std::optional<Dimensions> jpeg_stored_size(std::span<const std::uint8_t> bytes) {
    JpegCall call;
    start_call(call);
    JpegDecompressor decompressor;
    if (!read_jpeg_header(&decompressor, &call, bytes)) return std::nullopt;
    return Dimensions{decompressor.info.image_width, decompressor.info.image_height};
}

bool jpeg_has_several_scans(std::span<const std::uint8_t> bytes) {
    JpegCall call;
    start_call(call);
    JpegDecompressor decompressor;
    return read_jpeg_header(&decompressor, &call, bytes) && jpeg_has_multiple_scans(&decompressor.info);
}

Result<ShrunkJpeg> decode_jpeg_shrunk(std::span<const std::uint8_t> bytes, std::optional<std::uint64_t> min_long_edge,
                                      const std::function<bool()>& stop_asked) {
    JpegCall call;
    start_call(call, stop_asked);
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
    if (!scale_output(info, call, min_long_edge)) return jpeg_failure(call);
    auto allocated =
        allocate_decoded_image(info.output_width, info.output_height, channels, SampleType::U8,
                               whole_image_coefficient_bytes(info), Dimensions{info.image_width, info.image_height});
    if (!allocated) return allocated.failure();
    ShrunkJpeg out{std::move(allocated).value(), info.image_width, info.image_height};
    DecodedImage& image = out.image;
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
    return out;
}

Result<DecodedImage> decode_jpeg(std::span<const std::uint8_t> bytes) {
    auto jpeg = decode_jpeg_shrunk(bytes, std::nullopt, {});
    if (!jpeg) return jpeg.failure();
    return std::move(jpeg->image);
}

Result<void> decode_jpeg_rows(std::span<const std::uint8_t> bytes, std::optional<std::uint64_t> min_long_edge,
                              JpegRowSink& sink, const std::function<bool()>& stop_asked) {
    JpegCall call;
    start_call(call, stop_asked);
    call.stop_on_every_warning = true;
    JpegDecompressor decompressor;
    if (!read_jpeg_header(&decompressor, &call, bytes)) return jpeg_failure(call);

    jpeg_decompress_struct& info = decompressor.info;
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
        return fail("JPEG decode: CMYK cannot be turned into RGB");
    }
    if (info.image_width == 0 || info.image_height == 0) return fail("JPEG decode: empty image");
    const Dimensions stored{info.image_width, info.image_height};
    info.out_color_space = JCS_EXT_RGB;
    // The sink hears the sizes before libjpeg allocates anything large: a file in several scans has
    // its coefficients kept at full size from jpeg_start_decompress on.
    const auto plain = scale_output(info, call, min_long_edge);
    if (!plain) return jpeg_failure(call);
    const bool plain_upsampling = *plain;
    const Dimensions decoded{info.output_width, info.output_height};
    if (info.output_components != 3) return fail("JPEG decode: unexpected output layout");
    const JpegRowsStart image{stored, decoded, whole_image_coefficient_bytes(info)};

    // Plain upsampling only repeats chroma samples, which a sink taking the planes does as well.
    if (plain_upsampling && info.jpeg_color_space == JCS_YCbCr) {
        info.raw_data_out = TRUE;
        info.out_color_space = JCS_YCbCr;
        if (!calculate_jpeg_output_size(&info, &call)) return jpeg_failure(call);
        const auto planes = info.output_width == decoded.width && info.output_height == decoded.height
                                ? planes_of(info, image)
                                : std::nullopt;
        if (planes && sink.start_planes(*planes)) {
            if (!start_jpeg_rows(&info, &call)) return jpeg_failure(call);
            return read_planes(info, call, *planes, sink);
        }
        info.raw_data_out = FALSE;
        info.out_color_space = JCS_EXT_RGB;
        if (!calculate_jpeg_output_size(&info, &call)) return jpeg_failure(call);
    }

    if (!sink.start(image)) return fail("JPEG decode: not taken");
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
