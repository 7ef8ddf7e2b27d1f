/*
 * Tests the SVG parser, the bounds helpers and the cairo renderer against fixture files and inline
 * documents. Corpus files come from the test data directory and, when it exists, the serializer's
 * output directory. Every corpus file must parse with no unsupported construct. Text-free files
 * are compared with PNGs from the external rsvg-convert tool, and chosen pixels are probed for
 * exact premultiplied values. Further tests check that banded large renders match a single
 * render_tree call, that bad input is refused with a known error prefix, how the document size is
 * derived, and the boxes from node_bounds. All parsing uses the fixture fonts, so results do not
 * depend on the fonts installed.
 */
#include "export/raster.h"
#include "fonts/fixture_fonts_test_support.h"
#include "images/image.h"
#include "svg/bounds.h"
#include "svg/parse_error.h"
#include "svg/parser.h"
#include "svg/render.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <cairo.h>

#include <unistd.h>

namespace vd {
namespace {

// Resolved from this source file's own path through __FILE__, so the test data must sit beside the
// source at run time.
std::filesystem::path corpus_dir() { return std::filesystem::path(__FILE__).parent_path() / "testdata" / "corpus"; }

std::string read_text(std::filesystem::path const& path)
{
    // Binary mode keeps the bytes unchanged. A file that cannot be opened inserts nothing, so the
    // result is an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The serializer's contract corpus, written by the interface tests, when it has been written.
std::filesystem::path serializer_corpus_dir()
{
    // The environment variable wins. Otherwise the path goes three directories up from this file
    // and then into ui/render/corpus-out.
    if (char const* dir = std::getenv("VD_SVG_CORPUS_DIR"))
        return dir;
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "ui" / "render" / "corpus-out";
}

std::vector<std::filesystem::path> corpus()
{
    std::vector<std::filesystem::path> files;
    // A directory that cannot be opened sets `error` and ends its loop quietly, so an absent
    // serializer corpus adds no files and raises no error.
    for (auto const& dir : { corpus_dir(), serializer_corpus_dir() }) {
        std::error_code error;
        for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
            if (it->path().extension() == ".svg")
                files.push_back(it->path());
    }
    // Sorted because directory iteration order is unspecified; failures are then reported in the
    // same order on every run.
    std::sort(files.begin(), files.end());
    return files;
}

// The second argument replaces the whole size attribute text, so callers can pass a viewBox,
// percentages, bad sizes or nothing at all.
std::string wrap(std::string const& body, char const* size = "width=\"100\" height=\"100\"")
{
    return std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" ") + size + ">" + body + "</svg>";
}

Result<svg::Tree> parse(std::string const& text)
{
    svg::ParseOptions options;
    // Fixture fonts keep text layout the same on every machine. Families that are not found fall
    // back to the default sans face instead of failing.
    options.fonts = testing::fixture_fonts();
    options.missing_family = svg::MissingFamily::DefaultSans;
    return svg::parse_svg(text, options);
}

TEST(SvgCorpus, EveryFileParsesWithNoUnsupportedConstruct)
{
    auto files = corpus();
    // At least 8 files must be found across both directories, so an empty or misplaced test data
    // directory fails the test instead of passing vacuously.
    ASSERT_GE(files.size(), 8u);
    // When the test run names the serializer's corpus, it must be there: a missing corpus would
    // let a serializer change the core does not understand pass unnoticed.
    if (std::getenv("VD_SVG_CORPUS_DIR")) {
        auto written = std::count_if(files.begin(), files.end(), [](auto const& f) { return f.parent_path() == serializer_corpus_dir(); });
        ASSERT_GE(written, 10) << "the serializer corpus in " << serializer_corpus_dir() << " is missing";
    }
    for (auto const& file : files) {
        auto tree = parse(read_text(file));
        // An unparsable file stops the test at once. Unsupported notes use EXPECT, so every file
        // reports its notes before the test ends.
        ASSERT_TRUE(tree) << file.filename() << ": " << tree.error();
        std::string notes;
        for (auto const& note : tree->unsupported)
            notes += note + "; ";
        EXPECT_TRUE(tree->unsupported.empty()) << file.filename() << ": " << notes;
    }
}

struct Difference {
    double mean;          // mean absolute channel difference, 0 to 255
    double far_share;     // share of channels that differ by more than 48
};

// Assumes `theirs` is at least as large as `ours`; the caller asserts equal sizes first.
Difference compare(Pixmap const& ours, Image const& theirs)
{
    double total = 0;
    std::size_t far = 0;
    std::size_t count = 0;
    for (std::uint32_t y = 0; y < ours.height(); ++y) {
        for (std::uint32_t x = 0; x < ours.width(); ++x) {
            auto a = ours.pixel(x, y);
            std::uint32_t p = theirs.pixels[std::size_t(y) * theirs.width + x];
            // The decoded word holds alpha in bits 24–31, then red, green and blue, and is
            // reordered to match the pixmap's r,g,b,a. For example, 0x80FF0000 becomes
            // 255,0,0,128.
            std::uint8_t b[4] = { std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p), std::uint8_t(p >> 24) };
            for (int c = 0; c < 4; ++c) {
                int d = std::abs(int(a[c]) - int(b[c]));
                total += d;
                far += d > 48;
                ++count;
            }
        }
    }
    // Both results are averages over every channel of every pixel, so far_share is a fraction
    // between 0 and 1.
    return { total / count, double(far) / count };
}

TEST(SvgCorpus, TextFreeFilesMatchTheRsvgOracle)
{
    // The process id in the name keeps concurrent test processes from writing the same temporary
    // PNG.
    auto out = std::filesystem::temp_directory_path() / ("vd-rsvg-" + std::to_string(::getpid()) + ".png");
    for (auto const& file : corpus()) {
        auto name = file.filename().string();
        // Text is set with different fonts and shaping by the oracle.
        if (read_text(file).find("<text") != std::string::npos)
            continue;
        // A fractional zoom of 2.5 checks scaling that does not land on whole pixels, as well as
        // scale 1.
        for (float scale : { 1.0f, 2.5f }) {
            auto command = "rsvg-convert --zoom=" + std::to_string(scale) + " -o '" + out.string() + "' '" + file.string() + "'";
            // A nonzero exit fails the test, so rsvg-convert must be on the PATH wherever this
            // test runs.
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            auto bytes = read_text(out);
            auto theirs = decode_png(std::span(reinterpret_cast<std::uint8_t const*>(bytes.data()), bytes.size()));
            ASSERT_TRUE(theirs) << theirs.error();
            auto ours = render_svg_pixmap(read_text(file), scale, testing::fixture_fonts());
            ASSERT_TRUE(ours) << ours.error();
            ASSERT_EQ(ours->width(), theirs->width) << name;
            ASSERT_EQ(ours->height(), theirs->height) << name;
            auto difference = compare(*ours, *theirs);
            // Blur is approximated differently by the two renderers.
            bool blurred = read_text(file).find("feGaussianBlur") != std::string::npos;
            // Unblurred files must average under 1.5 levels, with under 1% of channels off by more
            // than 48. Blurred files may average under 4 levels, with under 3% off.
            EXPECT_LT(difference.mean, blurred ? 4.0 : 1.5) << name << " at " << scale;
            EXPECT_LT(difference.far_share, blurred ? 0.03 : 0.01) << name << " at " << scale;
        }
    }
    std::filesystem::remove(out);
}

std::array<std::uint8_t, 4> probe(std::string const& svg, std::uint32_t x, std::uint32_t y, float scale = 1)
{
    // On a render failure the failure is recorded and a zeroed pixel is returned, so the case also
    // fails its comparison while the other cases still run.
    auto pixmap = render_svg_pixmap(svg, scale, testing::fixture_fonts());
    if (!pixmap) {
        ADD_FAILURE() << pixmap.error();
        return {};
    }
    return pixmap->pixel(x, y);
}

std::string rgba(std::array<std::uint8_t, 4> p)
{
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," + std::to_string(p[3]);
}

TEST(SvgRender, PixelProbes)
{
    auto file = [](char const* name) { return read_text(corpus_dir() / name); };
    struct Case {
        char const* what;
        std::string svg;
        std::uint32_t x, y;
        char const* expected; // premultiplied r,g,b,a
    };
    // Expected values are premultiplied. Opacity 0.5 over the red corner gives 128,0,0,128 (255 ×
    // 0.5 rounded up), although fill and stroke overlap there, because the renderer draws the node
    // into one layer and applies the opacity once. For the rotated rect, rotate(90 50 50) maps the
    // device pixel centre (50.5, 2.5) back to user x = 2.5. That is 0.025 of the gradient, so 255
    // × 0.025 ≈ 6.
    Case const cases[] = {
        { "even-odd hole shows the background", file("shapes_strokes_and_evenodd_hole.svg"), 50, 77, "255,255,255,255" },
        { "even-odd ring is filled", file("shapes_strokes_and_evenodd_hole.svg"), 15, 90, "0,160,0,255" },
        { "half-opaque black over white", file("shapes_strokes_and_evenodd_hole.svg"), 150, 75, "127,127,127,255" },
        { "clip hole is empty", file("clip_group_evenodd_hole.svg"), 100, 50, "0,0,0,0" },
        { "outside the clip is empty", file("clip_group_evenodd_hole.svg"), 5, 5, "0,0,0,0" },
        { "inside the clip ring", file("clip_group_evenodd_hole.svg"), 30, 20, "255,128,0,255" },
        { "second artboard translated by the viewBox and group", file("document_two_artboards_offset_viewbox.svg"), 50 + 175, 20 + 80,
            "0,255,0,255" },
        { "first artboard's square", file("document_two_artboards_offset_viewbox.svg"), 30, 30, "255,0,0,255" },
        { "between artboards nothing", file("document_two_artboards_offset_viewbox.svg"), 160, 20, "0,0,0,0" },
        { "PNG data image, opaque half", file("images_png_jpeg_and_corner_matrix.svg"), 15, 30, "255,0,0,255" },
        { "PNG data image, half-transparent half", file("images_png_jpeg_and_corner_matrix.svg"), 45, 30, "0,0,128,128" },
        { "blur centre keeps the colour", file("blur_in_region.svg"), 65, 50, "0,0,255,255" },
        { "blur stops at its region", file("blur_in_region.svg"), 33, 50, "255,255,255,255" },
        { "group opacity applies once to overlapping fill and stroke",
            wrap("<rect x=\"10\" y=\"10\" width=\"80\" height=\"80\" fill=\"#FF0000\" stroke=\"#FF0000\" stroke-width=\"20\" opacity=\"0.5\"/>"), 10,
            10, "128,0,0,128" },
        { "a gradient in user space of a rotated rect turns with it",
            wrap("<linearGradient id=\"g\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\"0\" x2=\"100\" y2=\"0\"><stop offset=\"0\" "
                 "stop-color=\"#000000\"/><stop offset=\"1\" stop-color=\"#FFFFFF\"/></linearGradient><rect x=\"0\" y=\"0\" width=\"100\" "
                 "height=\"100\" fill=\"url(#g)\" transform=\"rotate(90 50 50)\"/>"),
            50, 2, "6,6,6,255" }, // 2.5 / 100 of the way from black
        { "a filter reference to nothing hides the shape",
            wrap("<rect x=\"0\" y=\"0\" width=\"100\" height=\"100\" fill=\"#FF0000\" filter=\"url(#blur-x)\"/>"), 50, 50, "0,0,0,0" },
        { "external image references are never read",
            wrap("<image x=\"0\" y=\"0\" width=\"100\" height=\"100\" xlink:href=\"file:///etc/passwd\"/><rect x=\"0\" y=\"0\" width=\"1\" "
                 "height=\"1\" fill=\"#000000\"/>"),
            50, 50, "0,0,0,0" },
    };
    // Pixels are compared as text, so a mismatch prints both values readably next to the case's
    // description.
    for (auto const& c : cases)
        EXPECT_EQ(rgba(probe(c.svg, c.x, c.y)), c.expected) << c.what;
}

TEST(SvgRender, TextIsDrawnAndMissingFamiliesFallBack)
{
    // "Vd Nowhere" is not installed: drawn with the default sans face, so the red run shows.
    auto svg = read_text(corpus_dir() / "text_tspans_fallback_rotated.svg");
    // Rendered at scale 1, so the pixel rows and columns below are in document units.
    auto pixmap = render_svg_pixmap(svg, 1, testing::fixture_fonts());
    ASSERT_TRUE(pixmap) << pixmap.error();
    int dark = 0, reddish = 0, cjk = 0;
    for (std::uint32_t y = 0; y < pixmap->height(); ++y) {
        for (std::uint32_t x = 0; x < pixmap->width(); ++x) {
            auto p = pixmap->pixel(x, y);
            // Each counter counts pixels in its own region: the top 50 rows, the lower left, and
            // the right side past x = 180. Only a minimum count is required, so exact glyph shapes
            // and positions do not matter.
            dark += p[0] < 60 && p[1] < 60 && y < 50;
            cjk += p[0] < 60 && y > 65 && x < 120; // 日本 comes from the CFF face by per-character fallback
            reddish += p[0] > 200 && p[1] < 200 && x > 180;
        }
    }
    EXPECT_GT(dark, 200);
    EXPECT_GT(cjk, 200);
    EXPECT_GT(reddish, 50);
}

TEST(SvgRender, LargeRendersInBandsMatchOnePiece)
{
    for (char const* name : { "shapes_strokes_and_evenodd_hole.svg", "gradients_linear_radial_rotated.svg", "clip_group_evenodd_hole.svg",
             "images_png_jpeg_and_corner_matrix.svg" }) {
        auto text = read_text(corpus_dir() / name);
        float scale = 8; // 1600 × 800 pixels: drawn in bands
        auto banded = render_svg_pixmap(text, scale, testing::fixture_fonts());
        ASSERT_TRUE(banded) << banded.error();
        auto tree = parse(text);
        ASSERT_TRUE(tree);
        // The reference image is the same size, drawn by one render_tree call on the whole
        // surface.
        auto whole = Pixmap::create(banded->width(), banded->height());
        ASSERT_TRUE(whole);
        // The scale must be set before render_tree, which takes the context's current matrix as
        // the base for the tree's view transform.
        cairo_t* cr = cairo_create(whole->surface());
        cairo_scale(cr, scale, scale);
        svg::render_tree(*tree, cr);
        cairo_destroy(cr);
        // Shapes and clips are identical; gradient and image sampling may move by a level or two
        // with the band's origin.
        int largest = 0;
        for (std::uint32_t y = 0; y < whole->height(); ++y) {
            for (std::uint32_t x = 0; x < whole->width(); ++x) {
                auto a = banded->pixel(x, y), b = whole->pixel(x, y);
                for (int c = 0; c < 4; ++c)
                    largest = std::max(largest, std::abs(int(a[c]) - int(b[c])));
            }
        }
        // Up to 2 levels of difference are allowed per channel, for gradient and image sampling
        // that shifts with each band's origin.
        EXPECT_LE(largest, 2) << name;
    }
}

TEST(SvgParse, RefusesWhatItCannotRead)
{
    // The root, n groups and a rect stand n + 2 deep.
    auto nested = [](int groups) {
        std::string text;
        for (int i = 0; i < groups; ++i)
            text += "<g>";
        text += "<rect width=\"1\" height=\"1\"/>";
        for (int i = 0; i < groups; ++i)
            text += "</g>";
        return wrap(text);
    };
    struct Case {
        std::string svg;
        std::string expected_prefix;
    };
    // With n + 2 levels, 1022 groups give a depth of 1024 and are accepted, while 1023 give 1025
    // and are refused. This pins the depth limit between the two.
    Case const cases[] = {
        { "<svg><g>", svg::kNotXmlText },
        { "", svg::kNotXmlText },
        { "<html/>", svg::kNoSvgRootText },
        { wrap("", "width=\"0\" height=\"10\""), svg::kBadSizeText },
        { wrap("", "width=\"-5\" height=\"10\""), svg::kBadSizeText },
        { wrap("", "width=\"abc\" height=\"10\""), svg::kBadSizeText },
        { nested(1023), svg::kTooDeepText },
        { nested(1022), "ok" },
        { wrap("<image width=\"10\" height=\"10\" xlink:href=\"data:image/png;base64,!!!!\"/>"), "画像を読み込めません: Invalid symbol 33, offset 0." },
        { wrap("<image width=\"10\" height=\"10\" xlink:href=\"data:image/png;base64,AAAA\"/>"), "画像を読み込めません: " },
        // A PNG header claiming 262,144 × 262,144 pixels is refused before decoding.
        { wrap("<image width=\"10\" height=\"10\" xlink:href=\"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAEAAAABAAACAYAAAC8x0mX\"/>"),
            "画像を読み込めません: 画像が大きすぎます" },
    };
    for (auto const& c : cases) {
        auto tree = parse(c.svg);
        // Success is mapped to "ok", so accepted inputs can name that as their prefix. Only a
        // prefix is checked, so the decoder's detail after it may vary.
        std::string answer = tree ? "ok" : tree.error();
        // The document is cut to 120 characters so deeply nested inputs don't flood the failure
        // message.
        EXPECT_TRUE(answer.starts_with(c.expected_prefix)) << answer << " for " << c.svg.substr(0, 120);
    }
}

TEST(SvgParse, SizesComeFromWidthHeightOrTheViewBox)
{
    struct Case {
        char const* attributes;
        double width, height;
    };
    // Width and height override the viewBox size. A viewBox alone supplies the size, and nothing
    // at all gives 100 × 100. 2in is 2 × 96 = 192 and 72pt is 72 × 4/3 = 96. Percentages are taken
    // of the viewBox, so 50% of 30 is 15.
    Case const cases[] = {
        { "viewBox=\"0 0 30 40\" width=\"300\" height=\"400\"", 300, 400 },
        { "viewBox=\"0 0 30 40\"", 30, 40 },
        { "", 100, 100 },
        { "width=\"2in\" height=\"72pt\"", 192, 96 },
        { "viewBox=\"0 0 30 40\" width=\"50%\" height=\"100%\"", 15, 40 },
    };
    for (auto const& c : cases) {
        auto tree = parse(wrap("", c.attributes));
        ASSERT_TRUE(tree) << tree.error();
        EXPECT_DOUBLE_EQ(tree->width, c.width) << c.attributes;
        EXPECT_DOUBLE_EQ(tree->height, c.height) << c.attributes;
    }
}

TEST(SvgBounds, NodesHaveExactFillBoxesAndVisualBoxesWithStrokeBlurAndClip)
{
    auto tree = parse(wrap("<ellipse cx=\"50\" cy=\"40\" rx=\"20\" ry=\"10\" fill=\"#000000\" stroke=\"#000000\" stroke-width=\"4\" "
                           "transform=\"translate(5 0)\"/>"
                           "<filter id=\"f\" filterUnits=\"userSpaceOnUse\" x=\"0\" y=\"0\" width=\"30\" height=\"30\"><feGaussianBlur "
                           "stdDeviation=\"2\"/></filter><rect x=\"10\" y=\"10\" width=\"10\" height=\"10\" fill=\"#000000\" filter=\"url(#f)\"/>"));
    ASSERT_TRUE(tree) << tree.error();
    ASSERT_EQ(tree->root.children.size(), 2u);
    // An empty transform is passed as the parent. The translated ellipse is centred at (55, 40)
    // with radii 20 and 10, so its fill box runs from 35 to 75 and from 30 to 50.
    auto fill = svg::node_bounds(tree->root.children[0], {}, svg::BoundsKind::Fill);
    ASSERT_TRUE(fill);
    EXPECT_NEAR(fill->x, 35, 1e-9);
    EXPECT_NEAR(fill->y, 30, 1e-9);
    EXPECT_NEAR(fill->width, 40, 1e-9);
    EXPECT_NEAR(fill->height, 20, 1e-9);
    // The stroke of width 4 adds half its width on each side, so the visual box must start at x =
    // 33 or further left.
    auto visual = svg::node_bounds(tree->root.children[0], {}, svg::BoundsKind::Visual);
    ASSERT_TRUE(visual);
    EXPECT_LE(visual->x, 33);
    // The rect spans 10 to 20, and a blur of deviation 2 grows it by 6 to 4 and 26. The filter
    // region, 0 to 30, is wider, so it does not trim the box.
    auto blurred = svg::node_bounds(tree->root.children[1], {}, svg::BoundsKind::Visual);
    ASSERT_TRUE(blurred);
    EXPECT_NEAR(blurred->x, 4, 1e-9); // grown by 3σ = 6
    EXPECT_NEAR(blurred->right(), 26, 1e-9);
}

}
}
