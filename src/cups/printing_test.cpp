/*
 * Exercises the CUPS printing commands against fake lpstat, lpoptions, lp and cancel programs,
 * then reads back what each fake logged. The FakeCups fixture sets up a temporary folder, PATH and
 * TMPDIR before each test. tool() writes a shell script that appends its name and tab-separated
 * arguments to a shared log, records its LC_ALL, and keeps a copy and the mode of its last
 * argument when that is a file. calls() parses that log. call() runs a command and waits on the
 * shell's main loop for its reply. The PrintParsing group checks the parsing helpers directly on
 * fixed strings.
 */
#include "cups/printing.h"

#include "common/long_input_test_support.h"
#include "lib/app.h"
#include "lib/dispatcher.h"
#include "lib/folders_test_support.h"
#include "testing/fake_shell.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace vd::cups {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnv;
using test_support::TemporaryFolder;

// Reads the whole file as raw bytes. A missing file reads as an empty string, because the failed
// stream inserts nothing.
std::string read_text(fs::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Wraps text in single quotes for /bin/sh and turns each embedded quote into '\'' (close, escaped
// quote, reopen), so it's becomes 'it'\''s'. Every path and scripted answer in tool() passes
// through here, so spaces, quotes and non-ASCII text reach the script unchanged.
std::string shell_quote(std::string const& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Flattens a result into one comparable string: "ok " plus the compact JSON dump, or "err " plus
// the error text. Each expectation can then check success and payload in a single comparison.
std::string text_of(Result<Json> const& result) { return result ? "ok " + result->dump() : "err " + result.error(); }

/** What a fake tool answers when its arguments, joined by spaces, match `arguments` ("*" matches any). */
struct Response {
    std::string arguments;
    std::string out;
    // Exit status of the script. A non-zero status together with err scripts a failing tool.
    int status { 0 };
    // Printed to standard error before the script exits.
    std::string err {};
};

// One page record: a 20 by 10 SVG holding a small rectangle, one millimetre per unit and no bleed.
Json page(std::string const& svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\"><rect width=\"5\" height=\"5\"/></svg>")
{
    return Json { { "svg", svg }, { "mmPerUnit", 1 }, { "bleedMm", 0 } };
}

// A print spec of `pages` identical pages. An empty svg keeps page()'s default drawing; any other
// text replaces it, as with the broken markup used below.
Json spec(int pages, std::string const& svg = "")
{
    Json list = Json::array();
    for (int i = 0; i < pages; ++i)
        list.push_back(svg.empty() ? page() : page(svg));
    return Json { { "colorMode", "rgb" }, { "pages", list } };
}

// Fake CUPS tools first (and alone) on the search path: small shell scripts that log each call and
// answer as the test scripted. Commands run through the real dispatcher.
class FakeCups : public ::testing::Test {
protected:
    // Members initialise in declaration order, so this folder exists before m_bin and both
    // environment overrides take its path.
    TemporaryFolder m_root;
    fs::path m_bin = m_root.path() / "bin";
    // PATH holds only the fake bin folder, so a tool without a script is not found at all. That is
    // why the scripts call cp and stat by absolute path.
    ScopedEnv m_path { "PATH", m_bin.string() };
    // TMPDIR points inside the test folder, so the per-user print folder the code creates can be
    // inspected and is removed with the folder.
    ScopedEnv m_tmp { "TMPDIR", (m_root.path() / "tmp").string() };
    testing::FakeShell m_shell;
    Runtime m_runtime;
    // Declared last, so the app is built after PATH and TMPDIR are overridden.
    App m_app { m_shell, m_runtime };

    // The bin and tmp folders exist only from here on, before any script is written or any job
    // submitted.
    void SetUp() override
    {
        fs::create_directories(m_bin);
        fs::create_directories(m_root.path() / "tmp");
    }

    // Writes an executable script named `name` into bin. Calling it again for the same name
    // replaces the earlier script, which lets a test change a tool's answers partway through.
    void tool(std::string const& name, std::vector<Response> const& responses)
    {
        auto const calls = shell_quote((m_root.path() / "calls").string());
        auto const locales = shell_quote((m_root.path() / "locales").string());
        auto const copy = shell_quote((m_root.path() / (name + ".file")).string());
        auto const mode = shell_quote((m_root.path() / (name + ".mode")).string());
        std::string script = "#!/bin/sh\n";
        // Appends one log line: the tool name, then each argument after a tab. An argument holding
        // spaces, such as the title, stays one field for calls().
        script += "{ printf '%s' " + shell_quote(name) + "; for a in \"$@\"; do printf '\\t%s' \"$a\"; done; printf '\\n'; } >> " + calls + "\n";
        // Logs LC_ALL, or "unset", once per call, so tests can tell which tools ran in the C
        // locale.
        script += "printf '%s %s\\n' " + shell_quote(name) + " \"${LC_ALL-unset}\" >> " + locales + "\n";
        // Leaves the last argument in `last`; for lp this is the PDF path after --.
        script += "for a in \"$@\"; do last=\"$a\"; done\n";
        // When the last argument is an existing file, keeps a copy and its octal permission bits,
        // because the file may be removed as soon as the tool returns.
        script += "if [ -f \"$last\" ]; then /bin/cp \"$last\" " + copy + "; /usr/bin/stat -c %a \"$last\" > " + mode + "; fi\n";
        // Matches all arguments joined by single spaces against each scripted pattern in order.
        // The first match prints its out and err and exits with its status.
        script += "case \"$*\" in\n";
        for (auto const& r : responses) {
            // A "*" pattern stays unquoted so the shell reads it as a wildcard. Every other
            // pattern is quoted and must match exactly, such as "-p Office -l".
            script += (r.arguments == "*" ? std::string("*") : shell_quote(r.arguments)) + ") printf '%s' " + shell_quote(r.out)
                + "; printf '%s' " + shell_quote(r.err) + " >&2; exit " + std::to_string(r.status) + ";;\n";
        }
        // Arguments that match no pattern print nothing and succeed, which reads as an empty
        // answer.
        script += "esac\nexit 0\n";
        auto path = m_bin / name;
        std::ofstream(path) << script;
        // owner_all gives the owner read, write and execute, which is enough for the shell to run
        // the script.
        fs::permissions(path, fs::perms::owner_all);
    }

    // lpstat with two printers, and lpoptions for Office.
    void two_printers()
    {
        tool("lpstat", { { "-e", "Office\nHome\n" } });
        tool("lpoptions", { { "-p Office -l", "Duplex/2-Sided Printing: *None DuplexNoTumble\nColorModel/Color Mode: *RGB Gray\n" } });
    }

    // Parses the log into one field list per call, name first. Only lines of `program` are kept
    // unless it is empty, in which case every call is returned.
    std::vector<std::vector<std::string>> calls(std::string const& program = "")
    {
        std::vector<std::vector<std::string>> found;
        std::istringstream lines(read_text(m_root.path() / "calls"));
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> fields;
            std::istringstream parts(line);
            for (std::string field; std::getline(parts, field, '\t');)
                fields.push_back(field);
            // fields.front() is safe because every logged line starts with the tool name.
            if (program.empty() || fields.front() == program)
                found.push_back(fields);
        }
        return found;
    }

    // Looks up the command by name and starts it with a reply that stores the result in `answer`.
    Result<Json> call(std::string const& name, Json args = Json::object())
    {
        auto const* spec = find_command(name);
        if (!spec)
            return make_error("no command " + name);
        std::optional<Result<Json>> answer;
        // The callback captures `answer` by reference, so it only works while this frame is alive.
        auto reply = std::make_shared<Reply>([&](Result<Json> result) { answer.emplace(std::move(result)); });
        run_command(m_app, *spec, InvokeMessage { name, std::move(args), reply });
        reply.reset();
        // A command that answered during run_command is done. Otherwise the fake shell's main loop
        // runs with a 60-second limit.
        if (!answer)
            m_shell.run_main(1, std::chrono::seconds(60));
        // A command that never answers becomes "<no answer>" instead of hanging the test.
        if (!answer)
            return make_error("<no answer>");
        return std::move(*answer);
    }

    // Uses a fixed title containing non-ASCII characters, to check that it reaches lp's -t
    // unchanged. The default job has two pages, which every page-range case is measured against.
    Result<Json> submit(Json settings, Json job = spec(2)) { return call("print_submit", { { "spec", job }, { "title", "題名 A" }, { "settings", settings } }); }
};

// Checks the lp command line: each option is a separate -o, options follow the object's key order
// (ColorModel before Duplex), fit-to-page comes first when fitToPage is absent, and -- ends the
// options before the file path.
TEST_F(FakeCups, SubmitHandsTheRenderedPdfToLpWithItsArgumentsInOrder)
{
    two_printers();
    tool("lp", { { "*", "request id is Office-42 (1 file(s))\n" } });
    auto answer = submit({ { "printer", "Office" }, { "copies", 2 }, { "options", { { "Duplex", "None" }, { "ColorModel", "Gray" } } }, { "pageRanges", "1 - 2" } });
    EXPECT_EQ(text_of(answer), "ok \"Office-42\"");

    auto lp = calls("lp");
    ASSERT_EQ(lp.size(), 1u);
    auto const file = lp[0].back();
    auto const folder = fs::path(file).parent_path();
    EXPECT_EQ(lp[0], (std::vector<std::string> { "lp", "-d", "Office", "-n", "2", "-t", "題名 A", "-o", "fit-to-page", "-o", "ColorModel=Gray", "-o",
                         "Duplex=None", "-o", "page-ranges=1 - 2", "--", file }));
    // The PDF sits in a per-user folder under TMPDIR whose name ends in the effective user id.
    EXPECT_EQ(folder, m_root.path() / "tmp" / ("vantrel-draw-print-" + std::to_string(::geteuid())));
    EXPECT_EQ(fs::path(file).extension(), ".pdf");
    // The fake lp's copy shows the file was a PDF with owner-only mode 600 while lp ran.
    EXPECT_EQ(read_text(m_root.path() / "lp.file").substr(0, 5), "%PDF-");
    EXPECT_EQ(read_text(m_root.path() / "lp.mode"), "600\n");
    EXPECT_FALSE(fs::exists(file)) << "the temporary PDF is removed after lp";
    struct stat info { };
    // lstat inspects the folder entry itself rather than what a link would point to; only owner
    // bits 0700 are expected.
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The tools the checks read run in the C locale; lp keeps the user's for its messages.
    EXPECT_NE(read_text(m_root.path() / "locales").find("lpoptions C\n"), std::string::npos);
    EXPECT_EQ(read_text(m_root.path() / "locales").find("lp C\n"), std::string::npos);
}

TEST_F(FakeCups, FitToPageSelectsTheScalingOption)
{
    two_printers();
    tool("lp", { { "*", "request id is Office-1 (1 file(s))\n" } });
    struct Case {
        Json fit;
        std::string option;
    };
    // An absent fitToPage and true both give fit-to-page; false gives print-scaling=none.
    for (auto const& c : std::vector<Case> { { nullptr, "fit-to-page" }, { true, "fit-to-page" }, { false, "print-scaling=none" } }) {
        Json settings { { "printer", "Office" }, { "copies", 1 } };
        if (!c.fit.is_null())
            settings["fitToPage"] = c.fit;
        ASSERT_TRUE(submit(settings)) << c.fit;
        // Index 8 is the value after the first -o: lp, -d, printer, -n, copies, -t, title, -o,
        // option.
        EXPECT_EQ(calls("lp").back()[8], c.option) << c.fit;
        // Eleven fields is lp with the one scaling -o pair plus -- and the file, so nothing else
        // was added.
        EXPECT_EQ(calls("lp").back().size(), 11u) << "no page ranges without pageRanges";
    }
}

TEST_F(FakeCups, SubmitChecksInOrderAndRendersNothingBeforeTheChecksPass)
{
    two_printers();
    tool("lp", { { "*", "request id is Office-1 (1 file(s))\n" } });
    // Every case uses broken SVG, so reaching rendering would give a different error. Each
    // expected message therefore shows which check came first.
    auto const broken = spec(2, "<not svg");
    struct Case {
        Json settings;
        std::string expected;
    };
    // The cases give this order. An unknown printer beats copies 0. A bad Duplex value is reported
    // although an unknown Staple key is also present. Option errors beat copies, and copies 0
    // beats a range. Then come ranges out of order or past page 2, where "1,3" names only the
    // offending part, "3". Ranges that do not parse come last.
    std::vector<Case> const cases = {
        { { { "printer", "Nowhere" }, { "copies", 0 } }, "err プリンター \"Nowhere\" が見つかりません（使えるプリンター: Office, Home）" },
        { { { "printer", "Office" }, { "copies", 0 }, { "options", { { "Staple", "Yes" }, { "Duplex", "Maybe" } } } },
            "err Duplex（2-Sided Printing）に \"Maybe\" は選べません（選べる値: None, DuplexNoTumble）" },
        { { { "printer", "Office" }, { "copies", 0 }, { "options", { { "Staple", "Yes" } } } },
            "err このプリンターに設定 \"Staple\" はありません（選べる設定: Duplex, ColorModel）" },
        { { { "printer", "Office" }, { "copies", 0 }, { "pageRanges", "9" } }, "err 部数は 1 以上にしてください" },
        { { { "printer", "Office" }, { "copies", 1 }, { "pageRanges", "2-1" } }, "err ページの範囲 \"2-1\" が正しくありません（1〜2 ページ）" },
        { { { "printer", "Office" }, { "copies", 1 }, { "pageRanges", "1,3" } }, "err ページの範囲 \"3\" が正しくありません（1〜2 ページ）" },
        { { { "printer", "Office" }, { "copies", 1 }, { "pageRanges", "1-2-3" } }, "err ページの範囲 \"1-2-3\" が読めません（例: \"1-2,4\"）" },
        { { { "printer", "Office" }, { "copies", 1 }, { "pageRanges", "1,a" } }, "err ページの範囲 \"1,a\" が読めません（例: \"1-2,4\"）" },
        { { { "printer", "Office" }, { "copies", 1 }, { "pageRanges", "" } }, "err ページの範囲 \"\" が読めません（例: \"1-2,4\"）" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(text_of(submit(c.settings, broken)), c.expected) << c.settings.dump();
    // No lp call and no print folder under TMPDIR show that nothing was rendered before the checks
    // passed.
    EXPECT_TRUE(calls("lp").empty());
    EXPECT_FALSE(fs::exists(m_root.path() / "tmp" / ("vantrel-draw-print-" + std::to_string(::geteuid()))))
        << "nothing was rendered or written before the checks passed";

    // A printer whose options cannot be read fails with lpoptions' own text.
    tool("lpoptions", { { "*", "", 1, "lpoptions: Unknown printer\n" } });
    EXPECT_EQ(text_of(submit({ { "printer", "Home" }, { "copies", 1 } })), "err lpoptions が失敗しました: lpoptions: Unknown printer");
}

TEST_F(FakeCups, LpFailuresAndOutputsWithoutAnIdAreReportedAndTheFileIsRemovedEitherWay)
{
    two_printers();
    struct Case {
        Response lp;
        std::string expected;
    };
    // The first output holds two id-like words, but Office2-3 belongs to another printer and
    // Office-x has no number. The error text is trimmed of its leading spaces and trailing
    // newline. A localised sentence in full-width parentheses still yields Office-7.
    std::vector<Case> const cases = {
        { { "*", "request id is Office2-3 Office-x (1 file(s))\n" }, "err 受付番号が読めませんでした（lp の出力: request id is Office2-3 Office-x (1 file(s))\n）" },
        { { "*", "", 1, "  lp: Error - unable to queue\n" }, "err lp が失敗しました: lp: Error - unable to queue" },
        { { "*", "リクエスト ID は（Office-7）です\n" }, "ok \"Office-7\"" },
    };
    for (auto const& c : cases) {
        tool("lp", { c.lp });
        EXPECT_EQ(text_of(submit({ { "printer", "Office" }, { "copies", 1 } })), c.expected);
        // The last field of the latest lp call is the PDF path, which must be gone after success
        // and failure alike.
        EXPECT_FALSE(fs::exists(calls("lp").back().back()));
    }
}

TEST_F(FakeCups, JobsListEveryWaitingJobAndTheFirstFiveFinishedOnes)
{
    std::string finished;
    // Twelve finished jobs, of which only the first five in lpstat's order are expected, after all
    // waiting ones. The seconds digit is i mod 10, so job 1 ends in 01.
    for (int i = 1; i <= 12; ++i)
        finished += "Office-" + std::to_string(i) + "  alice  1024   Mon 01 Jan 2024 10:00:0" + std::to_string(i % 10) + " AM UTC\n";
    // In the waiting list, extra spaces in the time collapse to single ones. A two-word line is
    // dropped. A three-word line is kept with an empty submitted time.
    tool("lpstat", { { "-o", "Office-20   bob   2048   Tue  02 Jan 2024\nshort line\nHome-3 carol 1\n" }, { "-W completed -o", finished } });
    auto jobs = call("print_jobs");
    ASSERT_TRUE(jobs) << jobs.error();
    ASSERT_EQ(jobs->size(), 7u);
    EXPECT_EQ((*jobs)[0], (Json { { "id", "Office-20" }, { "submitted", "Tue 02 Jan 2024" }, { "status", "waiting" } }));
    EXPECT_EQ((*jobs)[1], (Json { { "id", "Home-3" }, { "submitted", "" }, { "status", "waiting" } }));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ((*jobs)[2 + i]["id"], "Office-" + std::to_string(i + 1));
        EXPECT_EQ((*jobs)[2 + i]["status"], "completed");
    }
    EXPECT_EQ((*jobs)[2]["submitted"], "Mon 01 Jan 2024 10:00:01 AM UTC");
}

TEST_F(FakeCups, CancelRunsCancelOnlyForAWaitingJob)
{
    // Office-20 is waiting and Office-19 has only finished.
    tool("lpstat", { { "-o", "Office-20 bob 2048 Tue 02 Jan 2024\n" }, { "-W completed -o", "Office-19 bob 2048 Tue 02 Jan 2024\n" } });
    // cancel succeeds for Office-20 and fails with a message for any other id.
    tool("cancel", { { "Office-20", "" }, { "*", "", 1, "cancel: cancel-job failed: boom\n" } });
    EXPECT_EQ(text_of(call("print_cancel", { { "jobId", "Office-19" } })),
        "err 印刷待ち・印刷中の \"Office-19\" はありません（刷り終わったものは取り消せません）");
    // A finished job is refused before cancel is ever run.
    EXPECT_TRUE(calls("cancel").empty());
    EXPECT_EQ(text_of(call("print_cancel", { { "jobId", "Office-20" } })), "ok null");
    EXPECT_EQ(calls("cancel"), (std::vector<std::vector<std::string>> { { "cancel", "Office-20" } }));

    // With only -o scripted, the completed query matches nothing and prints nothing. Office-21
    // therefore counts as waiting and reaches the failing cancel.
    tool("lpstat", { { "-o", "Office-21 bob 2048 Tue 02 Jan 2024\n" } });
    EXPECT_EQ(text_of(call("print_cancel", { { "jobId", "Office-21" } })), "err cancel が失敗しました: cancel: cancel-job failed: boom");
}

TEST_F(FakeCups, LongInputsAndToolTextsAreQuotedCut)
{
    using test_support::filled;
    using test_support::long_input;
    using test_support::quoted_long_input;
    two_printers();
    tool("lpstat", { { "-e", "Office\nHome\n" }, { "-o", "Office-20 bob 2048 Tue 02 Jan 2024\n" } });
    auto const text = long_input("", "印", 10'000);
    auto const quoted = quoted_long_input("", "印");
    struct Case {
        std::string command;
        Json args;
        // filled() puts the quoted cut form of the long input wherever "{}" appears.
        std::string expected; // "{}" stands for the quoted input
    };
    auto settings = [](Json extra) {
        Json s { { "printer", "Office" }, { "copies", 1 } };
        s.update(extra);
        return Json { { "spec", spec(2) }, { "title", "題名 A" }, { "settings", s } };
    };
    std::vector<Case> const cases = {
        { "print_submit", settings({ { "printer", text } }), "err プリンター \"{}\" が見つかりません（使えるプリンター: Office, Home）" },
        { "print_submit", settings({ { "options", { { text, "Yes" } } } }), "err このプリンターに設定 \"{}\" はありません（選べる設定: Duplex, ColorModel）" },
        { "print_submit", settings({ { "options", { { "Duplex", text } } } }), "err Duplex（2-Sided Printing）に \"{}\" は選べません（選べる値: None, DuplexNoTumble）" },
        { "print_submit", settings({ { "pageRanges", text } }), "err ページの範囲 \"{}\" が読めません（例: \"1-2,4\"）" },
        { "print_cancel", { { "jobId", text } }, "err 印刷待ち・印刷中の \"{}\" はありません（刷り終わったものは取り消せません）" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(text_of(call(c.command, c.args)), filled(c.expected, quoted)) << c.expected;

    // A part of a range that reads but lies outside the document, padded to a megabyte.
    auto const padded = long_input("", " ", 1 << 20) + "3";
    EXPECT_EQ(text_of(submit({ { "printer", "Office" }, { "copies", 1 }, { "pageRanges", "1," + padded } })),
        "err ページの範囲 \"" + quoted_long_input("", " ") + "\" が正しくありません（1〜2 ページ）");

    // What lp says, on its output without an id or on its error output.
    tool("lp", { { "*", text } });
    EXPECT_EQ(text_of(submit({ { "printer", "Office" }, { "copies", 1 } })), "err 受付番号が読めませんでした（lp の出力: " + quoted + "）");
    tool("lp", { { "*", "", 1, text } });
    EXPECT_EQ(text_of(submit({ { "printer", "Office" }, { "copies", 1 } })), "err lp が失敗しました: " + quoted);
    // Neither lp failure leads to a cancel call.
    EXPECT_TRUE(calls("cancel").empty());
}

TEST_F(FakeCups, WithoutTheToolsListingFailsAndTheOtherCommandsFindNothing)
{
    // With no scripts at all, listing printers reports the failed start of lpstat. Jobs, cancel
    // and submit treat the missing tools as no jobs and no printers.
    EXPECT_EQ(text_of(call("printers_list")), "err lpstat を実行できません: No such file or directory");
    EXPECT_EQ(text_of(call("print_jobs")), "ok []");
    EXPECT_EQ(text_of(call("print_cancel", { { "jobId", "Office-1" } })),
        "err 印刷待ち・印刷中の \"Office-1\" はありません（刷り終わったものは取り消せません）");
    EXPECT_EQ(text_of(submit({ { "printer", "Office" }, { "copies", 1 } })), "err プリンター \"Office\" が見つかりません（使えるプリンター: (なし)）");
}

TEST_F(FakeCups, PrintersListGathersStatesAndOptionsInTheCLocale)
{
    // Office/duplex shares Office's state and acceptance lines but has its own options and is the
    // -d default. Label is disabled and rejecting jobs, and its Alerts words become the state
    // reasons. Found appears only in -e, so it is idle and accepting.
    tool("lpstat", {
                       { "-e", "Office\nOffice/duplex\nLabel\nFound\n" },
                       { "-l -p",
                           "printer Label disabled since Mon Jan  1 10:00:00 2024 -\n"
                           "\tPaper jam\n"
                           "\tForm mounted:\n"
                           "\tAlerts: media-jam-error paused\n"
                           "printer Office now printing Office-3.  enabled since Mon Jan  1 10:00:00 2024\n"
                           "\tAlerts: none\n" },
                       { "-a", "Label not accepting requests since Mon Jan  1 10:00:00 2024 -\n\tRejecting Jobs\nOffice accepting requests since Mon\n" },
                       { "-d", "system default destination: Office/duplex\n" },
                   });
    // Office's second lpoptions line does not parse and is skipped. Label's failing lpoptions
    // leaves its options empty instead of failing the whole list.
    tool("lpoptions", { { "-p Office -l", "PageSize/Media Size: *A4 Letter A4.Fullbleed\nnot an option line\n" },
                          { "-p Office/duplex -l", "Duplex: None *DuplexNoTumble\n" },
                          { "-p Label -l", "", 1, "lpoptions: no PPD\n" } });
    auto printers = call("printers_list");
    ASSERT_TRUE(printers) << printers.error();
    auto const expected = Json::parse(R"([
      {"name":"Office","isDefault":false,"state":"printing","acceptingJobs":true,"stateReasons":[],
       "options":[{"key":"PageSize","label":"Media Size","choices":["A4","Letter","A4.Fullbleed"],"default":"A4"}]},
      {"name":"Office/duplex","isDefault":true,"state":"printing","acceptingJobs":true,"stateReasons":[],
       "options":[{"key":"Duplex","label":"Duplex","choices":["None","DuplexNoTumble"],"default":"DuplexNoTumble"}]},
      {"name":"Label","isDefault":false,"state":"stopped","acceptingJobs":false,"stateReasons":["media-jam-error","paused"],"options":[]},
      {"name":"Found","isDefault":false,"state":"idle","acceptingJobs":true,"stateReasons":[],"options":[]}
    ])");
    EXPECT_EQ(*printers, Json(expected)) << printers->dump(2);
    // Every tool call in this test ran with LC_ALL=C.
    std::istringstream locales(read_text(m_root.path() / "locales"));
    for (std::string line; std::getline(locales, line);)
        EXPECT_TRUE(line.ends_with(" C")) << line;

    // An empty destination list gives an empty array, not an error.
    tool("lpstat", { { "-e", "" } });
    EXPECT_EQ(text_of(call("printers_list")), "ok []");
}

TEST(PrintParsing, LpoptionsLines)
{
    struct Case {
        std::string line;
        std::optional<Json> expected;
    };
    // Key and label split at a slash; with no slash the label is the key. Surrounding spaces are
    // trimmed. Choices start after the first colon, so a later colon stays inside a choice. A star
    // marks the default, and of two starred choices the last wins. No star gives null, and no
    // colon gives no option.
    std::vector<Case> const cases = {
        { "PageSize/Media Size: *A4 Letter A4.Fullbleed", Json::parse(R"({"key":"PageSize","label":"Media Size","choices":["A4","Letter","A4.Fullbleed"],"default":"A4"})") },
        { " Duplex : None DuplexTumble", Json::parse(R"({"key":"Duplex","label":"Duplex","choices":["None","DuplexTumble"],"default":null})") },
        { "Res/Output: Resolution: *300 *600", Json::parse(R"({"key":"Res","label":"Output","choices":["Resolution:","300","600"],"default":"600"})") },
        { "no colon here", std::nullopt },
    };
    for (auto const& c : cases) {
        auto option = parse_lpoptions_line(c.line);
        ASSERT_EQ(option.has_value(), c.expected.has_value()) << c.line;
        if (option) {
            EXPECT_EQ(printer_option_json(*option), Json(*c.expected)) << c.line;
        }
    }
}

TEST(PrintParsing, PageRangesAndJobIds)
{
    // Counts selected pages: 1-2 is two, +2 and 2 one each, four in all. Repeats count each time,
    // and spaces and a leading plus are accepted.
    EXPECT_EQ(*parse_page_ranges(" 1 - 2 ,+2,2", 3), 4u);
    // Page 0, a number past 32 bits and a trailing empty part all fail.
    EXPECT_FALSE(parse_page_ranges("0", 3));
    EXPECT_FALSE(parse_page_ranges("4294967296", 3));
    EXPECT_FALSE(parse_page_ranges("1,", 3));

    struct Case {
        std::string output;
        std::optional<std::string> id;
    };
    // The id is the printer name, a hyphen and digits, standing as a whole word even inside
    // full-width parentheses. Office-42x, Office- without digits, Office2-3 and lowercase office-1
    // are all rejected.
    std::vector<Case> const cases = {
        { "request id is Office-42 (1 file(s))", "Office-42" },
        { "Office-42", "Office-42" },
        { "リクエスト ID は Office-9 です (1 個のファイル)", "Office-9" },
        { "（Office-7）", "Office-7" },
        { "Office-42x Office- Office2-3 office-1", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(parse_lp_job_id(c.output, "Office"), c.id) << c.output;
}

TEST(PrintParsing, SettingsRecords)
{
    struct Case {
        Json value;
        std::string expected;
    };
    // Settings decode from a positional array or an object. Absent options, pageRanges and
    // fitToPage become empty, null and true, and options come back in key order. copies must be an
    // unsigned 32-bit integer and fitToPage a true boolean; an array of six elements is rejected.
    std::vector<Case> const cases = {
        { Json::array({ "P", 2 }), R"(ok {"printer":"P","copies":2,"options":{},"pageRanges":null,"fitToPage":true})" },
        { Json::array({ "P", 1, { { "b", "2" }, { "a", "1" } }, "1-2", false }),
            R"(ok {"printer":"P","copies":1,"options":{"a":"1","b":"2"},"pageRanges":"1-2","fitToPage":false})" },
        { Json { { "printer", "P" } }, "err missing field `copies`" },
        { Json { { "printer", "P" }, { "copies", -1 } }, "err invalid value: integer `-1`, expected u32" },
        { Json { { "printer", "P" }, { "copies", 4294967296 } }, "err invalid value: integer `4294967296`, expected u32" },
        { Json { { "printer", "P" }, { "copies", 1.5 } }, "err invalid type: floating point `1.5`, expected u32" },
        { Json { { "printer", "P" }, { "copies", 1 }, { "options", { { "a", 1 } } } }, "err invalid type: integer `1`, expected a string" },
        { Json { { "printer", "P" }, { "copies", 1 }, { "fitToPage", nullptr } }, "err invalid type: null, expected a boolean" },
        { Json::array({ "P", 1, Json::object(), nullptr, true, 1 }), "err invalid length 6, expected struct PrintSettings with 5 elements" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(text_of(decode_print_settings_argument(c.value)), c.expected) << c.value.dump();
}

}
}
