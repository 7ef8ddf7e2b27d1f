/*
 * Exercises the save layer end to end: hashing that is independent of slicing, stamp text, which
 * changes after a read still let a save replace the file, stamp chaining, links, two processes and
 * four threads racing, stale temporary cleanup through a listing, and creating a copy under a free
 * name. Stamps come from seen_stamp, which reads through one descriptor as an editor would.
 * Several tests also check that no temporary file is left behind.
 */
#include "storage/document_saves.h"
#include "storage/storage.h"

#include "lib/folders.h"
#include "lib/folders_test_support.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vd {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnv;
using test_support::TestApp;

std::string contents(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Truncates an existing file in place, so it keeps its inode; the "changed in place" case relies
// on that.
void put(fs::path const& path, std::string const& text) { std::ofstream(path, std::ios::binary) << text; }

// Reads to the end and stamps through the same descriptor, so the stamp's key and hash describe
// the bytes just read.
std::string seen_stamp(fs::path const& path)
{
    int const fd = ::open(path.c_str(), O_RDONLY);
    std::string bytes;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(got));
    auto stamp = read_stamp(fd, bytes);
    ::close(fd);
    return stamp;
}

std::vector<std::string> temporaries(fs::path const& folder)
{
    std::vector<std::string> names;
    for (auto const& entry : fs::directory_iterator(folder)) {
        if (is_document_temporary_name(entry.path().filename().string()))
            names.push_back(entry.path().filename().string());
    }
    return names;
}

// Folds a save's answer into one string: the error text, "conflict" or "saved".
std::string outcome(Result<SaveAnswer> const& answer)
{
    if (!answer)
        return answer.error();
    return answer->conflict ? "conflict" : "saved";
}

// Sets the access and modification times. The change time still moves to now, so the file's key no
// longer equals a stamp taken before.
void set_times(fs::path const& path, std::int64_t seconds)
{
    struct timespec times[2] = { { seconds, 0 }, { seconds, 0 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// m_test is declared first, so it is constructed before m_data uses its root for the data folder
// variable.
class DocumentSavesTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(folder()); }
    fs::path folder() const { return m_test.root() / "data"; }
    fs::path doc() const { return folder() / "a.vdraw.json"; }
    Result<SaveAnswer> save(std::string const& text, std::optional<std::string> stamp)
    {
        std::string_view const view = text;
        return save_document(folder(), "a.vdraw.json", std::span<std::string_view const>(&view, 1), stamp);
    }

    TestApp m_test;
    ScopedEnv m_data { data_dir_variable, (m_test.root() / "data").string() };
};

// Every first cut, with a second cut at every fifth byte after it and empty slices included, must
// give the one-call hash.
TEST(ContentHash, DependsOnTheBytesAloneNotOnHowTheyAreSliced)
{
    std::string const text = "The quick brown fox jumps over the lazy dog, 0123456789.";
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        for (std::size_t second = cut; second <= text.size(); second += 5) {
            ContentHash hash;
            hash.update(std::string_view(text).substr(0, cut));
            hash.update(std::string_view(text).substr(cut, second - cut));
            hash.update(std::string_view(text).substr(second));
            ASSERT_EQ(hash.value(), content_hash(text)) << cut << " " << second;
        }
    }
    // A different byte, a trailing zero byte, a shorter text: all differ.
    EXPECT_NE(content_hash("abcdefgh1"), content_hash("abcdefgh2"));
    // These have the same padded tail bytes; only the pending count and the length differ.
    EXPECT_NE(content_hash("abc"), content_hash(std::string("abc\0", 4)));
    EXPECT_NE(content_hash(""), content_hash(std::string(1, '\0')));
}

TEST(EditStamp, TextRoundTripsAndOtherTextsAreNone)
{
    EditStamp const stamp { FileKey { 12, 2049, 77, 1'700'000'000'123'456'789, 1'700'000'000'223'456'789 }, 1'700'000'001'000'000'000, 0xfedcba9876543210ull };
    EXPECT_EQ(parse_edit_stamp(edit_stamp_text(stamp)), stamp);
    // Refused in turn: an empty text, a missing "e1:" prefix, six fields, eight fields, a letter
    // in the size, and seventeen hex digits.
    for (char const* bad : { "", "12-2049-77-1-2", "e1:1:2:3:4:5:6", "e1:1:2:3:4:5:6:7:8", "e1:a:2:3:4:5:6:0000000000000007", "e1:1:2:3:4:5:6:00000000000000070" })
        EXPECT_FALSE(parse_edit_stamp(bad)) << bad;
}

// What happened to the file since the editor read it, and what the save does.
struct ChangeCase {
    char const* label;
    std::function<void(fs::path const&, fs::path const& folder)> change;
    bool named; // the save names the stamp of the read
    char const* expected;
};

// Traced through check_save: touching, a mode change and renaming back keep the bytes, so the hash
// finds them equal. "ORIGINAL" has the same size but other bytes. Writing "origiNAL" in place and
// restoring the times still leaves other bytes. Growing changes the size at once. With no stamp,
// an existing file is Conflict.
TEST_F(DocumentSavesTest, ASaveReplacesOnlyTheVersionItHasSeen)
{
    ChangeCase const cases[] = {
        { "nothing", [](auto const&, auto const&) {}, true, "saved" },
        { "touched", [](auto const& path, auto const&) { set_times(path, 1'000'000); }, true, "saved" },
        { "mode changed", [](auto const& path, auto const&) { ::chmod(path.c_str(), 0600); }, true, "saved" },
        { "renamed back by this process", [](auto const& path, auto const& folder) {
              fs::rename(path, folder / "b.vdraw.json");
              fs::rename(folder / "b.vdraw.json", path);
          },
            true, "saved" },
        { "replaced by rename, same size", [](auto const& path, auto const& folder) {
              put(folder / "other", "ORIGINAL");
              fs::rename(folder / "other", path);
          },
            true, "conflict" },
        { "changed in place, times put back", [](auto const& path, auto const&) {
              struct stat before {};
              ::stat(path.c_str(), &before);
              put(path, "origiNAL");
              struct timespec times[2] = { before.st_atim, before.st_mtim };
              ::utimensat(AT_FDCWD, path.c_str(), times, 0);
          },
            true, "conflict" },
        { "grown", [](auto const& path, auto const&) { std::ofstream(path, std::ios::app) << "+"; }, true, "conflict" },
        { "no stamp named", [](auto const&, auto const&) {}, false, "conflict" },
    };
    for (auto const& c : cases) {
        put(doc(), "original");
        auto const stamp = seen_stamp(doc());
        std::string const before_change = contents(doc());
        c.change(doc(), folder());
        std::string const on_disk = contents(doc());
        EXPECT_EQ(outcome(save("edited", c.named ? std::optional(stamp) : std::nullopt)), c.expected) << c.label;
        // A conflict leaves whatever the change put there.
        EXPECT_EQ(contents(doc()), std::string(c.expected) == "saved" ? "edited" : on_disk) << c.label;
        EXPECT_TRUE(temporaries(folder()).empty()) << c.label;
        fs::remove(doc());
    }
}

TEST_F(DocumentSavesTest, TheAnsweredStampNamesTheNextSaveAndAGoneFileIsWrittenAgain)
{
    // There is no file yet, so the check answers Missing and the text is written though no stamp
    // is named.
    auto first = save("one", std::nullopt);
    ASSERT_EQ(outcome(first), "saved");
    auto second = save("two", first->stamp);
    ASSERT_EQ(outcome(second), "saved");
    // An older stamp is a version this editor no longer holds on disk.
    EXPECT_EQ(outcome(save("stale", first->stamp)), "conflict");
    EXPECT_EQ(contents(doc()), "two");
    fs::remove(doc());
    // The file is missing again, so the named stamp is not compared at all.
    EXPECT_EQ(outcome(save("three", second->stamp)), "saved");
    EXPECT_EQ(contents(doc()), "three");
}

TEST_F(DocumentSavesTest, ALinkedDocumentStaysALinkAndADanglingOneFails)
{
    auto const elsewhere = m_test.root() / "elsewhere";
    fs::create_directories(elsewhere);
    put(elsewhere / "real.json", "original");
    fs::create_symlink(elsewhere / "real.json", doc());
    // The stamp is read through the link, from real.json itself.
    auto saved = save("edited", seen_stamp(doc()));
    ASSERT_EQ(outcome(saved), "saved");
    EXPECT_TRUE(fs::is_symlink(doc()));
    EXPECT_EQ(contents(elsewhere / "real.json"), "edited");
    // The temporary was made beside the resolved file.
    EXPECT_TRUE(temporaries(elsewhere).empty());
    // The target changed elsewhere is a conflict through the link too.
    put(elsewhere / "real.json", "outside!");
    // "outside!" is 8 bytes against the 6 saved, so the size alone makes it a conflict.
    EXPECT_EQ(outcome(save("again", saved->stamp)), "conflict");
    EXPECT_EQ(contents(elsewhere / "real.json"), "outside!");

    fs::remove(elsewhere / "real.json");
    // realpath fails on the dangling link, so nothing is written and the error carries the write
    // prefix.
    auto dangling = save("lost?", saved->stamp);
    ASSERT_FALSE(dangling.ok());
    EXPECT_EQ(dangling.error(), "書き込みに失敗しました: " + std::make_error_code(std::errc::no_such_file_or_directory).message());
    EXPECT_TRUE(fs::is_symlink(doc()));
    EXPECT_FALSE(fs::exists(elsewhere / "real.json"));
}

TEST_F(DocumentSavesTest, TwoProcessesSavingAtOnceNeverMixTheirTextsOrLoseAVersionUnseen)
{
    // Each process saves its own large text over and over, each time naming the version it read.
    // Whatever the timing, the file is always one whole text, and each save that was answered
    // "saved" replaced exactly the version it had read.
    std::string const mine(300'000, 'p');
    std::string const theirs(300'000, 'c');
    put(doc(), mine);
    auto run = [&](std::string const& text, int rounds) {
        int conflicts = 0;
        for (int i = 0; i < rounds; ++i) {
            auto const stamp = seen_stamp(doc());
            auto const answer = save(text, stamp);
            if (!answer.ok())
                return -1;
            conflicts += answer->conflict ? 1 : 0;
        }
        return conflicts;
    };
    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    // _exit skips destructors and exit handlers in the child, so the fixture is torn down only in
    // the parent.
    if (child == 0)
        ::_exit(run(theirs, 60) < 0 ? 1 : 0);
    // Conflicts are expected and not checked; only a failed save makes run answer -1.
    EXPECT_GE(run(mine, 60), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    auto const final_text = contents(doc());
    // The result must be one process's whole text.
    EXPECT_TRUE(final_text == mine || final_text == theirs);
    EXPECT_TRUE(temporaries(folder()).empty());
}

// The process mutex lets one thread check at a time. The first finds "base" unchanged and renames.
// Each later thread sees "writer N", 8 bytes against the stamp's 4, so it conflicts.
TEST_F(DocumentSavesTest, ThreadsSavingOneVersionAtOnceLetExactlyOneReplaceIt)
{
    for (int round = 0; round < 20; ++round) {
        put(doc(), "base");
        auto const stamp = seen_stamp(doc());
        std::vector<std::string> outcomes(4);
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&, i] { outcomes[i] = outcome(save("writer " + std::to_string(i), stamp)); });
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), "saved"), 1) << round;
        EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), "conflict"), 3) << round;
    }
}

TEST_F(DocumentSavesTest, StaleTemporaryFilesOfEitherFormGoWhenTheFolderIsListed)
{
    // Eleven minutes back, past the ten minutes of stale_temporary_ns.
    std::int64_t const old = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() - 11 * 60;
    // Kept: fresh files of either form, ".notes.tmp" (a dot name too short for the private form),
    // "other.tmp" (no ".vdraw.tmp" ending) and a suffix with upper-case non-hex letters.
    struct Entry {
        char const* name;
        bool aged;
        bool stays;
    } const entries[] = {
        { "big.vdraw.tmp", true, false },
        { ".big.vdraw.json.0123456789ab.tmp", true, false },
        { "fresh.vdraw.tmp", false, true },
        { ".fresh.vdraw.json.0123456789ab.tmp", false, true },
        { ".notes.tmp", true, true },
        { "other.tmp", true, true },
        { ".x.vdraw.json.NOTHEX000000.tmp", true, true },
    };
    for (auto const& entry : entries) {
        put(folder() / entry.name, "left behind");
        if (entry.aged)
            set_times(folder() / entry.name, old);
    }
    // A name from private_temporary_path must match the form the cleanup looks for.
    EXPECT_TRUE(is_document_temporary_name(private_temporary_path(doc()).filename().string()));
    put(doc(), "{}");
    // Keeps the summary cache inside the test root.
    ScopedEnv cache { "XDG_CACHE_HOME", (m_test.root() / "cache").string() };
    auto listed = storage_list_summaries(m_test.app());
    ASSERT_TRUE(listed.ok());
    // Only a.vdraw.json is listed as a document.
    ASSERT_EQ(listed->size(), 1u);
    for (auto const& entry : entries)
        EXPECT_EQ(fs::exists(folder() / entry.name), entry.stays) << entry.name;
}

TEST_F(DocumentSavesTest, ACopyIsCreatedUnderAFreshNameWithItsStamp)
{
    // The plain name is taken, so the created file gets the " 2" name.
    put(folder() / "メモ（競合コピー）.vdraw.json", "taken");
    std::string_view const text = "copy";
    auto created = create_document(folder(), "メモ（競合コピー）", std::span<std::string_view const>(&text, 1));
    ASSERT_TRUE(created.ok()) << created.error();
    EXPECT_EQ(created->file_name, "メモ（競合コピー） 2.vdraw.json");
    EXPECT_EQ(contents(folder() / created->file_name), "copy");
    EXPECT_EQ(contents(folder() / "メモ（競合コピー）.vdraw.json"), "taken");
    // The stamp create_document answered names the file's first version, so the next save replaces
    // it.
    auto next = save_document(folder(), created->file_name, std::span<std::string_view const>(&text, 1), created->stamp);
    EXPECT_EQ(outcome(next), "saved");
    EXPECT_TRUE(temporaries(folder()).empty());
}

}
}
