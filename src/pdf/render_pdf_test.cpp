/*
 * Tests of render_pdf that write each PDF into a per-test temporary folder and judge it with
 * external tools. qpdf checks the structure and prints single objects, pdfinfo reports the page
 * boxes, pdfimages lists images and soft masks, and pdftoppm rasterises a page. PdfFixture owns
 * that folder, runs shell commands through a pipe, writes a spec's bytes and checks them with
 * qpdf, and rewrites a file with its streams uncompressed so that the tests can search the text.
 * The free helpers build SVG pages, including pages that hold a 2 × 2 PNG, which the tests combine
 * into PdfSpecs.
 */
#include "pdf/render_pdf.h"

#include "pdf/pdf_spec.h"

#include "export/raster.h"
#include "images/image.h"

#include "lib/folders_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <tuple>
#include <unistd.h>

namespace vd::pdf {
namespace {

namespace fs = std::filesystem;


// Files written by one test, removed with it; every PDF written is checked by qpdf.
class PdfFixture : public ::testing::Test {
protected:
    // The name joins the process id and the test name, so each test in each test process gets its
    // own folder.
    fs::path folder = fs::temp_directory_path() / ("vd-pdf-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    void SetUp() override { fs::create_directories(folder); }
    void TearDown() override { fs::remove_all(folder); }

    // Returns only the command's standard output, read in 4096-byte chunks until fread gives 0. A
    // failed popen yields an empty string, and the exit status is ignored, so callers judge by the
    // output text alone.
    static std::string run(std::string const& command)
    {
        std::string output;
        if (auto* pipe = popen(command.c_str(), "r")) {
            std::array<char, 4096> buffer;
            std::size_t got;
            while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
                output.append(buffer.data(), got);
            pclose(pipe);
        }
        return output;
    }

    fs::path write(PdfSpec const& spec, std::string const& name = "out.pdf")
    {
        // Every test renders with an empty font-database pointer through the explicit-database
        // overload.
        auto bytes = render_pdf(spec, std::shared_ptr<FontDatabase const> {});
        // The ternary calls error() only on failure, so a successful render adds nothing to the
        // message.
        EXPECT_TRUE(bytes) << (bytes ? "" : bytes.error());
        auto path = folder / name;
        // On failure nothing is written, but qpdf still runs below, so a failed render is reported
        // twice: once by the line above and once as a qpdf refusal.
        if (bytes)
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<char const*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
        // The path is wrapped in single quotes for the shell, so file names passed to write must
        // not contain a single quote.
        EXPECT_EQ(std::system(("qpdf --check '" + path.string() + "' > /dev/null 2>&1").c_str()), 0) << "qpdf refuses " << name;
        return path;
    }

    // The uncompressed content of every stream, as qpdf shows it.
    std::string uncompressed(fs::path const& pdf)
    {
        // Every call overwrites the same plain.pdf, so the text returned belongs to the latest
        // file passed in.
        auto plain = folder / "plain.pdf";
        // QDF mode with object streams disabled leaves every object and stream as readable text,
        // and --normalize-content=n keeps content operators exactly as render_pdf wrote them.
        run("qpdf --qdf --normalize-content=n --object-streams=disable '" + pdf.string() + "' '" + plain.string() + "'");
        std::ifstream in(plain, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Installs the stand-in CMYK profile under the expected name in a fixture HOME.
    std::unique_ptr<test_support::ScopedEnv> stand_in_profile()
    {
        // When this profile is not installed, the result is null and callers skip their CMYK
        // checks.
        fs::path const ghostscript = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
        if (!fs::exists(ghostscript))
            return nullptr;
        auto home = folder / "home";
        fs::create_directories(home / ".local/share/icc");
        // The copy is named JapanColor2001Coated.icc, the profile name that ErrorsComeInTheirOrder
        // expects in its error text when the profile is absent.
        fs::copy_file(ghostscript, home / ".local/share/icc/JapanColor2001Coated.icc");
        return std::make_unique<test_support::ScopedEnv>("HOME", home.string());
    }
};

// The viewBox repeats the width and height, so one user unit is one SVG pixel. std::to_string
// writes six decimals, for example "100.000000".
std::string page(double w, double h, std::string const& body)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) + "\" viewBox=\"0 0 "
        + std::to_string(w) + " " + std::to_string(h) + "\">" + body + "</svg>";
}

// A 100 × 50 unit page; at PX_MM it is 75 × 37.5 points, the plain MediaBox expected in
// BoxesForPlainBleedWithMarksAndTrimOnly.
std::string const RED_SQUARE = page(100, 50, R"svg(<rect x="10" y="10" width="30" height="30" fill="#FF0000"/>)svg");
// Millimetres per CSS pixel at 96 per inch. Worked number: 100 units × 25.4 / 96 mm = 26.46 mm,
// and 26.46 mm × 72 / 25.4 = 75 points.
float const PX_MM = 25.4f / 96.0f;

// A 20 × 20 page showing a 2 × 2 PNG whose right column has the given alpha.
std::string png(std::uint8_t alpha)
{
    // The callback fills each row with two pixels of colour 200, 10, 10. Only the right pixel
    // takes `alpha`, so png(255) is fully opaque and png(128) has one half-transparent column.
    auto bytes = encode_png(2, 2, PngColor::Rgba, [alpha](std::uint32_t, std::uint8_t* row) {
        for (int x = 0; x < 2; ++x)
            row[4 * x] = 200, row[4 * x + 1] = 10, row[4 * x + 2] = 10, row[4 * x + 3] = x == 0 ? 255 : alpha;
    });
    std::string text(bytes->begin(), bytes->end());
    static char const digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string b64;
    // Base64 for the data URI, taken three bytes at a time. When only one or two bytes remain, the
    // missing positions become '=', so two leftover bytes end in one '='.
    for (std::size_t i = 0; i < text.size(); i += 3) {
        std::uint32_t n = std::uint8_t(text[i]) << 16;
        if (i + 1 < text.size())
            n |= std::uint8_t(text[i + 1]) << 8;
        if (i + 2 < text.size())
            n |= std::uint8_t(text[i + 2]);
        b64 += digits[(n >> 18) & 63];
        b64 += digits[(n >> 12) & 63];
        b64 += i + 1 < text.size() ? digits[(n >> 6) & 63] : '=';
        b64 += i + 2 < text.size() ? digits[n & 63] : '=';
    }
    return page(20, 20, "<image width=\"20\" height=\"20\" href=\"data:image/png;base64," + b64 + "\"/>");
}

// Worked numbers: a 3 mm bleed is 3 × 72 / 25.4 = 8.50 pt, so the trim box sits 8.50 pt inside the
// 75 × 37.5 page. With marks the media grows by 28.35 pt a side to 131.69 × 94.19, and the trim
// box starts at 28.35 + 8.50 = 36.85. The crop box follows the trim box only when there are no
// marks.
TEST_F(PdfFixture, BoxesForPlainBleedWithMarksAndTrimOnly)
{
    struct Case {
        char const* name;
        float bleed;
        bool marks;
        bool trim;
        char const* media;
        char const* trim_box;
        char const* crop;
    } const cases[] = {
        { "plain", 0, false, false, "0.00     0.00    75.00    37.50", "0.00     0.00    75.00    37.50", "0.00     0.00    75.00    37.50" },
        { "marks", 3, true, true, "0.00     0.00   131.69    94.19", "36.85    36.85    94.84    57.34", "0.00     0.00   131.69    94.19" },
        { "trim", 3, false, true, "0.00     0.00    75.00    37.50", "8.50     8.50    66.50    29.00", "8.50     8.50    66.50    29.00" },
    };
    for (auto const& c : cases) {
        PdfSpec spec { ColorMode::Rgb, { { RED_SQUARE, PX_MM, c.bleed } }, c.trim, c.marks };
        auto info = run("pdfinfo -box '" + write(spec, std::string(c.name) + ".pdf").string() + "'");
        auto box = [&](char const* key) {
            std::smatch m;
            // Captures the numbers after the key and strips trailing spaces. A missing key gives
            // an empty string, so the comparison fails and shows which box is absent.
            std::regex re(std::string(key) + ":\\s+([0-9. ]+)");
            return std::regex_search(info, m, re) ? std::regex_replace(m[1].str(), std::regex("\\s+$"), "") : std::string();
        };
        EXPECT_EQ(box("MediaBox"), c.media) << c.name;
        EXPECT_EQ(box("TrimBox"), c.trim_box) << c.name;
        EXPECT_EQ(box("CropBox"), c.crop) << c.name;
    }
}

// Page 1 is object 4 and its contents object 5, so each page takes two consecutive numbers: the
// page and then its content stream. Page 1 is expected to name Gs0, the state created on page 3.
TEST_F(PdfFixture, ObjectsAreNumberedInCreationOrderAcrossPages)
{
    auto opaque = page(20, 20, R"svg(<rect width="20" height="20" fill="#00FF00"/>)svg");
    auto translucent = page(20, 20, R"svg(<rect width="20" height="20" fill="#00FF00" fill-opacity="0.5"/>)svg");
    PdfSpec spec { ColorMode::Rgb, { { opaque, 1, 0 }, { opaque, 1, 0 }, { translucent, 1, 0 } }, false, false };
    auto pdf = write(spec).string();
    auto object = [&](int id) { return run("qpdf --show-object=" + std::to_string(id) + " '" + pdf + "'"); };
    // The only state is made on page 3, so it is object 3; pages are 4, 6 and 8.
    EXPECT_NE(object(2).find("/Kids [ 4 0 R 6 0 R 8 0 R ]"), std::string::npos) << object(2);
    EXPECT_NE(object(3).find("/ca 0.5"), std::string::npos) << object(3);
    EXPECT_NE(object(4).find("/Gs0 3 0 R"), std::string::npos) << "page 1 names the state of page 3: " << object(4);
    EXPECT_NE(object(4).find("/Contents 5 0 R"), std::string::npos);

    // The same with one image on page 3: object 3, or 4 after its soft mask at 3.
    for (auto const& [alpha, image_id, first_page] : { std::tuple { 255, 3, 4 }, std::tuple { 128, 4, 5 } }) {
        PdfSpec with_image { ColorMode::Rgb, { { opaque, 1, 0 }, { opaque, 1, 0 }, { png(static_cast<std::uint8_t>(alpha)), 1, 0 } }, false, false };
        pdf = write(with_image, "image" + std::to_string(alpha) + ".pdf").string();
        auto kids = "/Kids [ " + std::to_string(first_page) + " 0 R " + std::to_string(first_page + 2) + " 0 R " + std::to_string(first_page + 4) + " 0 R ]";
        EXPECT_NE(object(2).find(kids), std::string::npos) << object(2);
        EXPECT_NE(object(first_page).find("/Im0 " + std::to_string(image_id) + " 0 R"), std::string::npos) << object(first_page);
        // Compares the presence of /SMask with whether the picture was translucent, so the test
        // fails both when a mask is missing and when an extra one appears.
        EXPECT_EQ(object(image_id).find("/SMask") != std::string::npos, alpha < 255) << object(image_id);
    }
}

// Three rows are expected: the opaque picture with no mask, the translucent picture, and that
// picture's gray soft mask.
TEST_F(PdfFixture, ImagesGetSoftMasksOnlyWhenTranslucent)
{
    PdfSpec spec { ColorMode::Rgb, { { png(255), 1, 0 }, { png(128), 1, 0 } }, false, false };
    auto list = run("pdfimages -list '" + write(spec).string() + "'");
    std::istringstream lines(list);
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);)
        if (line.find("image") != std::string::npos || line.find("smask") != std::string::npos)
            rows.push_back(line);
    ASSERT_EQ(rows.size(), 3u) << list;
    EXPECT_NE(rows[0].find("rgb"), std::string::npos);
    EXPECT_NE(rows[1].find("image"), std::string::npos);
    EXPECT_NE(rows[2].find("smask"), std::string::npos);
    EXPECT_NE(rows[2].find("gray"), std::string::npos);
}

// The images of a PDF and how often each page draws each one, from qpdf's description.
struct ImageUse {
    int images;              // image objects in the file, soft masks not counted
    std::vector<int> draws;  // per page, the "Do" operators of its content
};

// Each case counts the distinct image objects and the draws per page in the pdfimages listing, so
// repeated pictures must share one object.
TEST_F(PdfFixture, EachDistinctImageIsWrittenOnceAndDrawnWhereverItIsUsed)
{
    auto twice = [](std::string const& one) {
        // The same picture drawn twice on one page, once moved.
        auto open = one.find("<image");
        // The length runs through the closing "/>", which is two characters, so the cut-out
        // element is complete.
        auto image = one.substr(open, one.find("/>", open) + 2 - open);
        // The copy is shifted 20 units right on a 40-unit-wide page, so the two draws do not
        // overlap.
        return page(40, 20, image + "<g transform=\"translate(20 0)\">" + image + "</g>");
    };
    struct Case {
        char const* name;
        std::vector<std::string> pages;
        ImageUse expected;
    };
    Case const cases[] = {
        { "one picture on two pages", { png(255), png(255) }, { 1, { 1, 1 } } },
        { "a translucent picture on two pages shares its mask too", { png(128), png(128) }, { 1, { 1, 1 } } },
        { "one picture twice on a page", { twice(png(255)) }, { 1, { 2 } } },
        { "two different pictures stay two", { png(255), png(128), png(255) }, { 2, { 1, 1, 1 } } },
    };
    for (auto const& c : cases) {
        PdfSpec spec { ColorMode::Rgb, {}, false, false };
        for (auto const& p : c.pages)
            spec.pages.push_back({ p, 1, 0 });
        // The case index comes from the pointer difference into `cases`, giving each case its own
        // file.
        auto pdf = write(spec, std::string("dedupe-") + std::to_string(&c - cases) + ".pdf");
        auto list = run("pdfimages -list '" + pdf.string() + "'");
        std::istringstream lines(list);
        std::map<std::string, int> objects;
        std::vector<int> draws(c.pages.size(), 0);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream row(line);
            std::string page_number, num, type, width, height, color, comp, bpc, enc, interp, object;
            // Lines that do not yield eleven columns, such as separators, are skipped, as is the
            // header row whose type column reads "type".
            if (!(row >> page_number >> num >> type >> width >> height >> color >> comp >> bpc >> enc >> interp >> object) || type == "type")
                continue;
            if (type == "smask")
                continue;
            // The key is the object column, so a picture drawn on several pages or twice on one
            // page counts once.
            objects[object]++;
            // pdfimages counts pages from 1. The bounds check keeps an unexpected page number from
            // writing outside `draws`.
            auto index = std::stoul(page_number) - 1;
            if (index < draws.size())
                draws[index]++;
        }
        EXPECT_EQ(static_cast<int>(objects.size()), c.expected.images) << c.name << "\n" << list;
        EXPECT_EQ(draws, c.expected.draws) << c.name << "\n" << list;
        // The file holds no more image streams than the distinct pictures and their masks.
        auto plain = uncompressed(pdf);
        std::size_t streams = 0;
        for (auto at = plain.find("/Subtype /Image"); at != std::string::npos; at = plain.find("/Subtype /Image", at + 1))
            ++streams;
        // Each distinct picture may bring at most one soft mask, hence a bound of two image
        // streams per picture.
        EXPECT_LE(streams, static_cast<std::size_t>(c.expected.images * 2)) << c.name;
    }
}

TEST_F(PdfFixture, CropMarksAndColoursInRgbAndCmyk)
{
    auto body = page(100, 100, R"svg(<rect width="50" height="50" fill="#000000"/><rect x="50" width="50" height="50" fill="#FFFFFF"/><g opacity="0.5"><rect y="50" width="40" height="40" fill="#0000FF"/><rect x="20" y="60" width="40" height="40" fill="#0000FF"/></g>)svg");
    PdfSpec rgb { ColorMode::Rgb, { { body, 1, 2 } }, false, true };
    auto rgb_text = uncompressed(write(rgb, "rgb.pdf"));
    // Crop marks are expected as 0.3-wide lines in black, inside their own saved graphics state.
    EXPECT_NE(rgb_text.find("q\n0 0 0 RG\n0.3 w\n"), std::string::npos);
    EXPECT_NE(rgb_text.find("/ca 0.5"), std::string::npos);
    // The group's opacity of 0.5 must appear for both fills and strokes.
    EXPECT_NE(rgb_text.find("/CA 0.5"), std::string::npos);
    EXPECT_NE(rgb_text.find("0 0 0 rg"), std::string::npos);

    auto profile = stand_in_profile();
    if (!profile)
        GTEST_SKIP() << "no stand-in CMYK profile";
    PdfSpec cmyk = rgb;
    cmyk.color_mode = ColorMode::Cmyk;
    auto cmyk_text = uncompressed(write(cmyk, "cmyk.pdf"));
    // In CMYK, black becomes black ink alone (0 0 0 1), both for the marks and for the black
    // square.
    EXPECT_NE(cmyk_text.find("q\n0 0 0 1 K\n0.3 w\n"), std::string::npos);
    EXPECT_NE(cmyk_text.find("0 0 0 1 k"), std::string::npos);
    // No RGB colour operator may remain anywhere in the CMYK file.
    EXPECT_EQ(cmyk_text.find(" rg\n"), std::string::npos);
    EXPECT_EQ(cmyk_text.find(" RG\n"), std::string::npos);
}

TEST_F(PdfFixture, ErrorsComeInTheirOrder)
{
    // HOME and XDG_DATA_HOME both point at the empty test folder, so no CMYK profile can be found.
    test_support::ScopedEnv home("HOME", folder.string());
    test_support::ScopedEnv data("XDG_DATA_HOME", folder.string());
    // The "not svg" page never surfaces as an error: in the CMYK case the missing profile is
    // reported before the page is read.
    auto bad_page = PdfPage { "not svg", 1, 0 };
    struct Case {
        PdfSpec spec;
        std::string expected_start;
    } const cases[] = {
        { { ColorMode::Cmyk, {}, false, false }, "PDF に入れるページがありません" },
        { { ColorMode::Cmyk, { bad_page }, false, false }, "CMYK に変換するためのプロファイル JapanColor2001Coated.icc が見つかりません" },
        { { ColorMode::Rgb, { { RED_SQUARE, 0, 0 } }, false, false }, "ページの大きさ（1 単位の mm）・塗り足しの値が正しくありません" },
        { { ColorMode::Rgb, { { RED_SQUARE, -1, 0 } }, false, false }, "ページの大きさ（1 単位の mm）・塗り足しの値が正しくありません" },
        { { ColorMode::Rgb, { { RED_SQUARE, std::nanf(""), 0 } }, false, false }, "ページの大きさ（1 単位の mm）・塗り足しの値が正しくありません" },
        { { ColorMode::Rgb, { { RED_SQUARE, 1, 25 } }, false, false }, "塗り足し 25mm がページに対して大きすぎます" },
        { { ColorMode::Rgb, { { RED_SQUARE, 1, 24.5f } }, false, false }, "" },
        { { ColorMode::Rgb, { { RED_SQUARE, 1, -0.0f } }, false, false }, "" },
    };
    for (auto const& c : cases) {
        auto result = render_pdf(c.spec, std::shared_ptr<FontDatabase const> {});
        if (c.expected_start.empty()) {
            EXPECT_TRUE(result) << result.error();
        } else {
            ASSERT_FALSE(result) << c.expected_start;
            // rfind with position 0 is a starts-with test, so the error text may continue after
            // the expected prefix.
            EXPECT_EQ(result.error().rfind(c.expected_start, 0), 0u) << result.error();
        }
    }
}

TEST_F(PdfFixture, PagesOutsidePdfSizesAreRefusedWithTheirNumber)
{
    // Specs as the bridge hands them over: the JSON numbers become 32-bit floats (1e39 is
    // infinite, 1e-44 a subnormal that writes as 0).
    auto spec_of = [](std::vector<std::pair<std::string, std::string>> const& pages, bool marks) {
        std::string text = "{\"colorMode\":\"rgb\",\"cropMarks\":" + std::string(marks ? "true" : "false") + ",\"pages\":[";
        // The first entry is recognised by the text ending in '[' and gets no leading comma.
        for (auto const& [svg, mm] : pages)
            text += (text.back() == '[' ? "{\"svg\":" : ",{\"svg\":") + nlohmann::json(svg).dump() + ",\"mmPerUnit\":" + mm + ",\"bleedMm\":0}";
        auto spec = read_pdf_spec(nlohmann::json::parse(text + "]}"));
        EXPECT_TRUE(spec) << spec.error();
        return *spec;
    };
    // 25.4 / 72 mm, so each SVG unit is one point.
    std::string const point = "0.35277778"; // one unit is one point
    // 14,390 units at one point each stays under MAX_PAGE_SIDE of 14,400. With crop marks, any
    // margin above 5 pt a side pushes the width past that limit, so that case is refused.
    std::string const wide = page(14390, 10, "");
    struct Case {
        char const* label;
        PdfSpec spec;
        std::string expected; // empty: written
    } const cases[] = {
        { "infinite", spec_of({ { RED_SQUARE, "1e39" } }, false), "ページの大きさが PDF の範囲を超えています: 1" },
        { "written as zero", spec_of({ { RED_SQUARE, "1e-44" } }, false), "ページの大きさが PDF の範囲を超えています: 1" },
        { "absurdly large", spec_of({ { RED_SQUARE, "1e30" } }, false), "ページの大きさが PDF の範囲を超えています: 1" },
        { "the second page", spec_of({ { RED_SQUARE, point }, { RED_SQUARE, "1e30" } }, false), "ページの大きさが PDF の範囲を超えています: 2" },
        { "14,390 points", spec_of({ { wide, point } }, false), "" },
        { "14,390 points and crop marks", spec_of({ { wide, point } }, true), "ページの大きさが PDF の範囲を超えています: 1" },
    };
    for (auto const& c : cases) {
        auto result = render_pdf(c.spec, std::shared_ptr<FontDatabase const> {});
        // Success maps to an empty string, so each case needs only a single comparison.
        EXPECT_EQ(result ? std::string() : result.error(), c.expected) << c.label;
    }
}

// Images are made on several threads; the file must not show how their work interleaved.
TEST_F(PdfFixture, TheFileIsTheSameByteForByteWhateverTheWorkers)
{
    // More images than are kept in flight: gradient squares (equal ones repeat, so some are
    // written once and drawn again), blurred ones, translucent ones that make transparency
    // states between images, and pictures, over pages that repeat.
    std::string body = R"svg(<defs><linearGradient id="g"><stop offset="0" stop-color="#FF0000"/><stop offset="1" stop-color="#0000FF"/></linearGradient><filter id="b"><feGaussianBlur stdDeviation="2"/></filter></defs>)svg";
    // Forty rectangles on an 8 × 5 grid spaced 12 units apart, with widths cycling through 6, 8
    // and 10. Equal squares therefore repeat.
    for (int i = 0; i < 40; ++i) {
        auto x = std::to_string(i % 8 * 12), y = std::to_string(i / 8 * 12);
        // Blur takes precedence when both tests hold. For i = 11, 11 % 4 == 3 and 11 % 5 == 1, so
        // that square is blurred and not made translucent.
        std::string extra = i % 4 == 3 ? " filter=\"url(#b)\"" : i % 5 == 1 ? " opacity=\"0." + std::to_string(3 + i % 7) + "\"" : "";
        body += "<rect x=\"" + x + "\" y=\"" + y + "\" width=\"" + std::to_string(6 + i % 3 * 2) + "\" height=\"10\" fill=\"url(#g)\"" + extra + "/>";
    }
    auto squares = page(100, 60, body);
    // And a layer of over four million pixels, which is compressed in pieces by several workers.
    auto large = page(800, 500, R"svg(<defs><radialGradient id="r"><stop offset="0" stop-color="#FFCC00"/><stop offset="1" stop-color="#003366" stop-opacity="0.5"/></radialGradient></defs><ellipse cx="400" cy="250" rx="399" ry="249" fill="url(#r)"/>)svg");
    auto profile = stand_in_profile();
    for (auto mode : { ColorMode::Rgb, ColorMode::Cmyk }) {
        if (mode == ColorMode::Cmyk && !profile)
            continue;
        PdfSpec spec { mode, { { squares, PX_MM, 0 }, { png(128), PX_MM, 0 }, { large, PX_MM, 0 }, { squares, PX_MM, 1 }, { png(255), PX_MM, 0 } }, false, false };
        // One worker gives the reference bytes.
        auto alone = render_pdf(spec, std::shared_ptr<FontDatabase const> {}, 1);
        ASSERT_TRUE(alone) << alone.error();
        // Four workers run twice, so a second interleaving with the same count is also compared.
        for (unsigned workers : { 2u, 4u, 4u, 8u }) {
            auto shared = render_pdf(spec, std::shared_ptr<FontDatabase const> {}, workers);
            ASSERT_TRUE(shared) << shared.error();
            EXPECT_TRUE(*shared == *alone) << workers << " workers, " << (mode == ColorMode::Rgb ? "RGB" : "CMYK");
        }
        auto pdf = folder / "workers.pdf";
        std::ofstream(pdf, std::ios::binary).write(reinterpret_cast<char const*>(alone->data()), static_cast<std::streamsize>(alone->size()));
        EXPECT_EQ(std::system(("qpdf --check '" + pdf.string() + "' > /dev/null 2>&1").c_str()), 0);
        auto list = run("pdfimages -list '" + pdf.string() + "'");
        // More than 60 listed lines shows that many images reached the file.
        EXPECT_GT(std::count(list.begin(), list.end(), '\n'), 60) << list;
    }
}

// Our PDF, rendered by poppler, against our own raster of the same page.
TEST_F(PdfFixture, PagesLookLikeOurRaster)
{
    // The three pages cover a rotated, stroked rectangle with an ellipse, a circular clip, and a
    // gradient beside a blurred rectangle.
    std::string const files[] = {
        page(120, 80, R"svg(<g transform="translate(10 5) rotate(10)"><rect width="60" height="30" fill="#3366CC" stroke="#000000" stroke-width="4"/></g><ellipse cx="90" cy="50" rx="20" ry="15" fill="#CC3333"/>)svg"),
        page(120, 80, R"svg(<defs><clipPath id="c"><circle cx="60" cy="40" r="30"/></clipPath></defs><g clip-path="url(#c)"><rect width="120" height="80" fill="#22AA55"/></g>)svg"),
        page(120, 80, R"svg(<defs><linearGradient id="g" x1="0" y1="0" x2="120" y2="0" gradientUnits="userSpaceOnUse"><stop offset="0" stop-color="#FF0000"/><stop offset="1" stop-color="#0000FF"/></linearGradient><filter id="b" x="-10" y="-10" width="140" height="100" filterUnits="userSpaceOnUse"><feGaussianBlur stdDeviation="3"/></filter></defs><rect x="10" y="10" width="100" height="30" fill="url(#g)"/><rect x="40" y="50" width="40" height="20" fill="#333333" filter="url(#b)"/>)svg"),
    };
    int index = 0;
    for (auto const& svg : files) {
        auto name = "page" + std::to_string(index++);
        auto pdf = write({ ColorMode::Rgb, { { svg, PX_MM, 0 } }, false, false }, name + ".pdf");
        // At 96 dpi and PX_MM, one unit becomes one pixel: 120 units is 90 pt, which renders as
        // 120 px, the size of our raster at scale 1.
        run("pdftoppm -r 96 -png -singlefile '" + pdf.string() + "' '" + (folder / name).string() + "'");
        std::ifstream in(folder / (name + ".png"), std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        auto theirs = decode_png(bytes);
        ASSERT_TRUE(theirs) << name;
        auto ours = render_svg_pixmap(svg, 1.0f, std::shared_ptr<FontDatabase const> {});
        ASSERT_TRUE(ours) << ours.error();
        ASSERT_EQ(theirs->width, ours->width()) << name;
        ASSERT_EQ(theirs->height, ours->height()) << name;
        double total = 0;
        for (std::uint32_t y = 0; y < ours->height(); ++y) {
            for (std::uint32_t x = 0; x < ours->width(); ++x) {
                auto mine = ours->pixel(x, y);
                // The decoded pixel is read with red in bits 16 to 23, green in bits 8 to 15 and
                // blue in the low byte.
                auto other = theirs->pixels[y * theirs->width + x];
                // Ours is transparent where nothing is drawn; the PDF page is white there.
                double a = mine[3] / 255.0;
                for (int c = 0; c < 3; ++c) {
                    double over_white = mine[c] + (1 - a) * 255;
                    double poppler = (other >> (16 - 8 * c)) & 255;
                    total += std::abs(over_white - poppler);
                }
            }
        }
        // The mean absolute difference per channel must stay below 6 out of 255.
        double mean = total / (ours->width() * ours->height() * 3.0);
        EXPECT_LT(mean, 6.0) << name;
    }
}

}
}
