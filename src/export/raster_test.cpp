/*
 * Tests the raster and export paths: the size limits and rounding of render_svg_pixmap, the scale
 * range and base64 RGBA output of rasterize_png, and how the App dispatcher delivers that
 * command's answer without blocking other commands. The ExportFiles fixture gives each test
 * process its own temporary folder, where export items are written and read back to check the PNG
 * colour type, JPEG compositing over white, and the error texts for refused formats and failed
 * writes. The banded PNG test compares encode_export_png and encode_rgba_png with a reference
 * encoder pixel for pixel, and it also checks chunk CRCs and the zlib stream. The last test runs
 * vd-render as a child process with FONTCONFIG_FILE set to the fixture fonts.
 */
#include "export/raster.h"

#include "common/base64.h"
#include "fonts/fixture_fonts_test_support.h"
#include "images/image.h"
#include "lib/app.h"
#include "lib/dispatcher.h"
#include "testing/fake_shell.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

namespace vd {
namespace {

// The viewBox and the width/height use the same numbers, so one user unit is one pixel at scale 1;
// body goes inside the root element unchanged.
std::string svg_of_size(char const* width, char const* height, std::string const& body = "")
{
    return std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 ") + width + " " + height + "\" width=\"" + width
        + "\" height=\"" + height + "\">" + body + "</svg>";
}

// Turns a render result into "WxH" or "err " plus the error text, so each case compares as one
// string.
std::string size_text(Result<Pixmap> const& pixmap)
{
    if (!pixmap)
        return "err " + pixmap.error();
    return std::to_string(pixmap->width()) + "x" + std::to_string(pixmap->height());
}

// The expected text for every case over the 16384-pixel side limit; zero, negative and NaN scales
// give this same text.
std::string const kTooLarge = "err 画像が大きすぎます（一辺 16384px まで）。scale を小さくしてください";

TEST(RasterLimits, RenderSizesFollowTheRules)
{
    struct Case {
        std::string svg;
        float scale;
        std::string expected;
    };
    // 1024 × 16 = 16384 passes because the limit includes its own value, while 1025 × 16 = 16400
    // fails. A float a little above 16.384 still gives 16384, but 16.385 gives 16385 and fails. A
    // side of 0.2 becomes 1 pixel, and 10.5 rounds up to 11 while 2.4 rounds down to 2.
    Case const cases[] = {
        { svg_of_size("1024", "1"), 16, "16384x16" },
        { svg_of_size("1025", "1"), 16, kTooLarge },
        { svg_of_size("1000", "1"), static_cast<float>(16384.0 / 1000), "16384x16" }, // the float is above 16.384
        { svg_of_size("1000", "1"), 16.385f, kTooLarge },
        { svg_of_size("1", "1025"), 16, kTooLarge },
        { svg_of_size("0.2", "0.2"), 1, "1x1" },
        { svg_of_size("10.5", "2.4"), 1, "11x2" }, // halves round away from zero
        { svg_of_size("10", "10"), 0, kTooLarge },
        { svg_of_size("10", "10"), -1, kTooLarge },
        { svg_of_size("10", "10"), NAN, kTooLarge },
        { "<svg", 1, "err SVG を読めません: XML の形が正しくありません（3 バイト目）" },
    };
    // The SVG and scale are printed on failure so the failing case can be identified.
    for (auto const& c : cases)
        EXPECT_EQ(size_text(render_svg_pixmap(c.svg, c.scale, FontsOnDemand {})), c.expected) << c.svg << " @" << c.scale;
}

// Copies the characters into bytes for decoders that take a byte vector.
std::vector<std::uint8_t> bytes_of(std::string const& text) { return { text.begin(), text.end() }; }

TEST(RasterLimits, RasterizePngChecksItsScale)
{
    // A 4×4 red square at opacity 0.5 makes every pixel partly transparent, so the conversion out
    // of premultiplied colour is exercised.
    auto svg = svg_of_size("4", "4", "<rect width=\"4\" height=\"4\" fill=\"#FF0000\" opacity=\"0.5\"/>");
    struct Case {
        float scale;
        char const* expected;
    };
    // The scale must lie in (0, 16]. The error repeats the scale in shortest form, so 16.5f prints
    // "16.5" and NaN prints "NaN"; exactly 16 passes.
    Case const cases[] = {
        { 0, "err scale は 0 より大きく 16 以下にしてください: 0" },
        { -1, "err scale は 0 より大きく 16 以下にしてください: -1" },
        { 16.5f, "err scale は 0 より大きく 16 以下にしてください: 16.5" },
        { NAN, "err scale は 0 より大きく 16 以下にしてください: NaN" },
        { 16, "ok" },
        { 0.25f, "ok" },
    };
    for (auto const& c : cases) {
        auto png = rasterize_png(svg, c.scale, FontsOnDemand {});
        EXPECT_EQ(png ? std::string("ok") : "err " + png.error(), c.expected) << c.scale;
    }

    // Un-premultiplied RGBA in standard base64.
    auto png = rasterize_png(svg, 1, FontsOnDemand {});
    ASSERT_TRUE(png);
    auto bytes = base64_decode(*png);
    ASSERT_TRUE(bytes);
    // Byte 25 of a PNG is the IHDR colour type: 8 signature bytes, then 4 for length, 4 for type,
    // 4 for width, 4 for height and 1 for bit depth. A value of 6 means RGBA and 2 means RGB.
    EXPECT_EQ((*bytes)[25], 6) << "colour type RGBA";
    auto image = decode_png(*bytes);
    ASSERT_TRUE(image);
    // With alpha in the top byte and red next, this value is alpha 128 and red 128, so the
    // half-transparent red survives the round trip through straight alpha.
    EXPECT_EQ(image->pixels[0], 0x80800000u) << "premultiplied again on decoding: half-transparent red";
}

TEST(RasterLimits, RasterizePngAnswersThroughTheMainLoopWhileOtherCommandsAreAnswered)
{
    testing::FakeShell shell;
    Runtime runtime;
    App app(shell, runtime);
    // Sends one command through invoke_handler and returns a shared slot that the reply fills with
    // "ok" or "err ..."; while the slot is empty, the answer is still pending.
    auto call = [&](std::string const& name, nlohmann::json args) {
        auto answer = std::make_shared<std::optional<std::string>>();
        auto reply = std::make_shared<Reply>([answer](Result<nlohmann::json> r) { *answer = r ? "ok" : "err " + r.error(); });
        EXPECT_TRUE(invoke_handler(app, InvokeMessage { name, std::move(args), reply })) << name;
        return answer;
    };
    // A page that takes a while: 2048 × 2048 pixels, blurred and encoded.
    auto large = svg_of_size("1024", "1024",
        "<filter id=\"b\"><feGaussianBlur stdDeviation=\"3\"/></filter><rect width=\"1024\" height=\"1024\" fill=\"#3366FF\" filter=\"url(#b)\"/>");
    // At scale 2 the render is 2048 × 2048 pixels, large enough to still be pending when the next
    // command is sent.
    auto raster = call("rasterize_png", { { "svg", large }, { "scale", 2 } });
    EXPECT_FALSE(*raster) << "answered inside the call, on the main thread";

    // The main loop is free: a command sent meanwhile is answered at once.
    auto other = call("storage_read", { { "fileName", "x.json" } });
    // storage_read is answered inside its own call even while the render is pending; "x.json" is
    // refused as a file name.
    EXPECT_EQ(*other, "err 不正なファイル名です: x.json");
    EXPECT_FALSE(*raster);

    // Even a scale error from rasterize_png comes back through the main loop rather than inside
    // the call, so it is one of the two answers awaited below.
    auto small = call("rasterize_png", { { "svg", svg_of_size("2", "2") }, { "scale", 17 } });
    // Both pending answers arrive only when the main loop runs here: the large render and the
    // scale-17 error.
    EXPECT_EQ(shell.run_main(2, std::chrono::seconds(60)), 2);
    EXPECT_EQ(*raster, "ok");
    EXPECT_EQ(*small, "err scale は 0 より大きく 16 以下にしてください: 17");
    // A missing required key is answered inside the call, because the slot is read straight away.
    EXPECT_EQ(*call("rasterize_png", { { "svg", svg_of_size("2", "2") } }), "err command rasterize_png missing required key scale");
}

// The folder is named after the process id, so test processes running in parallel never share it;
// it is removed with its contents after each test.
class ExportFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = std::filesystem::temp_directory_path() / ("vd-export-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // Reads the whole file in binary mode, so PNG and JPEG bytes come back unchanged.
    std::string read(std::filesystem::path const& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path m_dir;
};

TEST_F(ExportFiles, PngIsRgbWhenOpaqueAndRgbaOtherwise)
{
    struct Case {
        char const* what;
        std::string svg;
        int colour_type;
    };
    // The white rectangle covers every pixel, giving an RGB file (colour type 2). The circle
    // leaves transparent corners, giving RGBA (colour type 6).
    Case const cases[] = {
        { "white background", svg_of_size("8", "8", "<rect x=\"0\" y=\"0\" width=\"8\" height=\"8\" fill=\"#FFFFFF\"/><rect x=\"2\" y=\"2\" width=\"2\" height=\"2\" fill=\"#FF0000\"/>"), 2 },
        { "transparent corners", svg_of_size("8", "8", "<ellipse cx=\"4\" cy=\"4\" rx=\"4\" ry=\"4\" fill=\"#FF0000\"/>"), 6 },
    };
    for (auto const& c : cases) {
        auto path = m_dir / "out.png";
        auto written = write_export_item(path, ExportItem { "out.png", "png", c.svg, 1, std::nullopt }, FontsOnDemand {});
        ASSERT_TRUE(written) << written.error();
        EXPECT_EQ(*written, path.string());
        auto bytes = read(path);
        // The colour type is read at index 25, so the file needs at least 26 bytes.
        ASSERT_GT(bytes.size(), 26u);
        EXPECT_EQ(bytes[25], c.colour_type) << c.what;
    }
}

// The export writer before the banded encoder: libpng at its defaults, straight colour by division.
std::vector<std::uint8_t> reference_png(Pixmap const& pixmap, bool opaque)
{
    // Reads cairo's ARGB32 words: alpha in the top byte, then premultiplied red, green and blue.
    auto* surface = pixmap.surface();
    auto row_of = [&](std::uint32_t y) {
        return reinterpret_cast<std::uint32_t const*>(cairo_image_surface_get_data(surface) + std::size_t(y) * cairo_image_surface_get_stride(surface));
    };
    // The callback fills output row y: 3 bytes a pixel for RGB, 4 for RGBA.
    auto png = encode_png(pixmap.width(), pixmap.height(), opaque ? PngColor::Rgb : PngColor::Rgba, [&](std::uint32_t y, std::uint8_t* out) {
        auto const* row = row_of(y);
        for (std::uint32_t x = 0; x < pixmap.width(); ++x) {
            std::uint32_t p = row[x];
            std::uint8_t a = p >> 24;
            std::uint8_t c[3] = { std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p) };
            if (opaque) {
                std::copy_n(c, 3, out + 3 * x);
                continue;
            }
            // Straight colour comes from dividing by alpha/255, rounding half up and clamping at
            // 255; alpha 0 gives 0 and alpha 255 copies the value. Example: c = 64 with a = 128
            // gives 64 / 0.50196 = 127.5, plus 0.5 makes 128.
            for (int k = 0; k < 3; ++k)
                out[4 * x + k] = a == 255 ? c[k] : a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255.0f, c[k] / (a / 255.0f) + 0.5f));
            out[4 * x + 3] = a;
        }
    });
    EXPECT_TRUE(png) << png.error();
    return png ? *png : std::vector<std::uint8_t> {};
}

// Every chunk's CRC, and the IDAT data as one zlib stream with its checksum; libpng reads the
// pixels without looking at all of this.
void expect_well_formed_png(std::vector<std::uint8_t> const& png, std::size_t raw_length)
{
    // Reads a big-endian 32-bit value starting at the given offset.
    auto be32 = [&](std::size_t at) { return (std::uint32_t(png[at]) << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3]; };
    std::vector<std::uint8_t> idat;
    std::string last;
    // The walk starts after the 8-byte signature. Each chunk is a 4-byte length, a 4-byte type,
    // its data and a 4-byte CRC, hence the step of 12 + length.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        std::uint32_t length = be32(at);
        ASSERT_LE(at + 12 + length, png.size());
        last.assign(reinterpret_cast<char const*>(png.data() + at + 4), 4);
        // The CRC covers the type and data but not the length field.
        EXPECT_EQ(crc32(0, png.data() + at + 4, length + 4), be32(at + 8 + length)) << last;
        if (last == "IDAT")
            idat.insert(idat.end(), png.begin() + at + 8, png.begin() + at + 8 + length);
        at += 12 + length;
    }
    EXPECT_EQ(last, "IEND");
    // The one spare byte makes a stream that is one byte too long fail the size check instead of
    // fitting exactly.
    std::vector<std::uint8_t> raw(raw_length + 1);
    uLongf size = raw.size();
    EXPECT_EQ(uncompress(raw.data(), &size, idat.data(), idat.size()), Z_OK);
    // raw_length counts one filter byte a row plus the pixel bytes. For the 3×2 opaque case that
    // is 2 × (1 + 9) = 20.
    EXPECT_EQ(size, raw_length);
}

TEST(BandedPng, DecodesToTheSamePixelsAsTheFormerWriter)
{
    // Sizes with one band, several bands, and a last band of one row; pixels of every alpha,
    // smooth runs and noise, so every row filter and the straight-colour table are used.
    struct Case {
        std::uint32_t width, height;
        bool opaque;
    };
    // 1×1 and 3×2 are the smallest; the larger sizes give more than one band. Opaque and alpha
    // cases alternate, so both colour types are covered.
    Case const cases[] = { { 1, 1, false }, { 3, 2, true }, { 2048, 1537, false }, { 1500, 2100, true }, { 4096, 1025, false } };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + (c.opaque ? " opaque" : " with alpha"));
        auto pixmap = Pixmap::create(c.width, c.height);
        ASSERT_TRUE(pixmap);
        auto* surface = pixmap->surface();
        // cairo requires a flush before direct writes to the surface data and mark_dirty after
        // them.
        cairo_surface_flush(surface);
        std::uint32_t seed = 12345;
        for (std::uint32_t y = 0; y < c.height; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface) + std::size_t(y) * cairo_image_surface_get_stride(surface));
            for (std::uint32_t x = 0; x < c.width; ++x) {
                // A linear congruential step. Its noise is added only on alternate 64-pixel
                // checker tiles, so smooth areas and noisy areas both occur.
                seed = seed * 1664525u + 1013904223u;
                // The alpha case makes some columns fully opaque and gives the rest (x + 3y) %
                // 256, so every alpha from 0 to 255 appears.
                unsigned a = c.opaque ? 255 : (x / 7 + y) % 3 == 1 ? 255 : (x + y * 3) % 256;
                unsigned noise = (x / 64 + y / 64) % 2 ? (seed >> 24) % 32 : 0;
                // Scales the base value by alpha and caps it at alpha, so no channel exceeds alpha
                // as premultiplied colour requires.
                auto channel = [&](unsigned base) { return std::min(a, (base + noise) * a / 255); };
                row[x] = (a << 24) | (channel((x * 255) / c.width) << 16) | (channel((y * 255) / c.height) << 8) | channel((x + y) % 256);
            }
        }
        cairo_surface_mark_dirty(surface);
        // Checks that the pixmap's opacity matches the case, so the intended RGB or RGBA branch of
        // the encoder is the one tested.
        ASSERT_EQ(pixmap->is_opaque(), c.opaque);

        auto fast = encode_export_png(*pixmap);
        ASSERT_TRUE(fast) << fast.error();
        EXPECT_EQ((*fast)[25], c.opaque ? 2 : 6);
        expect_well_formed_png(*fast, std::size_t(c.height) * (1 + c.width * (c.opaque ? 3 : 4)));
        auto fast_pixels = decode_png_rgba(*fast);
        ASSERT_TRUE(fast_pixels) << fast_pixels.error();
        auto former = decode_png_rgba(reference_png(*pixmap, c.opaque));
        ASSERT_TRUE(former) << former.error();
        ASSERT_EQ(fast_pixels->width, c.width);
        ASSERT_EQ(fast_pixels->height, c.height);
        // Decoded pixels are compared rather than file bytes, because filter and compression
        // choices can differ between encoders.
        EXPECT_TRUE(fast_pixels->rgba == former->rgba);
        // The interface's PNG is always RGBA, through the same writer.
        auto interface_png = encode_rgba_png(*pixmap);
        ASSERT_TRUE(interface_png) << interface_png.error();
        auto interface_pixels = decode_png_rgba(*interface_png);
        ASSERT_TRUE(interface_pixels) << interface_pixels.error();
        EXPECT_TRUE(interface_pixels->rgba == former->rgba);
    }
}

TEST_F(ExportFiles, JpegLaysHalfTransparentRedOverWhite)
{
    auto svg = svg_of_size("16", "16", "<rect x=\"0\" y=\"0\" width=\"16\" height=\"16\" fill=\"#FF0000\" opacity=\"0.5\"/>");
    auto path = m_dir / "out.jpg";
    auto written = write_export_item(path, ExportItem { "out.jpg", "jpg", svg, 1, std::nullopt }, FontsOnDemand {});
    ASSERT_TRUE(written) << written.error();
    auto bytes = bytes_of(read(path));
    auto image = decode_jpeg(bytes);
    ASSERT_TRUE(image) << image.error();
    // Pixel (8, 8) of the 16 × 16 image, counted row by row.
    std::uint32_t p = image->pixels[8 * 16 + 8];
    // Premultiplied (128, 0, 0, 128) over white is (255, 127, 127); JPEG may move it slightly.
    EXPECT_NEAR(int((p >> 16) & 255), 255, 2);
    EXPECT_NEAR(int((p >> 8) & 255), 127, 2);
    EXPECT_NEAR(int(p & 255), 127, 2);
}

TEST_F(ExportFiles, FormatsAndWriteFailuresAnswerTheirTexts)
{
    auto svg = svg_of_size("4", "4");
    struct Case {
        char const* format;
        std::optional<nlohmann::json> pdf;
        std::filesystem::path path;
        std::string expected;
    };
    // Format names match case-sensitively, so "PNG" is refused and "jpeg" is not taken as "jpg".
    // "pdf" without page data fails, a missing folder gives the OS error text, and a long path is
    // cut to its first 200 characters followed by "…".
    Case const cases[] = {
        { "jpeg", std::nullopt, m_dir / "a", "err 形式 jpeg には書き出せません（svg / png / jpg / pdf）" },
        { "PNG", std::nullopt, m_dir / "a", "err 形式 PNG には書き出せません（svg / png / jpg / pdf）" },
        { "pdf", std::nullopt, m_dir / "a", "err PDF のページが指定されていません" },
        { "png", std::nullopt, m_dir / "missing" / "a.png", "err " + (m_dir / "missing" / "a.png").string() + " に書き込めません: No such file or directory" },
        { "png", std::nullopt, m_dir / "missing" / (std::string(250, 'a') + ".png"),
            "err " + (m_dir / "missing" / std::string(250, 'a')).string().substr(0, 200) + "… に書き込めません: No such file or directory" },
        { "svg", std::nullopt, m_dir / "a.svg", "ok" },
    };
    for (auto const& c : cases) {
        // Every item has the same file name "a"; the path alone decides where the bytes go.
        auto written = write_export_item(c.path, ExportItem { "a", c.format, svg, 1, c.pdf }, FontsOnDemand {});
        EXPECT_EQ(written ? std::string("ok") : "err " + written.error(), c.expected) << c.format;
    }
    EXPECT_EQ(read(m_dir / "a.svg"), svg) << "SVG is written unchanged";
    // Refused formats are refused before anything is parsed.
    auto refused = write_export_item(m_dir / "b", ExportItem { "b", "gif", "<not svg", 1, std::nullopt }, FontsOnDemand {});
    EXPECT_EQ(refused.error(), "形式 gif には書き出せません（svg / png / jpg / pdf）");
}

// Runs the command through the shell and returns its exit code, or -1 when the child did not exit
// normally, for example when it was killed by a signal.
int run(std::string const& command)
{
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::filesystem::path vd_render()
{
    // The tool is built beside the test binary.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "vd-render";
}

TEST_F(ExportFiles, TheRenderToolUsesTheFontsFontconfigNames)
{
    if (!std::filesystem::exists(vd_render()))
        GTEST_SKIP() << "vd-render is not built beside the tests";
    auto conf = testing::fixture_fonts_dir() / "fonts.conf";
    auto input = m_dir / "in.svg";
    // Kana set in the fixture family "Vd Cff" at size 40; they can only be drawn if the child
    // finds that face through FONTCONFIG_FILE.
    std::ofstream(input) << svg_of_size("120", "60",
        "<text xml:space=\"preserve\" font-family=\"Vd Cff\" font-weight=\"400\" font-size=\"40\" fill=\"#000000\"><tspan x=\"5\" y=\"45\">あい</tspan></text>");
    auto env = "FONTCONFIG_FILE='" + conf.string() + "' ";
    // Scale 2 turns the 120-unit width into the 240 pixels checked below.
    EXPECT_EQ(run(env + "'" + vd_render().string() + "' '" + input.string() + "' '" + (m_dir / "out.png").string() + "' --scale 2"), 0);
    auto png = bytes_of(read(m_dir / "out.png"));
    auto image = decode_png(png);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, 240u);
    int inked = 0;
    // Counts pixels with alpha above 128; more than 500 means glyphs were actually inked.
    for (auto p : image->pixels)
        inked += (p >> 24) > 128;
    EXPECT_GT(inked, 500) << "the kana were drawn with the fixture CFF face";

    // Failures print the error text and exit non-zero.
    auto err = m_dir / "err.txt";
    // The .gif extension is refused; stderr goes to a file so its exact text can be compared.
    EXPECT_NE(run(env + "'" + vd_render().string() + "' '" + input.string() + "' '" + (m_dir / "out.gif").string() + "' 2>'" + err.string() + "'"), 0);
    EXPECT_EQ(read(err), "形式 gif には書き出せません（svg / png / jpg / pdf）\n");

    // A PDF job as the bridge receives it; its text is set in the same fixture face.
    auto spec = m_dir / "spec.json";
    // A PDF job with one page holding the same SVG, 1 mm a unit and no bleed.
    nlohmann::json job = { { "colorMode", "rgb" }, { "pages", { { { "svg", read(input) }, { "mmPerUnit", 1 }, { "bleedMm", 0 } } } } };
    std::ofstream(spec) << job.dump();
    auto pdf = m_dir / "out.pdf";
    EXPECT_EQ(run(env + "'" + vd_render().string() + "' --pdf '" + spec.string() + "' '" + pdf.string() + "'"), 0);
    // qpdf checks the file's structure, so this step needs qpdf installed.
    EXPECT_EQ(run("qpdf --check '" + pdf.string() + "' > /dev/null 2>&1"), 0);
    // An empty page list must make the tool fail with its own message.
    job["pages"] = nlohmann::json::array();
    std::ofstream(spec) << job.dump();
    EXPECT_NE(run(env + "'" + vd_render().string() + "' --pdf '" + spec.string() + "' '" + pdf.string() + "' 2>'" + err.string() + "'"), 0);
    EXPECT_EQ(read(err), "PDF に入れるページがありません\n");
}

}
}
