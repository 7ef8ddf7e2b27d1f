/*
 * Tests the font list, face-data lookup, folder loading, generic families, command dispatch and
 * the shared system database. The `FontFixture` tests all read one database of generated fixture
 * fonts. The `FontFiles` tests build their own `FontDatabase` from a temporary folder, so they can
 * change the files after loading. Command tests run through an `App` over a `FakeShell` and pump
 * its main loop until the reply comes.
 */
#include "common/base64.h"
#include "common/long_input_test_support.h"
#include "fonts/fixture_fonts_test_support.h"
#include "fonts/font_commands.h"
#include "lib/app.h"
#include "lib/dispatcher.h"
#include "testing/fake_shell.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace vd {
namespace {

class FontFixture : public ::testing::Test {
protected:
    // A fatal assertion in `SetUp` stops the test before its body, so no body runs against a
    // missing or empty database.
    void SetUp() override
    {
        m_fonts = testing::fixture_fonts();
        ASSERT_TRUE(m_fonts && !m_fonts->faces().empty()) << "fixture fonts could not be generated";
    }
    std::shared_ptr<FontDatabase const> m_fonts;
};

// Folds `load_face_data`'s result into one string, "err " plus the error text or "ok " plus family
// and weight, so whole cases compare as one expected text.
std::string face_data_text(FontDatabase const& fonts, std::string const& family, std::uint16_t weight)
{
    auto data = load_face_data(fonts, family, weight);
    if (!data)
        return "err " + data.error();
    return "ok " + data->family + " " + std::to_string(data->weight);
}

TEST_F(FontFixture, ListsUprightFamiliesOnceSortedByBytesWithTheirWeights)
{
    auto list = font_families_to_list(collect_font_families(*m_fonts));
    std::vector<std::string> families;
    for (auto const& entry : list)
        families.push_back(entry.family);
    // Hidden (".") and italic-only families are left out, the empty name is kept, the mixed-case
    // extension is never read, and the order is by bytes.
    std::vector<std::string> expected { "", "Vd Cff", "Vd Coll First", "Vd Coll Second", "Vd Sans", "Vd Serif", "Vd Size Exact", "Vd Size Over" };
    // The empty name sorts first because byte order puts it before any non-empty string.
    EXPECT_EQ(families, expected);

    auto sans = std::find_if(list.begin(), list.end(), [](auto const& e) { return e.family == "Vd Sans"; });
    ASSERT_NE(sans, list.end());
    // The italic's 300 never appears; weights ascend whatever the file order.
    EXPECT_EQ(sans->weights, (std::vector<std::uint16_t> { 200, 400, 500, 700 }));
    // Further names once each, in first-seen order (files load by name: Light before Regular),
    // never the primary name again (Regular repeats it in another language).
    EXPECT_EQ(sans->other_names, (std::vector<std::string> { "Vd Sans Alt", "ブイディー サンス" }));
}

TEST_F(FontFixture, FaceDataMatchesWeightsByTheCssRules)
{
    // Vd Sans has upright 200, 400, 500 and 700, and an italic 300 that must never win.
    struct Case {
        std::uint16_t asked;
        std::uint16_t answered;
    };
    // Below 400 the lighter face wins first: 300 gives 200, and 100 has nothing lighter, so it
    // gets 200. Above 500 the heavier face wins first: 550 and 600 give 700. Between 400 and 500
    // the table expects 500 for 420 and 449, and 400 for 450 and 480. Out-of-range asks 0 and 1000
    // still answer the lightest and heaviest faces.
    Case const cases[] = { { 400, 400 }, { 700, 700 }, { 100, 200 }, { 300, 200 }, { 420, 500 }, { 449, 500 }, { 450, 400 },
        { 480, 400 }, { 500, 500 }, { 550, 700 }, { 600, 700 }, { 800, 700 }, { 900, 700 }, { 0, 200 }, { 1000, 700 } };
    for (auto const& c : cases)
        EXPECT_EQ(face_data_text(*m_fonts, "Vd Sans", c.asked), "ok Vd Sans " + std::to_string(c.answered)) << c.asked;
}

TEST_F(FontFixture, FaceDataAnswersTheFiveTexts)
{
    struct Case {
        char const* family;
        char const* expected;
    };
    // "vd sans" fails because family names match byte for byte. Only the second face of the
    // collection is refused; the first is sent. Of the two size fixtures, only the one over the
    // limit fails.
    Case const cases[] = {
        { "vd sans", "err フォント「vd sans」が見つかりません" },
        { "Vd Slanted", "ok Vd Slanted 400" }, // italic faces are matched when nothing else exists
        { "Vd Sans Alt", "ok Vd Sans 200" },  // another name answers the face with its primary name
        { "Vd Coll Second", "err フォント「Vd Coll Second」はコレクション（.ttc）の一部なので渡せません" },
        { "Vd Coll First", "ok Vd Coll First 400" },
        { "Vd Size Exact", "ok Vd Size Exact 400" },
        { "Vd Size Over", "err フォント「Vd Size Over」のファイルが大きすぎます" },
        { "Vd Mixed Case", "err フォント「Vd Mixed Case」が見つかりません" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(face_data_text(*m_fonts, c.family, 400), c.expected) << c.family;
}

TEST_F(FontFixture, FaceDataQuotesALongFamilyCut)
{
    using test_support::long_input;
    // Ten thousand characters of three bytes each, and a megabyte of ASCII.
    for (auto piece : { "あ", "x" }) {
        auto const family = long_input("Vd ", piece, piece == std::string("x") ? 1 << 20 : 10'000);
        // The error must quote the family in the cut form `quoted_long_input` gives, never the
        // whole megabyte.
        EXPECT_EQ(face_data_text(*m_fonts, family, 400), "err フォント「" + test_support::quoted_long_input("Vd ", piece) + "」が見つかりません");
    }
}

TEST_F(FontFixture, FaceDataSendsTheWholeFileInBase64)
{
    auto dir = testing::fixture_fonts_dir() / "fonts";
    // Both the first face of a collection and a file at the size limit must be sent as the whole
    // file on disk. So the expected value encodes the file's bytes read directly.
    for (auto [family, file] : { std::pair { "Vd Coll First", "collection/VdColl.ttc" }, { "Vd Size Exact", "large/VdSizeExact.ttf" } }) {
        auto data = load_face_data(*m_fonts, family, 400);
        ASSERT_TRUE(data) << data.error();
        std::ifstream in(dir / file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(data->data, base64_encode(bytes)) << family;
    }
}

TEST(FontFiles, AFileGoneAfterTheBuildAnswersTheReadText)
{
    // The process id keeps the folder apart from other runs of the test at once.
    auto dir = std::filesystem::temp_directory_path() / ("vd-font-gone-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto source = testing::fixture_fonts_dir() / "fonts" / "sans" / "VdSans-Regular.ttf";
    std::filesystem::copy_file(source, dir / "a.ttf", std::filesystem::copy_options::overwrite_existing);
    FontDatabase fonts;
    fonts.load_folder(dir);
    ASSERT_EQ(fonts.faces().size(), 1u);
    // A font added after the build is not seen; a font removed cannot be sent.
    std::filesystem::copy_file(source, dir / "b.ttf");
    std::filesystem::remove(dir / "a.ttf");
    // The database keeps the faces from the load; nothing rescans the folder.
    EXPECT_EQ(fonts.faces().size(), 1u);
    // Face data reads the file again when asked, so a removed file fails at that point, not at
    // load time.
    EXPECT_EQ(face_data_text(fonts, "Vd Sans", 400), "err フォントファイルを読めません");
    std::filesystem::remove_all(dir);
}

TEST(FontFiles, LinkedFoldersAreWalkedOnce)
{
    auto dir = std::filesystem::temp_directory_path() / ("vd-font-links-" + std::to_string(::getpid()));
    // Clears anything left by an earlier run, since `create_directory_symlink` fails if the link
    // already exists.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "real");
    std::filesystem::copy_file(testing::fixture_fonts_dir() / "fonts" / "sans" / "VdSans-Bold.ttf", dir / "real" / "bold.ttf");
    std::filesystem::create_directory_symlink(dir / "real", dir / "link");
    std::filesystem::create_symlink(dir / "real" / "bold.ttf", dir / "real" / "again.otf");
    std::ofstream(dir / "real" / "broken.ttf") << "not a font";
    FontDatabase fonts;
    fonts.load_folder(dir);
    // One face only: the linked folder resolves to the real folder already walked. again.otf
    // resolves to bold.ttf's real path. broken.ttf cannot be parsed and is skipped.
    EXPECT_EQ(fonts.faces().size(), 1u);
    std::filesystem::remove_all(dir);
}

TEST_F(FontFixture, GenericFamiliesResolveThroughFontconfig)
{
    EXPECT_EQ(m_fonts->resolve_generic(GenericFamily::SansSerif).value_or("-"), "Vd Sans");
    EXPECT_EQ(m_fonts->resolve_generic(GenericFamily::Serif).value_or("-"), "Vd Serif");
    // The first preferred family that is installed.
    EXPECT_EQ(m_fonts->resolve_generic(GenericFamily::Monospace).value_or("-"), "Vd Cff");
}

TEST(FontCommands, AnswerFromTheBlockingPoolThroughTheBridge)
{
    testing::FakeShell shell;
    Runtime runtime;
    App app(shell, runtime);
    auto call = [&](char const* name, nlohmann::json args) -> std::string {
        auto const* spec = find_command(name);
        if (!spec)
            return "no command";
        std::optional<Result<nlohmann::json>> answer;
        // The callback stores the answer in this call's `answer`, whether the command replies at
        // once or later on the main loop.
        auto reply = std::make_shared<Reply>([&](Result<nlohmann::json> r) { answer.emplace(std::move(r)); });
        run_command(app, *spec, InvokeMessage { name, std::move(args), reply });
        // Drops the test's own handle, so the reply is held only by the running command.
        reply.reset();
        if (!answer) // answered on the main loop once the blocking work is done
            shell.run_main(1, std::chrono::seconds(30));
        if (!answer)
            return "no answer";
        // Only the first character of the JSON is kept, so "ok [" shows that `fonts_list` answered
        // an array.
        return *answer ? "ok " + (*answer)->dump().substr(0, 1) : "err " + answer->error();
    };
    EXPECT_EQ(call("fonts_list", nlohmann::json::object()), "ok [");
    EXPECT_EQ(call("fonts_face_data", { { "family", "No Such Family Anywhere" }, { "weight", 400 } }),
        "err フォント「No Such Family Anywhere」が見つかりません");
    // 70000 is above the u16 maximum of 65535, so argument parsing rejects the call before any
    // lookup.
    EXPECT_EQ(call("fonts_face_data", { { "family", "x" }, { "weight", 70000 } }),
        "err invalid args `weight` for command `fonts_face_data`: invalid value: integer `70000`, expected u16");
}

TEST(SystemFonts, IsBuiltOnceForAllThreads)
{
    std::vector<std::shared_ptr<FontDatabase const>> seen(4);
    std::vector<std::thread> threads;
    for (auto& slot : seen)
        threads.emplace_back([&slot] { slot = system_fonts(); });
    for (auto& t : threads)
        t.join();
    for (auto const& database : seen)
        EXPECT_EQ(database.get(), seen.front().get());
}

}
}
