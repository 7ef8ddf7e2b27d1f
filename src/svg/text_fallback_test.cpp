#include "export/raster.h"
#include "fonts/font_database.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vd {
namespace {

namespace fs = std::filesystem;

// The CJK faces installed with the system packages: a regular and a bold collection, the bold
// one first in load order, so a fallback that ignores the weight picks it.
fs::path const kNotoFolder = "/usr/share/fonts/opentype/noto";
fs::path const kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

enum class Sans {
    LatinSans, // the sans family lacks the characters: per-character fallback
    NoSans,    // no sans family at all: the first upright face's family
};

std::shared_ptr<FontDatabase const> fonts_for(Sans setup)
{
    auto fonts = std::make_shared<FontDatabase>();
    fonts->load_folder(kNotoFolder);
    if (setup == Sans::LatinSans) {
        fonts->load_font_file(kDejaVuSans);
        fonts->set_generic_family(GenericFamily::SansSerif, { "DejaVu Sans" });
    }
    return fonts;
}

// The ink of a line of Japanese: the sum of the coverage of every pixel.
double ink(FontDatabase const& fonts, std::string const& family, int weight)
{
    auto svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"520\" height=\"80\"><text x=\"10\" y=\"55\" font-family=\"'" + family
        + "'\" font-weight=\"" + std::to_string(weight) + "\" font-size=\"44\">日本語の文字を書き出す</text></svg>";
    auto pixmap = render_svg_pixmap(svg, 1, std::shared_ptr<FontDatabase const>(std::shared_ptr<FontDatabase const> {}, &fonts));
    EXPECT_TRUE(pixmap) << pixmap.error();
    if (!pixmap)
        return 0;
    double sum = 0;
    for (std::uint32_t y = 0; y < pixmap->height(); ++y)
        for (std::uint32_t x = 0; x < pixmap->width(); ++x)
            sum += pixmap->pixel(x, y)[3];
    return sum;
}

struct FallbackCase {
    Sans setup;
    int weight;
    int face_weight; // the installed face whose ink the fallback must have
};

class FallbackWeight : public ::testing::TestWithParam<FallbackCase> {
protected:
    void SetUp() override
    {
        if (!fs::exists(kNotoFolder / "NotoSansCJK-Regular.ttc") || !fs::exists(kNotoFolder / "NotoSansCJK-Bold.ttc") || !fs::exists(kDejaVuSans))
            GTEST_SKIP() << "Noto Sans CJK regular and bold and DejaVu Sans are not installed";
    }
};

TEST_P(FallbackWeight, AMissingFamilyIsDrawnInTheFallbackFaceOfTheTextsWeight)
{
    auto const& c = GetParam();
    static std::map<Sans, std::shared_ptr<FontDatabase const>> databases;
    auto& fonts = databases[c.setup];
    if (!fonts)
        fonts = fonts_for(c.setup);

    double regular = ink(*fonts, "Noto Sans CJK JP", 400);
    double bold = ink(*fonts, "Noto Sans CJK JP", 700);
    ASSERT_GT(bold, regular * 1.15) << "the installed faces should differ in ink";
    double expected = c.face_weight == 700 ? bold : regular;
    double other = c.face_weight == 700 ? regular : bold;

    double fallback = ink(*fonts, "Vd Not Installed", c.weight);
    EXPECT_NEAR(fallback / expected, 1.0, 0.03) << "weight " << c.weight << ": ink " << fallback << ", regular " << regular << ", bold " << bold;
    EXPECT_GT(std::abs(fallback - other), std::abs(fallback - expected));
}

INSTANTIATE_TEST_SUITE_P(Weights, FallbackWeight,
    ::testing::Values(FallbackCase { Sans::LatinSans, 400, 400 }, FallbackCase { Sans::LatinSans, 300, 400 },
        FallbackCase { Sans::LatinSans, 700, 700 }, FallbackCase { Sans::LatinSans, 900, 700 },
        FallbackCase { Sans::NoSans, 400, 400 }, FallbackCase { Sans::NoSans, 700, 700 }),
    [](auto const& info) {
        return std::string(info.param.setup == Sans::LatinSans ? "latin_sans_" : "no_sans_") + std::to_string(info.param.weight);
    });

}
}
