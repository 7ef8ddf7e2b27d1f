/*
 * Exercises McpService and the relay behind it without sockets. Each test builds an Endpoint,
 * which holds a BridgeFixture, the McpState it makes and a service over that state. Tests pass
 * requests built by mcp_post to handle, then read status codes, JSON-RPC bodies and the
 * "mcp-status" and "mcp-request" events the fixture's shell records. The page is played by on_emit
 * hooks that answer "mcp-request" through McpState or through commands invoked on the fixture,
 * often on another thread while a tools/call blocks. McpOptions limits, an injected steady clock
 * and the fixture's millisecond clock control timing; await_reply, AnswerPace and LongTexts are
 * also driven directly.
 */
#include "mcp/mcp_service.h"

#include "mcp/mcp_test_support.h"
#include "mcp/relay.h"
#include "shell/long_text.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <future>
#include <regex>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace vd {
namespace {

using namespace mcp_test;
using json = Json;

// Parses a response body as JSON; only responses expected to carry a JSON-RPC body are passed
// through it.
json body_of(HttpResponse const& response) { return json::parse(response.body); }

// One bridge state with its service, as a session-less MCP endpoint.
struct Endpoint {
    // page_starting goes to the fixture's make_state; true models a window whose page has not
    // registered its tools yet, so calls wait for mcp_register_tools.
    explicit Endpoint(McpOptions options = {}, bool page_starting = false)
        : state(fixture.make_state(std::move(options), page_starting))
        , service(state)
    {
    }

    // Opens a session for a client and answers its id.
    std::string open_session(std::string const& name = "probe", std::string const& version = "1.0")
    {
        // An initialize sent without a session header is what opens a session; the new id comes
        // back in the Mcp-Session-Id header.
        auto response = service.handle(mcp_post(initialize_request("2025-11-25", name, version)));
        EXPECT_EQ(response.status, 200);
        // value_or keeps the helper returning after a failed EXPECT above; the caller then holds
        // an empty id.
        return response.header("mcp-session-id").value_or("");
    }

    // Every send carries the given session header; requests that need no header or other headers
    // are built with mcp_post or by hand instead.
    HttpResponse send(json const& message, std::string const& session) { return service.handle(mcp_post(message, session)); }

    // Declared before state and service so it is constructed first: state's initializer calls
    // fixture.make_state and service is built from state, so reordering these members would use
    // them uninitialised.
    BridgeFixture fixture;
    std::shared_ptr<McpState> state;
    McpService service;
};

TEST(McpServiceInitialize, AnswersTheIdentityAndOpensOneSession)
{
    Endpoint endpoint;
    auto response = endpoint.service.handle(mcp_post(initialize_request()));
    ASSERT_EQ(response.status, 200);
    EXPECT_EQ(response.content_type, "application/json");
    auto session = response.header("mcp-session-id");
    ASSERT_TRUE(session);
    // The id must have the shape of a random (version 4) UUID in lower-case hex: a 4 at the
    // version digit and 8, 9, a or b at the variant digit.
    EXPECT_TRUE(std::regex_match(*session, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"))) << *session;

    auto result = body_of(response)["result"];
    EXPECT_EQ(result["serverInfo"], (json { { "name", "vantrel-draw" }, { "version", "0.1.1" } }));
    EXPECT_EQ(result["capabilities"], (json { { "tools", json::object() } }));
    // size() counts bytes, so this pins the byte length of the instructions text in addition to
    // the exact match below.
    EXPECT_EQ(result["instructions"].get<std::string>().size(), 317u);
    EXPECT_EQ(result["instructions"], mcp_instructions);

    // Opening emits exactly one whole status; it shows the first 8 characters of the id and no
    // client label yet, since the label only appears once the session is used again.
    auto statuses = endpoint.fixture.shell().events("mcp-status");
    ASSERT_EQ(statuses.size(), 1u);
    ASSERT_EQ(statuses[0]["sessions"].size(), 1u);
    EXPECT_EQ(statuses[0]["sessions"][0]["id"], session->substr(0, 8));
    EXPECT_TRUE(statuses[0]["sessions"][0]["client"].is_null());
}

TEST(McpServiceInitialize, AnswersTheRequestedVersionWhenSupported)
{
    struct Case {
        char const* requested;
        char const* answered;
    };
    // The three supported versions are echoed back; an unsupported older version and an arbitrary
    // string both get the newest, the first entry of supported_protocol_versions.
    for (auto const& c : { Case { "2025-11-25", "2025-11-25" }, Case { "2025-06-18", "2025-06-18" }, Case { "2025-03-26", "2025-03-26" },
             Case { "2024-11-05", "2025-11-25" }, Case { "tomorrow", "2025-11-25" } }) {
        Endpoint endpoint;
        auto response = endpoint.service.handle(mcp_post(initialize_request(c.requested)));
        EXPECT_EQ(body_of(response)["result"]["protocolVersion"], c.answered) << c.requested;
    }
}

TEST(McpServiceSessions, RefusesMissingUnknownAndEndedSessions)
{
    Endpoint endpoint;
    auto ping = rpc(7, "ping");

    // Without Mcp-Session-Id a non-initialize request is a 400; an id the server never issued is a
    // 404, the same answer an ended session gets below.
    auto no_header = endpoint.service.handle(mcp_post(ping));
    EXPECT_EQ(no_header.status, 400);
    auto unknown = endpoint.send(ping, "no-such-session");
    EXPECT_EQ(unknown.status, 404);

    auto session = endpoint.open_session();
    auto pong = endpoint.send(ping, session);
    ASSERT_EQ(pong.status, 200);
    // ping answers an empty result object and echoes the request's id.
    EXPECT_EQ(body_of(pong), (json { { "jsonrpc", "2.0" }, { "id", 7 }, { "result", json::object() } }));

    // Clearing the recorded events isolates what the DELETE emits: one status whose session list
    // is now empty.
    endpoint.fixture.shell().clear();
    auto ended = endpoint.service.handle({ "DELETE", "/mcp", { { "Host", "localhost" }, { "Authorization", "Bearer " + test_token }, { "Mcp-Session-Id", session } }, "" });
    EXPECT_EQ(ended.status, 200);
    ASSERT_EQ(endpoint.fixture.shell().count("mcp-status"), 1u);
    EXPECT_EQ(endpoint.fixture.shell().events("mcp-status")[0]["sessions"], json::array());
    EXPECT_EQ(endpoint.send(ping, session).status, 404);

    // A DELETE that fails changes nothing and says nothing.
    endpoint.fixture.shell().clear();
    // Deleting the same id a second time answers 404 and emits no status, so ending a session
    // happens once.
    auto again = endpoint.service.handle({ "DELETE", "/mcp", { { "Host", "localhost" }, { "Authorization", "Bearer " + test_token }, { "Mcp-Session-Id", session } }, "" });
    EXPECT_EQ(again.status, 404);
    EXPECT_EQ(endpoint.fixture.shell().count("mcp-status"), 0u);
}

TEST(McpServiceSessions, AnIdleSessionIsClosed)
{
    // A 30 ms idle limit on the real steady clock and a 60 ms sleep: the session has expired by
    // its next use, is removed and answers 404.
    Endpoint endpoint(McpOptions { .session_idle = std::chrono::milliseconds(30) });
    auto session = endpoint.open_session();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(endpoint.send(rpc(1, "ping"), session).status, 404);
}

// An agent waits on its user for minutes; some agents never open a new session once theirs is gone.
TEST(McpServiceSessions, OnlyALimitSetForIdleTimeClosesASession)
{
    using namespace std::chrono_literals;
    struct Case {
        std::optional<std::chrono::milliseconds> limit;
        std::chrono::seconds idle;
        int status;
    };
    // No limit means a session never expires, even after a day idle; with a 300 s limit, 299 s
    // idle still answers 200 and 301 s answers 404.
    Case const cases[] = {
        { std::nullopt, 301s, 200 },
        { std::nullopt, 24h, 200 },
        { 300s, 299s, 200 },
        { 300s, 301s, 404 },
    };
    for (auto const& c : cases) {
        auto now = std::chrono::steady_clock::time_point {} + 1h;
        // The injected clock starts an hour past the steady epoch and is moved by hand, so no case
        // sleeps; steady_now reads the captured `now` and session_idle takes the case's limit.
        Endpoint endpoint(McpOptions { .session_idle = c.limit, .steady_now = [&now] { return now; } });
        auto session = endpoint.open_session();
        now += c.idle;
        EXPECT_EQ(endpoint.send(rpc(1, "ping"), session).status, c.status) << c.idle.count();
    }
}

TEST(McpServiceSessions, AtMostAThousandLiveAndTheLongestIdleEndsFirst)
{
    Endpoint endpoint;
    auto ping = rpc(1, "ping");
    auto const oldest = endpoint.open_session();
    // The 2 ms sleeps give the first two sessions distinct last-used times, so the longest-idle
    // session is not a tie.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    auto const idle = endpoint.open_session();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Starting from the 2 already open, this opens 998 more, so exactly max_live_sessions (1000)
    // are live.
    for (std::size_t open = 2; open < max_live_sessions; ++open)
        endpoint.open_session();
    // The oldest session was used last: the second one is now idle the longest.
    ASSERT_EQ(endpoint.send(ping, oldest).status, 200);

    // The 1001st session ends the one idle the longest, which is `idle` because `oldest` was just
    // pinged; `oldest` and `newest` both stay usable.
    auto const newest = endpoint.open_session();
    EXPECT_EQ(endpoint.send(ping, idle).status, 404);
    EXPECT_EQ(endpoint.send(ping, oldest).status, 200);
    EXPECT_EQ(endpoint.send(ping, newest).status, 200);
}

TEST(McpServiceSessions, FurtherRequestsTouchWithoutAnEvent)
{
    Endpoint endpoint;
    auto session = endpoint.open_session();
    // The fixture clock moves 500 ms between the open and the ping; the ping moves lastSeenMs
    // without emitting a status, so the gap read from the snapshot is exactly 500.
    endpoint.fixture.clock += 500;
    endpoint.fixture.shell().clear();
    EXPECT_EQ(endpoint.send(rpc(2, "ping"), session).status, 200);
    EXPECT_EQ(endpoint.fixture.shell().count("mcp-status"), 0u);
    auto status = endpoint.state->status_snapshot();
    EXPECT_EQ(status["sessions"][0]["lastSeenMs"].get<std::int64_t>() - status["sessions"][0]["connectedAtMs"].get<std::int64_t>(), 500);
}

TEST(McpServiceTransport, AnswersEachKindOfMessage)
{
    Endpoint endpoint;
    auto session = endpoint.open_session();
    struct Case {
        char const* label;
        HttpRequest request;
        int status;
        std::optional<int> rpc_code;
    };
    // Copies the request and appends one header, for cases that need an extra header on an
    // ordinary POST.
    auto with = [&](HttpRequest request, std::pair<std::string, std::string> header) {
        request.headers.push_back(std::move(header));
        return request;
    };
    HttpRequest get { "GET", "/mcp", { { "Host", "localhost" }, { "Authorization", "Bearer " + test_token }, { "Mcp-Session-Id", session } }, "" };
    // A valid POST for the session whose body is then replaced by malformed JSON, so only parsing
    // fails.
    HttpRequest garbage = mcp_post(json(nullptr), session);
    garbage.body = "{not json";
    // Notifications and client responses have nothing to answer and get 202; GET has no stream
    // (405). The JSON-RPC 2.0 codes are -32700 parse error, -32600 invalid request (a batch, a
    // missing jsonrpc, a second initialize), -32601 unknown method (still HTTP 200) and -32602
    // invalid params. An unsupported MCP-Protocol-Version header gets -32000.
    Case cases[] = {
        { "notification", mcp_post({ { "jsonrpc", "2.0" }, { "method", "notifications/initialized" } }, session), 202, std::nullopt },
        { "client_response", mcp_post({ { "jsonrpc", "2.0" }, { "id", 9 }, { "result", json::object() } }, session), 202, std::nullopt },
        { "get_has_no_stream", get, 405, std::nullopt },
        { "unknown_path", { "POST", "/other", { { "Authorization", "Bearer " + test_token } }, "" }, 404, std::nullopt },
        { "unknown_method", mcp_post(rpc(3, "prompts/list"), session), 200, -32601 },
        { "second_initialize", mcp_post(initialize_request(), session), 400, -32600 },
        { "not_json", garbage, 400, -32700 },
        { "batch", mcp_post(json::array({ rpc(4, "ping") }), session), 400, -32600 },
        { "not_json_rpc", mcp_post({ { "id", 5 }, { "method", "ping" } }, session), 400, -32600 },
        { "unsupported_version_header", with(mcp_post(rpc(6, "ping"), session), { "MCP-Protocol-Version", "1999-01-01" }), 400, -32000 },
        { "supported_version_header", with(mcp_post(rpc(6, "ping"), session), { "MCP-Protocol-Version", "2025-06-18" }), 200, std::nullopt },
        { "call_without_name", mcp_post(rpc(8, "tools/call", json::object()), session), 200, -32602 },
    };
    for (auto const& c : cases) {
        auto response = endpoint.service.handle(c.request);
        EXPECT_EQ(response.status, c.status) << c.label;
        // Only cases with an expected JSON-RPC code have their body parsed; the 202, 404 and 405
        // answers are not read.
        if (c.rpc_code) {
            EXPECT_EQ(body_of(response)["error"]["code"], *c.rpc_code) << c.label;
        }
    }
}

// A page that answers every "mcp-request" through `answer`, as the interface does.
void answer_requests(Endpoint& endpoint, std::function<json(json const&)> answer)
{
    // Captures the endpoint by reference, so the handler must not outlive it; it answers inside
    // the emit itself, under the relay id the payload carries.
    endpoint.fixture.shell().on_emit = [&endpoint, answer](std::string const& event, json const& payload) {
        if (event == "mcp-request")
            endpoint.state->answer_reply(payload["id"].get<std::uint64_t>(), answer(payload));
    };
}

// A tool result holding one text content item, the shape the relay passes to the agent unchanged.
json text_result(std::string const& text) { return json { { "content", json::array({ { { "type", "text" }, { "text", text } } }) } }; }

TEST(McpRelay, ListsTheRegisteredToolsAndLabelsTheSession)
{
    Endpoint endpoint;
    // The session is labelled "name version" from the client info sent with initialize; tools/list
    // is empty until the page registers its tools, then returns the registered list exactly.
    auto session = endpoint.open_session("claude-code", "2.1.0");
    EXPECT_EQ(body_of(endpoint.send(rpc(2, "tools/list"), session))["result"], (json { { "tools", json::array() } }));

    json tools = json::array({ { { "name", "get_document" }, { "title", "読む" }, { "description", "d" }, { "inputSchema", { { "type", "object" } } }, { "annotations", { { "readOnlyHint", true } } } } });
    ASSERT_TRUE(endpoint.fixture.invoke("mcp_register_tools", { { "tools", tools } }).ok());
    EXPECT_EQ(body_of(endpoint.send(rpc(3, "tools/list"), session))["result"]["tools"], tools);

    auto status = endpoint.state->status_snapshot();
    EXPECT_EQ(status["sessions"][0]["client"], "claude-code 2.1.0");
}

TEST(McpRelay, ClientLabelsKeepTheFirst200CharactersOfNameAndVersion)
{
    auto repeat = [](std::string const& piece, std::size_t times) {
        std::string text;
        for (std::size_t i = 0; i < times; ++i)
            text += piece;
        return text;
    };
    struct Case {
        std::string name;
        std::string version;
        std::string label;
    };
    // Name and version are each cut to their first 200 characters (max_client_info_characters) and
    // joined with a space; the last case shows the count is in characters, since each multi-byte
    // character counts once.
    Case const cases[] = {
        { "claude-code", "2.1.0", "claude-code 2.1.0" },
        { repeat("n", 200), repeat("v", 200), repeat("n", 200) + " " + repeat("v", 200) },
        { repeat("n", 5000), repeat("v", 201), repeat("n", 200) + " " + repeat("v", 200) },
        { repeat("名", 300), repeat("版", 1000), repeat("名", 200) + " " + repeat("版", 200) },
    };
    for (auto const& c : cases) {
        Endpoint endpoint;
        auto session = endpoint.open_session(c.name, c.version);
        // The label is only visible after the session is used again once initialize has been
        // answered.
        ASSERT_EQ(endpoint.send(rpc(2, "tools/list"), session).status, 200);
        auto status = endpoint.state->status_snapshot();
        EXPECT_EQ(status["sessions"][0]["client"], c.label) << c.name.size();
    }
}

TEST(McpRelay, RegistrationRefusesWhatIsNotAToolList)
{
    Endpoint endpoint;
    // A tool entry without inputSchema fails the command with a message naming the argument, index
    // and field, and leaves the registered list empty.
    auto answer = endpoint.fixture.invoke("mcp_register_tools", { { "tools", json::array({ { { "name", "x" } } }) } });
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "invalid args `tools` for command `mcp_register_tools`: tools[0]: missing field `inputSchema`");
    EXPECT_EQ(endpoint.state->tools(), json::array());
}

TEST(McpRelay, ACallRoundTripsWithEmptyArgumentsAndIsRecorded)
{
    Endpoint endpoint;
    auto session = endpoint.open_session("agent", "1");
    json seen;
    answer_requests(endpoint, [&](json const& request) {
        seen = request;
        return text_result("done");
    });
    auto response = endpoint.send(rpc(4, "tools/call", { { "name", "get_document" } }), session);
    EXPECT_EQ(body_of(response)["result"], text_result("done"));
    // The page sees the relay's own id (1, the first call), the tool name and an empty object
    // where the client sent no arguments; the client's JSON-RPC id 4 is not passed on.
    EXPECT_EQ(seen, (json { { "id", 1 }, { "name", "get_document" }, { "arguments", json::object() } }));

    auto status = endpoint.state->status_snapshot();
    // The record holds the fixture clock's time, the tool, the session's label and outcome "ok".
    EXPECT_EQ(status["recent"], json::array({ { { "atMs", endpoint.fixture.clock.load() }, { "tool", "get_document" }, { "client", "agent 1" }, { "outcome", "ok" } } }));
}

TEST(McpRelay, CallsAnsweredInReverseOrderEachGetTheirOwnAnswer)
{
    Endpoint endpoint;
    auto session = endpoint.open_session();
    // Each call blocks in its own thread until answered; waiting for the first "mcp-request"
    // before starting the second settles which call gets which relay id.
    std::thread first([&] {
        auto body = body_of(endpoint.send(rpc(1, "tools/call", { { "name", "a" } }), session));
        EXPECT_EQ(body["result"], text_result("for a"));
    });
    ASSERT_TRUE(endpoint.fixture.shell().wait_for("mcp-request", 1));
    std::thread second([&] {
        auto body = body_of(endpoint.send(rpc(2, "tools/call", { { "name", "b" } }), session));
        EXPECT_EQ(body["result"], text_result("for b"));
    });
    ASSERT_TRUE(endpoint.fixture.shell().wait_for("mcp-request", 2));
    auto requests = endpoint.fixture.shell().events("mcp-request");
    auto first_id = requests[0]["id"].get<std::uint64_t>();
    // Relay ids are consecutive; answering the second first shows each reply slot is matched by
    // id, not by arrival order.
    EXPECT_EQ(requests[1]["id"], first_id + 1);
    ASSERT_TRUE(endpoint.fixture.invoke("mcp_respond", { { "id", first_id + 1 }, { "result", text_result("for b") } }).ok());
    second.join();
    ASSERT_TRUE(endpoint.fixture.invoke("mcp_respond", { { "id", first_id }, { "result", text_result("for a") } }).ok());
    first.join();
}

// A view's text of a few parts: every kind of character a JSON text escapes or a part could cut,
// with multi-byte characters of two, three and four bytes across each part's end.
std::string text_across_parts()
{
    // One unit with quotes, backslashes, newline, tab, CR, bytes 0x01, 0x1f and 0x7f, a two-byte æ
    // and a four-byte emoji, repeated until the text reaches at least two part sizes plus 100
    // bytes.
    std::string const unit = "{\n  \"name\": \"長方形 \\\"1\\\"\",\t\"c\": \"\x01\x1f\x7f\u00e6😀\"\n}\r\n";
    std::string text;
    while (text.size() < 2 * LONG_TEXT_PART_BYTES + 100)
        text += unit;
    // For each multiple of LONG_TEXT_PART_BYTES it steps 2 bytes back, then back over UTF-8
    // continuation bytes (top bits 10) to the start of a character, and inserts characters of 4,
    // 2, 3 and 4 bytes there. Each insert lengthens the text and the loop rereads size(), so later
    // ends fall in the grown text.
    for (std::size_t end = LONG_TEXT_PART_BYTES; end < text.size(); end += LONG_TEXT_PART_BYTES) {
        auto at = end - 2;
        while ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            --at;
        text.insert(at, "😀é字😀");
    }
    return text;
}

TEST(McpRelay, AnAnswerWhoseLongTextCameApartReachesTheAgentAsOne)
{
    // 70000 bytes of x plus a quote, a newline and æ, so the long text's escaping is checked as
    // well as its length.
    std::string const long_text = std::string(70'000, 'x') + "\"\n\u00e6";
    // As the shell joins a text the page sent in parts.
    auto const parted = text_across_parts();
    LongTexts uploads;
    std::size_t begin = 0;
    std::int64_t index = 0;
    // Splits at the ends long_text_part_ends chooses and adds each part to upload 1 under a
    // running index; take_upload(1, index) receives the part count and answers the joined text.
    for (auto end : long_text_part_ends(parted))
        uploads.add_part(1, index++, parted.substr(std::exchange(begin, end), end - begin));
    // More than two parts shows the text really came apart before being joined.
    ASSERT_GT(index, 2);
    auto const joined = uploads.take_upload(1, index);
    ASSERT_TRUE(joined.has_value());
    // A failure sent with an empty text and a long text beside it must keep isError while its text
    // becomes the whole long text.
    json const failed_empty { { "content", json::array({ { { "type", "text" }, { "text", "" } } }) }, { "isError", true } };
    json const failed_whole { { "content", json::array({ { { "type", "text" }, { "text", long_text } } }) }, { "isError", true } };
    // A view sent compact reaches the agent indented by two spaces.
    json const view { { "name", "文書 \"1\"" }, { "selection", json::array() }, { "layers", json::array({ { { "id", "s1" }, { "children", json::array({ 1, 2.5 }) } } }) } };
    struct Case {
        char const* label;
        json result;
        json long_text; // null: none sent
        json expected;
        char const* key = "longText";
    };
    // A longText fills the empty text item; a text already inside passes unchanged; a joined
    // upload arrives whole; a compact longJson reaches the agent re-dumped with a two-space
    // indent.
    std::vector<Case> const cases {
        { "text apart", text_result(""), long_text, text_result(long_text) },
        { "text inside", text_result(long_text), nullptr, text_result(long_text) },
        { "a failure keeps its flag", failed_empty, long_text, failed_whole },
        { "a text of several parts, joined", text_result(""), *joined, text_result(parted) },
        { "compact JSON apart, indented", text_result(""), view.dump(), text_result(view.dump(2)), "longJson" },
    };
    for (auto const& c : cases) {
        Endpoint endpoint;
        auto session = endpoint.open_session();
        std::thread call([&] {
            auto const response = endpoint.send(rpc(1, "tools/call", { { "name", "get_document" } }), session);
            // Compared whole, without printing megabytes on a failure.
            EXPECT_TRUE(body_of(response)["result"] == c.expected) << c.label;
            // Every byte below 0x80 means each non-ASCII character in the answer is written as an
            // escape in the body.
            EXPECT_TRUE(std::all_of(response.body.begin(), response.body.end(), [](char b) { return static_cast<unsigned char>(b) < 0x80; }))
                << c.label << ": the body is ASCII";
        });
        ASSERT_TRUE(endpoint.fixture.shell().wait_for("mcp-request", 1)) << c.label;
        auto id = endpoint.fixture.shell().events("mcp-request")[0]["id"];
        json args { { "id", id }, { "result", c.result } };
        // A null long_text sends no extra field; otherwise it goes under the case's key, longText
        // unless the case names longJson.
        if (!c.long_text.is_null())
            args[c.key] = c.long_text;
        EXPECT_TRUE(endpoint.fixture.invoke("mcp_respond", args).ok()) << c.label;
        call.join();
    }
}

TEST(McpRelay, APausedCallIsRefusedAndTakesNoId)
{
    Endpoint endpoint;
    auto session = endpoint.open_session();
    answer_requests(endpoint, [](json const&) { return text_result("ok"); });
    // This first call takes relay id 1; the paused call takes none, so the later call gets 2 and
    // only two requests are emitted.
    endpoint.send(rpc(1, "tools/call", { { "name", "a" } }), session);
    endpoint.state->set_paused(true);
    auto refused = body_of(endpoint.send(rpc(2, "tools/call", { { "name", "b" } }), session))["result"];
    // A paused call is answered at once with paused_text as an error result and never reaches the
    // page.
    EXPECT_EQ(refused, error_result(paused_text));
    endpoint.state->set_paused(false);
    endpoint.send(rpc(3, "tools/call", { { "name", "c" } }), session);

    auto requests = endpoint.fixture.shell().events("mcp-request");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0]["id"], 1);
    EXPECT_EQ(requests[1]["id"], 2);
    // recent lists records newest first, so index 1 is the refused call "b", between "c" and "a".
    auto recent = endpoint.state->status_snapshot()["recent"];
    EXPECT_EQ(recent[1]["tool"], "b");
    EXPECT_EQ(recent[1]["outcome"], "refused");
}

TEST(McpRelay, EveryRelayFailureIsAnErrorResultWithItsText)
{
    struct Case {
        char const* label;
        std::function<void(Endpoint&)> page; // installs the page's behaviour
        json expected;
    };
    // Builds a page setup that answers every request with one fixed result.
    auto reply_with = [](json answer) {
        return [answer](Endpoint& endpoint) { answer_requests(endpoint, [answer](json const&) { return answer; }); };
    };
    json tool_error = { { "content", json::array({ { { "type", "text" }, { "text", "no" } } }) }, { "isError", true } };
    // No handler lets the 50 ms wait run out; answers not shaped as a tool result get
    // unreadable_answer_prefix and the path of the bad field; a tool's own isError result passes
    // unchanged; dropped slots give no_answer_text; answered slots give that answer; a throw in
    // the emit gives forward_failed_prefix and its message.
    Case cases[] = {
        { "no_page", [](Endpoint&) {}, error_result(timeout_text) },
        { "content_not_a_list", reply_with({ { "content", "x" } }), error_result(std::string(unreadable_answer_prefix) + "result.content: expected an array, found a string") },
        { "not_an_object", reply_with(json(5)), error_result(std::string(unreadable_answer_prefix) + "result: expected an object, found a number") },
        { "tool_error", reply_with(tool_error), tool_error },
        { "slot_closed", [](Endpoint& endpoint) {
             endpoint.fixture.shell().on_emit = [&endpoint](std::string const& event, json const&) {
                 if (event == "mcp-request")
                     endpoint.state->drop_all_replies();
             };
         },
            error_result(no_answer_text) },
        { "page_stopped", [](Endpoint& endpoint) {
             endpoint.fixture.shell().on_emit = [&endpoint](std::string const& event, json const&) {
                 if (event == "mcp-request")
                     endpoint.state->answer_all_replies(error_result("stopped"));
             };
         },
            error_result("stopped") },
        { "emit_fails", [](Endpoint& endpoint) {
             endpoint.fixture.shell().on_emit = [](std::string const& event, json const&) {
                 if (event == "mcp-request")
                     throw std::runtime_error("page gone");
             };
         },
            error_result(std::string(forward_failed_prefix) + "page gone") },
    };
    for (auto& c : cases) {
        Endpoint endpoint(McpOptions { .reply_timeout = std::chrono::milliseconds(50) });
        auto session = endpoint.open_session();
        c.page(endpoint);
        auto body = body_of(endpoint.send(rpc(1, "tools/call", { { "name", "t" } }), session));
        EXPECT_EQ(body["result"], c.expected) << c.label;
        // Every relay failure, the tool's own isError answer included, records outcome "error".
        EXPECT_EQ(endpoint.state->status_snapshot()["recent"][0]["outcome"], "error") << c.label;
    }
}

TEST(McpRelay, TextsThatQuoteTheirInputKeepAt200Characters)
{
    // 1 << 20 is 1,048,576 characters; each text that quotes it keeps 200 of them followed by an
    // ellipsis.
    std::string const huge(1 << 20, 'x');
    std::string const cut = std::string(200, 'x') + "…";
    Endpoint endpoint;
    auto session = endpoint.open_session();
    struct Case {
        char const* label;
        std::function<json()> send; // answers the text the client or the status panel sees
        std::string expected;
    };
    Case const cases[] = {
        { "protocol version",
            [&] {
                // The oversized version header is quoted cut in the error message, which then
                // lists the supported versions newest first.
                auto request = mcp_post(rpc(1, "ping"), session);
                request.headers.emplace_back("MCP-Protocol-Version", huge);
                return body_of(endpoint.service.handle(request))["error"]["message"];
            },
            "Bad Request: Unsupported protocol version: " + cut + " (supported versions: 2025-11-25, 2025-06-18, 2025-03-26)" },
        { "content type in the page's answer",
            [&] {
                // The cases share one session; each replaces the page handler, and their distinct
                // rpc ids keep the calls apart.
                answer_requests(endpoint, [&](json const&) { return json { { "content", json::array({ { { "type", huge } } }) } }; });
                return body_of(endpoint.send(rpc(2, "tools/call", { { "name", "t" } }), session))["result"]["content"][0]["text"];
            },
            std::string(unreadable_answer_prefix) + "result.content[0].type: unknown content type \"" + cut + "\"" },
        { "tool name in the call record",
            [&] {
                answer_requests(endpoint, [&](json const&) { return text_result("no such tool"); });
                endpoint.send(rpc(3, "tools/call", { { "name", huge } }), session);
                // The tool name is cut in the call record even though the page's answer is an
                // ordinary text result.
                return endpoint.state->status_snapshot()["recent"][0]["tool"];
            },
            cut },
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.send(), c.expected) << c.label;
}

json cancel_of(json request_id)
{
    // A notifications/cancelled naming the client's JSON-RPC request id; as a notification it has
    // no id of its own.
    return json { { "jsonrpc", "2.0" }, { "method", "notifications/cancelled" }, { "params", { { "requestId", std::move(request_id) } } } };
}

// The page as a thread per call: what it does between the request and its answer, with the
// grant's answer it got; the test joins it before looking at what it saw.
struct PageScript {
    // One thread per emitted request, each running the case's page actions.
    std::vector<std::thread> threads;
    // Each mcp_grant answer in the order asked; page threads append under `lock`.
    std::vector<bool> grants;
    std::mutex lock;
    // Set by the client thread once its cancel has been sent; page threads poll it.
    std::atomic<bool> cancelled { false };

    void install(Endpoint& endpoint, std::function<void(std::uint64_t id, PageScript& page)> act)
    {
        endpoint.fixture.shell().on_emit = [this, act](std::string const& event, json const& payload) {
            // The handler runs inside the emit on the calling thread, so the page's work moves to
            // a thread of its own and the call goes on to wait; join must run before the script is
            // destroyed.
            if (event == "mcp-request")
                threads.emplace_back(act, payload["id"].get<std::uint64_t>(), std::ref(*this));
        };
    }
    bool grant(Endpoint& endpoint, std::uint64_t id)
    {
        auto granted = endpoint.fixture.invoke("mcp_grant", { { "id", id } });
        // A grant counts only when the command succeeds and answers boolean true; any other answer
        // records false.
        bool answer = granted.ok() && granted->is_boolean() && granted->get<bool>();
        std::lock_guard guard(lock);
        grants.push_back(answer);
        return answer;
    }
    // Waits (bounded) until `done` holds.
    static void until(std::function<bool()> done)
    {
        // Capped at 10 s so a condition that never holds fails the test rather than hanging it;
        // callers do not check whether it held.
        auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::size_t grant_count()
    {
        std::lock_guard guard(lock);
        return grants.size();
    }
    void join()
    {
        for (auto& thread : threads)
            thread.join();
        threads.clear();
    }
};

// Whether the page may change anything is decided by the core alone: a granted call is waited for
// past the reply timeout, one answered or cancelled first is never granted.
TEST(McpRelay, OnlyACallStillWaitedForIsGrantedAndAGrantedOneGetsItsAnswer)
{
    using namespace std::chrono_literals;
    struct Case {
        char const* label;
        std::function<void(Endpoint&, std::uint64_t, PageScript&)> page;
        std::function<void(Endpoint&, std::string const&, PageScript&)> client; // runs while the call waits
        std::chrono::milliseconds wait;
        json expected;
        std::vector<bool> grants;
        char const* outcome;
    };
    auto respond = [](Endpoint& endpoint, std::uint64_t id, char const* text) {
        endpoint.fixture.invoke("mcp_respond", { { "id", id }, { "result", text_result(text) } });
    };
    auto no_client = [](Endpoint&, std::string const&, PageScript&) {};
    // A call waits reply_timeout for an answer; one granted in that time waits up to grant_timeout
    // instead. A call answered or cancelled first is refused a grant, and a granted call with no
    // answer gets unknown_outcome_text.
    Case const cases[] = {
        { "a commit held past the wait after its grant is answered with its result",
            [&](Endpoint& endpoint, std::uint64_t id, PageScript& page) {
                // The grant comes within the 150 ms wait, so the call keeps waiting under the 1500
                // ms grant limit and gets "done" about 400 ms in.
                if (page.grant(endpoint, id)) {
                    std::this_thread::sleep_for(400ms);
                    respond(endpoint, id, "done");
                }
            },
            no_client, 150ms, text_result("done"), { true }, "ok" },
        { "a call answered as failed before its grant is never granted",
            [&](Endpoint& endpoint, std::uint64_t id, PageScript& page) {
                // By 400 ms the 150 ms wait has already answered timeout_text, so the grant is
                // refused and nothing is sent.
                std::this_thread::sleep_for(400ms);
                if (page.grant(endpoint, id))
                    respond(endpoint, id, "done");
            },
            no_client, 150ms, error_result(timeout_text), { false }, "error" },
        { "a call cancelled before its grant is answered at once and never granted",
            [&](Endpoint& endpoint, std::uint64_t id, PageScript& page) {
                // The page waits for the client's cancel; the 5000 ms wait makes sure the cancel,
                // not the timeout, ends the call with cancelled_text.
                PageScript::until([&] { return page.cancelled.load(); });
                if (page.grant(endpoint, id))
                    respond(endpoint, id, "done");
            },
            [](Endpoint& endpoint, std::string const& session, PageScript& page) {
                // Waits until the call has reached the page, so the cancels below find it in
                // flight.
                PageScript::until([&] { return endpoint.fixture.shell().count("mcp-request") > 0; });
                // Another session's cancel of the same request id is not this call's.
                auto other = endpoint.open_session("other");
                // A cancel naming request id 1 from a different session is accepted (202) but
                // leaves this call waiting.
                EXPECT_EQ(endpoint.send(cancel_of(1), other).status, 202);
                EXPECT_EQ(endpoint.send(cancel_of(1), session).status, 202);
                page.cancelled = true;
            },
            5000ms, error_result(cancelled_text), { false }, "error" },
        { "a cancel after the grant changes nothing about the answer",
            [&](Endpoint& endpoint, std::uint64_t id, PageScript& page) {
                // Granted before any cancel, so the later cancel only gets 202 and the call still
                // gets the page's "done".
                if (page.grant(endpoint, id)) {
                    PageScript::until([&] { return page.cancelled.load(); });
                    EXPECT_TRUE(page.grant(endpoint, id)); // asking again still grants
                    respond(endpoint, id, "done");
                }
            },
            [](Endpoint& endpoint, std::string const& session, PageScript& page) {
                // Waits for the first grant to be recorded so the cancel lands after it.
                PageScript::until([&] { return page.grant_count() > 0; });
                EXPECT_EQ(endpoint.send(cancel_of(1), session).status, 202);
                page.cancelled = true;
            },
            5000ms, text_result("done"), { true, true }, "ok" },
        { "a granted call whose answer never comes is told its outcome is unknown",
            [&](Endpoint& endpoint, std::uint64_t id, PageScript& page) { page.grant(endpoint, id); },
            no_client, 150ms, error_result(unknown_outcome_text), { true }, "error" },
        { "a granted call whose page stops is told its outcome is unknown",
            [&](Endpoint& endpoint, std::uint64_t id, PageScript& page) {
                // After the grant every open reply is answered "stopped"; a granted call then gets
                // unknown_outcome_text rather than that text.
                if (page.grant(endpoint, id))
                    endpoint.state->answer_all_replies(error_result("stopped"));
            },
            no_client, 150ms, error_result(unknown_outcome_text), { true }, "error" },
    };
    for (auto const& c : cases) {
        // reply_timeout varies per case; 1500 ms bounds how long a granted call waits for its
        // answer.
        Endpoint endpoint(McpOptions { .reply_timeout = c.wait, .grant_timeout = 1500ms });
        auto session = endpoint.open_session();
        PageScript page;
        page.install(endpoint, [&](std::uint64_t id, PageScript& script) { c.page(endpoint, id, script); });
        // The client runs while this thread blocks in send; both threads are joined before
        // checking, so the grant list is final.
        std::thread client([&] { c.client(endpoint, session, page); });
        auto body = body_of(endpoint.send(rpc(1, "tools/call", { { "name", "t" } }), session));
        client.join();
        page.join();
        EXPECT_EQ(body["result"], c.expected) << c.label;
        EXPECT_EQ(page.grants, c.grants) << c.label;
        EXPECT_EQ(endpoint.state->status_snapshot()["recent"][0]["outcome"], c.outcome) << c.label;
        // Once answered, the call is never granted again.
        EXPECT_EQ(endpoint.fixture.invoke("mcp_grant", { { "id", 1 } }).value(), json(false)) << c.label;
    }
}

TEST(McpRelay, ALateAnswerAfterTheTimeoutChangesNothing)
{
    Endpoint endpoint(McpOptions { .reply_timeout = std::chrono::milliseconds(20) });
    auto session = endpoint.open_session();
    auto body = body_of(endpoint.send(rpc(1, "tools/call", { { "name", "slow" } }), session));
    EXPECT_EQ(body["result"], error_result(timeout_text));
    auto before = endpoint.state->status_snapshot();
    // After the 20 ms timeout, the page's answer to relay id 1 is accepted with a null result and
    // leaves every record as it was.
    auto late = endpoint.fixture.invoke("mcp_respond", { { "id", 1 }, { "result", text_result("late") } });
    ASSERT_TRUE(late.ok());
    EXPECT_TRUE(late->is_null());
    EXPECT_EQ(endpoint.state->status_snapshot()["recent"], before["recent"]);
}

// An agent may call while the window is still starting, before the page listens for calls.
TEST(McpRelay, ACallBeforeThePageListensWaitsForItsTools)
{
    using namespace std::chrono_literals;
    {
        Endpoint endpoint({}, true);
        auto session = endpoint.open_session();
        json seen;
        answer_requests(endpoint, [&](json const& request) {
            seen = request;
            return text_result("done");
        });
        // After 100 ms the page thread checks nothing was emitted yet, then registers tools, which
        // releases the waiting call so its request is sent and answered.
        std::thread page([&] {
            std::this_thread::sleep_for(100ms);
            EXPECT_EQ(endpoint.fixture.shell().count("mcp-request"), 0u);
            ASSERT_TRUE(endpoint.fixture.invoke("mcp_register_tools", { { "tools", json::array() } }).ok());
        });
        auto body = body_of(endpoint.send(rpc(1, "tools/call", { { "name", "create_document" } }), session));
        page.join();
        EXPECT_EQ(body["result"], text_result("done"));
        EXPECT_EQ(endpoint.state->status_snapshot()["recent"][0]["outcome"], "ok");
    }
    {
        // A page that never registers: the call ends after the usual wait, never sent.
        Endpoint endpoint(McpOptions { .reply_timeout = 150ms }, true);
        auto session = endpoint.open_session();
        auto body = body_of(endpoint.send(rpc(1, "tools/call", { { "name", "t" } }), session));
        EXPECT_EQ(body["result"], error_result(timeout_text));
        // The call ended without its request ever being emitted to the page.
        EXPECT_EQ(endpoint.fixture.shell().count("mcp-request"), 0u);
        EXPECT_EQ(endpoint.state->status_snapshot()["recent"][0]["outcome"], "error");
    }
    {
        // The program closing ends the wait at once.
        Endpoint endpoint({}, true);
        auto session = endpoint.open_session();
        auto const start = std::chrono::steady_clock::now();
        std::thread closing([&] {
            std::this_thread::sleep_for(100ms);
            // stop_server releases the waiting call with no_answer_text; the 10 s bound shows it
            // did not sit out a long wait.
            endpoint.state->stop_server();
        });
        auto body = body_of(endpoint.send(rpc(1, "tools/call", { { "name", "t" } }), session));
        closing.join();
        EXPECT_EQ(body["result"], error_result(no_answer_text));
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    }
}

TEST(McpRelay, StatusEventsFollowTheCallsLifecycle)
{
    Endpoint endpoint;
    auto session = endpoint.open_session("a", "1");
    answer_requests(endpoint, [](json const&) { return text_result("ok"); });
    endpoint.fixture.shell().clear();
    endpoint.send(rpc(1, "tools/call", { { "name", "t" } }), session);
    // The label is set (a whole status), the call starts and ends (the one record each time).
    auto statuses = endpoint.fixture.shell().events("mcp-status");
    // Three statuses: a whole one carrying the new label and an empty recent list, then one change
    // as the call starts and one as it ends, each carrying the call record in place of the list.
    ASSERT_EQ(statuses.size(), 3u);
    EXPECT_EQ(statuses[0]["recent"], json::array());
    EXPECT_EQ(statuses[0]["sessions"][0]["client"], "a 1");
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_FALSE(statuses[i].contains("recent")) << i;
        EXPECT_EQ(statuses[i]["call"]["seq"], 1) << i;
        EXPECT_EQ(statuses[i]["call"]["tool"], "t") << i;
        EXPECT_EQ(statuses[i]["call"]["client"], "a 1") << i;
        EXPECT_EQ(statuses[i]["sessions"], endpoint.state->status_snapshot()["sessions"]) << i;
    }
    EXPECT_EQ(statuses[1]["call"]["outcome"], "running");
    EXPECT_EQ(statuses[2]["call"]["outcome"], "ok");

    endpoint.fixture.shell().clear();
    // Registering tools changes nothing in the status, so nothing is emitted.
    ASSERT_TRUE(endpoint.fixture.invoke("mcp_register_tools", { { "tools", json::array() } }).ok());
    EXPECT_EQ(endpoint.fixture.shell().count("mcp-status"), 0u);
}

TEST(McpRelay, ACallsStatusChangeCarriesItsRecordAndTheRestOfTheStatus)
{
    Endpoint endpoint;
    auto session = endpoint.open_session("a", "1");
    answer_requests(endpoint, [](json const&) { return text_result("ok"); });
    // 60 calls get seq 1 to 60; recent keeps only the newest 50, newest first, so index 0 is t59
    // and seq reads 60.
    for (int i = 0; i < 60; ++i)
        endpoint.send(rpc(i, "tools/call", { { "name", "t" + std::to_string(i) } }), session);
    auto snapshot = endpoint.state->status_snapshot();
    EXPECT_EQ(snapshot["seq"], 60);
    ASSERT_EQ(snapshot["recent"].size(), 50u);
    EXPECT_EQ(snapshot["recent"][0]["tool"], "t59");

    // The newest record, and a finish of one already dropped from the 50: emitted all the same, without a record.
    struct Case {
        char const* label;
        std::function<void()> change;
        json call;
    };
    Case const cases[] = {
        { "the newest ends", [&] { endpoint.state->finish_call(60, CallOutcome::Error); },
            json { { "seq", 60 }, { "atMs", snapshot["recent"][0]["atMs"] }, { "tool", "t59" }, { "client", "a 1" }, { "outcome", "error" } } },
        { "a dropped one ends", [&] { endpoint.state->finish_call(3, CallOutcome::Ok); }, nullptr },
    };
    for (auto const& c : cases) {
        endpoint.fixture.shell().clear();
        c.change();
        auto statuses = endpoint.fixture.shell().events("mcp-status");
        ASSERT_EQ(statuses.size(), 1u) << c.label;
        // The emitted change must equal the current snapshot without recent and seq, plus its call
        // field.
        auto expected = endpoint.state->status_snapshot();
        expected.erase("recent");
        expected.erase("seq");
        auto change = statuses[0];
        EXPECT_EQ(change["call"], c.call) << c.label;
        change.erase("call");
        EXPECT_EQ(change, expected) << c.label;
    }
}

// The ends of calls as "mcp-status" events: changes whose record is no longer running.
std::size_t announced_ends(Endpoint& endpoint)
{
    std::size_t ends = 0;
    for (auto const& status : endpoint.fixture.shell().events("mcp-status"))
        ends += status.contains("call") && status["call"].is_object() && status["call"]["outcome"] != "running";
    return ends;
}

TEST(McpRelay, ThePagesAnswerTakesTheEndBackAndEveryOtherEndIsAnnounced)
{
    json tool_error = { { "content", json::array({ { { "type", "text" }, { "text", "no" } } }) }, { "isError", true } };
    struct Case {
        char const* label;
        json page_answer; // what the page sends with mcp_respond; null: it does not answer in time
        std::function<void(Endpoint&)> setup;
        char const* outcome;
        bool page_hears_end; // mcp_respond answers the end's change instead of an event
    };
    auto stop_page = [](Endpoint& endpoint) {
        endpoint.fixture.shell().on_emit = [&endpoint](std::string const& event, json const&) {
            if (event == "mcp-request")
                endpoint.state->answer_all_replies(error_result("stopped"));
        };
    };
    auto fail_forwarding = [](Endpoint& endpoint) {
        endpoint.fixture.shell().on_emit = [](std::string const& event, json const&) {
            if (event == "mcp-request")
                throw std::runtime_error("page gone");
        };
    };
    // When the page's mcp_respond settles the call, the end's change is answered to that command
    // and no event goes out; a timeout, a stopped page, a failed forward or a refusal while paused
    // is announced by one event, and mcp_respond, if called, gets null.
    Case const cases[] = {
        { "answered", text_result("ok"), {}, "ok", true },
        { "answered with a tool error", tool_error, {}, "error", true },
        { "answered with what is not a tool result", json(5), {}, "error", true },
        { "not answered in time", nullptr, {}, "error", false },
        { "page stopped", nullptr, stop_page, "error", false },
        { "not forwarded", nullptr, fail_forwarding, "error", false },
        { "refused while paused", text_result("ok"), [](Endpoint& endpoint) { endpoint.state->set_paused(true); }, "refused", false },
    };
    for (auto const& c : cases) {
        Endpoint endpoint(McpOptions { .reply_timeout = std::chrono::milliseconds(50) });
        auto session = endpoint.open_session("a", "1");
        std::optional<Result<json>> responded;
        // Only cases with a page answer install a responder; setup may replace it afterwards.
        if (!c.page_answer.is_null()) {
            endpoint.fixture.shell().on_emit = [&](std::string const& event, json const& payload) {
                if (event == "mcp-request")
                    responded = endpoint.fixture.invoke("mcp_respond", { { "id", payload["id"] }, { "result", c.page_answer } });
            };
        }
        if (c.setup)
            c.setup(endpoint);
        // Cleared after open_session so only the call's own events are counted.
        endpoint.fixture.shell().clear();
        auto body = body_of(endpoint.send(rpc(1, "tools/call", { { "name", "t" } }), session));
        ASSERT_TRUE(body.contains("result")) << c.label;
        auto snapshot = endpoint.state->status_snapshot();
        EXPECT_EQ(snapshot["recent"][0]["outcome"], c.outcome) << c.label;
        EXPECT_EQ(announced_ends(endpoint), c.page_hears_end ? 0u : 1u) << c.label;
        if (!c.page_hears_end) {
            EXPECT_TRUE(!responded || (responded->ok() && (*responded)->is_null())) << c.label;
            continue;
        }
        ASSERT_TRUE(responded && responded->ok()) << c.label;
        // For an object answer the agent's isError mirrors the page's, an absent flag reading as
        // null on both sides; for a non-object answer such as 5 the agent gets an error result.
        EXPECT_EQ(body["result"]["isError"], c.page_answer.is_object() ? c.page_answer.value("isError", json()) : json(true)) << c.label;
        // Exactly the change the event would have carried: the status less its list, and the record.
        auto change = **responded;
        // The change's record carries seq 1; without it, it equals the newest record in recent.
        auto record = change["call"];
        EXPECT_EQ(record["seq"], 1) << c.label;
        record.erase("seq");
        EXPECT_EQ(record, snapshot["recent"][0]) << c.label;
        change.erase("call");
        snapshot.erase("recent");
        snapshot.erase("seq");
        EXPECT_EQ(change, snapshot) << c.label;
    }
}

TEST(McpRelay, AnAnswerTakenAsTheWaitRunsOutIsTheOneTheAgentGets)
{
    Endpoint endpoint(McpOptions { .reply_timeout = std::chrono::milliseconds(20) });
    auto session = endpoint.open_session();
    std::thread answering;
    // The page's answer has taken the slot and is still being read when the wait runs out.
    endpoint.fixture.shell().on_emit = [&](std::string const& event, json const& payload) {
        if (event != "mcp-request")
            return;
        // The test takes the reply slot itself, as mcp_respond would, and fills it 60 ms later,
        // past the 20 ms wait. A slot taken before the wait runs out is waited for, so the agent
        // gets "in time", outcome ok, and no end is announced.
        auto open = endpoint.state->take_reply(payload["id"].get<std::uint64_t>());
        ASSERT_TRUE(open);
        // The moved `open` keeps the slot alive in the thread; settle_call records the outcome
        // before set_value releases the waiting call.
        answering = std::thread([&endpoint, open = std::move(*open)]() mutable {
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            endpoint.state->settle_call(open.seq, CallOutcome::Ok);
            open.slot.set_value(CallReply { text_result("in time"), true });
        });
    };
    endpoint.fixture.shell().clear();
    auto body = body_of(endpoint.send(rpc(1, "tools/call", { { "name", "t" } }), session));
    answering.join();
    EXPECT_EQ(body["result"], text_result("in time"));
    EXPECT_EQ(endpoint.state->status_snapshot()["recent"][0]["outcome"], "ok");
    EXPECT_EQ(announced_ends(endpoint), 0u);
}

// A call polls for its answer only as long as it is told: an answer is taken whenever it comes,
// a missing one still times out, and past the poll the waiting thread sleeps.
TEST(McpRelay, AWaitTakesItsAnswerWheneverItComesAndSleepsPastItsPoll)
{
    using std::chrono::microseconds;
    using std::chrono::milliseconds;
    struct Case {
        char const* label;
        std::optional<milliseconds> answer_after; // none: never answered
        milliseconds timeout;
        microseconds poll;
        std::future_status expected;
    };
    // A 0 ms answer is ready before the wait starts; other answers come on a thread after their
    // delay; unanswered waits must time out even when the poll exceeds the timeout.
    Case const cases[] = {
        { "answered before the wait", milliseconds(0), milliseconds(1000), microseconds(2000), std::future_status::ready },
        { "answered while polling", milliseconds(5), milliseconds(1000), microseconds(500000), std::future_status::ready },
        { "answered after the poll", milliseconds(40), milliseconds(1000), microseconds(1000), std::future_status::ready },
        { "answered with no poll", milliseconds(5), milliseconds(1000), microseconds(0), std::future_status::ready },
        { "never answered", std::nullopt, milliseconds(150), microseconds(2000), std::future_status::timeout },
        { "never answered, no poll", std::nullopt, milliseconds(150), microseconds(0), std::future_status::timeout },
        { "a wait shorter than the poll", std::nullopt, milliseconds(1), microseconds(3000000), std::future_status::timeout },
    };
    for (auto const& c : cases) {
        std::promise<CallReply> slot;
        auto reply = slot.get_future();
        std::thread answering;
        // A 0 ms case fills the slot before await_reply; a later one fills it from a thread;
        // nullopt never fills it.
        if (c.answer_after == milliseconds(0))
            slot.set_value(CallReply { text_result("now"), true });
        else if (c.answer_after)
            answering = std::thread([&slot, after = *c.answer_after] {
                std::this_thread::sleep_for(after);
                slot.set_value(CallReply { text_result("now"), true });
            });
        timespec cpu_before {}, cpu_after {};
        // CLOCK_THREAD_CPUTIME_ID counts only this thread's CPU time, so sleeping adds nothing
        // while polling does.
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu_before);
        auto status = await_reply(reply, c.timeout, c.poll);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu_after);
        if (answering.joinable())
            answering.join();
        EXPECT_EQ(status, c.expected) << c.label;
        if (status == std::future_status::ready) {
            EXPECT_EQ(reply.get().value, text_result("now")) << c.label;
        }
        if (c.poll < c.timeout) {
            // CPU time, not wall time: the thread spends it only while it polls.
            auto cpu = (cpu_after.tv_sec - cpu_before.tv_sec) * 1000.0 + (cpu_after.tv_nsec - cpu_before.tv_nsec) / 1e6;
            // Allows 20 ms beyond the poll: with a 1 ms poll and an answer after 40 ms the budget
            // is 21 ms, so polling the whole 40 ms would exceed it.
            EXPECT_LT(cpu, 20.0 + c.poll.count() / 1000.0) << c.label;
        }
    }
}

// The poll follows the page's recent answers: from the start to well after the slower ones, never
// longer than the longest poll; a page slower than that is not polled for.
TEST(McpRelay, TheAnswersPaceSetsWhenACallPolls)
{
    using std::chrono::microseconds;
    struct Case {
        char const* label;
        std::vector<int> waits_us;
        microseconds expected;
    };
    // n waits of `us` microseconds each.
    auto many = [](int n, int us) { return std::vector<int>(static_cast<std::size_t>(n), us); };
    std::vector<int> mixed;
    // 16 waits from 1000 to 2500 µs in steps of 100 µs.
    for (int i = 0; i < 16; ++i)
        mixed.push_back(1000 + 100 * i); // 1.0 to 2.5 ms
    // 16 slow waits, then 16 quick ones; the expected 3000 µs equals the steady-2000 µs case, so
    // the older slow waits no longer count.
    std::vector<int> slow_then_quick = many(16, 30000);
    for (int w : many(16, 2000))
        slow_then_quick.push_back(w);
    // Fewer than 8 known waits give longest_poll and 8 suffice; a pace beyond the longest poll is
    // capped at it, and a page answering in 30 ms gives 0, no poll at all.
    Case const cases[] = {
        { "nothing known", {}, AnswerPace::longest_poll },
        { "too few known", many(7, 2000), AnswerPace::longest_poll },
        { "steady answers", many(8, 2000), microseconds(3000) },
        { "quick answers", many(16, 200), microseconds(1000) },
        { "answers that vary", mixed, microseconds(3300) },
        { "slower answers", many(16, 3500), AnswerPace::longest_poll },
        { "a slow page", many(16, 30000), microseconds(0) },
        { "the newest answers count", slow_then_quick, microseconds(3000) },
    };
    for (auto const& c : cases) {
        AnswerPace pace;
        for (int w : c.waits_us)
            pace.note(microseconds(w));
        EXPECT_EQ(pace.next(), c.expected) << c.label;
    }
}

// While a call's answer may come, and as long again for the agent's next call, the main loop is
// kept awake; a page slower than the longest poll is not waited for that way, nor is a refused call.
TEST(McpRelay, ACallKeepsTheMainLoopAwakeForTwiceItsPoll)
{
    using std::chrono::microseconds;
    Endpoint endpoint;
    auto session = endpoint.open_session();
    answer_requests(endpoint, [](json const&) { return text_result("ok"); });
    // awake_asks lists each request to keep the main loop awake, with its length.
    auto asks = [&] { return endpoint.fixture.shell().awake_asks(); };
    endpoint.send(rpc(1, "tools/call", { { "name", "a" } }), session);
    // With no known pace the poll is longest_poll, so the ask is twice that.
    EXPECT_EQ(asks(), std::vector<microseconds> { 2 * AnswerPace::longest_poll });

    for (int i = 0; i < 16; ++i)
        endpoint.state->answer_pace().note(microseconds(2000));
    endpoint.send(rpc(2, "tools/call", { { "name", "b" } }), session);
    // 16 waits of 2000 µs set the poll to 3000 µs, so the ask is 6000 µs.
    EXPECT_EQ(asks().back(), microseconds(6000));

    endpoint.state->set_paused(true);
    endpoint.send(rpc(3, "tools/call", { { "name", "c" } }), session);
    endpoint.state->set_paused(false);
    for (int i = 0; i < 16; ++i)
        endpoint.state->answer_pace().note(microseconds(30000));
    endpoint.send(rpc(4, "tools/call", { { "name", "d" } }), session);
    // The paused call and the call on a 30 ms pace (poll 0) add no ask, leaving the two from calls
    // "a" and "b".
    EXPECT_EQ(asks().size(), 2u);
}

TEST(McpStatus, HasTheUrlAndEveryKey)
{
    Endpoint endpoint;
    auto status = endpoint.fixture.invoke("mcp_status");
    ASSERT_TRUE(status.ok());
    // A fresh status is running with no error, not paused, no sessions or records, seq 0, and
    // nowMs from the fixture clock.
    EXPECT_EQ(*status, (json { { "url", "http://127.0.0.1:47821/mcp" }, { "token", test_token }, { "running", true }, { "error", nullptr }, { "paused", false },
                           { "sessions", json::array() }, { "recent", json::array() }, { "seq", 0 }, { "nowMs", endpoint.fixture.clock.load() } }));
    // A server error turns running false and is reported as the error text.
    endpoint.state->set_server_error("broken");
    EXPECT_EQ(endpoint.state->status_snapshot()["running"], false);
    EXPECT_EQ(endpoint.state->status_snapshot()["error"], "broken");
}

}
}
