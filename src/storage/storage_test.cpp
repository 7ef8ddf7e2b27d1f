/*
 * Tests the storage commands against a real folder under a temporary root. The fixture points the
 * data-folder variable and XDG_CACHE_HOME into that root, and each test runs commands and then
 * checks the folder with the file system and POSIX calls. Helpers read files back, set times
 * without following links, list entries in the system's order, and read the stamp an editor would
 * hold, so each save can be judged a success or a conflict. Some tests lower the file-size limit,
 * or run a command on a detached thread with a time limit, so a failing or hanging call shows up
 * as a failed expectation.
 */
#include "storage/storage.h"
#include "storage/kept_texts.h"
#include "storage/opened_runs.h"

#include "common/quoted_input.h"
#include "lib/folders.h"
#include "lib/folders_test_support.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <regex>
#include <sstream>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/un.h>
#include <csignal>

namespace vd {
namespace {

namespace fs = std::filesystem;
using json = Json;
using test_support::ScopedEnv;
using test_support::TestApp;

// Joins `times` copies of `piece`: repeat("x", 3) gives "xxx" and zero times gives "". Used for
// names long enough to be cut or refused.
std::string repeat(std::string const& piece, std::size_t times)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

// Reads the file's bytes exactly as stored. A file that cannot be opened inserts nothing, so it
// reads as an empty string.
std::string contents(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream creates or truncates the file and closes at the end of the statement, so
// the bytes are in the file before the next line runs.
void put(fs::path const& path, std::string const& text) { std::ofstream(path, std::ios::binary) << text; }

// Sets the access and modification times to the same value. AT_SYMLINK_NOFOLLOW changes a link's
// own times, which are the ones the listing reports. Negative seconds give times before 1970.
void set_mtime(fs::path const& path, std::int64_t seconds, long nanoseconds = 0)
{
    struct timespec times[2] = { { seconds, nanoseconds }, { seconds, nanoseconds } };
    // Streaming the path makes a failed call name the file it was setting.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Keeps only the names, in listing order, so tests can compare order without times.
std::vector<std::string> file_names(std::vector<DocumentEntry> const& entries)
{
    std::vector<std::string> names;
    for (auto const& entry : entries)
        names.push_back(entry.file_name);
    return names;
}

// The folder's entries in the order the system lists them.
std::vector<std::string> directory_order(fs::path const& folder)
{
    // The result includes "." and ".."; callers either filter them out or count them.
    std::vector<std::string> names;
    DIR* directory = ::opendir(folder.c_str());
    while (dirent* entry = ::readdir(directory))
        names.push_back(entry->d_name);
    ::closedir(directory);
    return names;
}

// The standard library's message for an errno value, so expected error texts match the platform's
// own wording.
std::string system_text(std::errc code) { return std::make_error_code(code).message(); }

// The temporary files of saves in a folder.
std::vector<std::string> temporaries(fs::path const& folder)
{
    std::vector<std::string> names;
    for (auto const& entry : fs::directory_iterator(folder)) {
        // Uses the storage code's own temporary-name test, so any file a save leaves behind is
        // counted.
        if (is_document_temporary_name(entry.path().filename().string()))
            names.push_back(entry.path().filename().string());
    }
    return names;
}

// The stamp an editor gets for the file as it is now (as a read for editing answers it).
std::string seen_stamp(fs::path const& path)
{
    // Reads the whole file through one descriptor and passes both the descriptor and the bytes to
    // read_stamp, so the stamp describes the same open file the bytes came from.
    int const fd = ::open(path.c_str(), O_RDONLY);
    std::string bytes;
    char buffer[4096];
    // The loop stops at end of file (0) or on an error (-1).
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(got));
    auto stamp = read_stamp(fd, bytes);
    ::close(fd);
    return stamp;
}

// A save of an editor that has seen the file as it is (or of a new file): its outcome's text.
std::string saved_text(Result<SaveAnswer> const& answer)
{
    // Reduces a save to one comparable word: the error text, "conflict" when the stamp no longer
    // matched, or "ok".
    if (!answer)
        return answer.error();
    return answer->conflict ? "conflict" : "ok";
}

// Each test gets a fresh root, with the data folder at root/data and the cache at root/cache, so
// summaries and thumbnails stay inside the root.
class StorageTest : public ::testing::Test {
protected:
    App& app() { return m_test.app(); }
    // Always root/data. After a test calls m_data.set, this no longer names the folder the
    // commands use.
    fs::path folder() const { return m_test.root() / "data"; }

    // Declared before the two ScopedEnv members: their initializers call m_test.root(), and
    // members are built in declaration order.
    TestApp m_test;
    ScopedEnv m_data { data_dir_variable, (m_test.root() / "data").string() };
    ScopedEnv m_cache { "XDG_CACHE_HOME", (m_test.root() / "cache").string() };
};

// --- storage_create and the names it chooses ----------------------------------------------

struct CreateCase {
    // Names the case in test output, through PrintTo and the instantiation's name generator.
    char const* label;
    std::string name;
    std::string file_name;
};

// googletest finds PrintTo by argument-dependent lookup. It prints only the label, not the
// possibly long name strings.
void PrintTo(CreateCase const& c, std::ostream* out) { *out << c.label; }

class StorageCreateName : public StorageTest, public ::testing::WithParamInterface<CreateCase> { };

TEST_P(StorageCreateName, ChoosesTheFileNameFromTheDocumentName)
{
    // Each case checks the chosen name, checks that it passes the same file-name check reads use,
    // checks that the bytes are stored unchanged, and checks that no temporary file is left.
    auto const& c = GetParam();
    auto created = storage_create(app(), c.name, "{\"v\":1}");
    ASSERT_TRUE(created.ok()) << created.error();
    EXPECT_EQ(*created, c.file_name);
    EXPECT_TRUE(check_document_file_name(*created).ok());
    EXPECT_EQ(contents(folder() / c.file_name), "{\"v\":1}");
    EXPECT_TRUE(temporaries(folder()).empty());
}

// Worked cases: "a/b:c" becomes "a-b-c"; empty, blank, ideographic-blank and all-dot names become
// "無題"; device names gain "-document", placed before the extension in "COM1.txt"; 81 "x" are cut
// to 80. Eighty "漢" keep only 63, so the cut is not by character count alone. Path-like and
// drive-like inputs keep no separators.
INSTANTIATE_TEST_SUITE_P(Table, StorageCreateName,
    ::testing::Values(
        CreateCase { "hidden", "  .hidden  ", "hidden.vdraw.json" },
        CreateCase { "slash_and_colon", "a/b:c", "a-b-c.vdraw.json" },
        CreateCase { "empty", "", "無題.vdraw.json" },
        CreateCase { "blanks", "   ", "無題.vdraw.json" },
        CreateCase { "ideographic_blanks", "\u3000\u3000", "無題.vdraw.json" },
        CreateCase { "only_dots", "....", "無題.vdraw.json" },
        CreateCase { "device", "con", "con-document.vdraw.json" },
        CreateCase { "device_trailing_blank", "COM1 ", "COM1-document.vdraw.json" },
        CreateCase { "memo", "メモ", "メモ.vdraw.json" },
        CreateCase { "cut_to_80", repeat("x", 81), repeat("x", 80) + ".vdraw.json" },
        CreateCase { "cut_to_80_long", repeat("y", 300), repeat("y", 80) + ".vdraw.json" },
        CreateCase { "trailing_dot", "a.", "a.vdraw.json" },
        CreateCase { "dot_run", "v1..2", "v1.2.vdraw.json" },
        CreateCase { "cjk_80", repeat("漢", 80), repeat("漢", 63) + ".vdraw.json" },
        CreateCase { "device_with_extension", "COM1.txt", "COM1-document.txt.vdraw.json" },
        CreateCase { "path_like", "../../etc/passwd", "-.-etc-passwd.vdraw.json" },
        CreateCase { "drive_like", "C:\\Users\\x", "C--Users-x.vdraw.json" }),
    [](auto const& info) { return std::string(info.param.label); });

TEST_F(StorageTest, ThreeMemosAreNumberedAndATrashedNumberIsReused)
{
    // Numbering starts at 2 with a space before it. After "メモ 2" is trashed, the fourth create
    // takes that free number rather than 4, so creation picks the lowest free number.
    EXPECT_EQ(*storage_create(app(), "メモ", "1"), "メモ.vdraw.json");
    EXPECT_EQ(*storage_create(app(), "メモ", "2"), "メモ 2.vdraw.json");
    EXPECT_EQ(*storage_create(app(), "メモ", "3"), "メモ 3.vdraw.json");
    ASSERT_TRUE(storage_trash(app(), "メモ 2.vdraw.json").ok());
    EXPECT_EQ(*storage_create(app(), "メモ", "4"), "メモ 2.vdraw.json");
    EXPECT_EQ(contents(folder() / "メモ.vdraw.json"), "1");
    EXPECT_EQ(contents(folder() / "メモ 2.vdraw.json"), "4");
    EXPECT_EQ(contents(folder() / "メモ 3.vdraw.json"), "3");
}

TEST_F(StorageTest, CreateNumbersPastAFolderAndALinkOfTheSameName)
{
    // Any entry at a candidate name counts as taken. That includes a folder and a dangling link
    // ("nowhere" does not exist), so creation skips to 3 and leaves both entries as they were.
    ASSERT_TRUE(storage_dir(app()).ok());
    fs::create_directory(folder() / "a.vdraw.json");
    fs::create_symlink(folder() / "nowhere", folder() / "a 2.vdraw.json");
    EXPECT_EQ(*storage_create(app(), "a", "x"), "a 3.vdraw.json");
    EXPECT_TRUE(fs::is_directory(folder() / "a.vdraw.json"));
    EXPECT_TRUE(fs::is_symlink(folder() / "a 2.vdraw.json"));
}

TEST_F(StorageTest, CreateWhoseTemporaryFileCannotBeWrittenCreatesNothing)
{
    ASSERT_TRUE(storage_dir(app()).ok());
    // A full disk, as far as this process can tell: writes past 4 bytes fail.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action for SIGXFSZ ends the process. With the signal ignored, a write past the
    // limit fails with EFBIG instead.
    auto const old_handler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // A 4-byte limit makes writing the 7-byte "content" fail partway.
    small.rlim_cur = 4;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit and the signal handler are restored right after the call, before any assertion can
    // return early.
    auto created = storage_create(app(), "x", "content");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(created.ok());
    // The answer is the write-failure prefix with EFBIG's text. Nothing appears under the chosen
    // name and the temporary file is removed.
    EXPECT_EQ(created.error(), "書き込みに失敗しました: " + system_text(std::errc::file_too_large));
    EXPECT_FALSE(fs::exists(folder() / "x.vdraw.json"));
    EXPECT_TRUE(temporaries(folder()).empty());
}

TEST_F(StorageTest, CreateMakesTheMissingDataFolderWithItsParents)
{
    // None of the three levels exists yet; the create command makes all of them.
    m_data.set((m_test.root() / "deep" / "er" / "data").string());
    auto created = storage_create(app(), "a", "x");
    ASSERT_TRUE(created.ok()) << created.error();
    EXPECT_EQ(contents(m_test.root() / "deep" / "er" / "data" / "a.vdraw.json"), "x");
}

// --- storage_rename -----------------------------------------------------------------------

TEST_F(StorageTest, RenameToTheSameStemAnswersTheNameAndTouchesNothing)
{
    ASSERT_EQ(*storage_create(app(), "a", "content"), "a.vdraw.json");
    // A known old time shows that nothing rewrites the file. "  a " trims to the current stem, so
    // the answer is the same name, the folder holds only ".", ".." and the file, and the time is
    // still 1000.
    set_mtime(folder() / "a.vdraw.json", 1000);
    auto renamed = storage_rename(app(), "a.vdraw.json", "  a ");
    ASSERT_TRUE(renamed.ok()) << renamed.error();
    EXPECT_EQ(*renamed, "a.vdraw.json");
    EXPECT_EQ(directory_order(folder()).size(), 3u); // ".", ".." and the file
    struct stat info {};
    ASSERT_EQ(::stat((folder() / "a.vdraw.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, 1000);
}

TEST_F(StorageTest, RenameToATakenStemTakesTheNextNumber)
{
    ASSERT_EQ(*storage_create(app(), "a", "A"), "a.vdraw.json");
    ASSERT_EQ(*storage_create(app(), "b", "B"), "b.vdraw.json");
    // "b" is taken, so the renamed file becomes "b 2"; a rename never replaces. Both contents are
    // checked to show no bytes moved between the files.
    auto renamed = storage_rename(app(), "a.vdraw.json", "b");
    ASSERT_TRUE(renamed.ok()) << renamed.error();
    EXPECT_EQ(*renamed, "b 2.vdraw.json");
    EXPECT_FALSE(fs::exists(folder() / "a.vdraw.json"));
    EXPECT_EQ(contents(folder() / "b.vdraw.json"), "B");
    EXPECT_EQ(contents(folder() / "b 2.vdraw.json"), "A");

    // Renaming "b 2" to "b" again keeps its numbered name: it is the current one.
    EXPECT_EQ(*storage_rename(app(), "b 2.vdraw.json", "b"), "b 2.vdraw.json");
}

TEST_F(StorageTest, RenameOfAMissingFileFailsWithTheRenameText)
{
    // Makes the folder first, so the failure comes from the rename itself: the rename prefix with
    // ENOENT's text.
    ASSERT_TRUE(storage_dir(app()).ok());
    auto renamed = storage_rename(app(), "gone.vdraw.json", "new");
    ASSERT_FALSE(renamed.ok());
    EXPECT_EQ(renamed.error(), "名前の変更に失敗しました: " + system_text(std::errc::no_such_file_or_directory));
}

TEST_F(StorageTest, RenameUsesTheSameStemRulesAsCreate)
{
    // Rename applies create's stem rules: "COM1.txt" gains "-document" before its extension, and
    // the empty name becomes "無題". The content follows the file through both renames.
    ASSERT_EQ(*storage_create(app(), "a", "A"), "a.vdraw.json");
    EXPECT_EQ(*storage_rename(app(), "a.vdraw.json", "COM1.txt"), "COM1-document.txt.vdraw.json");
    EXPECT_EQ(*storage_rename(app(), "COM1-document.txt.vdraw.json", ""), "無題.vdraw.json");
    EXPECT_EQ(contents(folder() / "無題.vdraw.json"), "A");
}

// --- storage_trash ------------------------------------------------------------------------

TEST_F(StorageTest, TrashMovesTheFileUnderItsTimeAndName)
{
    ASSERT_EQ(*storage_create(app(), "a", "A"), "a.vdraw.json");
    // Clock readings taken before and after the call bound the millisecond prefix: before ≤ ms ≤
    // after.
    auto const before = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch()).count();
    ASSERT_TRUE(storage_trash(app(), "a.vdraw.json").ok());
    auto const after = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch()).count();

    EXPECT_FALSE(fs::exists(folder() / "a.vdraw.json"));
    std::vector<std::string> trashed;
    for (auto const& entry : fs::directory_iterator(folder() / ".trash"))
        trashed.push_back(entry.path().filename().string());
    ASSERT_EQ(trashed.size(), 1u);
    std::smatch match;
    // The trashed name must be digits, a hyphen and the original name, with nothing else added.
    ASSERT_TRUE(std::regex_match(trashed[0], match, std::regex("([0-9]+)-a\\.vdraw\\.json"))) << trashed[0];
    long long const ms = std::stoll(match[1]);
    EXPECT_GE(ms, before);
    EXPECT_LE(ms, after);
    EXPECT_EQ(contents(folder() / ".trash" / trashed[0]), "A");
    // The .trash folder is never listed, so the folder now lists as empty.
    EXPECT_TRUE(storage_list(app())->empty());
}

TEST_F(StorageTest, TrashNeverReplacesAnEarlierTrashedFile)
{
    ASSERT_TRUE(storage_dir(app()).ok());
    fs::create_directory(folder() / ".trash");
    put(folder() / "a.vdraw.json", "first");
    // Calls move_to_trash directly with a fixed time of 5000 ms, so both moves choose the same
    // millisecond. The second finds "5000-a.vdraw.json" taken and uses 5001.
    ASSERT_TRUE(move_to_trash(folder(), "a.vdraw.json", 5000).ok());
    put(folder() / "a.vdraw.json", "second");
    ASSERT_TRUE(move_to_trash(folder(), "a.vdraw.json", 5000).ok());
    EXPECT_EQ(contents(folder() / ".trash" / "5000-a.vdraw.json"), "first");
    EXPECT_EQ(contents(folder() / ".trash" / "5001-a.vdraw.json"), "second");
}

TEST_F(StorageTest, TrashOfAMissingFileFailsWithTheDeleteText)
{
    // No folder is made first. The command creates the data folder, then fails on the move with
    // the delete prefix and ENOENT's text.
    auto trashed = storage_trash(app(), "gone.vdraw.json");
    ASSERT_FALSE(trashed.ok());
    EXPECT_EQ(trashed.error(), "削除に失敗しました: " + system_text(std::errc::no_such_file_or_directory));
}

TEST_F(StorageTest, TrashFolderThatCannotBeMadeAnswersTheSystemTextAlone)
{
    ASSERT_TRUE(storage_dir(app()).ok());
    // A regular file stands where .trash would go. The answer is EEXIST's bare text with no
    // prefix, and the document keeps its bytes.
    put(folder() / ".trash", "a file in the way");
    put(folder() / "a.vdraw.json", "A");
    auto trashed = storage_trash(app(), "a.vdraw.json");
    ASSERT_FALSE(trashed.ok());
    EXPECT_EQ(trashed.error(), system_text(std::errc::file_exists));
    EXPECT_EQ(contents(folder() / "a.vdraw.json"), "A");
}

// --- entries that are not regular files ----------------------------------------------------

// Runs a storage command on a thread of its own and answers its text ("ok" or the error), or
// nothing when it has not answered in a generous time: before, such commands never returned.
std::optional<std::string> answered(std::function<std::string()> command)
{
    // The promise is shared with the thread, so the thread can still set a value after this
    // function has returned on a timeout.
    auto done = std::make_shared<std::promise<std::string>>();
    auto answer = done->get_future();
    // Detached rather than joined: joining would wait as long as a hung command. On a timeout the
    // thread keeps running and its answer is dropped.
    std::thread([done, command = std::move(command)] { done->set_value(command()); }).detach();
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        return std::nullopt;
    return answer.get();
}

// "ok " plus the chosen file name, or the error text, so a create's outcome and its name compare
// as one string.
std::string text_of(Result<std::string> const& result) { return result ? "ok " + *result : result.error(); }
std::string text_of(Result<SaveAnswer> const& result) { return saved_text(result); }

// A Unix socket bound at `path`, kept open by the caller.
int bound_socket(fs::path const& path)
{
    // Binding creates a socket entry at the path. snprintf cuts a path longer than sun_path. The
    // caller keeps the descriptor and closes it when done.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    return fd;
}

TEST_F(StorageTest, ReadingAPipeASocketOrADeviceIsRefusedAtOnce)
{
    ASSERT_TRUE(storage_dir(app()).ok());
    // A blocking open of a FIFO waits for a writer, and /dev/zero never ends. So each read below
    // runs under `answered`'s time limit, and a hang fails the test instead of stalling it.
    ASSERT_EQ(::mkfifo((folder() / "pipe.vdraw.json").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", folder() / "zero.vdraw.json");
    int socket = bound_socket(folder() / "socket.vdraw.json");
    fs::create_directory(folder() / "folder.vdraw.json");
    struct Case {
        char const* file_name;
        std::string expected;
    };
    // The FIFO and the link to a character device are refused as not regular files. Opening a
    // socket entry fails with ENXIO, and the folder gives EISDIR. Each comes with the read prefix.
    Case const cases[] = {
        { "pipe.vdraw.json", "読み込みに失敗しました: not a regular file" },
        { "zero.vdraw.json", "読み込みに失敗しました: not a regular file" },
        { "socket.vdraw.json", "読み込みに失敗しました: " + system_text(std::errc::no_such_device_or_address) },
        { "folder.vdraw.json", "読み込みに失敗しました: " + system_text(std::errc::is_a_directory) },
    };
    for (auto const& c : cases) {
        std::string name = c.file_name;
        // The name is copied into the lambda because a hung read's thread can outlive this loop
        // iteration.
        auto answer = answered([this, name] { return text_of(storage_read(app(), name)); });
        ASSERT_TRUE(answer) << name << " never answered";
        EXPECT_EQ(*answer, c.expected) << name;
    }
    ::close(socket);
    // The listing does not open entries, so they are all still listed.
    EXPECT_EQ(storage_list(app())->size(), 4u);
}

TEST_F(StorageTest, PipesAtTheOldTemporaryNamesNeitherHoldNorFailASave)
{
    ASSERT_TRUE(storage_write(app(), "w.vdraw.json", "original").ok());
    // FIFOs at these .tmp names test that a save and a create neither open them and wait, nor fail
    // on them. The check after the loop shows both pipes are left in place.
    ASSERT_EQ(::mkfifo((folder() / "w.vdraw.tmp").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((folder() / "c.vdraw.tmp").c_str(), 0600), 0);
    struct Case {
        char const* label;
        std::function<std::string()> command;
        std::string expected;
    };
    Case const cases[] = {
        { "write", [this] { return text_of(storage_write(app(), "w.vdraw.json", "new", seen_stamp(folder() / "w.vdraw.json"))); }, "ok" },
        { "create", [this] { return text_of(storage_create(app(), "c", "new")); }, "ok c.vdraw.json" },
    };
    for (auto const& c : cases) {
        auto answer = answered(c.command);
        ASSERT_TRUE(answer) << c.label << " never answered";
        EXPECT_EQ(*answer, c.expected) << c.label;
    }
    EXPECT_EQ(contents(folder() / "w.vdraw.json"), "new");
    EXPECT_EQ(contents(folder() / "c.vdraw.json"), "new");
    for (auto const* pipe : { "w.vdraw.tmp", "c.vdraw.tmp" })
        EXPECT_TRUE(fs::is_fifo(folder() / pipe)) << pipe;
}

TEST_F(StorageTest, ADocumentOverOneGibibyteIsRefusedBeforeItIsRead)
{
    ASSERT_TRUE(storage_dir(app()).ok());
    // A sparse file: no disk space, and reading it whole would take seconds and a gigabyte.
    auto const path = folder() / "huge.vdraw.json";
    // Resizing an empty file makes it sparse. 2^30 + 1 = 1073741825 bytes takes no disk space, and
    // the size check refuses it before any byte is read.
    put(path, "");
    fs::resize_file(path, max_document_bytes + 1);
    auto read = storage_read(app(), "huge.vdraw.json");
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), "文書が大きすぎます: 1073741825 バイト");
}

TEST_F(StorageTest, ATrashThatIsALinkIsRefusedAndTheDocumentStays)
{
    ASSERT_TRUE(storage_dir(app()).ok());
    auto const elsewhere = m_test.root() / "elsewhere";
    fs::create_directory(elsewhere);
    // .trash is a link to a real folder. The trash command refuses it with ENOTDIR's bare text,
    // moves nothing through the link (`elsewhere` stays empty), and leaves the document in place.
    fs::create_directory_symlink(elsewhere, folder() / ".trash");
    put(folder() / "a.vdraw.json", "A");
    auto trashed = storage_trash(app(), "a.vdraw.json");
    ASSERT_FALSE(trashed.ok());
    EXPECT_EQ(trashed.error(), system_text(std::errc::not_a_directory));
    EXPECT_EQ(contents(folder() / "a.vdraw.json"), "A");
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

// --- refusals -----------------------------------------------------------------------------

class StorageRefusal : public StorageTest, public ::testing::WithParamInterface<std::string> { };

TEST_P(StorageRefusal, BadFileNamesAreRefusedBeforeTheFolderIsResolved)
{
    std::string const name = GetParam();
    // The refusal prefix plus the input as quoted_input shows it.
    std::string const refusal = "不正なファイル名です: " + quoted_input(name);
    // A data folder that cannot be made: below a regular file.
    put(m_test.root() / "file", "x");
    // Resolving this folder would fail with ENOTDIR. Getting the name refusal instead shows that
    // the name is checked before the folder is looked at.
    m_data.set((m_test.root() / "file" / "data").string());

    auto read = storage_read(app(), name);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), refusal);
    auto written = storage_write(app(), name, "x");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), refusal);
    auto renamed = storage_rename(app(), name, "y");
    ASSERT_FALSE(renamed.ok());
    EXPECT_EQ(renamed.error(), refusal);
    auto trashed = storage_trash(app(), name);
    ASSERT_FALSE(trashed.ok());
    EXPECT_EQ(trashed.error(), refusal);

    // A data folder that could be made is not made either: the file system is not touched.
    m_data.set((m_test.root() / "untouched").string());
    EXPECT_FALSE(storage_read(app(), name).ok());
    EXPECT_FALSE(storage_write(app(), name, "x").ok());
    EXPECT_FALSE(fs::exists(m_test.root() / "untouched"));
    EXPECT_FALSE(fs::exists(m_test.root() / "x.vdraw.json"));
}

// Each of these names fails the file-name check: a parent path, a leading dot, a wrong extension,
// a device name, an empty name, a slash, a temporary suffix, the trash folder's name, a dot run
// before the extension, and a stem too long (190 "a").
INSTANTIATE_TEST_SUITE_P(Table, StorageRefusal,
    ::testing::Values("../x.vdraw.json", ".a.vdraw.json", "x.json", "nul.vdraw.json", "", "a/b.vdraw.json",
        "x.vdraw.tmp", ".trash", "a..vdraw.json", repeat("a", 190) + ".vdraw.json"));

TEST_F(StorageTest, GoodFileNameWithAFolderThatCannotBeMadeAnswersTheFolderError)
{
    put(m_test.root() / "file", "x");
    m_data.set((m_test.root() / "file" / "data").string());
    // A valid name does reach the folder, so read and create both answer ENOTDIR's bare text, with
    // no read or write prefix.
    auto read = storage_read(app(), "x.vdraw.json");
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), system_text(std::errc::not_a_directory));
    auto created = storage_create(app(), "x", "y");
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error(), system_text(std::errc::not_a_directory));
}

TEST_F(StorageTest, EveryCommandRefusesAnEmptyOrRelativeDataFolder)
{
    // Both an empty value and the relative "docs" are refused with the same text by every command.
    // The final check shows no "docs" folder was made in the working directory.
    for (char const* value : { "", "docs" }) {
        m_data.set(std::string(value));
        std::string const text = "VANTREL_DRAW_DATA_DIR must be an absolute path";
        EXPECT_EQ(storage_dir(app()).error(), text);
        EXPECT_EQ(storage_list(app()).error(), text);
        EXPECT_EQ(storage_read(app(), "a.vdraw.json").error(), text);
        EXPECT_EQ(storage_write(app(), "a.vdraw.json", "x").error(), text);
        EXPECT_EQ(storage_create(app(), "a", "x").error(), text);
        EXPECT_EQ(storage_rename(app(), "a.vdraw.json", "b").error(), text);
        EXPECT_EQ(storage_trash(app(), "a.vdraw.json").error(), text);
    }
    EXPECT_FALSE(fs::exists("docs"));
}

// --- storage_read and storage_write -------------------------------------------------------

TEST_F(StorageTest, WriteCreatesAMissingFileAndReplacesAnExistingOneWithoutParsing)
{
    // Without a stamp, the write succeeds here because the file does not exist yet; the same
    // stampless write to an existing file is a conflict further down. The next write names the
    // stamp this one answered.
    auto first = storage_write(app(), "n.vdraw.json", "not json at all");
    ASSERT_EQ(saved_text(first), "ok");
    EXPECT_EQ(*storage_read(app(), "n.vdraw.json"), "not json at all");
    ASSERT_EQ(saved_text(storage_write(app(), "n.vdraw.json", "短い", first->stamp)), "ok");
    EXPECT_EQ(*storage_read(app(), "n.vdraw.json"), "短い");
    // Exact bytes: "短い" comes back as written, with nothing put in front of it.
    EXPECT_EQ(contents(folder() / "n.vdraw.json"), "短い"); // no byte-order mark added
    EXPECT_TRUE(temporaries(folder()).empty());
}

TEST_F(StorageTest, WriteKeepsTheReplacedFilesPermissions)
{
    // A save under the usual umask used to leave every document 0644, whatever it had been.
    struct Case {
        mode_t before;
        mode_t after;
    } const cases[] = { { 0600, 0600 }, { 0640, 0640 }, { 0660, 0660 }, { 0664, 0664 }, { 0644, 0644 }, { 0444, 0644 }, { 0400, 0600 } };
    // A fixed umask of 022 makes a new document's mode 0644, which the last check expects.
    mode_t const saved_umask = ::umask(022);
    for (auto const& c : cases) {
        // Each round writes "before" with the current stamp, so the file exists, and then sets the
        // mode under test before the second write.
        ASSERT_EQ(saved_text(storage_write(app(), "p.vdraw.json", "before", seen_stamp(folder() / "p.vdraw.json"))), "ok");
        ASSERT_EQ(::chmod((folder() / "p.vdraw.json").c_str(), c.before), 0);
        // A change of mode alone is no conflict.
        ASSERT_EQ(saved_text(storage_write(app(), "p.vdraw.json", "after", seen_stamp(folder() / "p.vdraw.json"))), "ok") << std::oct << c.before;
        struct stat info { };
        ASSERT_EQ(::stat((folder() / "p.vdraw.json").c_str(), &info), 0);
        // Only the permission bits are compared; the file-type bits are masked off.
        EXPECT_EQ(info.st_mode & 07777, c.after) << std::oct << c.before;
        EXPECT_EQ(contents(folder() / "p.vdraw.json"), "after");
    }
    ASSERT_TRUE(storage_write(app(), "new.vdraw.json", "x").ok());
    struct stat created { };
    ASSERT_EQ(::stat((folder() / "new.vdraw.json").c_str(), &created), 0);
    EXPECT_EQ(created.st_mode & 07777, 0644u) << "a new document follows the umask";
    ::umask(saved_umask);
}

TEST_F(StorageTest, FailedWriteLeavesTheOriginalIntactAndNoTemporaryFile)
{
    ASSERT_TRUE(storage_write(app(), "x.vdraw.json", "original").ok());
    // A full disk, as far as this process can tell: writes past 16 bytes fail.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto const old_handler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // A 16-byte limit makes the 100-byte replacement fail while the temporary is being written.
    // The original's eight bytes stay readable.
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto written = storage_write(app(), "x.vdraw.json", std::string(100, 'r'), seen_stamp(folder() / "x.vdraw.json"));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(written.ok());
    // The same write-failure prefix and EFBIG text as a failed create. The original is unchanged
    // and no temporary is left.
    EXPECT_EQ(written.error(), "書き込みに失敗しました: " + system_text(std::errc::file_too_large));
    EXPECT_EQ(*storage_read(app(), "x.vdraw.json"), "original");
    EXPECT_TRUE(temporaries(folder()).empty());
}

TEST_F(StorageTest, AFolderInPlaceOfTheDocumentIsAConflictAndStays)
{
    ASSERT_TRUE(storage_dir(app()).ok());
    fs::create_directory(folder() / "x.vdraw.json");
    put(folder() / "x.vdraw.json" / "inside", "x");
    // A folder stands at the document's name and the write names a stamp. The save reports a
    // conflict, not an error, writes nothing, and leaves the folder and its contents.
    EXPECT_EQ(saved_text(storage_write(app(), "x.vdraw.json", "replacement", std::string("e1:1:2:3:4:5:6:0000000000000007"))), "conflict");
    EXPECT_TRUE(temporaries(folder()).empty());
    EXPECT_TRUE(fs::exists(folder() / "x.vdraw.json" / "inside"));
}

TEST_F(StorageTest, ReadFailuresUseTheReadText)
{
    ASSERT_TRUE(storage_dir(app()).ok());
    // A missing file gives the read prefix with ENOENT's text.
    EXPECT_EQ(storage_read(app(), "gone.vdraw.json").error(),
        "読み込みに失敗しました: " + system_text(std::errc::no_such_file_or_directory));
    put(folder() / "bad.vdraw.json", "ok \xff\xfe");
    // The bytes 0xff 0xfe are not valid UTF-8, so the read fails with the read prefix and the
    // decoder's own message.
    EXPECT_EQ(storage_read(app(), "bad.vdraw.json").error(), "読み込みに失敗しました: stream did not contain valid UTF-8");
}

TEST_F(StorageTest, ReadKeepsAByteOrderMarkAndEmptyFiles)
{
    ASSERT_TRUE(storage_dir(app()).ok());
    put(folder() / "bom.vdraw.json", "\xef\xbb\xbf{}");
    // A leading byte-order mark is kept in the answer, and an empty file reads as an empty string
    // rather than an error.
    EXPECT_EQ(*storage_read(app(), "bom.vdraw.json"), "\xef\xbb\xbf{}");
    put(folder() / "empty.vdraw.json", "");
    EXPECT_EQ(*storage_read(app(), "empty.vdraw.json"), "");
}

// --- storage_list -------------------------------------------------------------------------

TEST_F(StorageTest, ListIsNewestFirstWithMillisecondTimes)
{
    ASSERT_TRUE(storage_dir(app()).ok());
    put(folder() / "old.vdraw.json", "");
    put(folder() / "new.vdraw.json", "");
    put(folder() / "mid.vdraw.json", "");
    set_mtime(folder() / "old.vdraw.json", 1'000, 0);
    // Worked times: 1'700'000'000 s and 987'654'321 ns give 1'700'000'000'987 ms, with the
    // remaining nanoseconds dropped. 2'000 s and 5'000'000 ns give 2'000'005 ms.
    set_mtime(folder() / "new.vdraw.json", 1'700'000'000, 987'654'321);
    set_mtime(folder() / "mid.vdraw.json", 2'000, 5'000'000);
    auto list = storage_list(app());
    ASSERT_TRUE(list.ok()) << list.error();
    std::vector<DocumentEntry> const expected = {
        { "new.vdraw.json", 1'700'000'000'987 },
        { "mid.vdraw.json", 2'000'005 },
        { "old.vdraw.json", 1'000'000 },
    };
    // Newest first, whatever order the files were created in.
    EXPECT_EQ(*list, expected);
}

TEST_F(StorageTest, TimesBefore1970AreZero)
{
    ASSERT_TRUE(storage_dir(app()).ok());
    put(folder() / "past.vdraw.json", "");
    // One day before 1970 lists as 0, not as a negative or wrapped value.
    set_mtime(folder() / "past.vdraw.json", -86'400);
    auto list = storage_list(app());
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].modified_ms, 0u);
    // One nanosecond before the epoch is still 0. 1'999'999 ns truncates to 1 ms, not 2.
    EXPECT_EQ(milliseconds_since_epoch({ -1, 999'999'999 }), 0u);
    EXPECT_EQ(milliseconds_since_epoch({ 0, 1'999'999 }), 1u);
}

TEST_F(StorageTest, EqualTimesKeepTheDirectoryOrder)
{
    ASSERT_TRUE(storage_dir(app()).ok());
    std::vector<std::string> const names = { "d.vdraw.json", "a.vdraw.json", "c.vdraw.json", "e.vdraw.json",
        "b.vdraw.json", "f.vdraw.json", "g.vdraw.json", "h.vdraw.json" };
    for (auto const& name : names) {
        put(folder() / name, "");
        set_mtime(folder() / name, 5'000, 0);
    }
    put(folder() / "newest.vdraw.json", "");
    set_mtime(folder() / "newest.vdraw.json", 9'000, 0);

    // The expectation comes from readdir's own order, not from the names, because the order of
    // equal times is whatever the file system gives.
    std::vector<std::string> expected = { "newest.vdraw.json" };
    for (auto const& name : directory_order(folder())) {
        if (name != "newest.vdraw.json" && name != "." && name != "..")
            expected.push_back(name);
    }
    auto list = storage_list(app());
    ASSERT_TRUE(list.ok()) << list.error();
    EXPECT_EQ(file_names(*list), expected);
}

TEST_F(StorageTest, OtherEntriesAreLeftOutButAFolderWithADocumentNameIsListed)
{
    ASSERT_TRUE(storage_dir(app()).ok());
    // Listed: a regular document, a folder with a document name, and a dangling link. Left out: a
    // temporary name, another extension, a hidden name, a device name, .trash and a plain folder.
    put(folder() / "x.vdraw.json", "X");
    put(folder() / "x.vdraw.tmp", "left behind");
    put(folder() / "notes.json", "");
    put(folder() / ".hidden.vdraw.json", "");
    put(folder() / "nul.vdraw.json", "");
    fs::create_directory(folder() / ".trash");
    fs::create_directory(folder() / "exports");
    fs::create_directory(folder() / "dir.vdraw.json");
    fs::create_symlink(folder() / "nowhere", folder() / "link.vdraw.json");

    auto list = storage_list(app());
    ASSERT_TRUE(list.ok()) << list.error();
    auto names = file_names(*list);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { "dir.vdraw.json", "link.vdraw.json", "x.vdraw.json" }));

    // The listed folder fails only when read, with the read prefix and EISDIR's text.
    auto read = storage_read(app(), "dir.vdraw.json");
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), "読み込みに失敗しました: " + system_text(std::errc::is_a_directory));
}

TEST_F(StorageTest, NamesThatAreNotUtf8AreLeftOut)
{
    ASSERT_TRUE(storage_dir(app()).ok());
    // Neither of the first two names is valid UTF-8, so only "ok.vdraw.json" is listed, and no
    // error is raised.
    put(folder() / "\xff\xfe.vdraw.json", "");
    put(folder() / "a\xe3\x81.vdraw.json", "");
    put(folder() / "ok.vdraw.json", "");
    auto list = storage_list(app());
    ASSERT_TRUE(list.ok()) << list.error();
    EXPECT_EQ(file_names(*list), std::vector<std::string> { "ok.vdraw.json" });
}

TEST_F(StorageTest, DeletedDataFolderIsRecreatedEmptyByTheNextCommand)
{
    ASSERT_EQ(*storage_create(app(), "a", "A"), "a.vdraw.json");
    // The whole data folder is removed. The next list creates it again and answers an empty list
    // rather than an error.
    fs::remove_all(folder());
    auto list = storage_list(app());
    ASSERT_TRUE(list.ok()) << list.error();
    EXPECT_TRUE(list->empty());
    EXPECT_TRUE(fs::is_directory(folder()));
}

// --- storage_dir --------------------------------------------------------------------------

TEST_F(StorageTest, DirAnswersTheFolderAndReplacesBytesThatAreNotUnicode)
{
    EXPECT_EQ(*storage_dir(app()), folder().string());
    EXPECT_TRUE(fs::is_directory(folder()));

    // The byte 0xff is not UTF-8, so the answer replaces it with U+FFFD and keeps the rest of the
    // path unchanged.
    m_data.set((m_test.root() / "d\xff" "x").string());
    EXPECT_EQ(*storage_dir(app()), (m_test.root() / "d").string() + "\uFFFDx");
}

TEST_F(StorageTest, DirDefaultsToDocumentsJoinedWithVantrelDraw)
{
    // With the variable unset, the folder is a fixed name under the test home's Documents folder.
    m_data.set(std::nullopt);
    EXPECT_EQ(*storage_dir(app()), (m_test.root() / "home" / "Documents" / "Vantrel Draw").string());
}

// --- the command specs --------------------------------------------------------------------

TEST_F(StorageTest, CommandsRunWhereTheyShouldWithTheirArgumentKeys)
{
    auto const commands = storage_commands();
    struct Expected {
        std::string name;
        Mode mode;
        std::vector<std::string> keys;
    };
    std::vector<Expected> const expected = {
        { "storage_dir", Mode::Sync, {} },
        { "storage_list", Mode::Sync, {} },
        { "storage_list_one", Mode::Sync, { "fileName" } },
        { "storage_read", Mode::Sync, { "fileName" } },
        // Writes flush to the disk: off the main loop.
        { "storage_write", Mode::AsyncBlocking, { "fileName", "content", "stamp" } },
        { "storage_read_kept", Mode::Sync, { "fileName" } },
        { "storage_read_cut", Mode::Sync, { "fileName" } },
        { "storage_keep_file", Mode::Sync, { "fileName" } },
        // Reading and keeping a large document's runs stays off the main loop.
        { "storage_opened_runs", Mode::AsyncBlocking, { "fileName" } },
        // Working out a long text's key stays off the main loop.
        { "storage_keep_text", Mode::Async, { "text" } },
        { "storage_keep_texts", Mode::Async, { "text" } },
        { "storage_release_texts", Mode::Sync, { "keys" } },
        { "storage_write_pieces", Mode::AsyncBlocking, { "fileName", "pieces", "stamp" } },
        { "storage_create_pieces", Mode::AsyncBlocking, { "name", "pieces" } },
        { "storage_create", Mode::Sync, { "name", "content" } },
        { "storage_rename", Mode::Sync, { "fileName", "name" } },
        { "storage_trash", Mode::Sync, { "fileName" } },
        { "storage_thumbnails", Mode::Sync, {} },
        { "storage_put_thumbnail", Mode::Sync, { "fileName", "stamp", "thumbnail" } },
    };
    // Both the count and the order of the commands are checked, along with their names, modes and
    // argument keys.
    ASSERT_EQ(commands.size(), expected.size());
    for (std::size_t i = 0; i < commands.size(); ++i) {
        EXPECT_EQ(commands[i].name, expected[i].name);
        EXPECT_EQ(commands[i].mode, expected[i].mode) << commands[i].name;
        // An empty `states` list means no command asks for managed state.
        EXPECT_TRUE(commands[i].states.empty());
        std::vector<std::string> keys;
        for (auto const& arg : commands[i].args) {
            keys.push_back(arg.key);
            // The kind follows the key: "pieces" and "keys" take JSON. "stamp" takes a string or
            // null only for commands whose names start with storage_write, so
            // storage_put_thumbnail's "stamp" is a plain string. Every other key is a string.
            auto const kind = arg.key == "pieces" || arg.key == "keys"         ? ArgKind::Json
                : arg.key == "stamp" && commands[i].name.starts_with("storage_write") ? ArgKind::StringOrNull
                                                                                   : ArgKind::String;
            EXPECT_EQ(arg.kind, kind) << commands[i].name << " " << arg.key;
        }
        EXPECT_EQ(keys, expected[i].keys) << commands[i].name;
    }
}

TEST_F(StorageTest, CommandBodiesAnswerJson)
{
    std::map<std::string, CommandBody> bodies;
    for (auto const& command : storage_commands())
        bodies[command.name] = command.body;
    // Runs a command body directly with JSON arguments against the test app, and answers its
    // Result.
    auto call = [&](std::string const& name, std::vector<json> args) { return bodies.at(name)(app(), Args(std::move(args))); };

    EXPECT_EQ(*call("storage_dir", {}), json(folder().string()));
    EXPECT_EQ(*call("storage_create", { "メモ", "{}" }), json("メモ.vdraw.json"));
    // A write naming no stamp finds a file it has not seen: a conflict, nothing written.
    auto const stamp = [&] { return *stamp_of(folder() / "メモ.vdraw.json"); };
    EXPECT_EQ(*call("storage_write", { "メモ.vdraw.json", "{\"a\":1}", nullptr }), json({ { "conflict", true } }));
    EXPECT_EQ(*call("storage_read", { "メモ.vdraw.json" }), json("{}"));
    // A read for editing answers the stamp that the write names; the write answers the next one.
    auto const opened = *call("storage_read_kept", { "メモ.vdraw.json" });
    json const first = *call("storage_write", { "メモ.vdraw.json", "{\"a\":1}", opened["stamp"] });
    ASSERT_TRUE(first.is_string());
    // A successful write answers the file's next stamp as a string. It is checked to parse as an
    // edit stamp and is later named by the next write.
    EXPECT_TRUE(parse_edit_stamp(first.get<std::string>()));
    EXPECT_EQ(*call("storage_read", { "メモ.vdraw.json" }), json("{\"a\":1}"));
    // 12 s and 345'000'000 ns list as modifiedMs 12345.
    set_mtime(folder() / "メモ.vdraw.json", 12, 345'000'000);
    // Not a document at its top level: listed with the text its card shows, for the page not to read it.
    EXPECT_EQ(call("storage_list", {})->dump(),
        "[{\"fileName\":\"メモ.vdraw.json\",\"modifiedMs\":12345,\"summary\":null,\"failure\":\"文書の形式が正しくありません: version: Invalid input\",\"stamp\":\""
            + stamp() + "\"}]");
    // Version 1, an id, a name and two artboard ids: the summary below shows artboards 2.
    std::string const doc = R"({"version":1,"id":"doc_1","name":"メモ","artboardOrder":["a","b"]})";
    // The times put back alone are no conflict: the bytes are the ones written.
    json const written = *call("storage_write", { "メモ.vdraw.json", doc, first });
    ASSERT_TRUE(written.is_string());
    // Puts the time back after the write, so modifiedMs is again 12345.
    set_mtime(folder() / "メモ.vdraw.json", 12, 345'000'000);
    EXPECT_EQ(call("storage_list", {})->dump(),
        "[{\"fileName\":\"メモ.vdraw.json\",\"modifiedMs\":12345,\"summary\":{\"id\":\"doc_1\",\"name\":\"メモ\",\"artboards\":2},\"failure\":null,\"stamp\":\"" + stamp() + "\"}]");
    // Changed just now: the thumbnail is not kept yet, and none is answered.
    EXPECT_EQ(*call("storage_put_thumbnail", { "メモ.vdraw.json", stamp(), "data:image/png;base64,QUFB" }), json(false));
    EXPECT_EQ(*call("storage_thumbnails", {}), json::array());
    // A rename answers the new name, a trash answers null, and the folder then lists as empty.
    EXPECT_EQ(*call("storage_rename", { "メモ.vdraw.json", "b" }), json("b.vdraw.json"));
    EXPECT_EQ(*call("storage_trash", { "b.vdraw.json" }), json(nullptr));
    EXPECT_EQ(*call("storage_list", {}), json::array());

    // A write in pieces names a text the core keeps; short pieces come as they are.
    std::string const picture(70'000, 'P');
    auto const key = *call("storage_keep_text", { picture });
    json const pieces = json::array({ "{\"data\": \"", { { "kept", key } }, "\"}\n" });
    EXPECT_TRUE(call("storage_write_pieces", { "p.vdraw.json", pieces, nullptr })->is_string());
    EXPECT_EQ(*call("storage_read", { "p.vdraw.json" }), json("{\"data\": \"" + picture + "\"}\n"));
    // Texts kept together answer their keys in order, an empty one too.
    EXPECT_EQ(*call("storage_keep_texts", { "一つ目\x1e\x1etwo" }), json::array({ sha256_hex("一つ目"), sha256_hex(""), sha256_hex("two") }));
    // A text let go is missing from the next write; an unknown key is let go of quietly.
    EXPECT_EQ(*call("storage_release_texts", { json::array({ key, "unknown" }) }), json(nullptr));
    // After the key is released, the same write fails with the missing-text prefix and that key.
    EXPECT_EQ(call("storage_write_pieces", { "p.vdraw.json", pieces, nullptr }).error(), std::string(kept_text_missing_prefix) + key.get<std::string>());
    // A key that is not a string is refused.
    EXPECT_FALSE(call("storage_release_texts", { json::array({ 1 }) }).ok());

    // A read for drawing is cut as a read for editing is, and keeps nothing; the file's own
    // strings are kept once asked for.
    std::string const other(70'000, 'Q');
    std::string const text = "{\"data\": \"" + other + "\"}\n";
    json const q = *call("storage_write", { "q.vdraw.json", text, nullptr });
    json const named = json::array({ "{\"data\": \"", { { "kept", sha256_hex(other) } }, "\"}\n" });
    auto const cut = *call("storage_read_cut", { "q.vdraw.json" });
    // The long string is answered in `strings`. In `text` it is replaced by a marker made of a
    // NUL, the answer's tag and its index, 0 here.
    EXPECT_EQ(cut["strings"], json::array({ other }));
    EXPECT_EQ(cut["text"], "{\"data\": \"\\u0000" + cut["tag"].get<std::string>() + ":0\"}\n");
    // The cut read kept nothing, so a write naming that string's key fails.
    EXPECT_FALSE(call("storage_write_pieces", { "q.vdraw.json", named, q }).ok());
    EXPECT_EQ(*call("storage_keep_file", { "q.vdraw.json" }), json(nullptr));
    // Waits up to 500 × 10 ms = 5 s for the key to appear, because keeping the file's strings may
    // finish after the command answers.
    for (int i = 0; i < 500 && !kept_texts().find(sha256_hex(other)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(call("storage_write_pieces", { "q.vdraw.json", named, q })->is_string());
    EXPECT_EQ(*call("storage_read", { "q.vdraw.json" }), json(text));
    // A parent-path name is refused by storage_keep_file as well.
    EXPECT_FALSE(call("storage_keep_file", { "../q.vdraw.json" }).ok());
    // The node runs of a file are kept as the file holds them, and a write names them.
    std::string const nodes = "    \"a\": {\n      \"name\": \"長方形\"\n    },\n    \"b\": {}";
    std::string const laid_out = "{\n  \"nodes\": {\n" + nodes + "\n  }\n}";
    json const r = *call("storage_write", { "r.vdraw.json", laid_out, nullptr });
    // One run is answered, for node "a". Element 1 is 2, element 2 is the kept key, and element 3
    // is run_check of the run's exact text.
    auto const runs = *call("storage_opened_runs", { "r.vdraw.json" });
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0][0], "a");
    EXPECT_EQ(runs[0][1], 2);
    EXPECT_EQ(runs[0][3], run_check(nodes));
    json const by_runs = json::array({ "{\n  \"nodes\": {\n", { { "kept", runs[0][2] } }, "\n  }\n}" });
    // Writing the outer text around the kept run reproduces the laid-out file byte for byte.
    EXPECT_TRUE(call("storage_write_pieces", { "r.vdraw.json", by_runs, r })->is_string());
    EXPECT_EQ(*call("storage_read", { "r.vdraw.json" }), json(laid_out));
    // q's file has no node runs, so the answer is an empty array.
    EXPECT_EQ(*call("storage_opened_runs", { "q.vdraw.json" }), json::array());
    EXPECT_FALSE(call("storage_opened_runs", { "../r.vdraw.json" }).ok());
    // Nothing to cut: the text itself, as a plain read answers it.
    EXPECT_TRUE(call("storage_write", { "s.vdraw.json", doc, nullptr })->is_string());
    // `doc` holds no long string, so the cut read answers the plain text rather than an object.
    EXPECT_EQ(*call("storage_read_cut", { "s.vdraw.json" }), json(doc));

    auto refused = call("storage_read", { "x.json" });
    ASSERT_FALSE(refused.ok());
    // The refusal shows "x.json" unchanged after the prefix.
    EXPECT_EQ(refused.error(), "不正なファイル名です: x.json");
}

}
}
