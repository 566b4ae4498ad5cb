#include "processing/file_plan.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "processing/process_file.hpp"
#include "support/temp_folder.hpp"

namespace pixmoor {
namespace {

FileFacts jpeg_facts(std::vector<std::uint32_t> largest_first) {
    FileFacts facts;
    facts.format = InputFormat::Jpeg;
    facts.largest_first = std::move(largest_first);
    facts.filter = ResampleFilter::Lanczos3;
    return facts;
}

// A 4000 x 3000 photo's header, at the full size a decode for 1200 keeps (4000 / 2 < 2 x 1200).
JpegHeaderFacts photo_header() { return {{4000, 3000}, {4000, 3000}, 0, true}; }

// The plan of every case, as its text: the decodes tried, the one that gave the pixels, the route
// of a streamed JPEG, and each output's source, size and layout.
TEST(FilePlan, EachFileGetsThePlanItsFactsCallFor) {
    struct Case {
        const char* name;
        FileFacts facts;
        std::optional<JpegHeaderFacts> header;  // a JPEG streamed; otherwise decoded whole as below
        DecodeAttempt decoded_by = DecodeAttempt::TurboJpeg;
        Dimensions upright{0, 0};
        Dimensions full_size{0, 0};
        std::string expected;
    };
    FileFacts ycc420 = jpeg_facts({1200, 800, 400});
    ycc420.encodes_ycc420 = true;
    FileFacts profile = jpeg_facts({1200, 800, 400});
    profile.converts_colour = true;
    FileFacts turned = jpeg_facts({1200, 800, 400});
    turned.turned = true;
    FileFacts progressive_turned = turned;
    progressive_turned.several_scans = true;
    FileFacts format_only = jpeg_facts({0});
    format_only.format_only = true;
    FileFacts png = jpeg_facts({1200, 300});
    png.format = InputFormat::Png;
    JpegHeaderFacts shrunk = {{4000, 3000}, {1000, 750}, 0, true};
    JpegHeaderFacts cmyk_like = photo_header();
    cmyk_like.planes = false;

    const Case cases[] = {
        {"plain JPEG, planes to RGB, smallest from a kept copy",
         jpeg_facts({1200, 800, 400}),
         photo_header(),
         DecodeAttempt::JpegStream,
         {},
         {},
         "jpeg-stream > turbojpeg > decoder, min 2400 | by jpeg-stream 4000x3000 planes | 1200 planes 1200x900 rgb "
         "kept; "
         "800 planes 800x600 rgb kept; 400 kept-copy 400x300 rgb"},
        {"4:2:0 output: planes all the way",
         ycc420,
         photo_header(),
         DecodeAttempt::JpegStream,
         {},
         {},
         "jpeg-stream > turbojpeg > decoder, min 2400 | by jpeg-stream 4000x3000 planes | 1200 planes 1200x900 ycc420 "
         "kept; "
         "800 planes 800x600 ycc420 kept; 400 kept-copy 400x300 ycc420"},
        {"4:2:2 output (or planes not offered): RGB rows",
         jpeg_facts({1200, 800, 400}),
         cmyk_like,
         DecodeAttempt::JpegStream,
         {},
         {},
         "jpeg-stream > turbojpeg > decoder, min 2400 | by jpeg-stream 4000x3000 rows | 1200 rows 1200x900 rgb kept; "
         "800 rows 800x600 rgb kept; 400 kept-copy 400x300 rgb"},
        {"Adobe RGB profile: rows, converted before the resize",
         profile,
         photo_header(),
         DecodeAttempt::JpegStream,
         {},
         {},
         "jpeg-stream > turbojpeg > decoder, min 2400 | by jpeg-stream 4000x3000 rows | 1200 rows 1200x900 rgb kept; "
         "800 rows 800x600 rgb kept; 400 kept-copy 400x300 rgb"},
        {"DCT-shrunk decode streamed",
         jpeg_facts({400, 100}),
         shrunk,
         DecodeAttempt::JpegStream,
         {},
         {},
         "jpeg-stream > turbojpeg > decoder, min 800 | by jpeg-stream 1000x750 planes | 400 planes 400x300 rgb kept; "
         "100 kept-copy 100x75 rgb"},
        {"Orientation 6: whole, turned, then resized",
         turned,
         std::nullopt,
         DecodeAttempt::TurboJpeg,
         {3000, 4000},
         {3000, 4000},
         "turbojpeg > decoder, min 2400 | by turbojpeg 3000x4000 | 1200 upright 900x1200 rgb kept; 800 upright 600x800 "
         "rgb "
         "kept; 400 kept-copy 300x400 rgb"},
        {"several scans, turned: libjpeg alone, which bounds the scans and stops when asked",
         progressive_turned,
         std::nullopt,
         DecodeAttempt::FormatDecoder,
         {1500, 2000},
         {3000, 4000},
         "decoder, min 2400 | by decoder 1500x2000 | 1200 upright 900x1200 rgb kept; 800 upright 600x800 rgb kept; "
         "400 kept-copy 300x400 rgb"},
        {"CMYK: libjpeg whole at full size",
         jpeg_facts({1200, 800, 400}),
         std::nullopt,
         DecodeAttempt::FormatDecoder,
         {4000, 3000},
         {4000, 3000},
         "jpeg-stream > turbojpeg > decoder, min 2400 | by decoder 4000x3000 | 1200 upright 1200x900 rgb kept; "
         "800 upright 800x600 rgb kept; 400 kept-copy 400x300 rgb"},
        {"format-only: the whole image as it is",
         format_only,
         std::nullopt,
         DecodeAttempt::TurboJpeg,
         {4000, 3000},
         {4000, 3000},
         "turbojpeg > decoder | by turbojpeg 4000x3000 | 0 upright-as-is 4000x3000 rgb"},
        {"PNG input",
         png,
         std::nullopt,
         DecodeAttempt::FormatDecoder,
         {4000, 3000},
         {4000, 3000},
         "decoder, min 2400 | by decoder 4000x3000 | 1200 upright 1200x900 rgb kept; 300 kept-copy 300x225 rgb"},
        {"a size the image already has: that output is the image",
         jpeg_facts({4000, 1000}),
         std::nullopt,
         DecodeAttempt::TurboJpeg,
         {4000, 3000},
         {4000, 3000},
         "jpeg-stream > turbojpeg > decoder, min 8000 | by turbojpeg 4000x3000 | 4000 upright-as-is 4000x3000 rgb; "
         "1000 upright 1000x750 rgb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FilePlan plan = plan_file(c.facts);
        const std::optional<FilePlan> done =
            c.header ? plan_jpeg_stream(plan, c.facts, *c.header, JobBudget())
                     : std::optional(plan_whole_image(plan, c.facts, c.decoded_by, c.upright, c.full_size));
        ASSERT_TRUE(done);
        EXPECT_EQ(plan_text(*done), c.expected);
    }
}

// Streaming is refused, and the whole image decoded, where the whole-image route does better: a
// size that keeps an edge of the decode (nothing to resize along it) and a job near the cap (the
// whole-image route fails step by step with the "too large" text).
TEST(FilePlan, StreamingIsRefusedWhereTheWholeImageRouteIsNeeded) {
    const FileFacts keeps_width = jpeg_facts({3000});
    EXPECT_FALSE(plan_jpeg_stream(plan_file(keeps_width), keeps_width, {{3000, 10}, {3000, 10}, 0, true}, {}));
    const FileFacts whole_size = jpeg_facts({4000});
    EXPECT_FALSE(plan_jpeg_stream(plan_file(whole_size), whole_size, photo_header(), {}));

    const FileFacts facts = jpeg_facts({1200, 800, 400});
    JpegHeaderFacts header = photo_header();
    header.library_bytes = 230ull << 20;
    EXPECT_FALSE(plan_jpeg_stream(plan_file(facts), facts, header, {}));
    header.library_bytes = 100ull << 20;
    EXPECT_TRUE(plan_jpeg_stream(plan_file(facts), facts, header, {}));
    JobBudget held;
    held.hold(150ull << 20);
    EXPECT_FALSE(plan_jpeg_stream(plan_file(facts), facts, header, held));
}

// When the copy a plan counted on is gone, the rest of the outputs are planned again from what is
// there: the copy before it, or the upright image.
TEST(FilePlan, OutputsArePlannedAgainWithoutALostCopy) {
    const FileFacts facts = jpeg_facts({1200, 800, 400, 100});
    FilePlan plan = plan_whole_image(plan_file(facts), facts, DecodeAttempt::TurboJpeg, {4000, 3000}, {4000, 3000});
    replan_whole_image_outputs(plan, facts, 1, {4000, 3000}, {4000, 3000}, std::nullopt);
    EXPECT_EQ(plan_text(plan),
              "jpeg-stream > turbojpeg > decoder, min 2400 | by turbojpeg 4000x3000 | 1200 upright 1200x900 rgb kept; "
              "800 upright 800x600 rgb kept; 400 kept-copy 400x300 rgb kept; 100 kept-copy 100x75 rgb");
    replan_whole_image_outputs(plan, facts, 2, {4000, 3000}, {4000, 3000}, 1200);
    EXPECT_EQ(plan_text(plan),
              "jpeg-stream > turbojpeg > decoder, min 2400 | by turbojpeg 4000x3000 | 1200 upright 1200x900 rgb kept; "
              "800 upright 800x600 rgb kept; 400 kept-copy 400x300 rgb kept; 100 kept-copy 100x75 rgb");
}

std::string fixture(const std::string& name) {
    const char* dir = std::getenv("PIXMOOR_FIXTURE_DIR");
    return std::string(dir != nullptr ? dir : PIXMOOR_FIXTURE_DIR) + "/" + name;
}

// Each route, carried out on a real file: the plan the job reports is the one its outputs took. A
// route that refused (or a source that was not used) changes the plan, and fails its row here.
TEST(FilePlan, EveryRouteIsTakenWhereThePlanSaysSo) {
    struct Case {
        const char* file;
        std::vector<std::uint32_t> sizes;
        OutputFormat format;
        ChromaSubsampling sampling;
        MetadataMode metadata;
        bool format_only;
        std::string expected;
    };
    const Case cases[] = {
        {"colour/adobe_rgb.jpg",
         {60},
         OutputFormat::Png,
         ChromaSubsampling::S444,
         MetadataMode::KeepAll,
         false,
         "jpeg-stream > turbojpeg > decoder, min 120 | by jpeg-stream 192x128 rows | 60 rows 60x40 rgb"},
        {"batch/photos/landscape.jpg",
         {1000, 250},
         OutputFormat::Png,
         ChromaSubsampling::S444,
         MetadataMode::None,
         false,
         "jpeg-stream > turbojpeg > decoder, min 2000 | by jpeg-stream 2400x1600 planes | 1000 planes 1000x667 rgb "
         "kept; "
         "250 kept-copy 250x167 rgb"},
        {"batch/photos/landscape.jpg",
         {1000, 250},
         OutputFormat::Jpeg,
         ChromaSubsampling::S420,
         MetadataMode::None,
         false,
         "jpeg-stream > turbojpeg > decoder, min 2000 | by jpeg-stream 2400x1600 planes | 1000 planes 1000x667 ycc420 "
         "kept; "
         "250 kept-copy 250x167 ycc420"},
        {"batch/photos/landscape.jpg",
         {2400, 300},
         OutputFormat::Png,
         ChromaSubsampling::S444,
         MetadataMode::None,
         false,
         "jpeg-stream > turbojpeg > decoder, min 4800 | by turbojpeg 2400x1600 | 2400 upright-as-is 2400x1600 rgb; "
         "300 upright 300x200 rgb"},
        {"exif/orient_6.jpg",
         {20},
         OutputFormat::Png,
         ChromaSubsampling::S444,
         MetadataMode::None,
         false,
         "turbojpeg > decoder, min 40 | by turbojpeg 32x48 | 20 upright 13x20 rgb"},
        {"exif/orient_6.jpg",
         {0},
         OutputFormat::Png,
         ChromaSubsampling::S444,
         MetadataMode::None,
         true,
         "turbojpeg > decoder | by turbojpeg 64x96 | 0 upright-as-is 64x96 rgb"},
        {"colour/cmyk.jpg",
         {60},
         OutputFormat::Png,
         ChromaSubsampling::S444,
         MetadataMode::None,
         false,
         "jpeg-stream > turbojpeg > decoder, min 120 | by decoder 192x128 | 60 upright 60x40 rgb"},
        {"decode/jpeg_stray_bytes.jpg",
         {20},
         OutputFormat::Png,
         ChromaSubsampling::S444,
         MetadataMode::None,
         false,
         "jpeg-stream > decoder, min 40 | by decoder 64x48 | 20 upright 20x15 rgb"},
        {"decode/misnamed_jpeg.png",
         {20},
         OutputFormat::Png,
         ChromaSubsampling::S444,
         MetadataMode::None,
         false,
         "jpeg-stream > turbojpeg > decoder, min 40 | by jpeg-stream 64x48 planes | 20 planes 20x15 rgb"},
        {"colour/adobe_rgb.png",
         {60},
         OutputFormat::Png,
         ChromaSubsampling::S444,
         MetadataMode::None,
         false,
         "decoder, min 120 | by decoder 192x128 | 60 upright 60x40 rgb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.sizes.front()));
        TempFolder temp;
        const std::string path = temp.file(std::filesystem::path(c.file).filename().string());
        std::filesystem::copy_file(fixture(c.file), path);
        JobSettings settings;
        settings.encode.format = c.format;
        settings.encode.options.jpeg.chroma_subsampling = c.sampling;
        settings.metadata = c.metadata;
        settings.format_only = c.format_only;
        settings.filter = ResampleFilter::Lanczos3;
        std::vector<std::string> errors;
        const JobFindings findings = process_file(
            settings, path, c.sizes, [] { return false; },
            [&](std::uint32_t, const Result<void>& result, std::uint64_t) {
                if (!result) errors.push_back(result.error());
            });
        EXPECT_EQ(errors, std::vector<std::string>());
        EXPECT_EQ(plan_text(findings.plan), c.expected);
    }
}

}  // namespace
}  // namespace pixmoor
