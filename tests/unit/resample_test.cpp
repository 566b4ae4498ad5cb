#include "processing/resample.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "processing/resample_hwy.hpp"
#include "processing/resample_ycc.hpp"

namespace pixmoor {
namespace {

// ---- A plain double-precision resampler written from the rules, to compare against.

double reference_weight(ResampleFilter filter, double x) {
    if (filter == ResampleFilter::Bilinear) return std::max(0.0, 1.0 - std::abs(x));
    if (x < -3.0 || x >= 3.0) return 0.0;
    const auto sinc = [](double t) { return t == 0.0 ? 1.0 : std::sin(std::numbers::pi * t) / (std::numbers::pi * t); };
    return sinc(x) * sinc(x / 3.0);
}

// Resamples `count` lines of `in_size` samples each; sample s of line l is at data[l * line + s * step].
std::vector<std::uint8_t> reference_pass(const std::vector<std::uint8_t>& data, std::uint32_t in_size,
                                         std::uint32_t out_size, std::size_t lines, std::size_t in_line,
                                         std::size_t in_step, std::size_t out_line, std::size_t out_step,
                                         std::size_t out_bytes, ResampleFilter filter) {
    const double support_of_kernel = filter == ResampleFilter::Bilinear ? 1.0 : 3.0;
    const double scale = double(in_size) / out_size;
    const double widen = std::max(scale, 1.0);
    const double support = support_of_kernel * widen;
    std::vector<std::uint8_t> out(out_bytes);
    for (std::uint32_t i = 0; i < out_size; ++i) {
        const double center = (i + 0.5) * scale;
        const int low = std::max(0, int(center - support + 0.5));
        const int high = std::min(int(in_size), int(center + support + 0.5));
        std::vector<double> w;
        double sum = 0.0;
        for (int s = low; s < high; ++s) {
            w.push_back(reference_weight(filter, (s - center + 0.5) / widen));
            sum += w.back();
        }
        for (std::size_t l = 0; l < lines; ++l) {
            for (std::size_t c = 0; c < 3; ++c) {
                double value = 0.0;
                for (int s = low; s < high; ++s) value += w[s - low] / sum * data[l * in_line + s * in_step + c];
                out[l * out_line + i * out_step + c] =
                    static_cast<std::uint8_t>(std::clamp(std::floor(value + 0.5), 0.0, 255.0));
            }
        }
    }
    return out;
}

// Both passes rounded to 8 bits in between, in the order given: the vertical pass first unless
// the rows of one of its windows would not fit in cache.
Rgb8Image reference_resize(const Rgb8Image& source, std::uint32_t width, std::uint32_t height, ResampleFilter filter,
                           bool vertical_first) {
    std::vector<std::uint8_t> data(source.pixels.begin(), source.pixels.end());
    const std::size_t w0 = source.width, h0 = source.height;
    if (vertical_first) {
        data = reference_pass(data, source.height, height, w0, 3, w0 * 3, 3, w0 * 3, w0 * height * 3, filter);
        data = reference_pass(data, source.width, width, height, w0 * 3, 3, std::size_t(width) * 3, 3,
                              std::size_t(width) * height * 3, filter);
    } else {
        data = reference_pass(data, source.width, width, h0, w0 * 3, 3, std::size_t(width) * 3, 3,
                              std::size_t(width) * h0 * 3, filter);
        data = reference_pass(data, source.height, height, width, 3, std::size_t(width) * 3, 3, std::size_t(width) * 3,
                              std::size_t(width) * height * 3, filter);
    }
    Rgb8Image out{width, height, {}};
    out.pixels.assign(data.begin(), data.end());
    return out;
}

// ---- Test images.

// Smooth gradients, fine noise and hard black/white edges, so that both the weights and the
// clamping of the overshoot near edges show in the result.
Rgb8Image textured(std::uint32_t width, std::uint32_t height) {
    Rgb8Image image{width, height, {}};
    image.pixels.resize(std::size_t(width) * height * 3);
    std::uint32_t noise = 12345;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            for (std::uint32_t c = 0; c < 3; ++c) {
                noise = noise * 1664525u + 1013904223u;
                double value =
                    128 + 70 * std::sin(x * 0.21 + c) + 40 * std::cos(y * 0.13 * (c + 1)) + int(noise >> 27) - 16;
                if ((x / 5 + y / 7) % 5 == 0) value = (x / 3) % 2 ? 255 : 0;
                image.pixels[(std::size_t(y) * width + x) * 3 + c] =
                    static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
            }
        }
    }
    return image;
}

Rgb8Image flat(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    Rgb8Image image{width, height, {}};
    image.pixels.resize(std::size_t(width) * height * 3);
    for (std::size_t i = 0; i < image.pixels.size(); i += 3) {
        image.pixels[i] = r;
        image.pixels[i + 1] = g;
        image.pixels[i + 2] = b;
    }
    return image;
}

struct Difference {
    int largest = 0;
    double psnr = 0.0;
};

Difference difference(const Rgb8Image& a, const Rgb8Image& b) {
    double squares = 0.0;
    Difference d;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        const int delta = int(a.pixels[i]) - int(b.pixels[i]);
        d.largest = std::max(d.largest, std::abs(delta));
        squares += double(delta) * delta;
    }
    const double mse = squares / double(a.pixels.size());
    d.psnr = mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
    return d;
}

std::string filter_name(ResampleFilter filter) { return filter == ResampleFilter::Bilinear ? "bilinear" : "lanczos3"; }

constexpr ResampleFilter kFilters[] = {ResampleFilter::Bilinear, ResampleFilter::Lanczos3};

// Runs `check` once per instruction set the kernels were built for that this processor has,
// so the plain fallback and every vector width are held to the same results.
template <class Check>
void for_each_kernel_target(Check&& check) {
    for (const std::string& set : detail::kernel_sets_for_test()) {
        SCOPED_TRACE(set);
        detail::use_kernel_set_for_test(set);
        check();
    }
    detail::use_kernel_set_for_test("");
}

// ---- Tests.

TEST(TargetDimensions, ShrinksLongEdgeAndNeverEnlarges) {
    struct Case {
        std::uint32_t width, height, long_edge, want_width, want_height;
    };
    const Case cases[] = {
        {6000, 4000, 1920, 1920, 1280}, {3000, 4000, 1920, 1440, 1920}, {5184, 3456, 800, 800, 533},
        {999, 333, 500, 500, 167},      {1000, 5, 500, 500, 3},  // 2.5 rounds away from zero
        {1000, 1, 400, 400, 1},                                  // 0.4 rounds to 0, raised to 1
        {1920, 1080, 1920, 1920, 1080}, {1000, 600, 1200, 1000, 600},   {1000, 1000, 0, 1, 1},
    };
    for (const Case& c : cases) {
        const Dimensions got = target_dimensions(c.width, c.height, c.long_edge);
        EXPECT_EQ(got.width, c.want_width) << c.width << "x" << c.height << "@" << c.long_edge;
        EXPECT_EQ(got.height, c.want_height) << c.width << "x" << c.height << "@" << c.long_edge;
    }
}

TEST(ResizeRgb8, AgreesWithPlainConvolution) {
    struct Case {
        std::uint32_t width, height, to_width, to_height;
        bool vertical_first = true;
    };
    const Case cases[] = {
        {60000, 40, 30000, 20, false},  // 13 rows of 180000 bytes in a Lanczos window: horizontal first
        {130, 97, 100, 75},             // 1.3x
        {200, 120, 100, 60},            // 2x
        {370, 185, 100, 50},            // 3.7x
        {1000, 300, 100, 30},           // 10x
        {257, 131, 93, 47},             // odd sizes
        {100, 100, 7, 93},              // one axis barely, the other a lot
        {300, 40, 111, 40},             // width only
        {40, 300, 40, 111},             // height only
        {20, 15, 47, 33},               // enlarging
        {1, 200, 1, 37},                // one pixel wide
        {300, 1, 41, 1},                // one pixel high
        {5, 3, 1, 1},
        {1, 1, 1, 1},
    };
    for_each_kernel_target([&] {
        for (const ResampleFilter filter : kFilters) {
            for (const Case& c : cases) {
                SCOPED_TRACE(filter_name(filter) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                             " -> " + std::to_string(c.to_width) + "x" + std::to_string(c.to_height));
                const Rgb8Image source = textured(c.width, c.height);
                const Rgb8Image got = resize_rgb8(source, c.to_width, c.to_height, filter);
                ASSERT_EQ(got.width, c.to_width);
                ASSERT_EQ(got.height, c.to_height);
                ASSERT_EQ(got.pixels.size(), std::size_t(c.to_width) * c.to_height * 3);
                const Difference d =
                    difference(got, reference_resize(source, c.to_width, c.to_height, filter, c.vertical_first));
                EXPECT_LE(d.largest, 1);
                EXPECT_GE(d.psnr, 45.0);
            }
        }
    });
}

TEST(ResizeRgb8, FlatImageStaysExactlyFlat) {
    struct Case {
        std::uint32_t width, height, to_width, to_height;
    };
    // Wide kernels sum many rounded weights: the 6000 -> 7 shrink has over 5000 taps under Lanczos.
    const Case cases[] = {{6000, 2, 7, 1}, {333, 201, 100, 61}, {64, 64, 63, 17}, {9, 9, 30, 30}, {1, 50, 1, 3}};
    const std::uint8_t colours[][3] = {{0, 0, 0}, {255, 255, 255}, {17, 200, 93}, {1, 254, 128}};
    for_each_kernel_target([&] {
        for (const ResampleFilter filter : kFilters) {
            for (const Case& c : cases) {
                for (const auto& colour : colours) {
                    const Rgb8Image got = resize_rgb8(flat(c.width, c.height, colour[0], colour[1], colour[2]),
                                                      c.to_width, c.to_height, filter);
                    const Rgb8Image want = flat(c.to_width, c.to_height, colour[0], colour[1], colour[2]);
                    EXPECT_TRUE(got.pixels == want.pixels)
                        << filter_name(filter) << " " << c.width << "x" << c.height << " -> " << c.to_width << "x"
                        << c.to_height << " colour " << int(colour[0]) << "," << int(colour[1]) << ","
                        << int(colour[2]);
                }
            }
        }
    });
}

TEST(ResizeRgb8, SameSizeIsAnExactCopy) {
    const Rgb8Image source = textured(37, 23);
    for (const ResampleFilter filter : kFilters) {
        EXPECT_TRUE(resize_rgb8(source, 37, 23, filter).pixels == source.pixels) << filter_name(filter);
    }
}

// Rows copied as they arrive (a decoder's, overwritten after the call) and rows read in place give
// the same image, in both orders of the passes.
TEST(ResizeRgb8, RowsTakenOneByOneGiveTheWholeImagesResult) {
    const Dimensions cases[][2] = {{{640, 480}, {201, 151}}, {{60000, 40}, {30000, 20}}};
    for (const auto& [from, to] : cases) {
        const Rgb8Image source = textured(from.width, from.height);
        StreamingResize stream(from, to, ResampleFilter::Lanczos3);
        PixelBuffer row(std::size_t(from.width) * 3 + 64);
        for (std::uint32_t y = 0; y < from.height; ++y) {
            std::copy_n(source.pixels.begin() + std::ptrdiff_t(y) * from.width * 3, from.width * 3, row.begin());
            stream.take_row(row.data(), row.size());
            std::fill(row.begin(), row.end(), 0x5A);
        }
        EXPECT_TRUE(std::move(stream).finish().pixels ==
                    resize_rgb8(source, to.width, to.height, ResampleFilter::Lanczos3).pixels)
            << from.width << "x" << from.height;
    }
}

// A window resized is the window cut out and resized, byte for byte: no sample outside it is
// weighed, on the streamed path (both edges change) and the cut-first one (an edge kept).
TEST(ResizeRgb8, AWindowIsResizedAsIfCutOut) {
    const Rgb8Image source = textured(300, 200);
    const PixelWindow windows[] = {{50, 0, 200, 200}, {0, 37, 300, 125}, {13, 21, 101, 77}, {13, 21, 101, 77}};
    const Dimensions targets[] = {{90, 90}, {96, 40}, {101, 30}, {101, 77}};
    for (std::size_t i = 0; i < std::size(windows); ++i) {
        const PixelWindow& w = windows[i];
        Rgb8Image cut{w.width, w.height, {}};
        for (std::uint32_t y = 0; y < w.height; ++y) {
            const auto row = source.pixels.begin() + std::ptrdiff_t((std::size_t(w.y + y) * source.width + w.x) * 3);
            cut.pixels.insert(cut.pixels.end(), row, row + std::ptrdiff_t(w.width) * 3);
        }
        const Dimensions to = targets[i];
        EXPECT_TRUE(resize_rgb8_window(source, w, to, ResampleFilter::Lanczos3).pixels ==
                    resize_rgb8(cut, to.width, to.height, ResampleFilter::Lanczos3).pixels)
            << i;
    }
}

// A plane resized on its own: its samples as the grey of an RGB image, resized and taken back.
std::vector<std::uint8_t> plane_resized(const std::vector<std::uint8_t>& plane, Dimensions size, Dimensions to,
                                        ResampleFilter filter) {
    Rgb8Image as_rgb{size.width, size.height, {}};
    for (const std::uint8_t sample : plane) as_rgb.pixels.insert(as_rgb.pixels.end(), {sample, sample, sample});
    const Rgb8Image resized = resize_rgb8(as_rgb, to.width, to.height, filter);
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < resized.pixels.size(); i += 3) out.push_back(resized.pixels[i]);
    return out;
}

// A plane of `width` samples per row taken as an RGB image a third as wide: a resize that keeps
// the width runs the vertical pass alone, over the plane's samples.
std::vector<std::uint8_t> plane_resized_vertically(const std::vector<std::uint8_t>& plane, Dimensions size,
                                                   std::uint32_t to_height, ResampleFilter filter) {
    Rgb8Image as_rgb{size.width / 3, size.height, {}};
    as_rgb.pixels.assign(plane.begin(), plane.end());
    const Rgb8Image resized = resize_rgb8(as_rgb, as_rgb.width, to_height, filter);
    return {resized.pixels.begin(), resized.pixels.end()};
}

std::uint8_t to_u8(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

// The JFIF equations in libjpeg's 16-bit fixed point.
void ycc_to_rgb(std::uint8_t* p) {
    const int y = p[0], cb = p[1] - 128, cr = p[2] - 128;
    p[0] = to_u8(y + ((91881 * cr + 32768) >> 16));
    p[1] = to_u8(y + ((-22554 * cb - 46802 * cr + 32768) >> 16));
    p[2] = to_u8(y + ((116130 * cb + 32768) >> 16));
}

// A luma plane and chroma planes `step` times smaller (the last sample covering what is left of an
// odd edge), all textured, and a resize of them fed in row groups as a decoder hands them: 8 rows
// of chroma, 8 per step of luma.
struct TexturedPlanes {
    TexturedPlanes(Dimensions luma_size, Dimensions chroma_step)
        : luma(luma_size),
          step(chroma_step),
          chroma{(luma.width + step.width - 1) / step.width, (luma.height + step.height - 1) / step.height} {
        const Rgb8Image luma_source = textured(luma.width, luma.height);
        const Rgb8Image chroma_source = textured(chroma.width, chroma.height);
        for (std::size_t i = 0; i < luma_source.pixels.size(); i += 3) y.push_back(luma_source.pixels[i]);
        for (std::size_t i = 0; i < chroma_source.pixels.size(); i += 3) {
            cb.push_back(chroma_source.pixels[i + 1]);
            cr.push_back(chroma_source.pixels[i + 2]);
        }
    }

    template <class Resize>
    Resize streamed(Dimensions target, ResampleFilter filter) const {
        const std::uint32_t luma_group = 8 * step.height;
        Resize stream(luma, chroma, step, target, filter, luma_group);
        std::uint32_t luma_row = 0, chroma_row = 0;
        while (luma_row < luma.height) {
            std::vector<const std::uint8_t*> y_rows, cb_rows, cr_rows;
            for (; y_rows.size() < luma_group && luma_row < luma.height; ++luma_row) {
                y_rows.push_back(&y[std::size_t(luma_row) * luma.width]);
            }
            for (; cb_rows.size() < 8 && chroma_row < chroma.height; ++chroma_row) {
                cb_rows.push_back(&cb[std::size_t(chroma_row) * chroma.width]);
                cr_rows.push_back(&cr[std::size_t(chroma_row) * chroma.width]);
            }
            stream.take_rows(y_rows.data(), unsigned(y_rows.size()), cb_rows.data(), cr_rows.data(),
                             unsigned(cb_rows.size()));
        }
        return stream;
    }

    Dimensions luma, step, chroma;
    std::vector<std::uint8_t> y, cb, cr;
};

// Planes resized while their rows arrive in a decoder's row groups come out as the steps spelled
// out one after another: each plane filtered vertically on its own, the chroma repeated across,
// the three filtered horizontally as one image and turned into RGB. The chroma planes' rows cover
// whole pairs of luma rows here, so their vertical pass is a plain resize of the plane.
TEST(YccResize, IsEachPlaneResizedVerticallyThenAllAcrossThenConverted) {
    struct Case {
        Dimensions luma, step, target;
    };
    const Case cases[] = {
        {{600, 400}, {2, 2}, {201, 133}},  // 4:2:0 shrunk 3x
        {{600, 400}, {2, 1}, {97, 300}},   // 4:2:2
        {{300, 200}, {1, 1}, {100, 61}},   // 4:4:4
        {{300, 200}, {1, 2}, {211, 97}},   // 4:4:0
        {{96, 64}, {2, 2}, {41, 23}},      // fewer rows than a few row groups
    };
    for_each_kernel_target([&] {
        for (const ResampleFilter filter : kFilters) {
            for (const Case& c : cases) {
                SCOPED_TRACE(filter_name(filter) + " " + std::to_string(c.luma.width) + "x" +
                             std::to_string(c.luma.height) + " step " + std::to_string(c.step.width) + "x" +
                             std::to_string(c.step.height));
                const TexturedPlanes planes(c.luma, c.step);
                const Dimensions chroma = planes.chroma;
                const auto& y_plane = planes.y;
                const auto& cb_plane = planes.cb;
                const auto& cr_plane = planes.cr;
                const Rgb8Image got = std::move(planes.streamed<StreamingYccToRgbResize>(c.target, filter)).finish();

                const auto y_tall = plane_resized_vertically(y_plane, c.luma, c.target.height, filter);
                const auto cb_tall = plane_resized_vertically(cb_plane, chroma, c.target.height, filter);
                const auto cr_tall = plane_resized_vertically(cr_plane, chroma, c.target.height, filter);
                Rgb8Image interleaved{c.luma.width, c.target.height, {}};
                for (std::uint32_t y = 0; y < c.target.height; ++y) {
                    for (std::uint32_t x = 0; x < c.luma.width; ++x) {
                        const std::size_t at = std::size_t(y) * c.luma.width + x;
                        const std::size_t chroma_at = std::size_t(y) * chroma.width + x / c.step.width;
                        interleaved.pixels.push_back(y_tall[at]);
                        interleaved.pixels.push_back(cb_tall[chroma_at]);
                        interleaved.pixels.push_back(cr_tall[chroma_at]);
                    }
                }
                Rgb8Image want = resize_rgb8(interleaved, c.target.width, c.target.height, filter);
                for (std::size_t i = 0; i < want.pixels.size(); i += 3) ycc_to_rgb(&want.pixels[i]);

                ASSERT_EQ(got.width, c.target.width);
                ASSERT_EQ(got.height, c.target.height);
                EXPECT_TRUE(got.pixels == want.pixels);
            }
        }
    });
}

// 4:2:0 output planes: each plane resized on its own at its own resolution. The chroma planes here
// cover whole pairs of image samples, so for even targets a chroma plane's resize is a plain one to
// half the target's size; odd edges get their last luma column and row repeated.
TEST(YccResize, MakesEach420PlaneAtItsOwnResolution) {
    struct Case {
        Dimensions luma, step, target;
    };
    const Case cases[] = {
        {{600, 400}, {2, 2}, {200, 134}},  // 4:2:0 shrunk 3x
        {{600, 400}, {2, 1}, {98, 300}},   // 4:2:2
        {{300, 200}, {1, 1}, {100, 62}},   // 4:4:4
        {{300, 200}, {1, 2}, {212, 98}},   // 4:4:0
        {{96, 64}, {2, 2}, {42, 24}},      // fewer rows than a few row groups
        {{600, 400}, {2, 2}, {201, 133}},  // odd edges
    };
    for_each_kernel_target([&] {
        for (const ResampleFilter filter : kFilters) {
            for (const Case& c : cases) {
                SCOPED_TRACE(filter_name(filter) + " " + std::to_string(c.luma.width) + "x" +
                             std::to_string(c.luma.height) + " step " + std::to_string(c.step.width) + "x" +
                             std::to_string(c.step.height) + " to " + std::to_string(c.target.width) + "x" +
                             std::to_string(c.target.height));
                const TexturedPlanes planes(c.luma, c.step);
                const Dimensions chroma = planes.chroma;
                const auto& y_plane = planes.y;
                const auto& cb_plane = planes.cb;
                const auto& cr_plane = planes.cr;
                const auto y_want = plane_resized(y_plane, c.luma, c.target, filter);
                const Ycc420Image got = std::move(planes.streamed<StreamingYcc420Resize>(c.target, filter)).finish();
                ASSERT_EQ(got.width, c.target.width);
                ASSERT_EQ(got.height, c.target.height);
                const Dimensions out_chroma = got.chroma();
                ASSERT_EQ(got.cb.size(), std::size_t(out_chroma.width) * out_chroma.height);
                const std::uint32_t stride = got.luma_stride();
                ASSERT_EQ(got.luma.size(), std::size_t(stride) * got.luma_rows());
                bool luma_equal = true;
                for (std::uint32_t y = 0; y < got.luma_rows(); ++y) {
                    for (std::uint32_t x = 0; x < stride; ++x) {
                        const std::uint32_t from_y = std::min(y, c.target.height - 1);
                        const std::uint32_t from_x = std::min(x, c.target.width - 1);
                        luma_equal &= got.luma[std::size_t(y) * stride + x] ==
                                      y_want[std::size_t(from_y) * c.target.width + from_x];
                    }
                }
                EXPECT_TRUE(luma_equal);
                if (c.target.width % 2 == 0 && c.target.height % 2 == 0) {
                    EXPECT_TRUE(std::ranges::equal(got.cb, plane_resized(cb_plane, chroma, out_chroma, filter)));
                    EXPECT_TRUE(std::ranges::equal(got.cr, plane_resized(cr_plane, chroma, out_chroma, filter)));
                }
            }
        }
    });
}

// 4:2:0 planes resized again (a smaller output made from a larger one): every luma row and chroma
// row reaches the resize, the odd last row of luma too, and the padding is left out.
TEST(YccResize, Ycc420ImagesResizePlaneByPlane) {
    struct Case {
        Dimensions source, target;
    };
    for (const Case& c : {Case{{300, 200}, {120, 80}}, Case{{301, 199}, {120, 79}}, Case{{300, 1}, {120, 1}}}) {
        SCOPED_TRACE(std::to_string(c.source.width) + "x" + std::to_string(c.source.height));
        const Rgb8Image source = textured(c.source.width, c.source.height);
        Ycc420Image planes{c.source.width, c.source.height, {}, {}, {}};
        const Dimensions chroma = planes.chroma();
        std::vector<std::uint8_t> y_plane, cb_plane, cr_plane;
        for (std::uint32_t y = 0; y < planes.luma_rows(); ++y) {
            for (std::uint32_t x = 0; x < planes.luma_stride(); ++x) {
                const std::size_t at =
                    (std::size_t(std::min(y, c.source.height - 1)) * c.source.width + std::min(x, c.source.width - 1)) *
                    3;
                planes.luma.push_back(source.pixels[at]);
                if (y < c.source.height && x < c.source.width) y_plane.push_back(source.pixels[at]);
                if (y < chroma.height && x < chroma.width) {
                    cb_plane.push_back(source.pixels[at + 1]);
                    cr_plane.push_back(source.pixels[at + 2]);
                }
            }
        }
        planes.cb.assign(cb_plane.begin(), cb_plane.end());
        planes.cr.assign(cr_plane.begin(), cr_plane.end());

        const Ycc420Image got = resize_ycc420(planes, c.target, ResampleFilter::Lanczos3);
        ASSERT_EQ(got.width, c.target.width);
        ASSERT_EQ(got.height, c.target.height);
        const auto y_want = plane_resized(y_plane, c.source, c.target, ResampleFilter::Lanczos3);
        for (std::uint32_t y = 0; y < c.target.height; ++y) {
            ASSERT_TRUE(std::equal(y_want.begin() + std::ptrdiff_t(y) * c.target.width,
                                   y_want.begin() + std::ptrdiff_t(y + 1) * c.target.width,
                                   got.luma.begin() + std::ptrdiff_t(y) * got.luma_stride()))
                << "row " << y;
        }
        if (c.source.width % 2 == 0 && c.source.height % 2 == 0) {
            EXPECT_TRUE(
                std::ranges::equal(got.cb, plane_resized(cb_plane, chroma, got.chroma(), ResampleFilter::Lanczos3)));
            EXPECT_TRUE(
                std::ranges::equal(got.cr, plane_resized(cr_plane, chroma, got.chroma(), ResampleFilter::Lanczos3)));
        }
    }
}

TEST(ResizeRgb8, ConcurrentCallsGiveTheSameResult) {
    const Rgb8Image source = textured(640, 480);
    const Rgb8Image alone = resize_rgb8(source, 201, 151, ResampleFilter::Lanczos3);
    std::vector<Rgb8Image> results(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < results.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int repeat = 0; repeat < 5; ++repeat)
                results[t] = resize_rgb8(source, 201, 151, ResampleFilter::Lanczos3);
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const Rgb8Image& result : results) EXPECT_TRUE(result.pixels == alone.pixels);
}

// Weight tables are kept for the next files. A resize that differs from an earlier one in one thing
// only (the filter, the kernel that reads the table, where a plane's samples sit) still gets its
// own, and comes out as it does with no table kept.
TEST(Resample, KeptWeightTablesServeOnlyTheResizeTheyWereMadeFor) {
    const Rgb8Image large = textured(320, 240);
    const Rgb8Image small = textured(160, 120);
    const TexturedPlanes planes({320, 240}, {2, 2});
    // Chroma of 160 x 120 for a 319 x 239 image: its samples sit a little closer than two apart.
    const TexturedPlanes odd_planes({319, 239}, {2, 2});
    const auto rgb = [](const Rgb8Image& image) {
        return std::vector<std::uint8_t>(image.pixels.begin(), image.pixels.end());
    };
    const std::vector<std::function<std::vector<std::uint8_t>()>> resizes = {
        [&] { return rgb(resize_rgb8(large, 120, 90, ResampleFilter::Lanczos3)); },
        [&] { return rgb(resize_rgb8(large, 120, 90, ResampleFilter::Bilinear)); },
        [&] {
            return rgb(planes.streamed<StreamingYccToRgbResize>({120, 90}, ResampleFilter::Lanczos3).finish());
        },
        [&] {
            const Ycc420Image out =
                planes.streamed<StreamingYcc420Resize>({120, 90}, ResampleFilter::Lanczos3).finish();
            std::vector<std::uint8_t> bytes(out.luma.begin(), out.luma.end());
            bytes.insert(bytes.end(), out.cb.begin(), out.cb.end());
            bytes.insert(bytes.end(), out.cr.begin(), out.cr.end());
            return bytes;
        },
        [&] { return rgb(resize_rgb8(small, 120, 90, ResampleFilter::Lanczos3)); },
        [&] {
            return rgb(odd_planes.streamed<StreamingYccToRgbResize>({120, 90}, ResampleFilter::Lanczos3).finish());
        },
    };
    for (std::size_t i = 0; i < resizes.size(); ++i) {
        forget_recent_weight_tables();
        const std::vector<std::uint8_t> fresh = resizes[i]();
        forget_recent_weight_tables();
        for (std::size_t other = 0; other < resizes.size(); ++other) {
            if (other != i) (void)resizes[other]();
        }
        EXPECT_TRUE(resizes[i]() == fresh) << "resize " << i;
    }
}

}  // namespace
}  // namespace pixmoor
