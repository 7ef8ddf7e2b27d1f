/*
 * Tests the trace steps in isolation: sizing, greying, resampling, ring building, shape filtering
 * and option parsing, checked against hand-computed numbers. A fixture then drives `trace_image`
 * through the real dispatcher with PNGs encoded in the test and pumps the shell's main loop until
 * a reply arrives. A final test runs the `vd-trace` command-line tool, if it was built beside the
 * test binary, on a generated PNG and checks its SVG, JSON and error output.
 */
#include "trace/trace_command.h"

#include "common/base64.h"
#include "common/long_input_test_support.h"
#include "images/image.h"
#include "lib/app.h"
#include "lib/dispatcher.h"
#include "testing/fake_shell.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace vd::trace {
namespace {

using tracer::Rgba;
using tracer::RgbaRaster;

// Each case is input width and height followed by the expected size; 2048 itself is not scaled,
// while 2049 is.
TEST(TraceSize, ScalesOnlyPastTheLimitAndKeepsProportions)
{
    struct Case {
        std::uint32_t w, h, ew, eh;
    } const cases[] = {
        { 2048, 1000, 2048, 1000 }, { 2049, 1000, 2048, 1000 }, { 4096, 3, 2048, 2 }, { 10000, 1, 2048, 1 },
        { 4000, 3000, 2048, 1536 }, { 1, 1, 1, 1 }, { 3000, 3000, 2048, 2048 }, { 1000, 2049, 1000, 2048 },
    };
    for (auto const& c : cases)
        EXPECT_EQ(trace_size(c.w, c.h), std::make_pair(c.ew, c.eh)) << c.w << "x" << c.h;
}

// Expected greys: black at alpha 128 → 127, opaque red 255 × 0.299 = 76.245 → 76, fully
// transparent → 255, white → 255.
TEST(TraceGrey, CompositesOverWhiteInSinglePrecision)
{
    RgbaRaster raster { 4, 1, { { 0, 0, 0, 128 }, { 255, 0, 0, 255 }, { 10, 20, 30, 0 }, { 255, 255, 255, 255 } } };
    make_grey_over_white(raster);
    std::vector<std::uint8_t> greys;
    for (auto const& p : raster.pixels) {
        EXPECT_EQ(p.alpha, 255);
        EXPECT_TRUE(p.red == p.green && p.green == p.blue);
        greys.push_back(p.red);
    }
    EXPECT_EQ(greys, (std::vector<std::uint8_t> { 127, 76, 255, 255 }));
}

// The flat 6 × 4 raster checks that normalised weights reproduce a uniform colour exactly in both
// passes.
TEST(TraceResize, TriangleFilterAveragesAndKeepsFlatColours)
{
    RgbaRaster flat { 6, 4, std::vector<Rgba>(24, Rgba { 10, 200, 30, 255 }) };
    auto small = resize_triangle(flat, 3, 2);
    ASSERT_EQ(small.pixels.size(), 6u);
    for (auto const& p : small.pixels)
        EXPECT_EQ(p, (Rgba { 10, 200, 30, 255 }));

    // Halving a black/white column pair gives the mean grey.
    RgbaRaster stripes { 2, 1, { { 0, 0, 0, 255 }, { 255, 255, 255, 255 } } };
    // Two taps each weighted 0.5 give 127.5, which rounds to 128; the tolerance of 1 allows float
    // error.
    auto one = resize_triangle(stripes, 1, 1);
    EXPECT_NEAR(one.pixels[0].red, 128, 1);
}

// The square is a start point plus four triples, giving 5 anchors; the last end (0.0000004, 0)
// rounds onto the start, so it closes to 4.
TEST(TraceRings, RoundingClosingAndHandles)
{
    // A square as four straight cubic segments whose end returns to the start.
    tracer::Spline square = { { 0, 0 },
        { 0, 0 }, { 10, 0 }, { 10, 0 },
        { 10, 0 }, { 10, 10 }, { 10, 10 },
        { 10, 10 }, { 0, 10 }, { 0, 10 },
        { 0, 10 }, { 0.0000004, 0 }, { 0.0000004, 0 } };
    auto ring = round_trace_points(square);
    ASSERT_EQ(ring.size(), 4u);
    EXPECT_EQ(ring[0].x, 0);
    EXPECT_FALSE(ring[0].out) << "a zero handle is not written";
    EXPECT_FALSE(ring[1].in);
    EXPECT_DOUBLE_EQ(ring[3].y, 10.0);

    // A curved closing segment hands its incoming handle to the first anchor.
    tracer::Spline curve = { { 0, 0 }, { 5, -5 }, { 10, -5 }, { 10.0004, 0.0004 }, { 12, 5 }, { 3.3333, 5 }, { 0.0001, -0.0002 } };
    // The curve has two segments and three anchors; its end (0.0001, −0.0002) rounds to the start,
    // leaving 2 anchors.
    auto closed = round_trace_points(curve);
    ASSERT_EQ(closed.size(), 2u);
    ASSERT_TRUE(closed[0].in);
    // The incoming handle is c2 − end = (3.3333 − 0.0001, 5 + 0.0002) = (3.3332, 5.0002), which
    // rounds to (3.333, 5.0).
    EXPECT_DOUBLE_EQ(closed[0].in->x, 3.333);
    EXPECT_DOUBLE_EQ(closed[0].in->y, 5.0);
    ASSERT_TRUE(closed[0].out);
    EXPECT_DOUBLE_EQ(closed[0].out->x, 5.0);
    EXPECT_DOUBLE_EQ(closed[1].x, 10.0);

    // Points past the last whole segment are ignored.
    tracer::Spline ragged = { { 1, 1 }, { 2, 2 }, { 3, 3 }, { 4, 4 }, { 9, 9 } };
    // Five points hold only one whole triple; the trailing (9, 9) is dropped, leaving the start
    // and one end.
    EXPECT_EQ(round_trace_points(ragged).size(), 2u);
}

// The first path's only sub-path closes to a single anchor, so that path writes no shape and only
// the second remains.
TEST(TraceShapes, ShortRingsAndEmptyShapesAreDropped)
{
    tracer::Spline one_segment = { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 0, 0 } };
    // The triangle is three straight segments whose last end equals the start, so it closes to
    // three anchors, just enough to be kept.
    tracer::Spline triangle = { { 0, 0 }, { 0, 0 }, { 4, 0 }, { 4, 0 }, { 4, 0 }, { 4, 4 }, { 4, 4 }, { 4, 4 }, { 0, 0 }, { 0, 0 } };
    std::vector<tracer::ColouredPath> paths = {
        { { { one_segment } }, Rgba { 1, 2, 3, 255 } },
        { { { one_segment, triangle } }, Rgba { 255, 0, 171, 255 } },
    };
    auto shapes = traced_shapes(paths);
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(shapes[0]["color"], "#FF00AB");
    EXPECT_EQ(shapes[0]["contours"].size(), 1u);
    EXPECT_EQ(shapes[0].begin().key(), "color");
    // 15 and 16 sit on either side of a nibble boundary, so they check both digits: "0F" and "10".
    EXPECT_EQ(hex_colour_text({ 0, 15, 16, 0 }), "#000F10");
}

// Reading keeps raw values; the clamping checked here is done by `tracer_config`.
TEST(TraceOptionsRecord, DefaultsClampsAndRefusals)
{
    // Only `mode` is given, so every other setting shows the `TraceOptions` defaults, with the 60°
    // corner converted to radians.
    auto defaults = read_trace_options(Json { { "mode", "color" } });
    ASSERT_TRUE(defaults);
    auto config = tracer_config(*defaults);
    EXPECT_EQ(config.color_precision, 6);
    EXPECT_EQ(config.layer_difference, 16);
    EXPECT_EQ(config.filter_speckle, 4u);
    EXPECT_DOUBLE_EQ(config.corner_threshold, 60.0 / 180.0 * 3.141592653589793);
    EXPECT_EQ(config.colour_mode, tracer::ColourMode::colour);

    // Every numeric value is out of range and is clamped to its nearest bound; the unknown key "x"
    // is ignored rather than refused.
    auto clamped = read_trace_options(Json::parse(R"({"mode":"bw","colorPrecision":0,"layerDifference":300,"filterSpeckle":200,"cornerThreshold":-5,"x":1})"));
    ASSERT_TRUE(clamped) << clamped.error();
    config = tracer_config(*clamped);
    EXPECT_EQ(config.color_precision, 1);
    EXPECT_EQ(config.layer_difference, 255);
    EXPECT_EQ(config.filter_speckle, 128u);
    EXPECT_EQ(config.corner_threshold, 0.0);
    EXPECT_EQ(config.colour_mode, tracer::ColourMode::binary);
    // Upper bounds: colour precision 12 clamps to 8, and a corner of 400° clamps to 180°, which is
    // π.
    EXPECT_EQ(tracer_config(*read_trace_options(Json::parse(R"({"mode":"bw","colorPrecision":12,"cornerThreshold":400,"filterSpeckle":0})"))).color_precision, 8);
    EXPECT_DOUBLE_EQ(tracer_config(*read_trace_options(Json::parse(R"({"mode":"bw","cornerThreshold":400})"))).corner_threshold, 3.141592653589793);
    // A null is treated as an absent key, so the speckle filter keeps its default of 4.
    EXPECT_EQ(tracer_config(*read_trace_options(Json::parse(R"({"mode":"bw","filterSpeckle":null})"))).filter_speckle, 4u);
    // Values built in code are signed integers; a non-negative one is a valid count.
    EXPECT_EQ(tracer_config(*read_trace_options(Json { { "mode", "bw" }, { "filterSpeckle", 7 } })).filter_speckle, 7u);

    // These reasons are the exact texts the reader returns, checked one case at a time; an array
    // of 6 exceeds the 5 fields.
    struct Case {
        char const* json;
        char const* reason;
    } const refused[] = {
        { R"({})", "missing field `mode`" },
        { R"({"mode":"grey"})", "unknown variant `grey`, expected `bw` or `color`" },
        { R"({"mode":"bw","colorPrecision":1.5})", "invalid type: floating point `1.5`, expected i32" },
        { R"({"mode":"bw","filterSpeckle":-1})", "invalid value: integer `-1`, expected u64" },
        { R"({"mode":"bw","layerDifference":4294967296})", "invalid value: integer `4294967296`, expected i32" },
        { R"(["bw", 1, 2, 3, 4, 5])", "invalid length 6, expected struct TraceOptions with 5 elements" },
    };
    for (auto const& c : refused) {
        auto read = read_trace_options(Json::parse(c.json));
        ASSERT_FALSE(read) << c.json;
        EXPECT_EQ(read.error(), c.reason);
    }
}

// A mode of about a megabyte, built from ASCII or from a multi-byte character, must appear in the
// error through `quoted_input`, in the form `test_support::quoted_long_input` predicts.
TEST(TraceOptionsRecord, ALongModeIsQuotedCut)
{
    for (auto piece : { "x", "色" }) {
        auto read = read_trace_options(Json { { "mode", test_support::long_input("grey", piece, 1 << 20) } });
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), "unknown variant `" + test_support::quoted_long_input("grey", piece) + "`, expected `bw` or `color`");
    }
}

// The command through the real dispatcher, with a PNG made here.
struct CommandFixture : ::testing::Test {
    // The app is built from the fake shell and runtime declared above it; member order makes both
    // exist before `app`.
    testing::FakeShell shell;
    Runtime runtime;
    App app { shell, runtime };

    // Returns the handler's answer, or an "<no answer>" error after 60 seconds without one.
    Result<Json> call(std::string const& name, Json args)
    {
        std::optional<Result<Json>> answer;
        auto reply = std::make_shared<Reply>([&](Result<Json> r) { answer.emplace(std::move(r)); });
        EXPECT_TRUE(invoke_handler(app, InvokeMessage { name, std::move(args), reply }));
        // The fixture's own reference to the reply is dropped right after dispatch; the answer
        // reaches the test only through the callback, which writes into `answer`.
        reply.reset();
        // Refusals answer at once; traces answer through the main loop.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Each turn runs one main-loop pass with a 100 ms wait, until the callback has set
        // `answer` or the deadline passes.
        while (!answer && std::chrono::steady_clock::now() < deadline)
            shell.run_main(1, std::chrono::milliseconds(100));
        if (!answer)
            return make_error("<no answer>");
        return std::move(*answer);
    }

    // Encodes a w × h RGBA PNG whose pixels come from `pixel(x, y)`, and returns it as the base64
    // text the command expects.
    static std::string png_base64(std::uint32_t w, std::uint32_t h, std::function<Rgba(std::uint32_t, std::uint32_t)> pixel)
    {
        // The row callback fills four bytes per pixel in red, green, blue, alpha order.
        auto png = encode_png(w, h, PngColor::Rgba, [&](std::uint32_t y, std::uint8_t* row) {
            for (std::uint32_t x = 0; x < w; ++x) {
                auto p = pixel(x, y);
                row[4 * x] = p.red, row[4 * x + 1] = p.green, row[4 * x + 2] = p.blue, row[4 * x + 3] = p.alpha;
            }
        });
        return base64_encode(std::span<std::uint8_t const>(png->data(), png->size()));
    }
};

// A red disc of radius just under 10 on a 40 × 30 white field; the image is under the size limit,
// so coordinates are in source pixels.
TEST_F(CommandFixture, TracesARedDiscOnWhite)
{
    auto data = png_base64(40, 30, [](std::uint32_t x, std::uint32_t y) {
        int dx = int(x) - 20, dy = int(y) - 15;
        return dx * dx + dy * dy < 100 ? Rgba { 255, 0, 0, 255 } : Rgba { 255, 255, 255, 255 };
    });
    auto result = call("trace_image", { { "data", data }, { "options", { { "mode", "color" } } } });
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->dump().rfind(R"({"width":40,"height":30,"shapes":)", 0), 0u) << "keys in record order";
    bool red = false;
    for (auto const& shape : (*result)["shapes"]) {
        red |= shape["color"] == "#FF0000";
        for (auto const& ring : shape["contours"]) {
            EXPECT_GE(ring.size(), 3u);
            for (auto const& anchor : ring) {
                // The 0.001 margin allows for rounding to thousandths at the image edges.
                EXPECT_GE(anchor["x"].get<double>(), -0.001);
                EXPECT_LE(anchor["x"].get<double>(), 40.001);
            }
        }
    }
    EXPECT_TRUE(red);
}

// In black-and-white mode every transparent pixel becomes opaque white, so nothing remains to
// trace.
TEST_F(CommandFixture, BlackAndWhiteOfATransparentImageHasNoShapes)
{
    auto data = png_base64(8, 8, [](std::uint32_t, std::uint32_t) { return Rgba { 0, 0, 0, 0 }; });
    auto result = call("trace_image", { { "data", data }, { "options", { { "mode", "bw" } } } });
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ((*result)["shapes"].size(), 0u);
}

TEST_F(CommandFixture, FailuresAnswerTheirTexts)
{
    // "abc" is not valid base64, so the failure comes from `decode_image_data`, before any decode.
    auto bad64 = call("trace_image", { { "data", "abc" }, { "options", { { "mode", "bw" } } } });
    ASSERT_FALSE(bad64);
    EXPECT_EQ(bad64.error().rfind("画像のデータが正しくありません: ", 0), 0u);

    // "hello world" is valid base64 but not an image, so the error text comes from the image
    // decoder.
    auto not_image = call("trace_image", { { "data", base64_encode(std::string_view("hello world")) }, { "options", { { "mode", "bw" } } } });
    ASSERT_FALSE(not_image);
    EXPECT_EQ(not_image.error().rfind("画像を読み込めません: ", 0), 0u);

    // An invalid mode is refused by the dispatcher's argument decoder, before the data is looked
    // at; that is why empty data is enough here.
    auto bad_options = call("trace_image", { { "data", "" }, { "options", { { "mode", "grey" } } } });
    ASSERT_FALSE(bad_options);
    EXPECT_EQ(bad_options.error(), "invalid args `options` for command `trace_image`: unknown variant `grey`, expected `bw` or `color`");

    // Valid data reaches the background-removal command, which on this platform answers a fixed
    // refusal text.
    auto background = call("remove_background", { { "data", base64_encode(std::string_view("x")) } });
    ASSERT_FALSE(background);
    EXPECT_EQ(background.error(), "背景の除去は macOS でだけ使えます");
    // Undecodable data for the same command is reported with the image-data prefix rather than the
    // platform refusal.
    auto background_bad = call("remove_background", { { "data", "%%%=" } });
    ASSERT_FALSE(background_bad);
    EXPECT_EQ(background_bad.error().rfind("画像のデータが正しくありません: ", 0), 0u);
}

}
}

namespace vd::trace {
namespace {

// The command-line tool goes through the same code; it is built beside the tests.
TEST(TraceTool, WritesSvgOrJsonAndReportsFailures)
{
    // The tool is looked for in the directory of the running test binary, found through
    // `/proc/self/exe`.
    auto tool = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "vd-trace";
    if (!std::filesystem::exists(tool))
        GTEST_SKIP() << "vd-trace is not built beside the tests";
    // The process id in the directory name keeps concurrent runs from sharing files.
    auto dir = std::filesystem::temp_directory_path() / ("vd-trace-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // A 16 × 16 white RGB image with a black square over pixels 5 to 11 on both axes.
    auto png = encode_png(16, 16, PngColor::Rgb, [](std::uint32_t y, std::uint8_t* row) {
        for (std::uint32_t x = 0; x < 16; ++x)
            row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = (x > 4 && x < 12 && y > 4 && y < 12) ? 0 : 255;
    });
    std::ofstream(dir / "in.png", std::ios::binary).write(reinterpret_cast<char const*>(png->data()), static_cast<std::streamsize>(png->size()));
    // Paths are single-quoted for the shell, and stderr goes to `err.txt` so the failure text can
    // be compared afterwards.
    auto run = [&](std::string const& args) { return std::system(("'" + tool.string() + "' " + args + " 2>'" + (dir / "err.txt").string() + "'").c_str()); };
    auto read = [](std::filesystem::path const& p) {
        std::ifstream in(p);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    EXPECT_EQ(run("'" + (dir / "in.png").string() + "' '" + (dir / "out.svg").string() + "' --preset bw --speckle 0"), 0);
    EXPECT_EQ(read(dir / "out.svg").rfind("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\"><path fill=\"#000000\"", 0), 0u);
    EXPECT_EQ(run("'" + (dir / "in.png").string() + "' '" + (dir / "out.json").string() + "' --json"), 0);
    EXPECT_EQ(read(dir / "out.json").rfind(R"({"width":16,"height":16,"shapes":[)", 0), 0u);
    // The JSON output is not an image, so the tool must exit non-zero and report the decoder's
    // text on stderr.
    EXPECT_NE(run("'" + (dir / "out.json").string() + "' '" + (dir / "x.svg").string() + "'"), 0);
    EXPECT_EQ(read(dir / "err.txt"), "画像を読み込めません: PNG でも JPEG でもありません\n");
    std::filesystem::remove_all(dir);
}

}
}
