// Fuzzes the endpoint's request layer: guards, transport and JSON-RPC handling, and the reader
// of the page's answers. Input: a request line ("METHOD PATH"), header lines ("Name: value"),
// an empty line, then the body. "{SESSION}" in a header value stands for a live session id,
// so that calls inside a session are reached; every tool call is answered with the body.

#include "lib/app.h"
#include "mcp/mcp_service.h"
#include "mcp/mcp_state.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using json = vd::Json;

// The same token is handed to McpState and sent as the Bearer value in the handshake, so every run
// passes the authorisation check.
std::string const token = "0123456789abcdef0123456789abcdef0123456789abcdef";

// Serves as both Shell and Dialogs: every dialog resolves at once with no path or a refusal, and
// each "mcp-request" event is answered straight back into the state with the current input's body.
class AnsweringShell final : public vd::Shell, public vd::Dialogs {
public:
    // Set for one run and cleared at its end, so an event emitted outside a run is ignored.
    vd::McpState* state { nullptr };
    std::string answer;

    vd::Result<std::filesystem::path> known_folder(vd::KnownFolder) const override { return vd::make_error("unknown path"); }
    void emit(std::string const& event, json const& payload) override
    {
        if (event != "mcp-request" || !state)
            return;
        // A body that is not valid JSON is sent as a JSON string, so both kinds of answer reach
        // the reader: body `abc` becomes "abc", body `{"x":1}` stays an object.
        auto value = vd::parse_json(answer);
        state->answer_reply(payload["id"].get<std::uint64_t>(), value.is_discarded() ? json(answer) : value);
    }
    // Runs the task on the calling thread, so work posted to the main thread finishes inside
    // service.handle.
    void post_to_main(std::function<void()> task) override { task(); }
    vd::Dialogs& dialogs() override { return *this; }
    std::future<std::optional<std::filesystem::path>> open_file(std::string, std::vector<vd::FileFilter>) override { return none(); }
    std::future<std::optional<std::filesystem::path>> save_file(std::string, std::string, std::vector<vd::FileFilter>) override { return none(); }
    std::future<std::optional<std::filesystem::path>> pick_folder(std::string) override { return none(); }
    std::future<bool> ask(vd::AskRequest) override
    {
        std::promise<bool> no;
        no.set_value(false);
        return no.get_future();
    }

private:
    // A future that already holds nullopt, so anything waiting on a dialog never blocks.
    static std::future<std::optional<std::filesystem::path>> none()
    {
        std::promise<std::optional<std::filesystem::path>> nothing;
        nothing.set_value(std::nullopt);
        return nothing.get_future();
    }
};

// The first line splits at its first space into method and path; with no space the whole line is
// the method and the path is "/mcp". For example "POST /mcp" gives POST and /mcp, and "DELETE"
// gives DELETE and /mcp.
vd::HttpRequest parse_input(std::string_view input, std::string const& session)
{
    vd::HttpRequest request;
    auto take_line = [&]() {
        auto end = input.find('\n');
        auto line = input.substr(0, end);
        // Once no newline remains the input is emptied, which ends the header loop with an empty
        // body.
        input = end == std::string_view::npos ? std::string_view {} : input.substr(end + 1);
        return line;
    };
    auto first = take_line();
    auto space = first.find(' ');
    request.method = std::string(first.substr(0, space));
    request.path = space == std::string_view::npos ? "/mcp" : std::string(first.substr(space + 1));
    while (!input.empty()) {
        auto line = take_line();
        // The first empty line ends the headers; everything after it is the body.
        if (line.empty())
            break;
        auto colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        std::string value(line.substr(colon + 1));
        while (!value.empty() && value.front() == ' ')
            value.erase(value.begin());
        // Only the first "{SESSION}" is replaced (9 is its length); if the handshake gave no
        // session id the placeholder is simply removed.
        if (auto at = value.find("{SESSION}"); at != std::string::npos)
            value.replace(at, 9, session);
        request.headers.emplace_back(std::string(line.substr(0, colon)), value);
    }
    request.body = std::string(input);
    return request;
}

}

// The shell, runtime and app are static and shared across runs, while the state and service are
// built fresh for each input.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static AnsweringShell shell;
    static vd::Runtime runtime;
    static vd::App app(shell, runtime);
    // A reply timeout of one millisecond keeps an unanswered tool call from stalling the run.
    auto state = std::make_shared<vd::McpState>(app, token, false, vd::McpOptions { .reply_timeout = std::chrono::milliseconds(1) });
    state->set_tools(json::array()); // the page listens, so calls reach the answering shell
    shell.state = state.get();
    vd::McpService service(state);

    // A well-formed initialize request with a supported version and full clientInfo, so a live
    // session exists before the fuzzed request is sent.
    json initialize { { "jsonrpc", "2.0" }, { "id", 1 }, { "method", "initialize" },
        { "params", { { "protocolVersion", "2025-11-25" }, { "capabilities", json::object() }, { "clientInfo", { { "name", "fuzz" }, { "version", "1" } } } } } };
    auto opened = service.handle({ "POST", "/mcp", { { "Host", "localhost" }, { "Authorization", "Bearer " + token } }, initialize.dump() });
    // Empty when the handshake returned no session header.
    auto session = opened.header("mcp-session-id").value_or("");

    auto request = parse_input(std::string_view(reinterpret_cast<char const*>(data), size), session);
    // The body doubles as the page's answer to any tool call the request makes.
    shell.answer = request.body;
    auto response = service.handle(request);
    // Any status outside 100..599 is reported to the fuzzer as a crash.
    if (response.status < 100 || response.status > 599)
        __builtin_trap();
    // The state is destroyed when this function returns, but the static shell outlives it, so the
    // pointer must be cleared.
    shell.state = nullptr;
    return 0;
}
