/*
 * Checks which decoder and which pixel source each output size of an image gets. plan_file lists
 * the decodes to try from the facts alone; plan_jpeg_stream, plan_whole_image or plan_transcoded
 * then completes that plan for the decode that worked, and replan_whole_image_outputs redoes the
 * later outputs when a kept copy is lost. Plans are compared as the text plan_text makes of them,
 * so a change to its wording touches nearly every expectation. The first tests feed in made-up
 * facts and decode nothing, while the last one runs process_file on real images and checks the
 * plan it reports.
 */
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

// The sizes have to arrive largest first, as nothing sorts them here. A bare number bounds the
// longer edge, so 1200 makes 1200x900 of a 4000x3000 image and 900x1200 of a 3000x4000 one. The
// number 0 stands for the image's own size in the format-only cases.
FileFacts jpeg_facts(std::vector<OutputSize> largest_first) {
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
        // The size before any shrinking by the decoder. In the case with several scans the decoder
        // delivers 1500x2000 of a 3000x4000 image, and the outputs are still 900x1200, 600x800 and
        // 300x400.
        Dimensions full_size{0, 0};
        std::string expected;
    };
    FileFacts ycc420 = jpeg_facts({1200, 800, 400});
    ycc420.encodes_ycc420 = true;
    FileFacts profile = jpeg_facts({1200, 800, 400});
    profile.converts_colour = true;
    FileFacts turned = jpeg_facts({1200, 800, 400});
    turned.turned = true;
    // Starts as a copy of turned, so the two cases differ only in the scans. That one flag takes
    // turbojpeg off the list of decodes and leaves the decoder alone.
    FileFacts progressive_turned = turned;
    progressive_turned.several_scans = true;
    FileFacts format_only = jpeg_facts({0});
    format_only.format_only = true;
    FileFacts png = jpeg_facts({1200, 300});
    png.format = InputFormat::Png;
    // The first pair is the stored size, the second what the decode delivers. For sizes 400 and
    // 100 at least 800 is asked for, and 1000x750 still meets that, so the outputs are planned
    // from the smaller picture.
    JpegHeaderFacts shrunk = {{4000, 3000}, {1000, 750}, 0, true};
    using enum SizeMode;
    // Takes the facts by value and returns the changed copy. The seen size lets plan_file work out
    // a minimum for sizes given by mode, since a box or a percentage says nothing about the longer
    // edge until the picture's shape is known.
    const auto seen_as = [](FileFacts facts, Dimensions seen) {
        facts.seen = seen;
        return facts;
    };
    // A square window of 4000x3000 is 3000x3000, starting at (4000 - 3000) / 2 = 500. Scaling it
    // to 1080 would make the whole picture 1440 wide, and twice that is the minimum of 2880.
    FileFacts fill_square = seen_as(jpeg_facts({{Fill, 1080, 1080}}), {4000, 3000});
    // Two more columns move the window to (4002 - 3000) / 2 = 501. The whole picture would scale
    // to 1440.72 wide, doubled to 2881.44 and rounded up to a minimum of 2882.
    FileFacts fill_odd = seen_as(jpeg_facts({{Fill, 1080, 1080}}), {4002, 3000});
    const JpegHeaderFacts odd_header = {{4002, 3000}, {4002, 3000}, 0, true};
    // The boxes give 1440x1080 and 960x720. The second is two thirds of the first, too close to be
    // made from its copy, so both come from the planes.
    FileFacts fits = seen_as(jpeg_facts({{Fit, 1920, 1080}, {Fit, 1280, 720}}), {4000, 3000});
    // Width applies to the picture as seen, 3000x4000, so 600 gives 600x800. The longer edge is
    // then the height, which makes the minimum 2 x 800 = 1600 and not 1200.
    FileFacts widths_turned = seen_as(jpeg_facts({{Width, 600}, {Width, 300}}), {3000, 4000});
    widths_turned.turned = true;
    // The window keeps the full height: 3000 x 1080 / 1350 = 2400 columns, starting at (4000 -
    // 2400) / 2 = 800. The whole picture would scale to 1800 wide, hence a minimum of 3600.
    FileFacts fill_portrait = seen_as(jpeg_facts({{Fill, 1080, 1350}}), {4000, 3000});
    // No seen size is set here, so the plan text carries no minimum for the decoder.
    FileFacts fill_png = jpeg_facts({{Fill, 1080, 1080}});
    fill_png.format = InputFormat::Png;
    // The seen size is upright but the stored pixels lie on their side. A seen height of 1000 is
    // therefore a stored width of 1000, and the output is planned as 1000x750.
    FileFacts height_carried = seen_as(jpeg_facts({{Height, 1000}}), {3000, 4000});
    height_carried.transposed = true;
    FileFacts percents = seen_as(jpeg_facts({{Percent, 50}, {Percent, 20}}), {4000, 3000});
    JpegHeaderFacts cmyk_like = photo_header();
    cmyk_like.planes = false;

    // In the expected texts, "min" is twice the longer edge of the largest output, 2 x 1200 = 2400
    // in the first row. A kept copy serves a size of at most half its own: 400 comes from a copy,
    // while 800 next to 1200 goes back to the decoded picture. A resized output without a crop is
    // marked kept when more outputs follow, even if the next one does not use it, as the fit row
    // shows.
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
        {"fill streamed: the planes of the centred window",
         fill_square,
         photo_header(),
         DecodeAttempt::JpegStream,
         {},
         {},
         "jpeg-stream > turbojpeg > decoder, min 2880 | by jpeg-stream 4000x3000 planes | 1080x1080_crop planes "
         "1080x1080 rgb crop 500,0 3000x3000"},
        {"fill whose window starts at an odd column, between chroma samples: the rows",
         fill_odd,
         odd_header,
         DecodeAttempt::JpegStream,
         {},
         {},
         "jpeg-stream > turbojpeg > decoder, min 2882 | by jpeg-stream 4002x3000 rows | 1080x1080_crop rows 1080x1080 "
         "rgb crop 501,0 3000x3000"},
        {"fit streamed as planes; the smaller box too far below the larger for a kept copy",
         fits,
         photo_header(),
         DecodeAttempt::JpegStream,
         {},
         {},
         "jpeg-stream > turbojpeg > decoder, min 2880 | by jpeg-stream 4000x3000 planes | 1920x1080 planes 1440x1080 "
         "rgb kept; 1280x720 planes 960x720 rgb"},
        {"width of a photo turned upright, the smaller from a kept copy",
         widths_turned,
         std::nullopt,
         DecodeAttempt::TurboJpeg,
         {3000, 4000},
         {3000, 4000},
         "turbojpeg > decoder, min 1600 | by turbojpeg 3000x4000 | w600 upright 600x800 rgb kept; w300 kept-copy "
         "300x400 rgb"},
        {"height of a photo shown turned by the tag it keeps: the edges swap on its stored pixels",
         height_carried,
         photo_header(),
         DecodeAttempt::JpegStream,
         {},
         {},
         "jpeg-stream > turbojpeg > decoder, min 2000 | by jpeg-stream 4000x3000 planes | h1000 planes 1000x750 rgb"},
        {"fill of a CMYK JPEG decoded whole: the window of the upright image",
         fill_portrait,
         std::nullopt,
         DecodeAttempt::FormatDecoder,
         {4000, 3000},
         {4000, 3000},
         "jpeg-stream > turbojpeg > decoder, min 3600 | by decoder 4000x3000 | 1080x1350_crop upright 1080x1350 rgb "
         "crop 800,0 2400x3000"},
        {"fill of a PNG smaller than the box: cut, not enlarged",
         fill_png,
         std::nullopt,
         DecodeAttempt::FormatDecoder,
         {800, 600},
         {800, 600},
         "decoder | by decoder 800x600 | 1080x1080_crop upright 600x600 rgb crop 100,0 600x600"},
        {"percentages, the smaller from a kept copy",
         percents,
         std::nullopt,
         DecodeAttempt::TurboJpeg,
         {4000, 3000},
         {4000, 3000},
         "jpeg-stream > turbojpeg > decoder, min 4000 | by turbojpeg 4000x3000 | 50pct upright 2000x1500 rgb kept; "
         "20pct kept-copy 800x600 rgb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FilePlan plan = plan_file(c.facts);
        // A default JobBudget holds nothing, so memory already in use cannot be why a case is
        // refused. plan_whole_image returns a plain plan; wrapping it in an optional gives both
        // branches the same type.
        const std::optional<FilePlan> done =
            c.header ? plan_jpeg_stream(plan, c.facts, *c.header, JobBudget())
                     : std::optional(plan_whole_image(plan, c.facts, c.decoded_by, c.upright, c.full_size));
        // Has to come before the dereference below, since plan_jpeg_stream may refuse and return
        // nothing. A refusal ends the whole test, so the cases after it do not run.
        ASSERT_TRUE(done);
        EXPECT_EQ(plan_text(*done), c.expected);
    }
}

// A JPEG converted at its own size into a format that takes its coefficients tries that first;
// refused, it is decoded as any format-only JPEG. Other inputs and resizes never try it.
TEST(FilePlan, JpegCoefficientsGoIntoAnOutputThatTakesThem) {
    FileFacts jpeg = jpeg_facts({0});
    jpeg.format_only = true;
    jpeg.takes_jpeg_coefficients = true;
    // Serves both calls below: each returns a completed plan and leaves this one as it was, so
    // success and refusal start from the same list of decodes.
    const FilePlan plan = plan_file(jpeg);
    EXPECT_EQ(plan_text(plan_transcoded(plan, {4000, 3000})),
              "jpeg-transcode > turbojpeg > decoder | by jpeg-transcode 4000x3000 | 0 transcoded 4000x3000 rgb");
    // The refused transcode stays first in the list of decodes tried; only the part after "by"
    // tells which one gave the pixels.
    EXPECT_EQ(plan_text(plan_whole_image(plan, jpeg, DecodeAttempt::TurboJpeg, {4000, 3000}, {4000, 3000})),
              "jpeg-transcode > turbojpeg > decoder | by turbojpeg 4000x3000 | 0 upright-as-is 4000x3000 rgb");

    // Still carries the flag for taking coefficients, so the input format alone has to rule the
    // transcode out.
    FileFacts png = jpeg;
    png.format = InputFormat::Png;
    FileFacts resized = jpeg_facts({800});
    // The flag is set here too, but without format_only the size of 800 calls for a resize, and
    // the plan streams instead.
    resized.takes_jpeg_coefficients = true;
    EXPECT_EQ(plan_text(plan_file(png)), "decoder");
    EXPECT_EQ(plan_text(plan_file(resized)), "jpeg-stream > turbojpeg > decoder, min 1600");
}

// Streaming is refused, and the whole image decoded, where the whole-image route does better: a
// size that keeps an edge of the decode (nothing to resize along it) and a job near the cap (the
// whole-image route fails step by step with the "too large" text).
TEST(FilePlan, StreamingIsRefusedWhereTheWholeImageRouteIsNeeded) {
    const FileFacts keeps_width = jpeg_facts({3000});
    // The longer edge is already 3000, so the output would be as large as the decode. The empty
    // braces stand for a budget with nothing held, which leaves the size as the reason for the
    // refusal.
    EXPECT_FALSE(plan_jpeg_stream(plan_file(keeps_width), keeps_width, {{3000, 10}, {3000, 10}, 0, true}, {}));
    const FileFacts whole_size = jpeg_facts({4000});
    EXPECT_FALSE(plan_jpeg_stream(plan_file(whole_size), whole_size, photo_header(), {}));

    const FileFacts facts = jpeg_facts({1200, 800, 400});
    JpegHeaderFacts header = photo_header();
    // The shift by 20 turns MiB into bytes. Facts and sizes stay the same through these three
    // checks, so only the memory figures decide: 230 MiB for the library is refused and 100 MiB is
    // accepted.
    header.library_bytes = 230ull << 20;
    EXPECT_FALSE(plan_jpeg_stream(plan_file(facts), facts, header, {}));
    header.library_bytes = 100ull << 20;
    EXPECT_TRUE(plan_jpeg_stream(plan_file(facts), facts, header, {}));
    JobBudget held;
    // What the job already holds is added to the library's need. The 100 MiB accepted just above
    // are refused once 150 MiB are held.
    held.hold(150ull << 20);
    EXPECT_FALSE(plan_jpeg_stream(plan_file(facts), facts, header, held));
}

// When the copy a plan counted on is gone, the rest of the outputs are planned again from what is
// there: the copy before it, or the upright image.
TEST(FilePlan, OutputsArePlannedAgainWithoutALostCopy) {
    const FileFacts facts = jpeg_facts({1200, 800, 400, 100});
    FilePlan plan = plan_whole_image(plan_file(facts), facts, DecodeAttempt::TurboJpeg, {4000, 3000}, {4000, 3000});
    // Plans again from index 1, the 800 output, with no copy left. That one has to come from the
    // upright image, and the new 800 copy can then serve 400. The entry for 1200 is left alone.
    replan_whole_image_outputs(plan, facts, 1, {4000, 3000}, {4000, 3000}, std::nullopt);
    EXPECT_EQ(plan_text(plan),
              "jpeg-stream > turbojpeg > decoder, min 2400 | by turbojpeg 4000x3000 | 1200 upright 1200x900 rgb kept; "
              "800 upright 800x600 rgb kept; 400 kept-copy 400x300 rgb kept; 100 kept-copy 100x75 rgb");
    // Now the 800 copy is the lost one, and the 1200 copy before it takes over for 400, being
    // three times as large. The text stays the same because it says "kept-copy" without telling
    // which copy.
    replan_whole_image_outputs(plan, facts, 2, {4000, 3000}, {4000, 3000}, 1200);
    EXPECT_EQ(plan_text(plan),
              "jpeg-stream > turbojpeg > decoder, min 2400 | by turbojpeg 4000x3000 | 1200 upright 1200x900 rgb kept; "
              "800 upright 800x600 rgb kept; 400 kept-copy 400x300 rgb kept; 100 kept-copy 100x75 rgb");
}

std::string fixture(const std::string& name) {
    // The environment variable wins over the macro of the same name, which is fixed when the
    // program is built. getenv returns null when the variable is unset; one set to an empty string
    // is still used, and the path then starts at the root folder.
    const char* dir = std::getenv("PIXMOOR_FIXTURE_DIR");
    return std::string(dir != nullptr ? dir : PIXMOOR_FIXTURE_DIR) + "/" + name;
}

// Each route, carried out on a real file: the plan the job reports is the one its outputs took. A
// route that refused (or a source that was not used) changes the plan, and fails its row here.
TEST(FilePlan, EveryRouteIsTakenWhereThePlanSaysSo) {
    struct Case {
        const char* file;
        std::vector<OutputSize> sizes;
        OutputFormat format;
        ChromaSubsampling sampling;
        MetadataMode metadata;
        bool format_only;
        std::string expected;
    };
    // The decoded size shows whether a decode was shrunk. The 2400x1600 landscape comes at
    // 1200x800 for the 600 box, whose minimum is 1200, but at full size for 1000, because half of
    // it would miss the minimum of 2000. Output edges are rounded: 1600 x 1000 / 2400 = 666.7
    // gives 667. The cmyk rows list jpeg-stream first and still end at the decoder, so the earlier
    // decodes refused them.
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
        {"batch/photos/landscape.jpg",
         {{SizeMode::Fill, 500, 500}, {SizeMode::Fill, 400, 200}},
         OutputFormat::Png,
         ChromaSubsampling::S444,
         MetadataMode::None,
         false,
         "jpeg-stream > turbojpeg > decoder, min 1500 | by jpeg-stream 2400x1600 planes | 500x500_crop planes "
         "500x500 rgb crop 400,0 1600x1600; 400x200_crop planes 400x200 rgb crop 0,200 2400x1200"},
        {"batch/photos/landscape.jpg",
         {{SizeMode::Fill, 500, 500}, {SizeMode::Fill, 400, 200}},
         OutputFormat::Jpeg,
         ChromaSubsampling::S420,
         MetadataMode::None,
         false,
         "jpeg-stream > turbojpeg > decoder, min 1500 | by jpeg-stream 2400x1600 planes | 500x500_crop planes "
         "500x500 ycc420 crop 400,0 1600x1600; 400x200_crop planes 400x200 ycc420 crop 0,200 2400x1200"},
        {"batch/photos/landscape.jpg",
         {{SizeMode::Fit, 600, 600}, {SizeMode::Fit, 200, 200}},
         OutputFormat::Jpeg,
         ChromaSubsampling::S420,
         MetadataMode::None,
         false,
         "jpeg-stream > turbojpeg > decoder, min 1200 | by jpeg-stream 1200x800 planes | 600x600 planes "
         "600x400 ycc420 kept; 200x200 kept-copy 200x133 ycc420"},
        {"exif/orient_6.jpg",
         {{SizeMode::Width, 20}},
         OutputFormat::Jpeg,
         ChromaSubsampling::S444,
         MetadataMode::KeepAll,
         false,
         "jpeg-stream > turbojpeg > decoder, min 60 | by jpeg-stream 96x64 planes | w20 planes 30x20 rgb"},
        {"exif/orient_6.jpg",
         {{SizeMode::Fill, 20, 20}},
         OutputFormat::Png,
         ChromaSubsampling::S444,
         MetadataMode::None,
         false,
         "turbojpeg > decoder, min 60 | by turbojpeg 64x96 | 20x20_crop upright 20x20 rgb crop 0,16 64x64"},
        {"colour/cmyk.jpg",
         {{SizeMode::Fill, 50, 50}},
         OutputFormat::Png,
         ChromaSubsampling::S444,
         MetadataMode::None,
         false,
         "jpeg-stream > turbojpeg > decoder, min 150 | by decoder 192x128 | 50x50_crop upright 50x50 rgb crop "
         "32,0 128x128"},
        {"colour/adobe_rgb.png",
         {{SizeMode::Percent, 25}},
         OutputFormat::Png,
         ChromaSubsampling::S444,
         MetadataMode::None,
         false,
         "decoder | by decoder 192x128 | 25pct upright 48x32 rgb"},
        {"colour/adobe_rgb.png",
         {60},
         OutputFormat::Png,
         ChromaSubsampling::S444,
         MetadataMode::None,
         false,
         "decoder, min 120 | by decoder 192x128 | 60 upright 60x40 rgb"},
    };
    for (const Case& c : cases) {
        // Several rows share a file, so the first size is added to the label. Two landscape rows
        // both start with 1000; the output format, rgb or ycc420 in the expected text, tells them
        // apart.
        SCOPED_TRACE(std::string(c.file) + " " + size_label(c.sizes.front()));
        TempFolder temp;
        // Keeps the fixture's own file name, extension included. The misnamed JPEG needs this: it
        // is called .png and must still be planned as a JPEG.
        const std::string path = temp.file(std::filesystem::path(c.file).filename().string());
        // The job is handed a copy in a folder of its own, not the fixture, so rows using the same
        // image do not meet in one folder.
        std::filesystem::copy_file(fixture(c.file), path);
        JobSettings settings;
        settings.encode.format = c.format;
        settings.encode.options.jpeg.chroma_subsampling = c.sampling;
        settings.metadata = c.metadata;
        settings.format_only = c.format_only;
        // The same filter as in jpeg_facts, so the plans here rest on the same choice as those
        // made from facts.
        settings.filter = ResampleFilter::Lanczos3;
        std::vector<std::string> errors;
        const JobFindings findings = process_file(
            settings, path, c.sizes, [] { return false; },
            [&](const OutputSize&, const Result<void>& result, std::uint64_t) {
                // Called with the result of an output size. Failures are gathered instead of
                // checked on the spot, so one comparison after the job covers them all.
                if (!result) errors.push_back(result.error());
            });
        // Comparing with an empty list, not just testing for emptiness, prints the error texts on
        // failure. The check does not end the test, so the plan is compared as well.
        EXPECT_EQ(errors, std::vector<std::string>());
        EXPECT_EQ(plan_text(findings.plan), c.expected);
    }
}

}  // namespace
}  // namespace pixmoor
