/*
 * Tests write_file_atomically, rename_entry and sync_folder, each test in a fresh folder of its
 * own. Every write goes through a temporary path beside the target. Afterwards the tests check
 * three things: the target's bytes, whether the temporary file is still there, and, on failure,
 * which AtomicWriteStep reported the error. Failures are provoked by placing a folder or a
 * symbolic link at one of the two paths. The helpers contents and put read and write whole files
 * in binary mode, so bytes such as NUL and "\r\n" pass unchanged.
 */
#include "common/atomic_file.h"

#include "lib/folders_test_support.h"

#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace vd {
namespace {

namespace fs = std::filesystem;

std::string contents(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The ofstream is a temporary, so it is closed and flushed at the end of this statement, before
// the code under test opens the file.
void put(fs::path const& path, std::string const& text) { std::ofstream(path, std::ios::binary) << text; }

// Target and temporary path are siblings in the same per-test folder, so the rename never has to
// cross folders.
class AtomicFile : public ::testing::Test {
protected:
    test_support::TemporaryFolder m_folder;
    fs::path target() const { return m_folder.path() / "x.vdraw.json"; }
    fs::path temporary() const { return m_folder.path() / "x.vdraw.tmp"; }
};

TEST_F(AtomicFile, CreatesTheTargetAndLeavesNoTemporaryFile)
{
    auto result = write_file_atomically(target(), temporary(), "hello");
    ASSERT_TRUE(result.ok()) << result.error.message();
    EXPECT_EQ(contents(target()), "hello");
    EXPECT_FALSE(fs::exists(temporary()));
}

// The stale temporary file is longer than the new text, so a result of exactly "new" shows the
// temporary file was truncated rather than overwritten in place.
TEST_F(AtomicFile, ReplacesAnExistingTargetAndTruncatesAStaleTemporaryFile)
{
    put(target(), "old old old");
    put(temporary(), "stale stale stale stale");
    auto result = write_file_atomically(target(), temporary(), "new");
    ASSERT_TRUE(result.ok()) << result.error.message();
    EXPECT_EQ(contents(target()), "new");
    EXPECT_FALSE(fs::exists(temporary()));
}

TEST_F(AtomicFile, WritesEmptyAndBinaryBytesWhole)
{
    // The length 5 is given explicitly so the leading "\0" does not end the string.
    std::string const bytes("\0\xff\xfe\r\n", 5);
    ASSERT_TRUE(write_file_atomically(target(), temporary(), bytes).ok());
    EXPECT_EQ(contents(target()), bytes);
    // Writing empty text after five bytes shows that an existing target is replaced with zero
    // bytes, not left as it was.
    ASSERT_TRUE(write_file_atomically(target(), temporary(), "").ok());
    EXPECT_EQ(contents(target()), "");
}

TEST_F(AtomicFile, WritesPartsOneAfterAnother)
{
    std::string const big(1 << 20, 'x');
    // A one-MiB part sits among small ones, and an empty part sits before the last, to check that
    // parts are joined in order with nothing lost or added.
    std::vector<std::string_view> const parts { "{\"a\": \"", big, "\"", "", "}" };
    ASSERT_TRUE(write_file_atomically(target(), temporary(), std::span<std::string_view const>(parts)).ok());
    EXPECT_EQ(contents(target()), "{\"a\": \"" + big + "\"}");
    // An empty span of parts still replaces the target, leaving an empty file.
    ASSERT_TRUE(write_file_atomically(target(), temporary(), std::span<std::string_view const>()).ok());
    EXPECT_EQ(contents(target()), "");
}

TEST_F(AtomicFile, FolderAtTheTemporaryPathFailsTheWriteStepAndKeepsTheTarget)
{
    put(target(), "original");
    // Opening a folder for writing fails, so the failure is reported at the WriteTemporary step
    // and the rename never runs.
    fs::create_directory(temporary());
    auto result = write_file_atomically(target(), temporary(), "new");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.step, AtomicWriteStep::WriteTemporary);
    EXPECT_EQ(result.error, std::errc::is_a_directory);
    EXPECT_EQ(contents(target()), "original");
}

TEST_F(AtomicFile, FolderAtTheTargetFailsTheRenameStepAndKeepsTheTemporaryFile)
{
    fs::create_directory(target());
    // A folder with an entry inside stands at the target, so the write succeeds and the failing
    // step is the rename, which leaves the new bytes in the temporary file.
    put(target() / "inside", "x");
    auto result = write_file_atomically(target(), temporary(), "new");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.step, AtomicWriteStep::Rename);
    EXPECT_TRUE(fs::is_directory(target()));
    EXPECT_EQ(contents(temporary()), "new");
}

TEST_F(AtomicFile, LinkAtTheTemporaryPathIsNotFollowed)
{
    fs::path const elsewhere = m_folder.path() / "elsewhere";
    put(elsewhere, "untouched");
    // The temporary path is a link to another file. The write must refuse it rather than write
    // through it, so that file keeps its text and no target appears.
    fs::create_symlink(elsewhere, temporary());
    auto result = write_file_atomically(target(), temporary(), "new");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.step, AtomicWriteStep::WriteTemporary);
    EXPECT_EQ(contents(elsewhere), "untouched");
    EXPECT_FALSE(fs::exists(target()));
}

TEST_F(AtomicFile, ExactModeIsGivenEvenToAnExistingTemporaryFile)
{
    // The stale file is given mode 0644 first, so the check below shows that 0600 is applied to an
    // existing file and not only when the file is created.
    put(temporary(), "stale");
    ::chmod(temporary().c_str(), 0644);
    AtomicWriteOptions options;
    options.mode = 0600;
    ASSERT_TRUE(write_file_atomically(target(), temporary(), "secret", options).ok());
    struct stat info {};
    ASSERT_EQ(::stat(target().c_str(), &info), 0);
    // The mask 0777 keeps only the permission bits of st_mode and drops the file-type bits.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(AtomicFile, NoReplaceRenameRefusesAnExistingTargetAndKeepsBothFiles)
{
    put(target(), "existing");
    put(temporary(), "incoming");
    // Both files must stay as they were: a refused rename may neither replace the target nor
    // consume the source.
    auto error = rename_entry(temporary(), target(), RenameMode::NoReplace);
    EXPECT_EQ(error, std::errc::file_exists);
    EXPECT_EQ(contents(target()), "existing");
    EXPECT_EQ(contents(temporary()), "incoming");

    AtomicWriteOptions options;
    options.rename = RenameMode::NoReplace;
    auto result = write_file_atomically(target(), temporary(), "again", options);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.step, AtomicWriteStep::Rename);
    EXPECT_EQ(result.error, std::errc::file_exists);
    EXPECT_EQ(contents(target()), "existing");
}

TEST_F(AtomicFile, NoReplaceRenameMovesToAFreeNameAndRefusesAMissingSource)
{
    put(temporary(), "incoming");
    // A returned error that converts to false means success. The second call then finds the source
    // gone.
    EXPECT_FALSE(rename_entry(temporary(), target(), RenameMode::NoReplace));
    EXPECT_EQ(contents(target()), "incoming");
    EXPECT_FALSE(fs::exists(temporary()));
    EXPECT_EQ(rename_entry(temporary(), target(), RenameMode::NoReplace), std::errc::no_such_file_or_directory);
}

TEST_F(AtomicFile, SyncFolderOfAMissingFolderFails)
{
    // Syncing the existing test folder succeeds, while a path that does not exist fails with
    // no_such_file_or_directory.
    EXPECT_FALSE(sync_folder(m_folder.path()));
    EXPECT_EQ(sync_folder(m_folder.path() / "missing"), std::errc::no_such_file_or_directory);
}

}
}
