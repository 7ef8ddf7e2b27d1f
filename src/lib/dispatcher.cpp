/*
 * Carries one command message from the page to its spec and answers it once. invoke_handler finds
 * the spec by exact name through an index built lazily over the command table. run_command checks
 * the managed states, then decodes the JSON arguments in spec order, moving big strings and JSON
 * values out instead of copying them. It then runs the body inline or on one of the runtime's
 * pools. Pool results are posted back to the main loop before the Reply answers, the Reply's
 * destructor answers with an error when nothing did, and a body's exception becomes an error text.
 */
#include "lib/dispatcher.h"

#include "common/quoted_input.h"
#include "lib/app.h"
#include "lib/command_table.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <unordered_map>

namespace vd {



// Answers for a reply dropped unanswered so the page's promise settles; the sink check skips a
// reply built with an empty sink.
Reply::~Reply()
{
    if (!m_answered && m_sink)
        m_sink(make_error("the command ended without an answer"));
}

// Only the first answer counts. Because m_answered is set before the sink runs, a sink that calls
// answer again does nothing, and the destructor will not answer a second time.
void Reply::answer(Result<Json> result)
{
    if (m_answered)
        return;
    m_answered = true;
    auto sink = std::move(m_sink);
    sink(std::move(result));
}

// quoted_input bounds the echoed name; the long-input test passes a 10,000-character name and
// expects the cut form.
std::string unknown_command_text(std::string const& name) { return "Command " + quoted_input(name) + " not found"; }

std::string missing_state_text(std::string const& field, std::string const& command)
{
    return "state not managed for field `" + field + "` on command `" + command
        + "`. The state must be placed in the application's managed state before this command is used.";
}

static std::string missing_key_text(std::string const& command, std::string const& key)
{
    return "command " + command + " missing required key " + key;
}

static std::string bad_argument_text(std::string const& command, std::string const& key, std::string const& reason)
{
    return "invalid args `" + key + "` for command `" + command + "`: " + reason;
}

// An integer in [0, max]; fractions are refused even when whole (5.0), as the reader does.
static Result<Json> decode_unsigned(Json const& value, std::uint64_t max, char const* expected)
{
    // Example for u16 (max 65535): 70000 parses as unsigned and exceeds max, giving "invalid
    // value". -1 is a signed integer below 0, also "invalid value". 400.5 is neither kind, so it
    // gives the wrong-type text.
    if (value.is_number_unsigned()) {
        auto n = value.get<std::uint64_t>();
        if (n > max)
            return make_error("invalid value: " + describe_json(value) + ", expected " + expected);
        return Json(n);
    }
    if (value.is_number_integer()) {
        auto n = value.get<std::int64_t>();
        if (n < 0 || static_cast<std::uint64_t>(n) > max)
            return make_error("invalid value: " + describe_json(value) + ", expected " + expected);
        return Json(static_cast<std::uint64_t>(n));
    }
    return make_error(wrong_json_type(value, expected));
}

static Result<Json> decode_value(ArgSpec const& spec, Json const& value)
{
    switch (spec.kind) {
    case ArgKind::String:
    case ArgKind::StringOrNull:
        if (value.is_string() || (spec.kind == ArgKind::StringOrNull && value.is_null()))
            return value;
        return make_error(wrong_json_type(value, "a string"));
    case ArgKind::Bool:
        if (value.is_boolean())
            return value;
        return make_error(wrong_json_type(value, "a boolean"));
    case ArgKind::F32:
        // Any JSON number, whole or fractional, is narrowed to float, so the integer 2 comes back
        // as 2.0.
        if (value.is_number())
            return Json(static_cast<float>(value.get<double>()));
        return make_error(wrong_json_type(value, "f32"));
    case ArgKind::U16:
        return decode_unsigned(value, std::numeric_limits<std::uint16_t>::max(), "u16");
    case ArgKind::U64:
        return decode_unsigned(value, std::numeric_limits<std::uint64_t>::max(), "u64");
    case ArgKind::U64OrNull:
        if (value.is_null())
            return value;
        return decode_unsigned(value, std::numeric_limits<std::uint64_t>::max(), "u64");
    case ArgKind::Json:
        return value;
    case ArgKind::Record:
        if (!spec.record)
            return make_error("no reader for this record");
        return spec.record(value);
    }
    return make_error("unknown argument kind");
}

Result<Json> decode_argument(std::string const& command, ArgSpec const& spec, Json const* value)
{
    // An absent key becomes null only for the two OrNull kinds; every other kind answers the
    // missing-key text naming command and key.
    if (!value) {
        if (spec.kind == ArgKind::StringOrNull || spec.kind == ArgKind::U64OrNull)
            return Json(nullptr);
        return make_error(missing_key_text(command, spec.key));
    }
    auto decoded = decode_value(spec, *value);
    // The reader's reason is wrapped with the key and command, e.g. "invalid args `scale` for
    // command `rasterize_png`: invalid type: ...".
    if (!decoded)
        return make_error(bad_argument_text(command, spec.key, decoded.error()));
    return decoded;
}

Result<Args> decode_arguments(CommandSpec const& spec, Json const& args)
{
    std::vector<Json> values;
    values.reserve(spec.args.size());
    for (auto const& arg : spec.args) {
        Json const* value = nullptr;
        // Non-object args, such as an array, count as having no keys, so the first argument
        // reports its key missing.
        if (args.is_object()) {
            auto it = args.find(arg.key);
            if (it != args.end())
                value = &*it;
        }
        auto decoded = decode_argument(spec.name, arg, value);
        if (!decoded)
            return decoded.take_error();
        values.push_back(std::move(*decoded));
    }
    return Args(std::move(values));
}

CommandSpec const* find_command(std::string const& name)
{
    // Built once over the static table. On a duplicate name emplace keeps the first spec, which is
    // why the table test insists names are unique.
    static auto const index = [] {
        std::unordered_map<std::string, CommandSpec const*> map;
        for (auto const& spec : command_table())
            map.emplace(spec.name, &spec);
        return map;
    }();
    auto it = index.find(name);
    return it == index.end() ? nullptr : it->second;
}

// A body that throws answers an error instead of taking the process down.
static Result<Json> run_body(CommandSpec const& spec, App& app, Args const& args)
{
    try {
        return spec.body(app, args);
    } catch (std::exception const& e) {
        // The exception text goes through quoted_input, so a library message carrying megabytes of
        // input is cut.
        return make_error("内部エラー: " + quoted_input(e.what()));
    } catch (...) {
        return make_error("内部エラー: unknown exception");
    }
}

// As decode_arguments, taking strings and JSON values out of `args` instead of copying them: a
// document's text or a long tool answer is tens of megabytes.
static Result<Args> take_arguments(CommandSpec const& spec, Json&& args)
{
    std::vector<Json> values;
    values.reserve(spec.args.size());
    for (auto const& arg : spec.args) {
        Json* value = nullptr;
        if (args.is_object()) {
            auto it = args.find(arg.key);
            if (it != args.end())
                value = &*it;
        }
        // A key that a later argument reads too is left in place.
        bool const read_again = std::any_of(&arg + 1, spec.args.data() + spec.args.size(), [&](ArgSpec const& later) { return later.key == arg.key; });
        // Only Json values and actual strings are moved. Numbers, booleans and a null StringOrNull
        // still go through decode_argument, so their shape is checked.
        bool const takes = value && !read_again
            && (arg.kind == ArgKind::Json || ((arg.kind == ArgKind::String || arg.kind == ArgKind::StringOrNull) && value->is_string()));
        if (takes) {
            values.push_back(std::move(*value));
            continue;
        }
        auto decoded = decode_argument(spec.name, arg, value);
        if (!decoded)
            return decoded.take_error();
        values.push_back(std::move(*decoded));
    }
    return Args(std::move(values));
}

bool invoke_handler(App& app, InvokeMessage message)
{
    auto const* spec = find_command(message.name);
    if (!spec)
        return false;
    run_command(app, *spec, std::move(message));
    return true;
}

void run_command(App& app, CommandSpec const& command, InvokeMessage message)
{
    auto const* spec = &command;
    auto& reply = message.reply;

    // States are checked before any argument, so a missing state is reported even when the
    // arguments are also bad.
    for (auto const& state : spec->states) {
        if (!app.state().has(state.type)) {
            reply->answer(make_error(missing_state_text(state.field, spec->name)));
            return;
        }
    }
    auto args = take_arguments(*spec, std::move(message.args));
    if (!args) {
        reply->answer(args.take_error());
        return;
    }

    switch (spec->mode) {
    case Mode::Sync:
        reply->answer(run_body(*spec, app, *args));
        break;
    case Mode::Async:
    case Mode::AsyncBlocking: {
        // The task holds its own share of the reply, so the reply outlives run_command. App is
        // captured by reference and must outlive the task.
        auto task = [&app, spec, reply, args = std::move(*args)] {
            auto result = std::make_shared<Result<Json>>(run_body(*spec, app, args));
            // The answer is posted to the main loop, so the sink always runs there even though the
            // body ran on a pool thread.
            app.shell().post_to_main([reply, result] { reply->answer(std::move(*result)); });
        };
        if (spec->mode == Mode::Async)
            app.runtime().spawn(std::move(task));
        else
            app.runtime().spawn_blocking(std::move(task));
        break;
    }
    }
}

}
