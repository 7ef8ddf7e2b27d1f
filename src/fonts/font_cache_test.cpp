/*
 * Checks that build_font_database takes unchanged files from its cache and gives the same faces as
 * a fresh parse. CacheFolder copies two fixture fonts into a temporary folder for each test.
 * CacheChanges edits that folder between builds and expects one re-parse per changed file.
 * DamagedCache corrupts the cache bytes and expects a full re-parse and a rewrite. describe turns
 * a database into text, so that results compare field by field.
 */
#include "fonts/fixture_fonts_test_support.h"
#include "fonts/font_cache.h"

#include <gtest/gtest.h>

#include <fstream>

#include <unistd.h>

namespace vd {
namespace {

namespace fs = std::filesystem;

// A folder of fixture font files and a cache file beside it, removed afterwards.
class CacheFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and test name keep concurrent runs and separate tests apart. Leftovers
        // from an earlier crashed run are removed first.
        m_root = fs::temp_directory_path() / ("vd-font-cache-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(folder());
        auto sans = testing::fixture_fonts_dir() / "fonts" / "sans";
        ASSERT_TRUE(fs::exists(sans / "VdSans-Regular.ttf")) << "fixture fonts could not be generated";
        fs::copy_file(sans / "VdSans-Regular.ttf", folder() / "a.ttf");
        fs::copy_file(sans / "VdSans-Bold.ttf", folder() / "b.ttf");
    }
    void TearDown() override { fs::remove_all(m_root); }

    fs::path folder() const { return m_root / "fonts"; }
    fs::path cache() const { return m_root / "cache" / "fonts.cache"; }

    std::shared_ptr<FontDatabase> build(FontBuildReport& report) { return build_font_database({ folder() }, cache(), &report); }

    fs::path m_root;
};

// Everything a consumer reads of a face, in load order, as text.
std::string describe(FontDatabase const& fonts)
{
    // Ids, file names and order are all included, so a cached build that loads faces in a
    // different order or with other ids compares unequal. Coverage appears only as its range count
    // and outer bounds.
    std::string text;
    for (auto const& face : fonts.faces()) {
        text += std::to_string(face.id) + " " + face.source.path.filename().string() + "#" + std::to_string(face.index) + " w" + std::to_string(face.weight)
            + " s" + std::to_string(face.stretch) + " st" + std::to_string(int(face.style)) + " ranges" + std::to_string(face.coverage.size());
        for (auto const& name : face.families)
            text += " [" + name.name + "|" + name.language + "]";
        if (!face.coverage.empty())
            text += " " + std::to_string(face.coverage.front().first) + "-" + std::to_string(face.coverage.back().second);
        text += "\n";
    }
    return text;
}

TEST_F(CacheFolder, UnchangedFilesAreTakenFromTheCacheWithTheSameFaces)
{
    FontBuildReport first, second;
    // Two fixture files give two faces, both parsed on the first build, which writes the cache.
    auto parsed = build(first);
    EXPECT_EQ(first.files, 2u);
    EXPECT_EQ(first.parsed, 2u);
    EXPECT_TRUE(first.cache_written);

    auto cached = build(second);
    // An unchanged folder takes the first branch of build_font_database: nothing is parsed and
    // nothing is written.
    EXPECT_EQ(second.parsed, 0u);
    EXPECT_FALSE(second.cache_written);
    EXPECT_EQ(describe(*cached), describe(*parsed));
    ASSERT_FALSE(parsed->faces().empty());
    // Coverage survives the round trip: the Latin letter is covered and the CJK character is not.
    EXPECT_TRUE(cached->faces()[0].covers(U'A'));
    EXPECT_FALSE(cached->faces()[0].covers(U'日'));
}

struct Change {
    char const* name;
    std::function<void(fs::path const& folder)> apply;
    // Each fixture file in these cases yields one face, so the face count equals the number of
    // font files.
    std::size_t parsed; // files parsed again
    std::size_t faces;  // faces after the change
};

class CacheChanges : public CacheFolder, public ::testing::WithParamInterface<Change> { };

TEST_P(CacheChanges, AChangedFileListSizeOrTimeIsReadAgain)
{
    FontBuildReport report;
    build(report);
    GetParam().apply(folder());
    auto fonts = build(report);
    EXPECT_EQ(report.parsed, GetParam().parsed);
    // Even file_removed, which parses nothing, rewrites the cache, because the file count differs
    // from the cache's.
    EXPECT_TRUE(report.cache_written);
    EXPECT_EQ(fonts->faces().size(), GetParam().faces);
    // Whatever came from the cache and whatever was parsed, the result is what a fresh parse gives.
    FontDatabase fresh;
    fresh.load_folder(folder());
    EXPECT_EQ(describe(*fonts), describe(fresh));
    // And the rewritten cache serves the next start without parsing.
    build(report);
    EXPECT_EQ(report.parsed, 0u);
}

INSTANTIATE_TEST_SUITE_P(Changes, CacheChanges,
    ::testing::Values(
        Change { "same_size_new_time",
            [](fs::path const& folder) {
                auto file = folder / "a.ttf";
                // Only the modification time moves; the size stays the same.
                fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
            },
            1, 2 },
        Change { "new_size_same_time",
            [](fs::path const& folder) {
                auto file = folder / "b.ttf";
                auto time = fs::last_write_time(file);
                // Appending 16 zero bytes and restoring the modification time leaves size (and
                // change time) as the only signs of the edit.
                std::ofstream(file, std::ios::binary | std::ios::app) << std::string(16, '\0');
                fs::last_write_time(file, time);
            },
            1, 2 },
        Change { "replaced_by_another_font",
            [](fs::path const& folder) {
                fs::remove(folder / "a.ttf");
                // Same name, different font: the stamp still differs, so the file is parsed again.
                fs::copy_file(testing::fixture_fonts_dir() / "fonts" / "odd" / "VdSerif.TTF", folder / "a.ttf");
            },
            1, 2 },
        Change { "file_added",
            [](fs::path const& folder) { fs::copy_file(testing::fixture_fonts_dir() / "fonts" / "sans" / "VdSans-Light.ttf", folder / "c.ttf"); },
            1, 3 },
        Change { "file_removed", [](fs::path const& folder) { fs::remove(folder / "a.ttf"); }, 0, 1 }),
    [](auto const& info) { return std::string(info.param.name); });

struct Damage {
    char const* name;
    std::function<void(std::string& bytes)> apply;
};

class DamagedCache : public CacheFolder, public ::testing::WithParamInterface<Damage> { };

TEST_P(DamagedCache, IsIgnoredAndRebuilt)
{
    FontBuildReport report;
    auto expected = describe(*build(report));
    std::string bytes;
    {
        std::ifstream in(cache(), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Above 64 bytes, the middle byte lies in the body, away from the magic and the checksum.
    ASSERT_GT(bytes.size(), 64u);
    // Each damage must make FontCache::read return empty. Empty is under 16 bytes and garbage
    // fails the magic. Truncation and a flipped body byte fail the checksum. Byte 7 is the last
    // magic byte. Trailing bytes shift where the checksum is read from.
    GetParam().apply(bytes);
    std::ofstream(cache(), std::ios::binary | std::ios::trunc) << bytes;

    auto fonts = build(report);
    EXPECT_EQ(report.parsed, 2u);
    EXPECT_TRUE(report.cache_written);
    EXPECT_EQ(describe(*fonts), expected);
    build(report);
    EXPECT_EQ(report.parsed, 0u);
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedCache,
    ::testing::Values(Damage { "empty", [](std::string& b) { b.clear(); } },
        Damage { "garbage", [](std::string& b) { b = std::string(b.size(), 'x'); } },
        Damage { "truncated", [](std::string& b) { b.resize(b.size() / 2); } },
        Damage { "byte_flipped_in_a_face", [](std::string& b) { b[b.size() / 2] ^= 0x20; } },
        Damage { "other_version", [](std::string& b) { b[7] ^= 1; } },
        Damage { "trailing_bytes", [](std::string& b) { b += "more"; } }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(FontCacheFile, LivesUnderTheCacheHomeJoinedWithTheApplication)
{
    char const* saved = std::getenv("XDG_CACHE_HOME");
    std::string old = saved ? saved : "";
    ::setenv("XDG_CACHE_HOME", "/tmp/vd-cache-home", 1);
    EXPECT_EQ(default_font_cache_file().value_or(""), fs::path("/tmp/vd-cache-home/com.quennick.vantrel-draw/fonts.cache"));
    // A relative value is not a cache home: the default under HOME is used.
    ::setenv("XDG_CACHE_HOME", "relative", 1);
    // Two parent_path steps go from fonts.cache through the application folder to the cache home,
    // which must be .cache under HOME.
    EXPECT_EQ(default_font_cache_file().value_or("").parent_path().parent_path().filename(), ".cache");
    if (saved)
        ::setenv("XDG_CACHE_HOME", old.c_str(), 1);
    else
        ::unsetenv("XDG_CACHE_HOME");
}

}
}
