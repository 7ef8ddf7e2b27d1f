/*
 * Checks the shipped font folder: its five weight files and licence text, that a database built
 * from it alone lists one family and outlines text, that vd-render registers it at start, that an
 * installed copy earlier in the folder order wins, and that register_bundled_fonts adds the folder
 * only once. The NoSystemFonts fixture points FONTCONFIG_FILE at a configuration that names only a
 * cache folder, and it restores the previous value afterwards.
 */
#include "fonts/bundled_fonts.h"
#include "fonts/font_commands.h"
#include "fonts/system_fonts.h"
#include "images/image.h"
#include "outline/outline_text.h"

#include <gtest/gtest.h>

#include <fstream>

#include <fontconfig/fontconfig.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vd {
namespace {

namespace fs = std::filesystem;

// FONTCONFIG_FILE pointed at a configuration without a single font folder for the test's span.
class NoSystemFonts : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("vd-no-fonts-" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
        // With a cachedir but no font folders, fontconfig finds no system fonts, so anything
        // listed must come from folders passed in explicitly.
        std::ofstream(m_dir / "fonts.conf") << "<?xml version=\"1.0\"?>\n<fontconfig><cachedir>" << (m_dir / "fc").string() << "</cachedir></fontconfig>\n";
        // The previous value is saved so TearDown can restore it, or unset the variable when there
        // was none.
        if (char const* old = std::getenv("FONTCONFIG_FILE"))
            m_saved = old;
        ::setenv("FONTCONFIG_FILE", (m_dir / "fonts.conf").c_str(), 1);
    }
    void TearDown() override
    {
        if (m_saved)
            ::setenv("FONTCONFIG_FILE", m_saved->c_str(), 1);
        else
            ::unsetenv("FONTCONFIG_FILE");
        fs::remove_all(m_dir);
    }
    fs::path m_dir;
    std::optional<std::string> m_saved;
};

TEST(BundledFonts, LieBesideTheExecutableWithTheirLicence)
{
    auto folder = bundled_fonts_folder();
    ASSERT_FALSE(folder.empty());
    for (char const* weight : { "300Light", "400Regular", "500Medium", "700Bold", "900Black" })
        EXPECT_TRUE(fs::is_regular_file(folder / ("ZenKakuGothicNew_" + std::string(weight) + ".ttf"))) << weight;
    std::ifstream licence(folder / "OFL.txt");
    std::string text((std::istreambuf_iterator<char>(licence)), {});
    EXPECT_NE(text.find("Zen Kaku Gothic Project Authors"), std::string::npos);
    EXPECT_NE(text.find("SIL OPEN FONT LICENSE Version 1.1"), std::string::npos);
}

TEST_F(NoSystemFonts, TheDefaultFamilyIsListedAndOutlinesWithoutAnySystemFont)
{
    // The shipped folder is the only extra folder and no cache file is used, so the database holds
    // only the shipped faces.
    auto fonts = build_system_fonts({ bundled_fonts_folder() }, std::nullopt);
    auto list = font_families_to_list(collect_font_families(*fonts));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].family, kBundledFontFamily);
    // One weight for each of the five files checked in the first test.
    EXPECT_EQ(list[0].weights, (std::vector<std::uint16_t> { 300, 400, 500, 700, 900 }));

    auto glyphs = outline_svg_text("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"100\">"
                                   "<text x=\"10\" y=\"50\" font-family=\"'Zen Kaku Gothic New'\" font-size=\"24\">文字A</text></svg>",
        fonts);
    ASSERT_TRUE(glyphs) << glyphs.error();
    // "文字A" has three characters and yields one glyph each, including the Latin letter.
    ASSERT_EQ(glyphs->size(), 3u);
    EXPECT_EQ((*glyphs)[0].text, "文");
    EXPECT_FALSE((*glyphs)[0].contours.empty());
}

TEST_F(NoSystemFonts, TheRenderToolRegistersTheShippedFontAtStart)
{
    auto tool = fs::read_symlink("/proc/self/exe").parent_path() / "vd-render";
    if (!fs::exists(tool))
        GTEST_SKIP() << "vd-render is not built beside the tests";
    std::ofstream(m_dir / "in.svg") << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"60\">"
                                       "<text x=\"5\" y=\"45\" font-family=\"'Zen Kaku Gothic New'\" font-size=\"40\">文字</text></svg>";
    // Its own cache folder, so this start reads the folders it is given and nothing else.
    auto command = "XDG_CACHE_HOME='" + (m_dir / "cache").string() + "' '" + tool.string() + "' '" + (m_dir / "in.svg").string() + "' '"
        + (m_dir / "out.png").string() + "'";
    int status = std::system(command.c_str());
    // The tool must exit normally with status 0 before its PNG is read.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    std::ifstream in(m_dir / "out.png", std::ios::binary);
    std::vector<std::uint8_t> png((std::istreambuf_iterator<char>(in)), {});
    auto image = decode_png(png);
    ASSERT_TRUE(image) << image.error();
    int inked = 0;
    for (auto p : image->pixels)
        inked += (p >> 24) > 128;
    // Without the shipped font there is no face at all and nothing is drawn.
    EXPECT_GT(inked, 400);
}

TEST(BundledFonts, AnInstalledCopyOfTheFamilyComesFirst)
{
    auto installed = fs::temp_directory_path() / ("vd-installed-" + std::to_string(::getpid()));
    fs::create_directories(installed);
    // Overwriting allows a folder left behind by an earlier run with the same process id.
    fs::copy_file(bundled_fonts_folder() / "ZenKakuGothicNew_400Regular.ttf", installed / "zen.ttf", fs::copy_options::overwrite_existing);
    // The system's folders are loaded before the shipped one, and ties go to the first face.
    auto fonts = build_font_database({ installed, bundled_fonts_folder() }, std::nullopt);
    auto id = fonts->query(FontQuery { kBundledFontFamily, 400 });
    ASSERT_TRUE(id);
    EXPECT_EQ(fonts->face(*id)->source.path.parent_path(), fs::canonical(installed));
    fs::remove_all(installed);
}

TEST(BundledFonts, RegisteringMakesTheFamilyKnownToFontconfigAndTheDatabase)
{
    // Expects a single folder, so no earlier registration may have run in this process.
    register_bundled_fonts();
    auto folders = registered_font_folders();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0], bundled_fonts_folder());
    register_bundled_fonts(); // once is enough
    EXPECT_EQ(registered_font_folders().size(), 1u);

    // Lists every face of the family, asking only for file paths, and counts those in the shipped
    // folder: one for each of the five weights.
    FcPattern* pattern = FcNameParse(reinterpret_cast<FcChar8 const*>(kBundledFontFamily));
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
    FcFontSet* set = FcFontList(nullptr, pattern, objects);
    int found = 0;
    for (int i = 0; set && i < set->nfont; ++i) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch
            && fs::path(reinterpret_cast<char const*>(file)).parent_path() == bundled_fonts_folder())
            ++found;
    }
    EXPECT_EQ(found, 5);
    // FcFontList can return null, so the set is destroyed only when there is one.
    if (set)
        FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
}

}
}
