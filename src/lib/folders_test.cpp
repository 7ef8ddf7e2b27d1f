/*
 * Tests env_absolute_path with a table of environment values, then data_dir and config_dir against
 * a TestApp whose fake shell places the Config and Documents known folders under a temporary root.
 * Each fixture test starts with both override variables unset through ScopedEnv members, which put
 * back the earlier values when the test ends. The tests check the answered path or error text,
 * that the folder now exists on disk, and for the configuration folder its permission bits.
 */
#include "lib/folders.h"

#include "lib/folders_test_support.h"

#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace vd {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnv;
using test_support::TestApp;

// A variable used only by the table, so its cases can set and unset it without touching the
// application's own override variables.
constexpr char const* probe_variable = "VD_FOLDERS_TEST_PROBE";

// One table row: `value` is what the variable is set to (nullopt unsets it), and `error`,
// `not_set` or `path` says what the answer must be, checked in that order.
struct EnvCase {
    char const* label;
    std::optional<std::string> value;
    std::optional<std::string> path;  // answered path
    std::optional<std::string> error; // answered error
    bool not_set;
};

// Lets a failing case be named by its label rather than printed field by field.
void PrintTo(EnvCase const& c, std::ostream* out) { *out << c.label; }

class FolderEnvAbsolutePath : public ::testing::TestWithParam<EnvCase> { };

TEST_P(FolderEnvAbsolutePath, AnswersNotSetThePathUnchangedOrTheError)
{
    auto const& c = GetParam();
    ScopedEnv env(probe_variable, c.value);
    auto result = env_absolute_path(probe_variable);
    // An error row ends the test here, so its `not_set` and `path` fields are never read.
    if (c.error) {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), *c.error);
        return;
    }
    ASSERT_TRUE(result.ok()) << result.error();
    if (c.not_set) {
        EXPECT_FALSE(result->has_value());
        return;
    }
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ((*result)->native(), *c.path);
}

// Built from the probe name, so the expected text is "VD_FOLDERS_TEST_PROBE must be an absolute
// path".
std::string const must_be_absolute = std::string(probe_variable) + " must be an absolute path";

// Only a leading "/" counts: blanks are not trimmed, "~" and "$HOME" are not expanded,
// "/a/../b//c/" is not normalised and bytes that are not UTF-8 pass through; the lambda names each
// generated test by its label.
INSTANTIATE_TEST_SUITE_P(Table, FolderEnvAbsolutePath,
    ::testing::Values(
        EnvCase { "unset", std::nullopt, std::nullopt, std::nullopt, true },
        EnvCase { "empty", "", std::nullopt, must_be_absolute, false },
        EnvCase { "relative", "docs", std::nullopt, must_be_absolute, false },
        EnvCase { "dot_relative", "./docs", std::nullopt, must_be_absolute, false },
        EnvCase { "tilde_is_not_expanded", "~/docs", std::nullopt, must_be_absolute, false },
        EnvCase { "blank_then_slash", " /docs", std::nullopt, must_be_absolute, false },
        EnvCase { "absolute", "/srv/vantrel", "/srv/vantrel", std::nullopt, false },
        EnvCase { "kept_unnormalised", "/a/../b//c/", "/a/../b//c/", std::nullopt, false },
        EnvCase { "variables_not_expanded", "/x/$HOME", "/x/$HOME", std::nullopt, false },
        EnvCase { "not_unicode", "/tmp/\xff\xfe", "/tmp/\xff\xfe", std::nullopt, false }),
    [](auto const& info) { return std::string(info.param.label); });

// Members are destroyed in reverse order, so both overrides are restored before TestApp removes
// the temporary root.
class FolderResolution : public ::testing::Test {
protected:
    TestApp m_test;
    ScopedEnv m_data { data_dir_variable, std::nullopt };
    ScopedEnv m_config { config_dir_variable, std::nullopt };
};

TEST_F(FolderResolution, DataFolderDefaultsToDocumentsJoinedWithVantrelDrawAndIsCreated)
{
    auto folder = data_dir(m_test.app());
    ASSERT_TRUE(folder.ok()) << folder.error();
    // The Documents folder under the root does not exist yet, so this also shows that missing
    // parents are made.
    EXPECT_EQ(*folder, m_test.root() / "home" / "Documents" / "Vantrel Draw");
    EXPECT_TRUE(fs::is_directory(*folder));
}

TEST_F(FolderResolution, DataFolderWithoutDocumentsFolderAnswersTheResolverError)
{
    // With no Documents entry the shell's resolver fails, and data_dir passes that error text
    // through unchanged.
    m_test.shell().folders.erase(KnownFolder::Documents);
    auto folder = data_dir(m_test.app());
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error(), "unknown path");
}

TEST_F(FolderResolution, EmptyOrRelativeDataOverrideIsRefusedAndNothingIsCreated)
{
    // The empty value is refused too, because its first character is the terminator and not "/".
    for (char const* value : { "", "docs", "docs/sub" }) {
        m_data.set(value);
        auto folder = data_dir(m_test.app());
        ASSERT_FALSE(folder.ok()) << value;
        EXPECT_EQ(folder.error(), "VANTREL_DRAW_DATA_DIR must be an absolute path");
    }
    // Checks both the working folder and the default location: refusal comes before any folder is
    // created.
    EXPECT_FALSE(fs::exists("docs"));
    EXPECT_FALSE(fs::exists(m_test.root() / "home"));
}

TEST_F(FolderResolution, MissingAbsoluteDataOverrideIsCreatedWithItsParents)
{
    // None of a, b, c exists: the first mkdir fails with ENOENT, create_directories makes
    // root/a/b, and the second mkdir makes c.
    fs::path const wanted = m_test.root() / "a" / "b" / "c";
    m_data.set(wanted.string());
    auto folder = data_dir(m_test.app());
    ASSERT_TRUE(folder.ok()) << folder.error();
    EXPECT_EQ(*folder, wanted);
    EXPECT_TRUE(fs::is_directory(wanted));
}

TEST_F(FolderResolution, OverrideWithTrailingSlashIsAnsweredUnchanged)
{
    // The trailing "/" stays in the answer; create_folder strips it only for its own mkdir calls.
    std::string const wanted = (m_test.root() / "x").string() + "/";
    m_data.set(wanted);
    auto folder = data_dir(m_test.app());
    ASSERT_TRUE(folder.ok()) << folder.error();
    EXPECT_EQ(folder->native(), wanted);
    EXPECT_TRUE(fs::is_directory(m_test.root() / "x"));
}

// Nothing is cached, so the second call resolves and creates the folder again.
TEST_F(FolderResolution, DeletedDataFolderIsRecreatedEmptyOnTheNextCall)
{
    auto first = data_dir(m_test.app());
    ASSERT_TRUE(first.ok());
    std::ofstream(*first / "x.vdraw.json") << "{}";
    fs::remove_all(*first);
    auto second = data_dir(m_test.app());
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_TRUE(fs::is_directory(*second));
    EXPECT_TRUE(fs::is_empty(*second));
}

TEST_F(FolderResolution, FileInTheWayAnswersTheSystemTextAlone)
{
    // mkdir fails with EEXIST and stat finds a regular file, so the answer is the EEXIST text with
    // no path or prefix.
    std::ofstream(m_test.root() / "file") << "x";
    m_data.set((m_test.root() / "file").string());
    auto exact = data_dir(m_test.app());
    ASSERT_FALSE(exact.ok());
    EXPECT_EQ(exact.error(), std::error_code(EEXIST, std::system_category()).message());

    // Here mkdir fails with ENOTDIR, neither EEXIST nor ENOENT, so its text is returned without
    // trying the parents.
    m_data.set((m_test.root() / "file" / "sub" / "deeper").string());
    auto below = data_dir(m_test.app());
    ASSERT_FALSE(below.ok());
    EXPECT_EQ(below.error(), std::error_code(ENOTDIR, std::system_category()).message());
}

TEST_F(FolderResolution, LinkToAFolderIsAcceptedAsTheFolder)
{
    fs::create_directory(m_test.root() / "real");
    // mkdir on the link fails with EEXIST, and stat follows the link to a folder, so the link path
    // itself is answered.
    fs::create_directory_symlink(m_test.root() / "real", m_test.root() / "link");
    m_data.set((m_test.root() / "link").string());
    auto folder = data_dir(m_test.app());
    ASSERT_TRUE(folder.ok()) << folder.error();
    EXPECT_EQ(*folder, m_test.root() / "link");
}

TEST_F(FolderResolution, ConfigFolderDefaultsToConfigBaseJoinedWithIdentifierCreatedPrivate)
{
    auto folder = config_dir(m_test.app());
    ASSERT_TRUE(folder.ok()) << folder.error();
    EXPECT_EQ(*folder, m_test.root() / "config-home" / "com.quennick.vantrel-draw");
    struct stat info {};
    ASSERT_EQ(::stat(folder->c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // Expects the umask to leave the owner bits of 0700 in place.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(FolderResolution, ConfigOverrideIsCreatedPrivateWithParentsAndAnExistingFolderKeepsItsMode)
{
    fs::path const wanted = m_test.root() / "p" / "q";
    m_config.set(wanted.string());
    auto folder = config_dir(m_test.app());
    ASSERT_TRUE(folder.ok()) << folder.error();
    EXPECT_EQ(*folder, wanted);
    struct stat info {};
    ASSERT_EQ(::stat(wanted.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    ::chmod(wanted.c_str(), 0755);
    ASSERT_TRUE(config_dir(m_test.app()).ok());
    ASSERT_EQ(::stat(wanted.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
}

TEST_F(FolderResolution, ConfigOverrideThatIsRelativeIsRefused)
{
    m_config.set("config");
    auto folder = config_dir(m_test.app());
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error(), "VANTREL_DRAW_CONFIG_DIR must be an absolute path");
}

TEST_F(FolderResolution, ConfigFolderWithoutConfigBaseAnswersTheResolverError)
{
    m_test.shell().folders.erase(KnownFolder::Config);
    auto folder = config_dir(m_test.app());
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error(), "unknown path");
}

}
}
