#include "mcp/mcp.h"

#include "lib/app.h"
#include "mcp/json_indent.h"
#include "mcp/mcp_files.h"
#include "mcp/mcp_http.h"
#include "mcp/mcp_state.h"
#include "mcp/relay.h"

#include <thread>
#include <typeinfo>

namespace vd {

using json = Json;

Result<std::shared_ptr<McpState>> start_mcp_with(App& app, McpOptions options)
{
    auto token_path = config_file_path(app, token_file_name);
    if (!token_path)
        return token_path.take_error();
    auto token = read_token_file(*token_path);
    if (!token) {
        auto made = new_mcp_token(*token_path);
        if (!made)
            return made.take_error();
        token = std::move(*made);
    }
    bool paused = read_paused_setting(app);

    auto state = std::make_shared<McpState>(app, std::move(*token), paused, std::move(options));
    app.state().place(state);
    // The server task runs for the rest of the process on a thread of its own: a runtime
    // worker would be held forever, and the runtime joins its workers when the shell ends.
    std::thread([state] { serve_mcp(state); }).detach();
    return state;
}

Status start_mcp(App& app)
{
    McpOptions options;
#ifdef VD_TEST_HOOKS
    if (auto overrides = app.state().get<McpTestOverrides>()) {
        options.port = overrides->port;
        options.reply_timeout = overrides->reply_timeout;
    }
#endif
    auto started = start_mcp_with(app, std::move(options));
    if (!started)
        return started.take_error();
    return ok_status();
}

namespace {

std::shared_ptr<McpState> state_of(App& app) { return app.state().get<McpState>(); }

Result<json> set_paused(App& app, bool paused)
{
    auto state = state_of(app);
    // The file first: a flag that could not be stored is not changed either.
    if (auto written = write_paused_setting(app, paused); !written)
        return written.take_error();
    state->set_paused(paused);
    state->emit_status();
    return state->status_snapshot();
}

Result<json> rotate_token(App& app)
{
    auto state = state_of(app);
    // Only the instance whose port is bound serves with the token: another would change the file
    // under the serving one, whose agents would then all be refused.
    if (state->server_error())
        return make_error(not_serving_text);
    auto path = config_file_path(app, token_file_name);
    if (!path)
        return path.take_error();
    auto token = new_mcp_token(*path);
    if (!token)
        return token.take_error();
    state->set_token(std::move(*token));
    state->clear_sessions();
    state->emit_status();
    return state->status_snapshot();
}

}

std::vector<CommandSpec> mcp_commands()
{
    std::vector<StateSpec> const needs_state { StateSpec { "state", typeid(McpState) } };
    std::vector<CommandSpec> commands;
    commands.push_back({ "mcp_status", Mode::Sync, needs_state, {},
        [](App& app, Args const&) -> Result<json> { return state_of(app)->status_snapshot(); } });
    commands.push_back({ "mcp_set_paused", Mode::Sync, needs_state, { ArgSpec { "paused", ArgKind::Bool } },
        [](App& app, Args const& args) { return set_paused(app, args.boolean(0)); } });
    commands.push_back({ "mcp_rotate_token", Mode::Sync, needs_state, {},
        [](App& app, Args const&) { return rotate_token(app); } });
    // A long answer text (a whole document's view) comes apart from the result, as `longText`: the
    // first content item's text. Escaped inside the result it cost the page and the core seconds.
    // A view may come as `longJson` instead, compact JSON text that the agent reads indented by
    // two spaces: the page writes it several times faster, and it is a third of the size to send.
    commands.push_back({ "mcp_respond", Mode::Sync, needs_state,
        { ArgSpec { "id", ArgKind::U64 }, ArgSpec { "result", ArgKind::Json }, ArgSpec { "longText", ArgKind::StringOrNull },
            ArgSpec { "longJson", ArgKind::StringOrNull } },
        [](App& app, Args const& args) -> Result<json> {
            auto const& long_text = args.optional_string(2);
            auto const& long_json = args.optional_string(3);
            if (long_json.is_string())
                return answer_call(*state_of(app), args.u64(0), with_long_text(args.json(1), indent_json(long_json.get_ref<std::string const&>())));
            if (!long_text.is_string())
                return answer_call(*state_of(app), args.u64(0), args.json(1));
            return answer_call(*state_of(app), args.u64(0), with_long_text(args.json(1), long_text.get_ref<std::string const&>()));
        } });
    // Asked by the page right before it commits a call's change; answered at once.
    commands.push_back({ "mcp_grant", Mode::Sync, needs_state, { ArgSpec { "id", ArgKind::U64 } },
        [](App& app, Args const& args) -> Result<json> { return json(state_of(app)->grant_reply(args.u64(0))); } });
    commands.push_back({ "mcp_register_tools", Mode::Sync, needs_state, { ArgSpec { "tools", ArgKind::Record, read_tool_definitions } },
        [](App& app, Args const& args) -> Result<json> {
            state_of(app)->set_tools(args.json(0));
            return json(nullptr);
        } });
    return commands;
}

}
