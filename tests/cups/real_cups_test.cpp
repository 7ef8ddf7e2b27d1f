// Printing against a real CUPS scheduler that tests/cups/real_cups_test.sh starts for this run:
// the commands go through the real dispatcher and the real lp, lpstat, lpoptions and cancel.

#include "cups/cups_tool.h"
#include "cups/printing.h"
#include "lib/app.h"
#include "lib/dispatcher.h"
#include "pdf/render_pdf.h"
#include "testing/fake_shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

namespace vd {
namespace {

namespace fs = std::filesystem;

// An unset variable reads as empty, which SetUp treats as the test not being run through the
// script.
std::string env(char const* name)
{
    char const* value = std::getenv(name);
    return value ? value : "";
}

class RealCups : public ::testing::Test {
protected:
    testing::FakeShell m_shell;
    Runtime m_runtime;
    App m_app { m_shell, m_runtime };
    // The queue name and the output file that the submit test expects after a completed job both
    // come from the environment.
    std::string m_queue = env("VD_CUPS_QUEUE");
    fs::path m_output = env("VD_CUPS_OUTPUT");

    void SetUp() override
    {
        if (m_queue.empty() || env("CUPS_SERVER").empty())
            GTEST_FAIL() << "run through tests/cups/real_cups_test.sh, which starts the private scheduler";
    }

    // Runs a command through the real dispatcher and waits for its reply. If the reply callback
    // has not fired during run_command, the shell's main loop is run with a 60 second limit. A
    // command that still has not answered is reported as an error with the text "<no answer>".
    Result<Json> call(std::string const& name, Json args = Json::object())
    {
        auto const* spec = find_command(name);
        if (!spec)
            return make_error("no command " + name);
        std::optional<Result<Json>> answer;
        auto reply = std::make_shared<Reply>([&](Result<Json> result) { answer.emplace(std::move(result)); });
        run_command(m_app, *spec, InvokeMessage { name, std::move(args), reply });
        reply.reset();
        if (!answer)
            m_shell.run_main(1, std::chrono::seconds(60));
        if (!answer)
            return make_error("<no answer>");
        return std::move(*answer);
    }

    // Returns the answer as JSON text on success and the error text otherwise, so a successful
    // cancel reads "null" and a refused one reads as its message.
    std::string text_of_cancel(std::string const& id)
    {
        auto answer = call("print_cancel", { { "jobId", id } });
        return answer ? answer->dump() : answer.error();
    }

    // Looks the job up in a fresh print_jobs listing; a failed listing and an absent id both give
    // nullopt.
    std::optional<Json> job(std::string const& id)
    {
        auto jobs = call("print_jobs");
        if (jobs)
            for (auto const& entry : *jobs)
                if (entry["id"] == id)
                    return entry;
        return std::nullopt;
    }

    // Two identical pages of 100 by 50 units, each a red rectangle, at one millimetre per unit and
    // no bleed.
    Json spec() const
    {
        Json page { { "svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"50\"><rect x=\"10\" y=\"10\" width=\"30\" height=\"20\" fill=\"#c00\"/></svg>" },
            { "mmPerUnit", 1 }, { "bleedMm", 0 } };
        return Json { { "colorMode", "rgb" }, { "pages", Json::array({ page, page }) } };
    }
};

TEST_F(RealCups, PrintersListReadsTheSchedulersQueues)
{
    auto printers = call("printers_list");
    ASSERT_TRUE(printers) << printers.error();
    std::map<std::string, Json> by_name;
    for (auto const& printer : *printers)
        by_name[printer["name"].get<std::string>()] = printer;
    // The scheduler is expected to hold exactly two queues: the one under test and one named
    // Stopped.
    ASSERT_EQ(by_name.size(), 2u) << printers->dump(2);

    auto const& queue = by_name[m_queue];
    EXPECT_EQ(queue["isDefault"], true);
    EXPECT_EQ(queue["state"], "idle");
    EXPECT_EQ(queue["acceptingJobs"], true);
    EXPECT_EQ(queue["stateReasons"], Json::array());
    ASSERT_EQ(queue["options"].size(), 3u) << queue.dump(2);
    EXPECT_EQ(queue["options"][0], Json::parse(R"({"key":"PageSize","label":"Media Size","choices":["A4","Letter","A5"],"default":"A4"})"));
    EXPECT_EQ(queue["options"][1]["key"], "Duplex");
    EXPECT_EQ(queue["options"][2]["label"], "Color Mode");

    auto const& stopped = by_name["Stopped"];
    EXPECT_EQ(stopped["isDefault"], false);
    EXPECT_EQ(stopped["state"], "stopped");
    EXPECT_EQ(stopped["acceptingJobs"], false);
    EXPECT_NE(std::find(stopped["stateReasons"].begin(), stopped["stateReasons"].end(), "paused"), stopped["stateReasons"].end()) << stopped.dump();
    EXPECT_EQ(stopped["options"], Json::array());
}

TEST_F(RealCups, SubmittedJobPrintsAValidPdfAndCannotBeCancelledOnceDone)
{
    // pageRanges "1" prints only the first of the spec's two pages.
    Json settings { { "printer", m_queue }, { "copies", 1 }, { "options", { { "PageSize", "A4" }, { "ColorModel", "Gray" } } }, { "pageRanges", "1" } };
    auto id = call("print_submit", { { "spec", spec() }, { "title", "テスト印刷" }, { "settings", settings } });
    ASSERT_TRUE(id) << id.error();
    ASSERT_TRUE(id->get<std::string>().starts_with(m_queue + "-")) << id->dump();

    std::optional<Json> done;
    // Polls every 100 ms for up to 300 tries, about 30 seconds, until the job is listed as
    // completed.
    for (int i = 0; i < 300 && !(done && (*done)["status"] == "completed"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        done = job(id->get<std::string>());
    }
    ASSERT_TRUE(done && (*done)["status"] == "completed") << "the job did not finish";
    ASSERT_TRUE(fs::exists(m_output));
    auto checked = cups::run_cups_tool("qpdf", { "--check", m_output.string() });
    EXPECT_TRUE(checked) << checked.error();
    // After a finished job the print folder must be empty, showing that the temporary PDF was
    // deleted.
    EXPECT_TRUE(fs::is_empty(cups::print_folder())) << "the temporary PDF was removed";

    EXPECT_EQ(text_of_cancel(id->get<std::string>()),
        "印刷待ち・印刷中の \"" + id->get<std::string>() + "\" はありません（刷り終わったものは取り消せません）");

    // An option the queue does not offer is refused by the real option list.
    settings["options"] = { { "ColorModel", "CMYK" } };
    auto refused = call("print_submit", { { "spec", spec() }, { "title", "x" }, { "settings", settings } });
    EXPECT_EQ(refused ? "" : refused.error(), "ColorModel（Color Mode）に \"CMYK\" は選べません（選べる値: RGB, Gray）");
}

TEST_F(RealCups, AHeldJobIsListedAsWaitingAndCancelled)
{
    // The job is submitted with lp directly, using -H hold, so it stays queued instead of printing
    // and can be seen as waiting.
    auto file = fs::path(env("TMPDIR")) / "held.pdf";
    {
        auto pdf = pdf::render_pdf(*pdf::read_pdf_spec(nlohmann::json(spec())));
        ASSERT_TRUE(pdf) << pdf.error();
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<char const*>(pdf->data()), static_cast<std::streamsize>(pdf->size()));
    }
    auto output = cups::run_cups_tool("lp", { "-d", m_queue, "-H", "hold", "--", file.string() });
    ASSERT_TRUE(output) << output.error();
    auto id = cups::parse_lp_job_id(*output, m_queue);
    ASSERT_TRUE(id) << *output;

    auto waiting = job(*id);
    ASSERT_TRUE(waiting) << "the held job is listed";
    EXPECT_EQ((*waiting)["status"], "waiting");
    EXPECT_EQ(text_of_cancel(*id), "null");
    auto after = job(*id);
    // A cancelled job may either drop out of the listing or be listed as completed; either one
    // passes.
    EXPECT_TRUE(!after || (*after)["status"] == "completed") << after->dump();
    EXPECT_EQ(text_of_cancel(*id), "印刷待ち・印刷中の \"" + *id + "\" はありません（刷り終わったものは取り消せません）");
}

}
}
