#include "pdf/cmyk.h"
#include "common/long_input_test_support.h"
#include "pdf/page_frame.h"
#include "pdf/pdf_file.h"
#include "pdf/pdf_spec.h"
#include "pdf/write_context.h"

#include "lib/folders_test_support.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace vd::pdf {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The bytes as text, so tests can search for PDF syntax with find.
std::string text_of(std::vector<std::uint8_t> const& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Runs qpdf's structural check on a file; true when it finds nothing wrong.
bool qpdf_accepts(std::vector<std::uint8_t> const& bytes)
{
    // The name includes the process id, so test runs in parallel processes do not write the same
    // file.
    auto path = fs::temp_directory_path() / ("vd-pdf-" + std::to_string(::getpid()) + ".pdf");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // qpdf --check exits 0 only when it reports neither errors nor warnings; its output is
    // discarded and only the status counts.
    auto status = std::system(("qpdf --check '" + path.string() + "' > /dev/null 2>&1").c_str());
    fs::remove(path);
    return status == 0;
}


struct RealCase {
    double value;
    char const* text;
};
// Each value is paired with the text format_real must give. There are at most four decimals,
// rounded, so 2.8346457 gives 2.8346 and 0.99999 gives 1. Trailing zeros and a bare point are
// dropped. Tiny values of either sign and negative zero give 0 with no minus sign. 1e9 is written
// in full, never with an exponent.
constexpr RealCase real_cases[] = { { 0, "0" }, { -0.0, "0" }, { 1, "1" }, { 0.5, "0.5" }, { 2.8346457, "2.8346" }, { -12.25, "-12.25" },
    { 1e-7, "0" }, { -1e-7, "0" }, { 1e9, "1000000000" }, { 0.33333, "0.3333" }, { 0.99999, "1" } };

TEST(PdfNumbers, RealsAreShortAndPlain)
{
    for (auto const& c : real_cases)
        EXPECT_EQ(format_real(c.value), c.text) << c.value;
    // shortest_float gives 0.1 for 0.1f rather than the longer digits of that float's exact value,
    // and drops the point of a whole number.
    EXPECT_EQ(shortest_float(3.0f), "3");
    EXPECT_EQ(shortest_float(2.5f), "2.5");
    EXPECT_EQ(shortest_float(0.1f), "0.1");
}

// LC_NUMERIC set to a locale whose decimal separator is a comma, as GTK sets it at start for a user
// who has one; made with localedef in a scratch folder when the system has none installed.
class CommaDecimalLocale {
public:
    // The current LC_NUMERIC name is copied into a string at once, because the text setlocale
    // returns may be overwritten by the next setlocale call.
    CommaDecimalLocale()
        : m_previous(std::setlocale(LC_NUMERIC, nullptr))
    {
        // Installed locales with a decimal comma are tried first; the first one that both sets and
        // really uses a comma wins.
        for (char const* name : { "de_DE.UTF-8", "fr_FR.UTF-8", "ru_RU.UTF-8" })
            if (use(name))
                return;
        // Otherwise a de_DE locale is compiled into a scratch folder, and LOCPATH points the C
        // library's locale lookup at it. A failing localedef is ignored, because use then just
        // leaves the guard inactive.
        m_folder = fs::temp_directory_path() / ("vd-locale-" + std::to_string(::getpid()));
        fs::create_directories(m_folder);
        (void)std::system(("localedef -i de_DE -f UTF-8 '" + (m_folder / "de_DE.UTF-8").string() + "' > /dev/null 2>&1").c_str());
        ::setenv("LOCPATH", m_folder.c_str(), 1);
        use("de_DE.UTF-8");
    }
    // Restores the caller's numeric locale. LOCPATH and the scratch folder are removed only when
    // the folder was made, and a failed removal is ignored.
    ~CommaDecimalLocale()
    {
        std::setlocale(LC_NUMERIC, m_previous.c_str());
        if (!m_folder.empty()) {
            ::unsetenv("LOCPATH");
            std::error_code ignored;
            fs::remove_all(m_folder, ignored);
        }
    }
    bool active() const { return m_active; }

private:
    bool use(char const* name)
    {
        // A locale that sets but keeps a decimal point would make the test prove nothing, so it
        // counts as not active.
        m_active = std::setlocale(LC_NUMERIC, name) && std::string(std::localeconv()->decimal_point) == ",";
        return m_active;
    }

    std::string m_previous;
    fs::path m_folder;
    bool m_active { false };
};

TEST(PdfNumbers, RealsKeepTheirPointUnderADecimalCommaLocale)
{
    CommaDecimalLocale comma;
    // Asserting makes a machine without such a locale fail the test instead of passing it
    // unchecked.
    ASSERT_TRUE(comma.active()) << "no locale with a decimal comma could be set or made (localedef needs Debian's locales package)";
    // The same cases must give the same text, with a point, while LC_NUMERIC uses a comma.
    for (auto const& c : real_cases)
        EXPECT_EQ(format_real(c.value), c.text) << c.value;
}

TEST(PdfFile, HeaderObjectsAndCrossReferenceFormAValidFile)
{
    // Objects are written in the order 4, 3, 2, 1 to show that the cross-reference table does not
    // depend on write order.
    PdfFile file;
    std::vector<std::uint8_t> content = { 'q', ' ', 'Q' };
    file.stream(4, "/Filter /FlateDecode", deflate(content));
    file.object(3, "<</Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R /Resources <<>>>>");
    file.object(2, "<</Type /Pages /Kids [3 0 R] /Count 1>>");
    file.object(1, "<</Type /Catalog /Pages 2 0 R>>");
    auto bytes = file.finish(1);
    auto text = text_of(bytes);
    // The first 15 bytes hold the version line, a comment line of four bytes above 127 that marks
    // the file as binary, and an empty line.
    EXPECT_EQ(text.substr(0, 15), std::string("%PDF-1.7\n%\x80\x80\x80\x80\n\n", 15));
    // Size is the highest object number plus one, counting object 0: here 4 + 1 = 5.
    EXPECT_NE(text.find("trailer\n<</Size 5 /Root 1 0 R>>"), std::string::npos);
    // The writer adds no information dictionary and no file identifier.
    EXPECT_EQ(text.find("/Info"), std::string::npos);
    EXPECT_EQ(text.find("/ID"), std::string::npos);
    EXPECT_TRUE(qpdf_accepts(bytes));
}

// Bytes that compress somewhat: runs broken by noise.
std::vector<std::uint8_t> sample_bytes(std::size_t size)
{
    // A linear congruential generator fills every third band of 700 bytes with noise. The other
    // bands hold the byte i / 1000, which stays the same for up to 1000 bytes at a stretch, so the
    // input mixes long matches with noise.
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = (i / 700) % 3 == 0 ? static_cast<std::uint8_t>(state >> 24) : static_cast<std::uint8_t>(i / 1000);
    }
    return bytes;
}

TEST(PdfDeflate, PiecesJoinIntoOneStreamThatInflatesWhole)
{
    auto input = sample_bytes(300000);
    // Each cut is where a piece ends; equal cuts, or cuts at 0 or at the end, make empty pieces.
    struct Case {
        char const* name;
        std::vector<std::size_t> cuts;
    } const cases[] = {
        { "one piece", {} },
        { "two pieces", { 100000 } },
        { "an empty piece between", { 150000, 150000 } },
        { "an empty first and last piece", { 0, 300000 } },
        { "many uneven pieces", { 1, 2, 70000, 70001, 200000, 299999 } },
    };
    for (auto const& c : cases) {
        std::vector<DeflatedPiece> pieces;
        std::size_t from = 0;
        auto bounds = c.cuts;
        // The input's end is added as the last bound, so n cuts give n + 1 pieces, and only the
        // final one is marked last.
        bounds.push_back(input.size());
        for (std::size_t i = 0; i < bounds.size(); ++i) {
            // Piece i covers [from, bounds[i]); for cuts {100000} that is [0, 100000) and then
            // [100000, 300000).
            pieces.push_back(deflate_piece({ input.data() + from, bounds[i] - from }, i + 1 == bounds.size()));
            from = bounds[i];
        }
        auto joined = join_pieces(pieces);
        // Room for one byte more than the input, so a result that is just one byte too long is
        // caught by the comparison; anything longer makes uncompress fail.
        std::vector<std::uint8_t> back(input.size() + 1);
        uLongf length = back.size();
        ASSERT_EQ(uncompress(back.data(), &length, joined.data(), joined.size()), Z_OK) << c.name;
        back.resize(length);
        EXPECT_TRUE(back == input) << c.name;
        // Without cuts, the single piece marked last must be byte for byte what deflate writes for
        // the whole input.
        if (c.cuts.empty())
            EXPECT_TRUE(joined == deflate(input)) << "one piece is what one call writes";
    }
}

// The pixels of an image stream as a reader decodes them.
std::string decoded_stream(std::vector<std::uint8_t> const& pdf, std::uint32_t id)
{
    // qpdf prints the object's stream data with its filters undone, and the pipe is read to its
    // end. If the command cannot start, the answer is empty and fails the callers' comparisons.
    auto path = fs::temp_directory_path() / ("vd-pdf-stream-" + std::to_string(::getpid()) + ".pdf");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<char const*>(pdf.data()), static_cast<std::streamsize>(pdf.size()));
    std::string out;
    if (auto* pipe = popen(("qpdf --show-object=" + std::to_string(id) + " --filtered-stream-data '" + path.string() + "'").c_str(), "r")) {
        char buffer[65536];
        std::size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, got);
        pclose(pipe);
    }
    fs::remove(path);
    return out;
}

TEST(PdfWriteContext, ALargeImageWrittenInPiecesDecodesToItsPixels)
{
    // Over four million pixels: compressed in pieces of whole rows, the last rows a short piece.
    std::uint32_t const side = 2100;
    // 2100 × 2100 = 4,410,000 pixels of four bytes each. The expected colour and mask are built
    // alongside, in the order a reader decodes them.
    std::vector<std::uint8_t> rgba(std::size_t(side) * side * 4);
    std::string rgb, alpha;
    rgb.reserve(rgba.size() / 4 * 3);
    alpha.reserve(rgba.size() / 4);
    for (std::size_t i = 0; i < std::size_t(side) * side; ++i) {
        // Red follows the column, green the row and blue a sawtooth of the index, each cut to a
        // byte. Every 5000th pixel has alpha 100, so the image needs a soft mask; all the others
        // are opaque.
        std::uint8_t r = static_cast<std::uint8_t>(i % side), g = static_cast<std::uint8_t>(i / side), b = static_cast<std::uint8_t>(i * 7 / 3), a = i % 5000 == 0 ? 100 : 255;
        rgba[i * 4] = r, rgba[i * 4 + 1] = g, rgba[i * 4 + 2] = b, rgba[i * 4 + 3] = a;
        rgb += static_cast<char>(r), rgb += static_cast<char>(g), rgb += static_cast<char>(b);
        alpha += static_cast<char>(a);
    }
    WriteContext context(ColorMode::Rgb);
    // This is the first image's resource name. Objects 1 and 2 are left for the catalog and the
    // page tree, so the soft mask takes 3 and the colour 4, as the reads below expect.
    EXPECT_EQ(context.image_xobject(side, side, rgba), "Im0");
    context.file().object(2, "<</Type /Pages /Kids [] /Count 0>>");
    context.file().object(1, "<</Type /Catalog /Pages 2 0 R>>");
    auto bytes = context.file().finish(1);
    EXPECT_TRUE(qpdf_accepts(bytes));
    EXPECT_TRUE(decoded_stream(bytes, 3) == alpha) << "the soft mask";
    EXPECT_TRUE(decoded_stream(bytes, 4) == rgb) << "the colour";
}

// A placed picture's colour rows are filtered and compressed differently from a drawing made
// into pixels; a reader decodes both to the same colour and mask, in one piece and in several
// (the rows at a piece's edge are filtered against the row above, in the piece before).
TEST(PdfWriteContext, PicturesDecodeToTheSameColourAndMaskAsOtherImages)
{
    // A CMYK profile found on many Linux systems, used here only as something to convert with; the
    // CMYK cases are skipped when it is absent.
    fs::path const stand_in = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
    struct Case {
        char const* name;
        std::uint32_t width, height;
        bool cmyk;
        bool flat; // compresses well: written as any other image
    };
    for (auto const& c : { Case { "one piece, RGB", 37, 23, false, false }, Case { "pieces, RGB", 2100, 2100, false, false },
             Case { "one piece, CMYK", 37, 23, true, false }, Case { "pieces, CMYK", 1999, 2101, true, false },
             Case { "flat, RGB", 300, 200, false, true }, Case { "flat pieces, CMYK", 2100, 2100, true, true } }) {
        if (c.cmyk && !fs::exists(stand_in))
            continue;
        std::string colour[2], mask[2];
        // Each case is written twice, once as an ordinary image and once as a placed picture, and
        // the two decodings must match.
        for (bool picture : { false, true }) {
            std::unique_ptr<CmykTransform> cmyk;
            if (c.cmyk) {
                auto transform = CmykTransform::from_profile(stand_in);
                ASSERT_TRUE(transform) << transform.error();
                cmyk = std::move(*transform);
            }
            // Three workers, in the same argument through which render passes its worker count.
            WriteContext context(c.cmyk ? ColorMode::Cmyk : ColorMode::Rgb, std::move(cmyk), 3);
            auto ticket = context.queue_image([&]() -> Result<StraightImage> {
                auto image = straight_image(c.width, c.height);
                // The generator is seeded inside the callback, so both passes make identical
                // pixels.
                std::uint32_t noise = 12345;
                for (std::size_t i = 0; i < std::size_t(c.width) * c.height; ++i) {
                    noise = noise * 1664525u + 1013904223u;
                    auto* p = image.rgba + i * 4;
                    // Red is the column plus the top three noise bits, green three times the row,
                    // and blue noise. Flat cases replace the colour with two greys in cells 5
                    // pixels wide and 7 high, which compress well.
                    p[0] = static_cast<std::uint8_t>(i % c.width + (noise >> 29));
                    p[1] = static_cast<std::uint8_t>(i / c.width * 3);
                    p[2] = static_cast<std::uint8_t>(noise >> 24);
                    if (c.flat)
                        p[0] = p[1] = p[2] = (i % c.width / 5 + i / c.width / 7) % 2 ? 20 : 230;
                    // Every 997th pixel has alpha 90, so each image gets a soft mask.
                    p[3] = i % 997 == 0 ? 90 : 255;
                }
                image.picture = picture;
                return image;
            });
            ASSERT_TRUE(ticket);
            // Queued images are made and written only by this call, so the file is finished after
            // it.
            ASSERT_TRUE(context.write_queued_images());
            context.file().object(2, "<</Type /Pages /Kids [] /Count 0>>");
            context.file().object(1, "<</Type /Catalog /Pages 2 0 R>>");
            auto bytes = context.file().finish(1);
            EXPECT_TRUE(qpdf_accepts(bytes)) << c.name;
            // The row predictor appears only in a picture that does not compress well; flat
            // pictures and ordinary images go without it.
            EXPECT_EQ(text_of(bytes).find("/Predictor 12") != std::string::npos, picture && !c.flat) << c.name;
            // Index false holds the ordinary image and index true the picture.
            mask[picture] = decoded_stream(bytes, 3);
            colour[picture] = decoded_stream(bytes, 4);
        }
        // Colour takes three bytes per pixel in RGB and four in CMYK, and the mask one byte per
        // pixel; 37 × 23 in RGB gives 2553 colour bytes.
        EXPECT_EQ(colour[0].size(), std::size_t(c.width) * c.height * (c.cmyk ? 4 : 3)) << c.name;
        EXPECT_TRUE(colour[0] == colour[1]) << c.name << ": the colour";
        EXPECT_EQ(mask[0].size(), std::size_t(c.width) * c.height) << c.name;
        EXPECT_TRUE(mask[0] == mask[1]) << c.name << ": the mask";
    }
}

TEST(PdfWriteContext, TransparencyStatesAreSharedByRoundedAlphas)
{
    WriteContext context(ColorMode::Rgb);
    // The arguments are the fill and stroke alpha, written as /ca and /CA. Each new pair gets the
    // next name and object, while alphas that round alike share one: 0.5004 and 0.4996 reuse Gs0.
    EXPECT_EQ(context.ext_gstate_for(0.5, 0.5), "Gs0");
    EXPECT_EQ(context.ext_gstate_for(0.5004, 0.4996), "Gs0");
    // 0.125 and 0.5 make a new pair, so Gs1.
    EXPECT_EQ(context.ext_gstate_for(0.25 * 0.5, 1 * 0.5), "Gs1");
    EXPECT_EQ(context.ext_gstate_for(-1, 100), "Gs2");
    ASSERT_EQ(context.states().size(), 3u);
    // State objects start at 3, after the catalog and page tree, in order of first use.
    EXPECT_EQ(context.states()[0].id, 3u);
    EXPECT_EQ(context.states()[1].id, 4u);
    context.file().object(2, "<</Type /Pages /Kids [] /Count 0>>");
    context.file().object(1, "<</Type /Catalog /Pages 2 0 R>>");
    auto text = text_of(context.file().finish(1));
    EXPECT_NE(text.find("<</Type /ExtGState /ca 0.125 /CA 0.5>>"), std::string::npos);
    EXPECT_NE(text.find("<</Type /ExtGState /ca 0 /CA 65.535>>"), std::string::npos);
}

TEST(PdfWriteContext, ASoftMaskPrecedesItsImageOnlyWhenAPixelIsTranslucent)
{
    WriteContext context(ColorMode::Rgb);
    // Two pixels, both opaque; the second image's last alpha is 128.
    std::vector<std::uint8_t> opaque = { 255, 0, 0, 255, 0, 255, 0, 255 };
    std::vector<std::uint8_t> translucent = { 255, 0, 0, 255, 0, 255, 0, 128 };
    // The opaque image has no mask and takes object 3. The translucent one writes its DeviceGray
    // mask as 4 first, then itself as 5.
    EXPECT_EQ(context.image_xobject(2, 1, opaque), "Im0");
    EXPECT_EQ(context.image_xobject(2, 1, translucent), "Im1");
    ASSERT_EQ(context.images().size(), 2u);
    EXPECT_EQ(context.images()[0].id, 3u);
    EXPECT_EQ(context.images()[1].id, 5u); // its soft mask is 4
    context.file().object(2, "<</Type /Pages /Kids [] /Count 0>>");
    context.file().object(1, "<</Type /Catalog /Pages 2 0 R>>");
    auto text = text_of(context.file().finish(1));
    EXPECT_NE(text.find("4 0 obj\n<</Type /XObject /Subtype /Image /Filter /FlateDecode /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray"), std::string::npos);
    EXPECT_NE(text.find("/ColorSpace /DeviceRGB /SMask 4 0 R"), std::string::npos);
    // No /SMask points at the opaque image's number.
    EXPECT_EQ(text.find("/SMask 3"), std::string::npos);
}

TEST(PdfPageFrame, BoxesFollowBleedMarksAndTrim)
{
    WriteContext context(ColorMode::Rgb);
    // PageBox holds width, height, bleed and margin in points; with no bleed and no margin, the
    // media, bleed and trim boxes all cover the whole page.
    PageBox plain { 100, 50, 0, 0 };
    auto page = page_dictionary(plain, 9, false, context);
    EXPECT_EQ(page, "<</Type /Page /Parent 2 0 R /MediaBox [0 0 100 50] /BleedBox [0 0 100 50] /TrimBox [0 0 100 50] /Contents 9 0 R"
                    " /Resources <</XObject <<>> /ExtGState <<>>>>>>");
    // The bleed is 5 and the crop-mark margin is shown by these numbers to be 28.3465. The media
    // box is 100 + 2 × 28.3465 = 156.6929 wide. The trim box is inset by margin plus bleed,
    // 33.3465, and spans 100 − 2 × 5 = 90 by 40.
    PageBox marked { 100, 50, 5, CROP_MARGIN };
    auto with_marks = page_dictionary(marked, 9, false, context);
    EXPECT_NE(with_marks.find("/MediaBox [0 0 156.6929 106.6929]"), std::string::npos);
    EXPECT_NE(with_marks.find("/TrimBox [33.3465 33.3465 123.3465 73.3465]"), std::string::npos);
    EXPECT_EQ(with_marks.find("/CropBox"), std::string::npos);
    // A CropBox appears only when the flag is passed, and on the plain box it equals the trim box.
    EXPECT_NE(page_dictionary(plain, 9, true, context).find("/CropBox [0 0 100 50]"), std::string::npos);
}

TEST(PdfPageFrame, CropMarksAreSixteenBlackStrokes)
{
    std::string content;
    WriteContext rgb(ColorMode::Rgb);
    write_crop_marks(rgb, { 100, 50, 5, CROP_MARGIN }, content);
    // The marks sit in one saved graphics state with a black stroke colour and a line width of
    // 0.3, closed by Q at the end.
    EXPECT_EQ(content.rfind("q\n0 0 0 RG\n0.3 w\n", 0), 0u);
    std::size_t strokes = 0;
    // Each match moves the search one byte on, so the same stroke is not counted twice.
    for (std::size_t at = 0; (at = content.find(" l S\n", at)) != std::string::npos; ++at)
        ++strokes;
    EXPECT_EQ(strokes, 16u);
    // One mark is a vertical line at x 28.3465, running from y 5.6693 up to 28.3465.
    EXPECT_NE(content.find("28.3465 5.6693 m 28.3465 28.3465 l S\n"), std::string::npos);
    EXPECT_EQ(content.substr(content.size() - 2), "Q\n");
}

TEST(PdfSpecRecord, ReadsObjectsAndArraysAndRefusesBadValues)
{
    // A job given as an object with an unknown key, with one page as an object and one as an
    // array; the absent crop flags default to false.
    auto spec = read_pdf_spec(json::parse(R"({"colorMode":"cmyk","pages":[{"svg":"<svg/>","mmPerUnit":1,"bleedMm":3}, ["<svg/>", 0.5, 0]],"extra":1})"));
    ASSERT_TRUE(spec) << spec.error();
    EXPECT_EQ(spec->color_mode, ColorMode::Cmyk);
    ASSERT_EQ(spec->pages.size(), 2u);
    EXPECT_FLOAT_EQ(spec->pages[1].mm_per_unit, 0.5f);
    EXPECT_FALSE(spec->crop_marks);

    // Each bad input is paired with the exact message it must fail with. The cases are a missing
    // required key, a variant in the wrong case, a page array too short, a number given as a
    // string, a number where a flag belongs, and a string where the job belongs.
    struct Case {
        char const* json;
        char const* reason;
    } const refused[] = {
        { R"({"pages":[]})", "missing field `colorMode`" },
        { R"({"colorMode":"CMYK","pages":[]})", "unknown variant `CMYK`, expected `rgb` or `cmyk`" },
        { R"({"colorMode":"rgb","pages":[["<svg/>", 1]]})", "invalid length 2, expected struct PdfPage with 3 elements" },
        { R"({"colorMode":"rgb","pages":[{"svg":"<svg/>","mmPerUnit":"1","bleedMm":0}]})", "invalid type: a string, expected f32" },
        { R"({"colorMode":"rgb","pages":[],"cropMarks":1})", "invalid type: a number, expected a boolean" },
        { R"("rgb")", "invalid type: a string, expected struct PdfSpec" },
    };
    for (auto const& c : refused) {
        auto read = read_pdf_spec(json::parse(c.json));
        ASSERT_FALSE(read) << c.json;
        EXPECT_EQ(read.error(), c.reason) << c.json;
    }
}

TEST(PdfSpecRecord, ALongColorModeIsQuotedCut)
{
    // A very long unknown colour mode appears in the message only in the cut quoted form that the
    // support helper predicts.
    auto read = read_pdf_spec(json { { "colorMode", test_support::long_input("CMYK", "色", 10'000) }, { "pages", json::array() } });
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "unknown variant `" + test_support::quoted_long_input("CMYK", "色") + "`, expected `rgb` or `cmyk`");
}

TEST(PdfCmyk, ProfileIsFoundInOrderAndOnlyAsARegularFile)
{
    // Anything left at this path is removed first, because the folder creation and copy below
    // expect to start empty.
    auto root = fs::temp_directory_path() / ("vd-icc-" + std::to_string(::getpid()));
    fs::remove_all(root);
    // ScopedEnv sets a variable for the test's scope, or unsets it when given nullopt, so every
    // searched folder lies under root.
    test_support::ScopedEnv home("HOME", root.string());
    test_support::ScopedEnv windir("WINDIR", std::nullopt);
    test_support::ScopedEnv appdata("APPDATA", (root / "appdata").string());
    test_support::ScopedEnv data("XDG_DATA_HOME", (root / "data").string());
    auto mac = root / "Library/ColorSync/Profiles";
    auto adobe = root / "appdata/Adobe/Color/Profiles";
    auto linux_data = root / "data/icc";

    // The expected search order is the user's ColorSync folder, the system ColorSync folder,
    // Adobe's folder under APPDATA, then XDG_DATA_HOME/icc; more may follow.
    auto folders = cmyk_profile_folders();
    ASSERT_GE(folders.size(), 4u);
    EXPECT_EQ(folders[0], mac);
    EXPECT_EQ(folders[1], fs::path("/Library/ColorSync/Profiles"));
    EXPECT_EQ(folders[2], adobe);
    EXPECT_EQ(folders[3], linux_data);

    auto const stand_in = fs::path("/usr/share/color/icc/ghostscript/default_cmyk.icc");
    if (!fs::exists(stand_in))
        GTEST_SKIP() << "no stand-in CMYK profile on this machine";

    // The profile name is placed in three folders, but only the Linux one holds a regular file.
    // The Adobe entry is a folder and the Mac one a link, so both earlier hits must be passed
    // over.
    fs::create_directories(adobe);
    fs::create_directories(linux_data);
    fs::copy_file(stand_in, linux_data / CMYK_PROFILE_NAME);
    fs::create_directory(adobe / CMYK_PROFILE_NAME); // a folder of that name does not count
    fs::create_directories(mac);
    fs::create_symlink(linux_data / CMYK_PROFILE_NAME, mac / CMYK_PROFILE_NAME); // nor does a link
    auto found = find_cmyk_profile();
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(*found, linux_data / CMYK_PROFILE_NAME);

    auto transform = CmykTransform::from_profile(*found);
    ASSERT_TRUE(transform) << transform.error();
    WriteContext cmyk(ColorMode::Cmyk, std::move(*transform));
    // Black maps to pure black ink, and fill and stroke differ only in the operator, k versus K.
    EXPECT_EQ(cmyk.fill_color({ 0, 0, 0 }), "0 0 0 1 k");
    EXPECT_EQ(cmyk.stroke_color({ 0, 0, 0 }), "0 0 0 1 K");
    EXPECT_NE(cmyk.fill_color({ 255, 255, 255 }), "0 0 0 1 k");
    // White converts to something other than black but still ends in the fill operator.
    EXPECT_EQ(cmyk.fill_color({ 255, 255, 255 }).substr(cmyk.fill_color({ 255, 255, 255 }).size() - 2), " k");

    std::ofstream(root / "empty.icc").flush();
    // An empty file is not a usable profile; the error begins with its path.
    auto empty = CmykTransform::from_profile(root / "empty.icc");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), (root / "empty.icc").string() + " を読めません: other error");
    fs::remove_all(root);
}

TEST(PdfCmyk, MissingProfileNamesTheFileAndWhereToPutIt)
{
    auto root = fs::temp_directory_path() / ("vd-noicc-" + std::to_string(::getpid()));
    // With HOME and XDG_DATA_HOME at the same root, the message lists XDG_DATA_HOME/icc, then
    // HOME's .local/share/icc, then the two system folders.
    test_support::ScopedEnv home("HOME", root.string());
    test_support::ScopedEnv data("XDG_DATA_HOME", root.string());
    auto found = find_cmyk_profile();
    // A profile installed system-wide would be found, so the message cannot be checked on that
    // machine.
    if (found)
        GTEST_SKIP() << "a system-wide profile is installed: " << *found;
    EXPECT_EQ(found.error(),
        "CMYK に変換するためのプロファイル JapanColor2001Coated.icc が見つかりません。Japan Color 2001 Coated の ICC プロファイルを "
        "JapanColor2001Coated.icc という名前で ICC プロファイルフォルダに入れてください（探す場所: "
            + (root / "icc").string() + "、" + (root / ".local/share/icc").string()
            + "、/usr/local/share/color/icc、/usr/share/color/icc。RGB なら不要です）");
}

TEST(PdfCmyk, MissingProfileTextNamesEachSearchedLinuxFolderOnceAndNoOtherSystem)
{
    auto root = fs::temp_directory_path() / ("vd-noicc2-" + std::to_string(::getpid()));
    test_support::ScopedEnv home("HOME", root.string());
    // Setting XDG_DATA_HOME to HOME's .local/share makes both lookups the same folder, which must
    // be listed only once.
    test_support::ScopedEnv data("XDG_DATA_HOME", (root / ".local/share").string());
    test_support::ScopedEnv windir("WINDIR", "/win");
    auto found = find_cmyk_profile();
    if (found)
        GTEST_SKIP() << "a system-wide profile is installed: " << *found;
    auto const& text = found.error();
    auto home_icc = (root / ".local/share/icc").string();
    auto first = text.find(home_icc);
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(home_icc, first + 1), std::string::npos) << text;
    // Even with WINDIR set, the message names no other system's folders or terms.
    for (auto const* foreign : { "Mac", "Windows", "Library", "WINDIR", "/win", "Adobe", "http" })
        EXPECT_EQ(text.find(foreign), std::string::npos) << foreign << " in " << text;
}

}
}
