#include "processing/output_size.hpp"

#include <gtest/gtest.h>

#include <string>

#include "processing/output_naming.hpp"

namespace pixmoor {
namespace {

// Every mode on landscape, portrait, square and small images, and on an image shown turned a
// quarter (its stored width is the height seen): the output's dimensions as stored, and for a
// fill the centred window it is cut from.
TEST(OutputSize, EachModeSizesTheImageAsSeen) {
    struct Case {
        Dimensions image;
        OutputSize size;
        bool transposed;
        Dimensions target;
        PixelWindow window;  // of the image at full size
    };
    using enum SizeMode;
    const Case cases[] = {
        {{6000, 4000}, 1920, false, {1920, 1280}, {0, 0, 6000, 4000}},
        {{6000, 4000}, {Width, 1200}, false, {1200, 800}, {0, 0, 6000, 4000}},
        {{3000, 4000}, {Width, 1200}, false, {1200, 1600}, {0, 0, 3000, 4000}},
        {{1000, 600}, {Width, 1200}, false, {1000, 600}, {0, 0, 1000, 600}},  // never enlarged
        {{6000, 4000}, {Height, 800}, false, {1200, 800}, {0, 0, 6000, 4000}},
        {{1000, 5}, {Height, 2}, false, {400, 2}, {0, 0, 1000, 5}},
        {{1000, 5}, {Width, 500}, false, {500, 3}, {0, 0, 1000, 5}},   // 2.5 rounds away from zero
        {{1000, 1}, {Percent, 25}, false, {250, 1}, {0, 0, 1000, 1}},  // 0.25 raised to 1
        {{999, 333}, {Percent, 50}, false, {500, 167}, {0, 0, 999, 333}},
        {{999, 333}, {Percent, 100}, false, {999, 333}, {0, 0, 999, 333}},
        {{6000, 4000}, {Fit, 1600, 900}, false, {1350, 900}, {0, 0, 6000, 4000}},
        {{3000, 4000}, {Fit, 1600, 900}, false, {675, 900}, {0, 0, 3000, 4000}},
        {{2000, 2000}, {Fit, 1920, 1080}, false, {1080, 1080}, {0, 0, 2000, 2000}},
        {{800, 600}, {Fit, 1920, 1080}, false, {800, 600}, {0, 0, 800, 600}},
        {{6000, 4000}, {Fill, 1080, 1080}, false, {1080, 1080}, {1000, 0, 4000, 4000}},
        {{3000, 4000}, {Fill, 1080, 1080}, false, {1080, 1080}, {0, 500, 3000, 3000}},
        {{2000, 2000}, {Fill, 1920, 1080}, false, {1920, 1080}, {0, 437, 2000, 1125}},
        {{2000, 2000}, {Fill, 1080, 1080}, false, {1080, 1080}, {0, 0, 2000, 2000}},
        // Smaller than the box: cut to its proportions at the image's own scale.
        {{800, 600}, {Fill, 1080, 1080}, false, {600, 600}, {100, 0, 600, 600}},
        {{1000, 600}, {Fill, 1080, 1350}, false, {480, 600}, {260, 0, 480, 600}},
        {{1000, 2000}, {Fill, 1200, 630}, false, {1000, 525}, {0, 737, 1000, 525}},
        // Stored 4000 x 3000, seen 3000 x 4000.
        {{4000, 3000}, {Width, 1200}, true, {1600, 1200}, {0, 0, 4000, 3000}},
        {{4000, 3000}, {Fit, 1600, 900}, true, {900, 675}, {0, 0, 4000, 3000}},
        {{4000, 3000}, {Fill, 1080, 1350}, true, {1350, 1080}, {125, 0, 3750, 3000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.image.width) + "x" + std::to_string(c.image.height) + " " + size_label(c.size) +
                     (c.transposed ? " transposed" : ""));
        EXPECT_EQ(output_dimensions(c.image, c.size, c.transposed), c.target);
        EXPECT_EQ(source_window(c.image, c.image, c.size, c.transposed), c.window);
    }
}

// A decode shrunk in its DCT cuts the same part of the image, scaled.
TEST(OutputSize, AFillWindowScalesWithTheDecode) {
    EXPECT_EQ(source_window({6000, 4000}, {1500, 1000}, {SizeMode::Fill, 1080, 1080}, false),
              (PixelWindow{250, 0, 1000, 1000}));
    // Room for the resample: twice the output's pixels in the window, whatever the proportions.
    EXPECT_EQ(decode_long_edge_needed({6000, 4000}, {SizeMode::Fill, 1080, 1080}, false, 2), 3240u);
    EXPECT_EQ(decode_long_edge_needed({3000, 4000}, {SizeMode::Width, 600}, false, 2), 1600u);
    EXPECT_EQ(decode_long_edge_needed({6000, 4000}, 1920, false, 2), 3840u);
}

TEST(OutputSize, FolderNamesTellTheModesApart) {
    using enum SizeMode;
    const std::pair<OutputSize, const char*> cases[] = {
        {1920, "JPEG_1920px"},
        {{Width, 1200}, "JPEG_w1200"},
        {{Height, 800}, "JPEG_h800"},
        {{Fit, 1600, 900}, "JPEG_1600x900"},
        {{Fill, 1080, 1080}, "JPEG_1080x1080_crop"},
        {{Percent, 50}, "JPEG_50pct"},
    };
    for (const auto& [size, folder] : cases) {
        EXPECT_EQ(output_folder_name(OutputFormat::Jpeg, size, false), folder);
        EXPECT_TRUE(is_output_folder_name(folder)) << folder;
    }
    EXPECT_EQ(fill_name_template("{name}_{size}", {"a", {Fill, 1080, 1080}, std::nullopt, "JPEG"}), "a_1080x1080_crop");
    EXPECT_EQ(fill_name_template("{name}_{size}", {"a", 800, std::nullopt, "JPEG"}), "a_800");
    for (const char* other : {"JPEG_1920", "JPEG_x900", "JPEG_1600x", "draw5", "JPEG_w", "JPEG_1600x900crop",
                              "JPEG_w1_crop", "holiday_pct", "JPEG_q1200", "1920x1080", "w1200", "_h800", "50pct"}) {
        EXPECT_FALSE(is_output_folder_name(other)) << other;
    }
}

}  // namespace
}  // namespace pixmoor
