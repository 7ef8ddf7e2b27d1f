/*
 * Exercises the export commands end to end through the real dispatcher, then checks the file
 * writer on its own. Each fixture test redirects the data and configuration folders into a
 * temporary root. It uses a ScriptedShell that answers dialogs from a queue and records every
 * request, and a `call` helper that runs a command and waits for its reply. The cases cover
 * writing into the default or a listed folder and the grant taken from an MCP reply. They also
 * cover refusals of bad names, links and swapped folders, 200-character quoting, the dialog paths,
 * and the folder list file and its broken forms.
 */
#include "export/export_commands.h"

#include "common/long_input_test_support.h"
#include "export/export_file.h"
#include "export/export_folders.h"
#include "lib/app.h"
#include "lib/dispatcher.h"
#include "lib/folders.h"
#include "lib/folders_test_support.h"
#include "mcp/mcp_state.h"
#include "pdf/cmyk.h"
#include "testing/fake_shell.h"

#include <chrono>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>
#include <fstream>
#include <sstream>

namespace vd {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnv;
using test_support::TemporaryFolder;

// One dialog the command opened, as the shell saw it.
struct DialogRequest {
    // One of "open", "save" or "folder", as ScriptedShell sets it.
    std::string kind;
    // Filled only for a save dialog; open and folder requests record it empty.
    std::string default_name;
    // Always empty for a folder picker.
    std::vector<FileFilter> filters;
};

// The test shell with scripted dialog answers (none left means cancel), recording each request.
class ScriptedShell final : public Shell, public Dialogs {
public:
    // Receives every non-dialog shell call; `call` also drives its main loop to collect replies
    // that arrive later.
    testing::FakeShell base;
    // Consumed front first, one entry per dialog of any kind. Both a queued nullopt and an empty
    // queue read as a cancelled dialog.
    std::deque<std::optional<fs::path>> answers;
    // Appended in the order the dialogs were opened, so tests can check the kind, default name and
    // filters afterwards.
    std::vector<DialogRequest> requests;

    Result<fs::path> known_folder(KnownFolder folder) const override { return base.known_folder(folder); }
    void emit(std::string const& event, Json const& payload) override { base.emit(event, payload); }
    void post_to_main(std::function<void()> task) override { base.post_to_main(std::move(task)); }
    // The same object serves as shell and dialog provider, so each dialog goes through `next`.
    Dialogs& dialogs() override { return *this; }

    // The title is ignored, and the request is recorded with an empty default name.
    std::future<std::optional<fs::path>> open_file(std::string, std::vector<FileFilter> filters) override
    {
        return next({ "open", "", std::move(filters) });
    }
    std::future<std::optional<fs::path>> save_file(std::string, std::string name, std::vector<FileFilter> filters) override
    {
        return next({ "save", std::move(name), std::move(filters) });
    }
    std::future<std::optional<fs::path>> pick_folder(std::string) override { return next({ "folder", "", {} }); }
    // Every question is answered "no" at once; none of these tests depends on a yes.
    std::future<bool> ask(AskRequest) override
    {
        std::promise<bool> answer;
        answer.set_value(false);
        return answer.get_future();
    }

private:
    // The promise is fulfilled before the future is returned, so the command never blocks on a
    // dialog. The mutex serialises access to both queues.
    std::future<std::optional<fs::path>> next(DialogRequest request)
    {
        std::lock_guard lock(m_mutex);
        requests.push_back(std::move(request));
        std::promise<std::optional<fs::path>> answer;
        if (answers.empty()) {
            answer.set_value(std::nullopt);
        } else {
            answer.set_value(answers.front());
            answers.pop_front();
        }
        return answer.get_future();
    }
    std::mutex m_mutex;
};

// Read in binary so bytes compare exactly. A file that cannot be opened yields an empty string
// rather than an error.
std::string read_text(fs::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The temporary stream is closed at the end of the statement, so the file is complete before the
// next line reads it.
void write_text(fs::path const& path, std::string const& text) { std::ofstream(path, std::ios::binary) << text; }

// Builds an item record in object form. The default content is a minimal 4 by 4 SVG, for tests
// that only care where the file lands.
Json svg_item(std::string const& name, std::string const& svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>")
{
    return Json { { "fileName", name }, { "format", "svg" }, { "svg", svg } };
}

// Folds a result into one comparable string ("ok " plus the JSON dump, or "err " plus the
// message), so a failed EXPECT_EQ shows both outcomes.
std::string text_of(Result<Json> const& result) { return result ? "ok " + result->dump() : "err " + result.error(); }

// The export commands through the real dispatcher, with the data and configuration folders in a
// temporary root.
class ExportCommands : public ::testing::Test {
protected:
    // Declared first because the environment overrides below are built from its path; members are
    // constructed in declaration order.
    TemporaryFolder m_root;
    // With this override, the default export folder becomes root/data/exports, which is the path
    // `exports()` returns.
    ScopedEnv m_data { data_dir_variable, (m_root.path() / "data").string() };
    ScopedEnv m_config { config_dir_variable, (m_root.path() / "config").string() };
    ScriptedShell m_shell;
    Runtime m_runtime;
    // Built last, after both environment variables are set and the shell exists.
    App m_app { m_shell, m_runtime };

    // Finds the command, then runs it with a Reply whose callback stores the result. Some commands
    // answer synchronously. Otherwise the fake shell's main loop runs, with a 60-second limit, to
    // deliver a posted answer. A command that never answers turns into a "<no answer>" error.
    Result<Json> call(std::string const& name, Json args = Json::object())
    {
        auto const* spec = find_command(name);
        if (!spec)
            return make_error("no command " + name);
        std::optional<Result<Json>> answer;
        auto reply = std::make_shared<Reply>([&](Result<Json> result) { answer.emplace(std::move(result)); });
        run_command(m_app, *spec, InvokeMessage { name, std::move(args), reply });
        // Drops the test's own reference, so the command holds the only one.
        reply.reset();
        if (!answer)
            m_shell.base.run_main(1, std::chrono::seconds(60));
        if (!answer)
            return make_error("<no answer>");
        return std::move(*answer);
    }

    // Not created by the fixture: some tests check that a command makes it, or that it is not
    // made.
    fs::path exports() const { return m_root.path() / "data" / "exports"; }
    fs::path list_file() const { return m_root.path() / "config" / "export-folders.json"; }
    // Creates the folder, then canonicalises it, so expected paths match the resolved paths the
    // commands answer with.
    fs::path folder(std::string const& name) const
    {
        auto path = m_root.path() / name;
        fs::create_directories(path);
        return fs::canonical(path);
    }
};

// With no `folder` argument, the item goes into the default exports folder, which is created on
// demand. The answer is the canonical path of the written file.
TEST_F(ExportCommands, ToAllowedWithoutFolderWritesIntoExportsCreatingIt)
{
    ASSERT_FALSE(fs::exists(exports()));
    auto written = call("export_to_allowed", { { "item", svg_item("図.svg", "<svg/>") }, { "overwrite", false } });
    // Canonicalised only after the call, because the folder does not exist before it.
    auto const expected = fs::canonical(exports()) / "図.svg";
    EXPECT_EQ(text_of(written), "ok " + Json(expected.string()).dump());
    EXPECT_EQ(read_text(expected), "<svg/>");
}

// Places an McpState holding two replies: call 1 still open, and call 2 opened and already
// answered. A write for an open call, or with a null `call`, succeeds. A write for the answered
// call 2, or the unknown call 9, is refused with export_too_late_text and writes nothing.
TEST_F(ExportCommands, ToAllowedWritesOnlyForAGrantedCall)
{
    auto mcp = std::make_shared<McpState>(m_app, "token", false);
    m_app.state().place(mcp);
    auto open = mcp->open_reply(1, 1);
    auto answered = mcp->open_reply(2, 2);
    mcp->answer_reply(2, Json::object());
    struct Case {
        char const* name;
        Json call;
        bool written;
    };
    // Each case writes a differently named file, so one case's result cannot hide another's.
    for (auto const& c : std::vector<Case> { { "open", Json(1), true }, { "answered", Json(2), false }, { "unknown", Json(9), false }, { "none", Json(nullptr), true } }) {
        auto const name = std::string("d-") + c.name + ".svg";
        auto answer = call("export_to_allowed", { { "item", svg_item(name, "<svg/>") }, { "overwrite", false }, { "call", c.call } });
        if (c.written) {
            EXPECT_EQ(text_of(answer).rfind("ok ", 0), 0u) << c.name;
        } else {
            EXPECT_EQ(text_of(answer), "err " + std::string(export_too_late_text)) << c.name;
        }
        EXPECT_EQ(fs::exists(exports() / name), c.written) << c.name;
    }
    // The write took the grant: the call can no longer time out unanswered.
    EXPECT_EQ(mcp->expire_reply(1).kind, Expiry::Kind::Granted);
    // Nothing half-written is left either.
    for (auto const& entry : fs::directory_iterator(exports()))
        EXPECT_EQ(entry.path().filename().string().rfind(".vd-export-", 0), std::string::npos) << entry.path();
}

// Covers overwriting. An existing regular file is refused unless `overwrite` is true. A folder or
// a link at the name is refused either way. Long paths are quoted cut. A failing export leaves the
// old file and no temporary file.
TEST_F(ExportCommands, ToAllowedOverwritesOnlyAFileAndOnlyWhenAsked)
{
    fs::create_directories(exports());
    auto const target = fs::canonical(exports()) / "a.svg";
    write_text(target, "old");
    auto outside = m_root.path() / "outside.svg";
    write_text(outside, "keep");

    // A null `folder` selects the default folder, just as an absent one does.
    auto args = [](bool overwrite) { return Json { { "folder", nullptr }, { "item", svg_item("a.svg", "new") }, { "overwrite", overwrite } }; };
    // The old file is kept, and the refusal quotes the full target path.
    EXPECT_EQ(text_of(call("export_to_allowed", args(false))),
        "err " + target.string() + " はすでにあります。上書きするなら overwrite: true を指定してください");
    EXPECT_EQ(read_text(target), "old");
    EXPECT_EQ(text_of(call("export_to_allowed", args(true))), "ok " + Json(target.string()).dump());
    EXPECT_EQ(read_text(target), "new");

    // A folder or a planted link at the name is refused either way, and nothing behind a link is written.
    fs::remove(target);
    // First a folder, then a link to `outside`, is placed at the name; both overwrite settings
    // must be refused.
    for (bool link : { false, true }) {
        if (link)
            fs::create_symlink(outside, target);
        else
            fs::create_directory(target);
        for (bool overwrite : { false, true })
            EXPECT_EQ(text_of(call("export_to_allowed", args(overwrite))), "err " + target.string() + " には書き込めません（リンクまたはフォルダ）")
                << link << overwrite;
        fs::remove(target);
    }

    // A path longer than a quote (the longest file name in a folder of a few dozen characters) is quoted cut.
    auto const long_name = std::string(195, 'n') + ".svg";
    auto const long_target = (fs::canonical(exports()) / long_name).string();
    ASSERT_GT(long_target.size(), 200u);
    auto long_args = [&](bool overwrite) { return Json { { "folder", nullptr }, { "item", svg_item(long_name, "new") }, { "overwrite", overwrite } }; };
    write_text(long_target, "old");
    EXPECT_EQ(text_of(call("export_to_allowed", long_args(false))),
        "err " + long_target.substr(0, 200) + "… はすでにあります。上書きするなら overwrite: true を指定してください");
    fs::remove(long_target);
    fs::create_directory(long_target);
    EXPECT_EQ(text_of(call("export_to_allowed", long_args(true))), "err " + long_target.substr(0, 200) + "… には書き込めません（リンクまたはフォルダ）");
    fs::remove(long_target);
    // Proves that neither refusal wrote through the link planted earlier.
    EXPECT_EQ(read_text(outside), "keep");
    // A failed overwrite keeps the old file, and no temporary file stays behind.
    write_text(target, "old");
    // A PDF item without pages passes the existence check but fails while its content is made, so
    // the old PDF stays. The listing then shows only the two real files and no leftover temporary
    // file.
    auto failing = Json { { "item", Json { { "fileName", "a.pdf" }, { "format", "pdf" } } }, { "overwrite", true } };
    write_text(exports() / "a.pdf", "old pdf");
    EXPECT_EQ(text_of(call("export_to_allowed", failing)), "err PDF のページが指定されていません");
    EXPECT_EQ(read_text(exports() / "a.pdf"), "old pdf");
    std::vector<std::string> names;
    for (auto const& entry : fs::directory_iterator(exports()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { "a.pdf", "a.svg" }));
}

// One folder is allowed through the picker. Naming it directly, through a link, or with a ".."
// detour all resolve to it, and the answer is always the canonical path. A folder not on the list
// is refused with a message listing the default folder and then the allowed one.
TEST_F(ExportCommands, ToAllowedAcceptsAnAllowedFolderInAnyFormAndRefusesOthers)
{
    auto allowed = folder("allowed");
    // The link is created before the folder is added, so the list holds the resolved path.
    fs::create_symlink(allowed, m_root.path() / "via-link");
    m_shell.answers.push_back(allowed);
    // export_folders_add opens the folder picker, and the queued answer is what gets listed.
    ASSERT_EQ(text_of(call("export_folders_add")), "ok " + Json(allowed.string()).dump());

    for (auto const& form : { allowed, m_root.path() / "via-link", allowed / ".." / "allowed" }) {
        auto written = call("export_to_allowed", { { "folder", form.string() }, { "item", svg_item("x.svg") }, { "overwrite", true } });
        EXPECT_EQ(text_of(written), "ok " + Json((allowed / "x.svg").string()).dump()) << form;
    }
    auto missing = (m_root.path() / "missing").string();
    EXPECT_EQ(text_of(call("export_to_allowed", { { "folder", missing }, { "item", svg_item("x.svg") }, { "overwrite", true } })),
        "err " + missing + " は書き出しを許可されたフォルダではありません。使えるフォルダ: " + fs::canonical(exports()).string() + ", "
            + allowed.string() + "（追加はユーザーがアプリのホーム画面で行う）");
}

// A listed folder, a folder on the way to one, or the default folder is replaced by a link to
// `outside`. Each refusal quotes the allowed folder as listed, even when the argument names the
// link's target. Nothing is written into any of the folders.
TEST_F(ExportCommands, AnAllowedFolderThatIsNowALinkIsRefusedWithItsText)
{
    auto const listed = folder("listed");
    auto const nested = folder("parent/nested");
    for (auto const& path : { listed, nested }) {
        m_shell.answers.push_back(path);
        ASSERT_TRUE(call("export_folders_add"));
    }
    ASSERT_TRUE(call("export_folders_list")); // makes the default folder
    auto const default_folder = fs::canonical(exports());
    auto const outside = folder("outside");
    // In the case where `parent` is swapped, the listed path parent/nested would lead here; the
    // final check confirms it stays empty.
    folder("outside/nested");
    struct Case {
        char const* label;
        fs::path allowed; // as listed
        fs::path swapped; // the folder replaced by a link to `outside`
        // Null selects the default folder.
        Json folder_argument;
    };
    Case const cases[] = {
        { "listed folder named as allowed", listed, listed, listed.string() },
        // The link's target is where the allowed name now leads; it is no allowed folder either.
        { "listed folder named by the link's target", listed, listed, outside.string() },
        { "a folder on the way to a listed one", nested, nested.parent_path(), nested.string() },
        { "default folder", default_folder, default_folder, nullptr },
    };
    for (auto const& c : cases) {
        // The real folder is moved aside rather than deleted, so it can be restored after the
        // case.
        auto aside = c.swapped;
        aside += ".aside";
        fs::rename(c.swapped, aside);
        fs::create_directory_symlink(outside, c.swapped);
        EXPECT_EQ(text_of(call("export_to_allowed", { { "folder", c.folder_argument }, { "item", svg_item("a.svg") }, { "overwrite", true } })),
            "err " + c.allowed.string() + " には書き込めません（フォルダがリンクに置き換えられています）")
            << c.label;
        // The link is removed before the rename back, because the rename needs the original name
        // free.
        fs::remove(c.swapped);
        fs::rename(aside, c.swapped);
    }
    for (auto const& path : { outside / "nested", listed, nested, default_folder })
        EXPECT_TRUE(fs::is_empty(path)) << path;
}

// A second thread keeps swapping the allowed folder for a link to `outside` while 200 exports run.
// Any export may fail, but each failure must carry text. At least one export must succeed, nothing
// may land in `outside`, and no temporary file may be left anywhere under the root.
TEST_F(ExportCommands, AnAllowedFolderSwappedForALinkMeanwhileReceivesNothingOutsideIt)
{
    m_shell.answers.push_back(folder("listed"));
    ASSERT_TRUE(call("export_folders_add"));
    ASSERT_TRUE(call("export_folders_list")); // makes the default folder
    struct Case {
        char const* label;
        fs::path allowed;
        Json folder_argument;
    };
    Case const cases[] = {
        { "listed folder", folder("listed"), folder("listed").string() },
        { "default folder", fs::canonical(exports()), nullptr },
    };
    for (auto const& c : cases) {
        // Each case gets its own `outside`, so the emptiness check belongs to that case alone.
        auto const outside = folder(std::string("outside ") + c.label);
        auto aside = c.allowed;
        aside += ".aside";
        // Swaps the folder for a link to `outside` and back until the exports are done.
        std::atomic<bool> done { false };
        // Errors are ignored because each step can fail, depending on where an export or the
        // previous step left things.
        std::thread swapper([&] {
            std::error_code ignored;
            while (!done) {
                fs::rename(c.allowed, aside, ignored);
                fs::create_directory_symlink(outside, c.allowed, ignored);
                std::this_thread::yield();
                fs::remove(c.allowed, ignored);
                fs::rename(aside, c.allowed, ignored);
                std::this_thread::yield();
            }
        });
        int written = 0;
        for (int i = 0; i < 200; ++i) {
            // Alternating `overwrite` makes the race cover both the create-new path and the
            // replace path.
            auto result = call("export_to_allowed", { { "folder", c.folder_argument }, { "item", svg_item("n" + std::to_string(i) + ".svg") }, { "overwrite", i % 2 == 0 } });
            written += result.ok();
            if (!result)
                EXPECT_FALSE(result.error().empty());
        }
        done = true;
        swapper.join();

        // An empty `outside` shows that no write went through the link, whatever the timing.
        EXPECT_TRUE(fs::is_empty(outside)) << c.label;
        EXPECT_GT(written, 0) << c.label;
        for (auto const& entry : fs::recursive_directory_iterator(m_root.path()))
            EXPECT_NE(entry.path().filename().string().rfind(".vd-export-", 0), 0u) << c.label << ": left behind " << entry.path();
    }
}

// A bad name is refused by both export_to_allowed and export_with_dialog, with the same text. The
// refusal comes before any dialog opens and before the default folder is made.
TEST_F(ExportCommands, FileNamesAreCheckedBeforeAnythingElse)
{
    struct Case {
        std::string name;
        std::string format;
        std::string expected;
    };
    auto const bad = [](std::string const& name) { return "err 不正なファイル名です: " + name + "（フォルダ名を含めないでください）"; };
    // The 201-character case quotes 197 letters plus ".pn", which is exactly 200 characters, then
    // the ellipsis.
    std::vector<Case> const cases = {
        { "../x.png", "png", bad("../x.png") },
        { "a/b.png", "png", bad("a/b.png") },
        { "a\\b.png", "png", bad("a\\b.png") },
        { ".hidden.png", "png", bad(".hidden.png") },
        { "", "png", bad("") },
        // 201 characters: refused, and quoted only up to 200 of them.
        { std::string(197, 'a') + ".png", "png", bad(std::string(197, 'a') + ".pn…") },
        { "a.jpeg", "jpg", "err ファイル名の拡張子は .jpg にしてください: a.jpeg" },
        { "a.png", "jpg", "err ファイル名の拡張子は .jpg にしてください: a.png" },
    };
    for (auto const& c : cases) {
        Json item { { "fileName", c.name }, { "format", c.format } };
        EXPECT_EQ(text_of(call("export_to_allowed", { { "item", item }, { "overwrite", false } })), c.expected) << c.name;
        EXPECT_EQ(text_of(call("export_with_dialog", { { "items", Json::array({ item }) } })), c.expected) << c.name;
    }
    EXPECT_TRUE(m_shell.requests.empty()) << "no dialog opens for a refused name";
    EXPECT_FALSE(fs::exists(exports())) << "names are checked before the default folder is made";
    // 196 plus 4 is exactly 200 characters, which is accepted. The extension match ignores case,
    // as "x.PNG" shows.
    EXPECT_TRUE(check_export_file_name(std::string(196, 'a') + ".png", "png"));
    EXPECT_TRUE(check_export_file_name("x.PNG", "png"));
}

// Every error that quotes input keeps at most 200 characters, counted as characters rather than
// bytes (the wide case), followed by an ellipsis. Where both the name and the format are bad, the
// name is reported first. A wrongly typed field quotes the offending value cut in the same way.
TEST_F(ExportCommands, ErrorsQuoteAtMost200CharactersOfWhatTheyWereGiven)
{
    // 1 << 20 is 1,048,576 characters, far beyond the limit.
    std::string const huge(1 << 20, 'n');
    std::string const cut = std::string(200, 'n') + "…";
    std::string wide;
    for (int i = 0; i < 300; ++i)
        wide += "名";
    std::string wide_cut;
    for (int i = 0; i < 200; ++i)
        wide_cut += "名";
    wide_cut += "…";
    auto const item_prefix = std::string("err invalid args `item` for command `export_to_allowed`: ");
    struct Case {
        char const* label;
        Json args;
        std::string expected;
    };
    std::vector<Case> const cases = {
        { "file name", { { "item", svg_item(huge + ".svg") }, { "overwrite", false } },
            "err 不正なファイル名です: " + cut + "（フォルダ名を含めないでください）" },
        { "file name in characters", { { "item", svg_item(wide + ".svg") }, { "overwrite", false } },
            "err 不正なファイル名です: " + wide_cut + "（フォルダ名を含めないでください）" },
        { "format", { { "item", Json { { "fileName", "a.svg" }, { "format", huge } } }, { "overwrite", false } },
            "err ファイル名の拡張子は ." + cut + " にしてください: a.svg" },
        { "format and name", { { "item", Json { { "fileName", "a." + huge }, { "format", huge } } }, { "overwrite", false } },
            "err 不正なファイル名です: a." + std::string(198, 'n') + "…（フォルダ名を含めないでください）" },
        { "folder", { { "folder", "/" + huge }, { "item", svg_item("a.svg") }, { "overwrite", false } },
            "err /" + std::string(199, 'n') + "… は書き出しを許可されたフォルダではありません。使えるフォルダ: " + fs::canonical(folder("data/exports")).string()
                + "（追加はユーザーがアプリのホーム画面で行う）" },
        { "value of the wrong kind", { { "item", Json { { "fileName", "a.svg" }, { "format", "svg" }, { "scale", huge } } }, { "overwrite", false } },
            item_prefix + "invalid type: string \"" + cut + "\", expected f32" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(text_of(call("export_to_allowed", c.args)), c.expected) << c.label;
}

// A single item opens a save dialog. The item's file name is the default, and the filter is
// derived from its format. The content replaces the existing file at the chosen path, and the
// answer lists that one path.
TEST_F(ExportCommands, WithDialogSavesOneItemWhereTheUserChose)
{
    auto chosen = folder("chosen") / "picked name.svg";
    write_text(chosen, "old");
    m_shell.answers.push_back(chosen);
    Json item = svg_item("図.svg", "<svg/>");
    EXPECT_EQ(text_of(call("export_with_dialog", { { "items", Json::array({ item }) } })), "ok " + Json::array({ chosen.string() }).dump());
    EXPECT_EQ(read_text(chosen), "<svg/>");
    ASSERT_EQ(m_shell.requests.size(), 1u);
    EXPECT_EQ(m_shell.requests[0].kind, "save");
    EXPECT_EQ(m_shell.requests[0].default_name, "図.svg");
    ASSERT_EQ(m_shell.requests[0].filters.size(), 1u);
    EXPECT_EQ(m_shell.requests[0].filters[0].name, "SVG");
    EXPECT_EQ(m_shell.requests[0].filters[0].extensions, std::vector<std::string> { "svg" });
}

// Whether there are zero, one or two items, a cancelled dialog answers an empty list. Exactly one
// item uses a save dialog; any other count uses the folder picker, even zero items.
TEST_F(ExportCommands, WithDialogCancelledAnswersAnEmptyList)
{
    for (std::size_t count : { 0u, 1u, 2u }) {
        Json items = Json::array();
        for (std::size_t i = 0; i < count; ++i)
            items.push_back(svg_item("a" + std::to_string(i) + ".svg"));
        EXPECT_EQ(text_of(call("export_with_dialog", { { "items", items } })), "ok []") << count;
        EXPECT_EQ(m_shell.requests.back().kind, count == 1 ? "save" : "folder") << count;
    }
}

// Several items go into a picked folder under free names. "a.svg" exists, so the two items become
// "a 2.svg" and "a 3.svg". The existing file is untouched, and the second item with the same name
// takes the next number.
TEST_F(ExportCommands, WithDialogWritesSeveralItemsUnderFreeNames)
{
    auto target = folder("picked");
    write_text(target / "a.svg", "first");
    Json items = Json::array({ svg_item("a.svg", "one"), svg_item("a.svg", "two") });
    m_shell.answers.push_back(target);
    EXPECT_EQ(text_of(call("export_with_dialog", { { "items", items } })),
        "ok " + Json::array({ (target / "a 2.svg").string(), (target / "a 3.svg").string() }).dump());
    EXPECT_EQ(read_text(target / "a.svg"), "first");
    EXPECT_EQ(read_text(target / "a 2.svg"), "one");
    EXPECT_EQ(read_text(target / "a 3.svg"), "two");

    // A broken link takes its name too, and nothing is written through it.
    fs::create_symlink(target / "nowhere", target / "a 4.svg");
    m_shell.answers.push_back(target);
    EXPECT_EQ(text_of(call("export_with_dialog", { { "items", items } })),
        "ok " + Json::array({ (target / "a 5.svg").string(), (target / "a 6.svg").string() }).dump());
    EXPECT_FALSE(fs::exists(target / "nowhere"));
}

// The list starts with only the default folder. Adding the default changes nothing. Adding a
// folder again does not duplicate it. The file is written as a two-space-indented JSON array.
// Listing puts the default folder first, then the others in the order they were added.
TEST_F(ExportCommands, FolderListAddAndRemove)
{
    auto const exports_text = [&] { return fs::canonical(exports()).string(); };
    auto const first_list = text_of(call("export_folders_list"));
    EXPECT_EQ(first_list, "ok " + Json::array({ Json { { "path", exports_text() }, { "isDefault", true } } }).dump());

    // Adding the default folder answers it and changes nothing; a cancelled picker answers null.
    m_shell.answers.push_back(exports());
    // The list file is created only when a non-default folder is added.
    EXPECT_EQ(text_of(call("export_folders_add")), "ok " + Json(exports_text()).dump());
    EXPECT_FALSE(fs::exists(list_file()));
    EXPECT_EQ(text_of(call("export_folders_add")), "ok null");

    auto first = folder("first");
    auto second = folder("second");
    // The repeated `first` answers its path, but the file still holds two entries.
    for (auto const& path : { first, second, first }) {
        m_shell.answers.push_back(path);
        EXPECT_EQ(text_of(call("export_folders_add")), "ok " + Json(path.string()).dump());
    }
    EXPECT_EQ(read_text(list_file()), "[\n  " + Json(first.string()).dump() + ",\n  " + Json(second.string()).dump() + "\n]");
    auto listed = call("export_folders_list");
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->size(), 3u);
    EXPECT_EQ((*listed)[1], (Json { { "path", first.string() }, { "isDefault", false } }));

    // Removal compares components as written: a trailing separator still matches, another form does not.
    auto const before = read_text(list_file());
    // Neither call matches a listed entry; each answers null and leaves the file byte for byte.
    EXPECT_EQ(text_of(call("export_folders_remove", { { "path", exports_text() } })), "ok null");
    EXPECT_EQ(text_of(call("export_folders_remove", { { "path", (first / ".." / "first").string() } })), "ok null");
    EXPECT_EQ(read_text(list_file()), before);
    EXPECT_EQ(text_of(call("export_folders_remove", { { "path", first.string() + "/" } })), "ok null");
    EXPECT_EQ(read_text(list_file()), "[\n  " + Json(second.string()).dump() + "\n]");
}

// HOME points into the root, and the other variables the profile search could use are unset. If a
// profile is still found, the machine has one installed and the test is skipped. Otherwise the
// command's error equals pdf::find_cmyk_profile's and names the home-based folder. A file placed
// under the expected name then makes the check pass.
TEST_F(ExportCommands, ProfileCheckAnswersWhetherCmykCanBeWritten)
{
    auto const home = m_root.path() / "home";
    ScopedEnv home_variable("HOME", home.string());
    ScopedEnv data_home("XDG_DATA_HOME", std::nullopt);
    ScopedEnv windir("WINDIR", std::nullopt);
    ScopedEnv appdata("APPDATA", std::nullopt);
    auto missing = call("cmyk_profile_check");
    if (missing)
        GTEST_SKIP() << "a system-wide profile is installed";
    EXPECT_EQ(missing.error(), pdf::find_cmyk_profile().error());
    EXPECT_NE(missing.error().find((home / ".local/share/icc").string()), std::string::npos) << missing.error();

    // Any regular file under the name will do: the check does not read it.
    fs::create_directories(home / ".local/share/icc");
    std::ofstream(home / ".local/share/icc/JapanColor2001Coated.icc") << "profile";
    EXPECT_EQ(text_of(call("cmyk_profile_check")), "ok null");
}

// Each broken form of the list file makes list, add, remove and export_to_allowed fail with the
// same prefix and the parser's reason. The file is never rewritten, and no export is written.
TEST_F(ExportCommands, ABrokenListFileStopsEveryCommandThatReadsIt)
{
    fs::create_directories(list_file().parent_path());
    struct Case {
        std::string content;
        std::string reason;
    };
    // For "[" the reason is empty, so only the common prefix is compared. The nesting case goes
    // past a 512-level limit.
    std::vector<Case> const cases = {
        { "{\"a\": 1}", "invalid type: map, expected a sequence" },
        { "[1]", "invalid type: integer `1`, expected a string" },
        { "[", "" },
        { std::string(600, '[') + std::string(600, ']'), "nesting deeper than 512 levels" },
    };
    for (auto const& c : cases) {
        write_text(list_file(), c.content);
        auto const prefix = "err export-folders.json を読めません: " + c.reason;
        // A folder answer is queued so that add, if it opens the picker, gets a real folder
        // instead of a cancel.
        m_shell.answers.push_back(folder("some"));
        for (auto result : { call("export_folders_list"), call("export_folders_add"), call("export_folders_remove", { { "path", "/x" } }),
                 call("export_to_allowed", { { "item", svg_item("a.svg") }, { "overwrite", true } }) })
            EXPECT_EQ(text_of(result).substr(0, prefix.size()), prefix) << c.content.substr(0, 20);
        EXPECT_EQ(read_text(list_file()), c.content);
    }
    EXPECT_FALSE(fs::exists(exports() / "a.svg"));

    // The parser's message quotes what it read last, here a megabyte-long unclosed string: it is cut.
    write_text(list_file(), "[\"" + std::string(1 << 20, 'x'));
    auto const broken = text_of(call("export_folders_list"));
    std::string const head = "err export-folders.json を読めません: ";
    EXPECT_TRUE(broken.starts_with(head + "parse error at line 1")) << broken.substr(0, 300);
    EXPECT_TRUE(broken.ends_with("…")) << broken.substr(0, 300);
    EXPECT_EQ(test_support::character_count(broken), test_support::character_count(head) + 201);
}

// The item record may be an array, read by position, or an object. The checks cover an array that
// is too short (five elements are expected), a missing `format`, a string where a number is
// needed, and an unknown colour mode. Each is reported with the command and argument name in
// front.
TEST_F(ExportCommands, ItemRecordsAreReadLikeEveryBridgeRecord)
{
    struct Case {
        Json item;
        std::string expected;
    };
    auto const prefix = std::string("err invalid args `item` for command `export_to_allowed`: ");
    std::vector<Case> const cases = {
        { Json::array({ "p.svg", "svg", "<svg/>" }), "ok" },
        { Json::array({ "p.svg" }), prefix + "invalid length 1, expected struct ExportItem with 5 elements" },
        { Json { { "fileName", "p.svg" } }, prefix + "missing field `format`" },
        { Json { { "fileName", "p.svg" }, { "format", "svg" }, { "scale", "2" } }, prefix + "invalid type: string \"2\", expected f32" },
        { Json { { "fileName", "p.pdf" }, { "format", "pdf" }, { "pdf", Json { { "colorMode", "lab" }, { "pages", Json::array() } } } },
            prefix + "unknown variant `lab`, expected `rgb` or `cmyk`" },
    };
    for (auto const& c : cases) {
        auto result = call("export_to_allowed", { { "item", c.item }, { "overwrite", true } });
        EXPECT_EQ(result ? std::string("ok") : text_of(result), c.expected) << c.item.dump();
    }
}

// Drives write_export_file through its path form. An empty error code means success. CreateNew
// fails with file_exists and keeps the first content. Replace swaps in new content and keeps the
// file's 0600 permissions. Replacing a non-empty folder fails, the folder and its contents stay,
// and the root holds just the file and the folder.
TEST(ExportFileWriting, CreateNewNeverReplacesAndReplaceKeepsTheOldFileOnFailure)
{
    TemporaryFolder root;
    auto const target = root.path() / "a.svg";
    EXPECT_FALSE(write_export_file(target, "one", ExportFileMode::CreateNew));
    EXPECT_EQ(write_export_file(target, "two", ExportFileMode::CreateNew), std::errc::file_exists);
    EXPECT_EQ(read_text(target), "one");
    EXPECT_FALSE(write_export_file(target, "three", ExportFileMode::Replace));
    EXPECT_EQ(read_text(target), "three");
    // The file replaced keeps its permissions.
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    EXPECT_FALSE(write_export_file(target, "four", ExportFileMode::Replace));
    EXPECT_EQ(read_text(target), "four");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    // A non-empty folder cannot be replaced by a file; it stays, and no temporary file is left.
    fs::create_directories(root.path() / "dir" / "inside");
    EXPECT_TRUE(write_export_file(root.path() / "dir", "x", ExportFileMode::Replace));
    EXPECT_TRUE(fs::is_directory(root.path() / "dir" / "inside"));
    // Two entries, "a.svg" and "dir", show that no temporary file was left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(root.path()), fs::directory_iterator()), 2);
}

}
}
