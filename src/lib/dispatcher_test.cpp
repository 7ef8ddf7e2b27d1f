/*
 * Tests the dispatcher through run_command and invoke_handler with a fake shell and a real
 * runtime. Harness wraps each call in a Reply whose sink records the result, drops its own hold on
 * the reply, and for async modes runs the main loop once. Echo commands return their decoded
 * arguments as an array, so each case compares the exact text the page would see: "ok" with the
 * JSON, or "err" with the error text.
 */
#include "lib/dispatcher.h"

#include "common/long_input_test_support.h"
#include "lib/app.h"
#include "lib/command_table.h"
#include "testing/fake_shell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <set>
#include <thread>

namespace vd {
namespace {

using json = Json;

struct Answer {
    std::optional<Result<json>> result;
};

// Invokes a command and collects its answer, draining the fake main loop for async ones.
struct Harness {
    testing::FakeShell shell;
    Runtime runtime;
    App app { shell, runtime };

    // For sync commands the answer is recorded before run_command returns. For async ones the task
    // holds the reply until the posted answer runs on the fake main loop, which the drain flag
    // triggers.
    Result<json> call(CommandSpec const& spec, json args, bool drain = false)
    {
        auto answer = std::make_shared<Answer>();
        auto reply = std::make_shared<Reply>([answer](Result<json> r) { answer->result.emplace(std::move(r)); });
        run_command(app, spec, InvokeMessage { spec.name, std::move(args), reply });
        // Dropping this hold means a command that never answers is reported by the Reply
        // destructor's error text rather than "<no answer>".
        reply.reset();
        if (drain)
            shell.run_main(1);
        if (!answer->result)
            return make_error("<no answer>");
        return std::move(*answer->result);
    }
};

// Flattens a result to one comparable string: "ok " plus the JSON dump, or "err " plus the error
// text.
std::string text_of(Result<json> const& result) { return result ? "ok " + result->dump() : "err " + result.error(); }

// Mirrors of real commands' argument lists, so the taking rules are tested on their shapes.
CommandSpec echo(std::string name, std::vector<ArgSpec> args, Mode mode = Mode::Sync, std::vector<StateSpec> states = {})
{
    // Args::json gives the stored values as they are, so normalised forms show up in the text: an
    // F32 integer as 2.0, an absent StringOrNull as null.
    return CommandSpec { std::move(name), mode, std::move(states), std::move(args), [](App&, Args const& a) -> Result<json> {
                            json values = json::array();
                            for (std::size_t i = 0; i < a.size(); ++i)
                                values.push_back(a.json(i));
                            return values;
                        } };
}

// An empty type that serves only as the type_index the state check looks for.
struct McpStateStandIn { };

TEST(DispatcherArguments, TakesKeysInOrderAndAnswersTheShellTexts)
{
    Harness h;
    auto write = echo("storage_write", { { "fileName", ArgKind::String }, { "content", ArgKind::String } });
    auto raster = echo("rasterize_png", { { "svg", ArgKind::String }, { "scale", ArgKind::F32 } });
    auto face = echo("fonts_face_data", { { "family", ArgKind::String }, { "weight", ArgKind::U16 } });
    auto respond = echo("mcp_respond", { { "id", ArgKind::U64 }, { "result", ArgKind::Json } });
    auto to_allowed = echo("export_to_allowed", { { "folder", ArgKind::StringOrNull }, { "overwrite", ArgKind::Bool } });
    auto dir = echo("storage_dir", {});
    // Two arguments reading one key both get its value, though values are taken rather than copied.
    auto twice = echo("twice", { { "text", ArgKind::String }, { "text", ArgKind::Json } });

    struct Case {
        CommandSpec const* spec;
        json args;
        std::string expected;
    };
    // The cases cover missing keys in spec order, wrong types, extra keys ignored, array args
    // counted as no keys, the u16 edges 65535, 70000 and -1, a fraction for u16, the largest u64
    // id, a null Json value, and absent versus null OrNull values.
    std::vector<Case> const cases = {
        { &write, json::object(), "err command storage_write missing required key fileName" },
        { &write, { { "content", "x" } }, "err command storage_write missing required key fileName" },
        { &write, { { "fileName", 1 } }, "err invalid args `fileName` for command `storage_write`: invalid type: integer `1`, expected a string" },
        { &write, { { "fileName", "a.vdraw.json" } }, "err command storage_write missing required key content" },
        { &write, { { "fileName", "a" }, { "content", "b" }, { "extra", true } }, R"(ok ["a","b"])" },
        { &write, json::array(), "err command storage_write missing required key fileName" },
        { &raster, { { "svg", "<svg/>" }, { "scale", 2 } }, R"(ok ["<svg/>",2.0])" },
        { &raster, { { "svg", "<svg/>" }, { "scale", 0.5 } }, R"(ok ["<svg/>",0.5])" },
        { &raster, { { "svg", "<svg/>" }, { "scale", "2" } }, "err invalid args `scale` for command `rasterize_png`: invalid type: string \"2\", expected f32" },
        { &face, { { "family", "A" }, { "weight", 400 } }, R"(ok ["A",400])" },
        { &face, { { "family", "A" }, { "weight", 400.5 } }, "err invalid args `weight` for command `fonts_face_data`: invalid type: floating point `400.5`, expected u16" },
        { &face, { { "family", "A" }, { "weight", 70000 } }, "err invalid args `weight` for command `fonts_face_data`: invalid value: integer `70000`, expected u16" },
        { &face, { { "family", "A" }, { "weight", -1 } }, "err invalid args `weight` for command `fonts_face_data`: invalid value: integer `-1`, expected u16" },
        { &face, { { "family", "A" }, { "weight", 65535 } }, R"(ok ["A",65535])" },
        { &respond, { { "id", 18446744073709551615ULL }, { "result", { { "a", 1 } } } }, R"(ok [18446744073709551615,{"a":1}])" },
        { &respond, { { "id", 1 } }, "err command mcp_respond missing required key result" },
        { &respond, { { "id", 1 }, { "result", nullptr } }, R"(ok [1,null])" },
        { &to_allowed, { { "overwrite", false } }, R"(ok [null,false])" },
        { &to_allowed, { { "folder", nullptr }, { "overwrite", true } }, R"(ok [null,true])" },
        { &to_allowed, { { "folder", 3 }, { "overwrite", true } }, "err invalid args `folder` for command `export_to_allowed`: invalid type: integer `3`, expected a string" },
        { &to_allowed, { { "folder", "/x" }, { "overwrite", 1 } }, "err invalid args `overwrite` for command `export_to_allowed`: invalid type: integer `1`, expected a boolean" },
        { &dir, { { "anything", 1 } }, "ok []" },
        { &twice, { { "text", "長い文字" } }, R"(ok ["長い文字","長い文字"])" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(text_of(h.call(*c.spec, c.args)), c.expected) << c.spec->name << " " << c.args.dump();
}

TEST(DispatcherArguments, RefusesBeforeTheBodyRuns)
{
    Harness h;
    int runs = 0;
    CommandSpec face { "fonts_face_data", Mode::Sync, {}, { { "family", ArgKind::String }, { "weight", ArgKind::U16 } },
        [&](App&, Args const&) -> Result<json> { ++runs; return json(nullptr); } };
    // Both refusals come from decoding, so the counter stays 0: the body never sees bad arguments.
    EXPECT_FALSE(h.call(face, { { "family", "A" }, { "weight", 400.5 } }));
    EXPECT_FALSE(h.call(face, { { "family", "A" }, { "weight", 70000 } }));
    EXPECT_EQ(runs, 0);
}

TEST(DispatcherStates, MissingStateIsReportedBeforeArguments)
{
    Harness h;
    auto status = echo("mcp_status", {}, Mode::Sync, { { "state", typeid(McpStateStandIn) } });
    auto respond = echo("mcp_respond", { { "id", ArgKind::U64 } }, Mode::Sync, { { "state", typeid(McpStateStandIn) } });
    auto const missing = "err state not managed for field `state` on command `mcp_status`. The state must be placed in the application's managed state before this command is used.";
    // mcp_respond needs a U64 id that is absent here, yet the state error still comes first; only
    // the first 60 characters are compared.
    EXPECT_EQ(text_of(h.call(status, json::object())), missing);
    EXPECT_EQ(text_of(h.call(respond, json::object())).substr(0, 60), std::string("err state not managed for field `state` on command `mcp_respond`").substr(0, 60));

    // Once the state is placed, the check passes and the argument-less body answers an empty
    // array.
    h.app.state().place(std::make_shared<McpStateStandIn>());
    EXPECT_EQ(text_of(h.call(status, json::object())), "ok []");
}

TEST(DispatcherRouting, NamesAreExactAndUnknownNamesAreNotHandled)
{
    Harness h;
    // These names differ from a real one only by case, a trailing space, or by being empty, so
    // each misses the exact-match index. invoke_handler returns false without answering, and
    // dropping the reply then answers through its destructor.
    for (auto const* name : { "Storage_dir", "STORAGE_DIR", "storage_dir ", "", "no_such_command" }) {
        bool answered = false;
        auto reply = std::make_shared<Reply>([&](Result<json>) { answered = true; });
        EXPECT_FALSE(invoke_handler(h.app, InvokeMessage { name, json::object(), reply })) << name;
        reply.reset();
        EXPECT_TRUE(answered) << "a dropped reply still answers";
    }
    EXPECT_EQ(unknown_command_text("Storage_dir"), "Command Storage_dir not found");
    EXPECT_NE(find_command("storage_dir"), nullptr);
}

TEST(DispatcherModes, AsyncBodiesRunOffTheMainThreadAndAnswerOnIt)
{
    Harness h;
    auto const main_thread = std::this_thread::get_id();
    std::atomic<bool> off_main { false };
    // off_main is atomic because the body writes it on a pool thread. Drain is on so the posted
    // answer runs.
    for (auto mode : { Mode::Async, Mode::AsyncBlocking }) {
        off_main = false;
        CommandSpec spec { "task", mode, {}, {}, [&](App&, Args const&) -> Result<json> {
                              off_main = std::this_thread::get_id() != main_thread;
                              return json("done");
                          } };
        EXPECT_EQ(text_of(h.call(spec, json::object(), true)), "ok \"done\"");
        EXPECT_TRUE(off_main);
    }
}

TEST(DispatcherModes, ABodyThatThrowsAnswersAnError)
{
    Harness h;
    CommandSpec spec { "boom", Mode::Sync, {}, {}, [](App&, Args const&) -> Result<json> { throw std::runtime_error("bad"); } };
    // The exception's what() text follows the fixed error prefix unchanged when it is short.
    EXPECT_EQ(text_of(h.call(spec, json::object())), "err 内部エラー: bad");
}

TEST(DispatcherTexts, EchoesAreCutTo200Characters)
{
    using test_support::long_input;
    using test_support::quoted_long_input;
    Harness h;
    // The name is 10,000 copies of one character after a prefix; the expected text uses test
    // support's cut form.
    auto const name = long_input("tool_", "名", 10'000);
    EXPECT_EQ(unknown_command_text(name), "Command " + quoted_long_input("tool_", "名") + " not found");

    // A library's message can carry the input it choked on.
    CommandSpec spec { "boom", Mode::Sync, {}, {}, [](App&, Args const&) -> Result<json> { throw std::runtime_error(long_input("bad ", "x", 1 << 20)); } };
    EXPECT_EQ(text_of(h.call(spec, json::object())), "err 内部エラー: " + quoted_long_input("bad ", "x"));

    // A string value named in an argument error.
    CommandSpec face { "fonts_face_data", Mode::Sync, {}, { { "family", ArgKind::String }, { "weight", ArgKind::U16 } },
        [](App&, Args const&) -> Result<json> { return json(nullptr); } };
    // A string given for a U16 key is named in the wrong-type text and cut the same way.
    EXPECT_EQ(text_of(h.call(face, { { "family", "A" }, { "weight", long_input("", "重", 10'000) } })),
        "err invalid args `weight` for command `fonts_face_data`: invalid type: string \"" + quoted_long_input("", "重") + "\", expected u16");
}

TEST(CommandTable, EveryNameIsUniqueAndEveryRecordHasAReader)
{
    // Checks two rules across the whole table. A duplicate name would be shadowed in
    // find_command's index, which keeps the first spec. A Record argument without a reader would
    // fail every call with "no reader for this record".
    std::set<std::string> names;
    for (auto const& spec : command_table()) {
        EXPECT_TRUE(names.insert(spec.name).second) << spec.name;
        for (auto const& arg : spec.args)
            EXPECT_TRUE(arg.kind != ArgKind::Record || arg.record) << spec.name << " " << arg.key;
    }
}

}
}
