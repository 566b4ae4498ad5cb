/*
 * Checks how read_resize_request turns JSON into a ResizeRequest or one exact error text, how
 * requested_sizes derives the output sizes from it, and how describe_json_value words a number.
 * Tests start from valid_request, change a few keys and read the result, so an error can only come
 * from the change. The texts are compared whole, which makes their wording and the order in which
 * faults are found part of what is fixed here.
 */
#include "commands/resize/request.hpp"

#include <gtest/gtest.h>

namespace pixmoor {
namespace {

// A complete, valid request; tests patch it.
Json valid_request() {
    // Parsed anew on each call, so one test's changes never reach another. resize_mode, boxes and
    // jxl_opts are left out on purpose for the tests that rely on their absence.
    return Json::parse(R"({
        "files": ["/p/a.jpg"], "sizes": [800, 1920], "output_format": "jpeg",
        "quality_mode": "quality", "quality": 85, "target_kb": 500,
        "jpeg_opts": {"progressive": true, "chroma_subsampling": "4:2:2"},
        "png_opts": {"compression": 6}, "webp_opts": {"lossless": false},
        "avif_opts": {"speed": 10}, "resample": "lanczos3", "keep_metadata": "all",
        "heic_skipped": 2, "format_only": false})");
}

TEST(ResizeRequest, ReadsEveryField) {
    auto request = read_resize_request(valid_request());
    ASSERT_TRUE(request.ok()) << request.error();
    EXPECT_EQ(request->files, std::vector<std::string>{"/p/a.jpg"});
    EXPECT_EQ(request->sizes, (std::vector<std::uint32_t>{800, 1920}));
    EXPECT_EQ(request->quality, 85);
    EXPECT_EQ(request->target_kb, 500u);
    EXPECT_TRUE(request->jpeg_opts.progressive);
    EXPECT_EQ(request->jpeg_opts.chroma_subsampling, "4:2:2");
    EXPECT_EQ(request->png_opts.compression, 6);
    EXPECT_EQ(request->avif_opts.speed, 10);
    EXPECT_EQ(request->resample, "lanczos3");
    EXPECT_EQ(request->heic_skipped, 2u);
    EXPECT_FALSE(request->format_only);
    EXPECT_EQ(request->jxl_opts.effort, 7) << "absent: the defaults";
    EXPECT_FALSE(request->jxl_opts.lossless);
    EXPECT_TRUE(request->jxl_opts.recompress_jpeg);

    Json with_jxl = valid_request();
    // All three values differ from the defaults checked above, 7, false and true, so a field that
    // was not read would show.
    with_jxl["jxl_opts"] = Json::parse(R"({"effort": 3, "lossless": true, "recompress_jpeg": false})");
    auto read = read_resize_request(with_jxl);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->jxl_opts.effort, 3);
    EXPECT_TRUE(read->jxl_opts.lossless);
    EXPECT_FALSE(read->jxl_opts.recompress_jpeg);
}

struct FieldCase {
    const char* pointer;  // JSON pointer of the value to replace
    const char* value;    // its new JSON text
    const char* error;    // expected text, or "" when the request must read
};

// Adds nothing to the base class; it gives the table below a suite name and a parameter type.
class RequestValues : public ::testing::TestWithParam<FieldCase> {};

TEST_P(RequestValues, AcceptOrRejectWithText) {
    const FieldCase& c = GetParam();
    Json request = valid_request();
    // Indexing with a JSON pointer creates what is not there yet. "/extra" becomes a new key, and
    // "/jxl_opts/effort" makes a jxl_opts object holding effort alone, so its other fields fall
    // back on their defaults.
    request[Json::json_pointer(c.pointer)] = Json::parse(c.value);
    auto read = read_resize_request(request);
    if (std::string(c.error).empty()) {
        EXPECT_TRUE(read.ok()) << read.error();
    } else {
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error(), c.error);
    }
}

// A number with a fraction or an exponent is a floating point even when whole, so 85.0 and 1e2 are
// refused as a type. An integer out of range is a wrong value instead: u8 takes 0 to 255, u32 up
// to 4294967295. An empty jpeg_opts lacks a required field, while a null or empty jxl_opts reads.
// Unknown keys are ignored. Boxes are checked even with no mode given, and "fit" fails because the
// base request has none. The doubled backslash before u0000 leaves the escape to the JSON parser,
// which turns it into a NUL byte.
INSTANTIATE_TEST_SUITE_P(
    Table, RequestValues,
    ::testing::Values(
        FieldCase{"/quality", "85.5", "invalid type: floating point `85.5`, expected u8"},
        FieldCase{"/quality", "85.0", "invalid type: floating point `85.0`, expected u8"},
        FieldCase{"/quality", "1e2", "invalid type: floating point `100.0`, expected u8"},
        FieldCase{"/quality", "256", "invalid value: integer `256`, expected u8"},
        FieldCase{"/quality", "-1", "invalid value: integer `-1`, expected u8"},
        FieldCase{"/quality", "null", "invalid type: null, expected u8"},
        FieldCase{"/quality", "\"85\"", "invalid type: string \"85\", expected u8"}, FieldCase{"/quality", "0", ""},
        FieldCase{"/quality", "255", ""},
        FieldCase{"/target_kb", "500.5", "invalid type: floating point `500.5`, expected u32"},
        FieldCase{"/target_kb", "-1", "invalid value: integer `-1`, expected u32"},
        FieldCase{"/target_kb", "4294967296", "invalid value: integer `4294967296`, expected u32"},
        FieldCase{"/target_kb", "0", ""}, FieldCase{"/target_kb", "4294967295", ""},
        FieldCase{"/target_kb", "1e300", "invalid type: floating point `1e300`, expected u32"},
        FieldCase{"/output_format", "null", "invalid type: null, expected a string"},
        FieldCase{"/format_only", "1", "invalid type: integer `1`, expected a boolean"},
        FieldCase{"/files", "[\"a\", 3]", "invalid type: integer `3`, expected a string"},
        FieldCase{"/files", "\"a\"", "invalid type: string \"a\", expected a sequence"}, FieldCase{"/files", "[]", ""},
        FieldCase{"/files", "[\"\"]", ""},
        FieldCase{"/files", "[\"/p/a.jpg\", \"/p/b.jpg\\u0000/../c.png\"]",
                  "invalid value: string \"/p/b.jpg\\0/../c.png\", expected a path without NUL bytes"},
        FieldCase{"/sizes", "[800, 1.5]", "invalid type: floating point `1.5`, expected u32"},
        FieldCase{"/sizes", "{}", "invalid type: map, expected a sequence"},
        FieldCase{"/jpeg_opts", "[]", "invalid type: sequence, expected struct JpegOptions"},
        FieldCase{"/jpeg_opts", "{}", "missing field `progressive`"},
        FieldCase{"/jpeg_opts/progressive", "\"yes\"", "invalid type: string \"yes\", expected a boolean"},
        FieldCase{"/png_opts/compression", "true", "invalid type: boolean `true`, expected u8"},
        FieldCase{"/avif_opts/speed", "300", "invalid value: integer `300`, expected u8"},
        FieldCase{"/extra", "{\"anything\": null}", ""}, FieldCase{"/resample", "\"tab\\there\"", ""},
        FieldCase{"/resize_mode", "\"long_edge\"", ""}, FieldCase{"/resize_mode", "null", ""},
        FieldCase{"/resize_mode", "\"Width\"",
                  "invalid value: string \"Width\", expected one of \"long_edge\", \"width\", "
                  "\"height\", \"percent\", \"fit\", \"fill\""},
        FieldCase{"/resize_mode", "\"fit\"", "resize_mode \"fit\" needs at least one box in `boxes`"},
        FieldCase{"/boxes", "[[1080, 0]]",
                  "invalid value: sequence, expected a box [width, height] of 1 pixel or more each"},
        FieldCase{"/boxes", "[[1080]]",
                  "invalid value: sequence, expected a box [width, height] of 1 pixel or more each"},
        FieldCase{"/boxes", "[[1080, -1]]", "invalid value: integer `-1`, expected u32"},
        FieldCase{"/boxes", "[1080, 1080]", "invalid type: integer `1080`, expected a sequence"},
        FieldCase{"/jxl_opts", "null", ""}, FieldCase{"/jxl_opts", "{}", ""},
        FieldCase{"/jxl_opts", "[]", "invalid type: sequence, expected struct JxlOptions"},
        FieldCase{"/jxl_opts/effort", "0", "invalid value: integer `0`, expected an effort of 1 to 9"},
        FieldCase{"/jxl_opts/effort", "10", "invalid value: integer `10`, expected an effort of 1 to 9"},
        FieldCase{"/jxl_opts/effort", "9", ""},
        FieldCase{"/jxl_opts/lossless", "1", "invalid type: integer `1`, expected a boolean"},
        FieldCase{"/jxl_opts/recompress_jpeg", "\"no\"", "invalid type: string \"no\", expected a boolean"}));

// Each mode's sizes: which key they come from, and the nonsense refused with the whole request.
TEST(ResizeRequest, ModesTakeTheirSizesFromSizesOrBoxes) {
    struct Case {
        // nullptr here or in boxes leaves the key out of the request.
        const char* mode;
        const char* sizes;
        const char* boxes;
        std::vector<OutputSize> expected;
        const char* error;
    };
    using enum SizeMode;
    // Width, height and percent read `sizes` and pass over `boxes`, as the [[1, 1]] row shows; fit
    // and fill do the reverse, so the 800 beside the fit boxes has no effect and fill accepts an
    // empty `sizes`. The repeated 1920 x 1080 box is kept once, at its first place. In [50, 0] the
    // valid 50 does not save the request, and the text names the offending 0.
    const Case cases[] = {
        {nullptr, "[800, 1920]", nullptr, {800, 1920}, ""},
        {"width", "[1200]", "[[1, 1]]", {{Width, 1200}}, ""},
        {"height", "[800, 400]", nullptr, {{Height, 800}, {Height, 400}}, ""},
        {"percent", "[50, 100, 1]", nullptr, {{Percent, 50}, {Percent, 100}, {Percent, 1}}, ""},
        {"fit", "[800]", "[[1920, 1080], [1280, 720], [1920, 1080]]", {{Fit, 1920, 1080}, {Fit, 1280, 720}}, ""},
        {"fill", "[]", "[[1080, 1080]]", {{Fill, 1080, 1080}}, ""},
        {"percent", "[50, 0]", nullptr, {}, "a percentage in `sizes` is 1 to 100, not 0"},
        {"percent", "[101]", nullptr, {}, "a percentage in `sizes` is 1 to 100, not 101"},
        {"width", "[0]", nullptr, {}, "a width in `sizes` is 1 pixel or more, not 0"},
        {"height", "[0]", nullptr, {}, "a height in `sizes` is 1 pixel or more, not 0"},
        {"fill", "[800]", "[]", {}, "resize_mode \"fill\" needs at least one box in `boxes`"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode != nullptr ? c.mode : "no mode");
        Json request = valid_request();
        if (c.mode != nullptr) request["resize_mode"] = c.mode;
        request["sizes"] = Json::parse(c.sizes);
        if (c.boxes != nullptr) request["boxes"] = Json::parse(c.boxes);
        auto read = read_resize_request(request);
        if (std::string(c.error).empty()) {
            ASSERT_TRUE(read.ok()) << read.error();
            EXPECT_EQ(requested_sizes(*read), c.expected);
        } else {
            ASSERT_FALSE(read.ok());
            EXPECT_EQ(read.error(), c.error);
        }
    }
    // Format-only converts once, whatever the mode.
    Json format_only = valid_request();
    format_only["format_only"] = true;
    // "fill" without boxes is an error in the table above, but with format_only set the request
    // reads. The two sizes of the base request are passed over as well, leaving a single default
    // OutputSize.
    format_only["resize_mode"] = "fill";
    EXPECT_EQ(requested_sizes(read_resize_request(format_only).value()), std::vector<OutputSize>{OutputSize()});
}

TEST(ResizeRequest, NotAnObject) {
    auto read = read_resize_request(Json::parse("5"));
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), "invalid type: integer `5`, expected struct ResizeRequest");
}

TEST(ResizeRequest, MissingFieldsNamedInDeclarationOrder) {
    Json request = valid_request();
    request.erase("sizes");
    EXPECT_EQ(read_resize_request(request).error(), "missing field `sizes`");
    // Now both "sizes" and "files" are missing, and only "files", declared first, is named.
    request.erase("files");
    EXPECT_EQ(read_resize_request(request).error(), "missing field `files`");
    // Start afresh: with "files" still missing, the last field would not be the one named.
    request = valid_request();
    request.erase("format_only");
    EXPECT_EQ(read_resize_request(request).error(), "missing field `format_only`");
}

TEST(ResizeRequest, WrongKeysNamedInByteOrderBeforeMissingOnes) {
    Json request = valid_request();
    // Three faults are planted, two wrong values and a missing key, but a request reports only
    // one.
    request["quality"] = -1;
    request["format_only"] = "no";
    request.erase("files");
    // "format_only" sorts before "quality"; both are seen before the missing "files" is noticed.
    EXPECT_EQ(read_resize_request(request).error(), "invalid type: string \"no\", expected a boolean");
}

TEST(ResizeRequest, RepeatedKeyCountsOnceWithLastValue) {
    // The repeats are spliced into the text because a parsed object holds a key only once.
    // Position 1 is just behind the opening brace and size() - 1 just before the closing one, so
    // "quality" comes as "bad", then 85, then 90. The string would fail as a u8, but the parser
    // has replaced it before the fields are read.
    std::string text = valid_request().dump();
    text.insert(1, R"("quality": "bad", )");
    text.insert(text.size() - 1, R"(, "quality": 90)");
    auto read = read_resize_request(Json::parse(text));
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->quality, 90);
}

TEST(ResizeRequest, SizeGivenTwiceIsKeptOnceWhereFirstGiven) {
    Json request = valid_request();
    // 1920 and 800 are kept, the second 1920 is dropped, 400 is kept, and the last two repeat
    // earlier ones. The order is the caller's, not sorted.
    request["sizes"] = Json::parse("[1920, 800, 1920, 400, 800, 1920]");
    auto read = read_resize_request(request);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->sizes, (std::vector<std::uint32_t>{1920, 800, 400}));
}

TEST(JsonValueDescription, Floats) {
    // From 0.00001 up to below 1e16 a number is written out, a whole one with ".0" behind it;
    // outside that range it gets an exponent, as 0.000001 becomes 1e-6. The last row is 2^64, one
    // more than an unsigned 64-bit integer holds, so the parser makes it a floating point and the
    // shortest digits that identify it are shown.
    const std::pair<const char*, const char*> cases[] = {
        {"0.5", "floating point `0.5`"},
        {"-2.25", "floating point `-2.25`"},
        {"1e15", "floating point `1000000000000000.0`"},
        {"1e16", "floating point `1e16`"},
        {"0.0001", "floating point `0.0001`"},
        {"0.00001", "floating point `0.00001`"},
        {"0.000001", "floating point `1e-6`"},
        {"1.5e-7", "floating point `1.5e-7`"},
        {"123456.789", "floating point `123456.789`"},
        {"18446744073709551616", "floating point `1.8446744073709552e19`"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(describe_json_value(Json::parse(text)), expected) << text;
    }
}

}  // namespace
}  // namespace pixmoor
