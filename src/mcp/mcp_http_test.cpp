/*
 * Runs serve_mcp on a free loopback port and talks to it through raw sockets. The tests cover the
 * header guards and their answer texts, the port-in-use error, body limits applied before and
 * during reading, what every answer says about its connection, and the cap on large bodies held at
 * once. ServedBridge starts the server thread and waits until it answers. round_trip,
 * stream_request and answers_on_one_connection each open their own socket and parse only the
 * status, headers or body they need. The memory test reads /proc/self, so it runs only on Linux.
 */
#include "mcp/mcp_http.h"

#include "mcp/mcp_test_support.h"
#include "testing/free_port.h"

#include <fstream>
#include <future>
#include <thread>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vd {
namespace {

using namespace mcp_test;
using json = Json;

using testing::free_port;

struct RawAnswer {
    // A status of 0 means no HTTP/1.1 status line came back at all.
    int status { 0 };
    std::string body;
};

// Sends raw bytes and reads until the server closes the connection.
RawAnswer round_trip(std::uint16_t port, std::string const& bytes)
{
    auto reply = exchange_raw(port, bytes);
    RawAnswer answer;
    // Only an HTTP/1.1 status line is parsed. The code is characters 9 to 11: "HTTP/1.1 401
    // Unauthorized" gives 401.
    if (reply.rfind("HTTP/1.1 ", 0) == 0)
        answer.status = std::stoi(reply.substr(9, 3));
    auto end = reply.find("\r\n\r\n");
    // The body is everything after the first blank line, read as is with no regard for its
    // framing. Without a blank line the body stays empty.
    if (end != std::string::npos)
        answer.body = reply.substr(end + 4);
    return answer;
}

// A bridge serving on a free loopback port for the length of a test.
class ServedBridge {
public:
    // Members are initialised in declaration order: fixture, port, state, then m_server. That
    // order makes the server thread start only after state exists and uses the chosen port.
    ServedBridge()
        : port(free_port())
        , state(fixture.make_state(McpOptions { .port = port }))
        , m_server([state = state] { serve_mcp(state); })
    {
        // Tries up to 200 times, 10 ms apart (about 2 s), until any status comes back. If the
        // server never answers, the constructor still returns and the tests fail on their own
        // checks.
        for (int i = 0; i < 200 && round_trip(port, "GET / HTTP/1.1\r\nConnection: close\r\n\r\n").status == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~ServedBridge()
    {
        // stop_server has to come before join, because serve_mcp keeps listening until it is
        // stopped.
        state->stop_server();
        m_server.join();
    }

    BridgeFixture fixture;
    std::uint16_t port;
    std::shared_ptr<McpState> state;

private:
    std::thread m_server;
};

// Serialised once, so every post_with sends the same bytes with a matching Content-Length.
std::string const initialize_body = initialize_request().dump();

// An initialize POST with the given header lines.
std::string post_with(std::string const& header_lines)
{
    return "POST /mcp HTTP/1.1\r\n" + header_lines + "Content-Type: application/json\r\nConnection: close\r\nContent-Length: "
        + std::to_string(initialize_body.size()) + "\r\n\r\n" + initialize_body;
}

struct GuardCase {
    char const* label;
    std::string headers;
    int status;
    std::string body; // empty: not compared
};

void PrintTo(GuardCase const& c, std::ostream* out) { *out << c.label; }

class McpGuardsOverSockets : public ::testing::TestWithParam<GuardCase> {
protected:
    // One bridge serves the whole table, started once for the suite. Each row clears the shell so
    // its event count starts from zero.
    static void SetUpTestSuite() { s_bridge = new ServedBridge; }
    static void TearDownTestSuite() { delete s_bridge; }
    static ServedBridge* s_bridge;
};

ServedBridge* McpGuardsOverSockets::s_bridge = nullptr;

TEST_P(McpGuardsOverSockets, RefuseInOrderWithTheirTexts)
{
    auto const& c = GetParam();
    s_bridge->fixture.shell().clear();
    auto answer = round_trip(s_bridge->port, post_with(c.headers));
    EXPECT_EQ(answer.status, c.status);
    if (c.status == 401) {
        // A 401 answer carries no body at all, not even an explanatory text.
        EXPECT_EQ(answer.body, "");
        EXPECT_EQ(s_bridge->fixture.shell().count("mcp-status"), 0u) << "a refused request is not recorded";
    } else if (!c.body.empty()) {
        EXPECT_EQ(answer.body, c.body);
    }
}

std::string const good_token = "Authorization: Bearer " + test_token + "\r\n";
std::string const good_host = "Host: 127.0.0.1:47821\r\n";
// Makes a token that differs from the real one only in letter case, to show the comparison is
// case-sensitive.
std::string upper(std::string text)
{
    for (auto& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Every row without a valid token gets 401 whatever its Host or Origin says. The row with neither
// Host nor token also gets 401 rather than the 400 for a missing Host. With the token, each header
// fault gets its own status and exact text.
INSTANTIATE_TEST_SUITE_P(Table, McpGuardsOverSockets,
    ::testing::Values(
        GuardCase { "no_token", good_host, 401, "" },
        GuardCase { "wrong_token", good_host + "Authorization: Bearer " + std::string(48, '0') + "\r\n", 401, "" },
        GuardCase { "token_in_upper_case", good_host + "Authorization: Bearer " + upper(test_token) + "\r\n", 401, "" },
        GuardCase { "token_extended", good_host + "Authorization: Bearer " + test_token + "x\r\n", 401, "" },
        GuardCase { "scheme_in_lower_case", good_host + "Authorization: bearer " + test_token + "\r\n", 401, "" },
        GuardCase { "wrong_token_and_foreign_host", "Host: evil.example.com\r\nAuthorization: Bearer nope\r\n", 401, "" },
        GuardCase { "wrong_token_and_origin", good_host + "Origin: http://evil.example.com\r\nAuthorization: Bearer nope\r\n", 401, "" },
        GuardCase { "loopback_host_with_port", good_host + good_token, 200, "" },
        GuardCase { "localhost", "Host: localhost\r\n" + good_token, 200, "" },
        GuardCase { "ipv6_loopback", "Host: [::1]:9\r\n" + good_token, 200, "" },
        GuardCase { "missing_host", good_token, 400, "Bad Request: missing Host header" },
        GuardCase { "foreign_host", "Host: evil.example.com\r\n" + good_token, 403, "Forbidden: Host header is not allowed" },
        GuardCase { "foreign_host_loopback_port", "Host: 127.0.0.2:47821\r\n" + good_token, 403, "Forbidden: Host header is not allowed" },
        GuardCase { "malformed_host", "Host: 127.0.0.1:47821:1\r\n" + good_token, 400, "Bad Request: Invalid Host header" },
        GuardCase { "host_not_ascii", "Host: l\xC3\xB6" "calhost\r\n" + good_token, 400, "Bad Request: Invalid Host header encoding" },
        GuardCase { "loopback_origin", good_host + good_token + "Origin: http://127.0.0.1:47821\r\n", 403, "Forbidden: Origin header is not allowed" },
        GuardCase { "null_origin", good_host + good_token + "Origin: null\r\n", 403, "Forbidden: Origin header is not allowed" },
        GuardCase { "malformed_origin", good_host + good_token + "Origin: not an origin\r\n", 403, "Forbidden: Invalid Origin header" },
        GuardCase { "origin_not_ascii", good_host + good_token + "Origin: http://\xC3\xA9.example\r\n", 403, "Forbidden: Invalid Origin header encoding" },
        GuardCase { "unknown_path_checks_the_token_first", "", 401, "" },
        GuardCase { "text_to_a_client_accepting_compression", "Host: evil.example.com\r\n" + good_token + "Accept-Encoding: gzip, deflate, br\r\n", 403, "Forbidden: Host header is not allowed" }));

TEST(McpServer, ASecondServerOnThePortReportsThePortText)
{
    ServedBridge first;
    BridgeFixture fixture;
    auto second = fixture.make_state(McpOptions { .port = first.port });
    serve_mcp(second); // answers at once: the bind fails
    // The second state records the bind failure with the system's message. The first server's
    // state is left untouched.
    EXPECT_EQ(second->server_error(), port_error_text(first.port, "Address already in use"));
    auto status = second->status_snapshot();
    EXPECT_EQ(status["running"], false);
    EXPECT_EQ(status["error"], "ポート " + std::to_string(first.port) + " を開けません（別の Vantrel Draw が起動中かもしれません）: Address already in use");
    EXPECT_FALSE(first.state->server_error().has_value());
}

TEST(McpServer, ServesAWholeSessionOverHttp)
{
    ServedBridge bridge;
    auto answer = round_trip(bridge.port, post_with(good_host + good_token));
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(json::parse(answer.body)["result"]["serverInfo"]["name"], "vantrel-draw");
    // With a session open, a GET of the endpoint is still answered 405.
    auto get = round_trip(bridge.port, "GET /mcp HTTP/1.1\r\n" + good_host + good_token + "Connection: close\r\n\r\n");
    EXPECT_EQ(get.status, 405);
}

TEST(McpServer, AnswersAClientThatAcceptsCompressionInPlainJson)
{
    ServedBridge bridge;
    auto answer = round_trip(bridge.port, post_with(good_host + good_token + "Accept-Encoding: gzip, deflate, br\r\n"));
    ASSERT_EQ(answer.status, 200);
    // This parse does not throw. A compressed body would fail to parse and come back discarded.
    auto body = json::parse(answer.body, nullptr, false);
    ASSERT_FALSE(body.is_discarded()) << "not plain JSON";
    EXPECT_EQ(body["result"]["serverInfo"]["name"], "vantrel-draw");
}

// A JSON text nested `depth` arrays deep.
std::string deep_array(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string post_body(std::string const& header_lines, std::string const& body)
{
    return "POST /mcp HTTP/1.1\r\n" + header_lines + "Content-Type: application/json\r\nConnection: close\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(McpServer, DeeplyNestedBodiesGetTheParseErrorAndTheServerGoesOn)
{
    ServedBridge bridge;
    // The session id comes back in a header; a raw exchange keeps the whole answer.
    auto opened = exchange_raw(bridge.port, post_with(good_host + good_token));
    auto at = opened.find("mcp-session-id: ");
    ASSERT_NE(at, std::string::npos) << opened;
    // 16 is the length of "mcp-session-id: ". The id runs from there to the end of that header
    // line.
    auto const session_id = opened.substr(at + 16, opened.find("\r\n", at) - at - 16);
    std::string const parse_error = R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error: Invalid JSON"}})";
    struct Case {
        char const* label;
        std::string headers;
        std::string body;
    };
    // Every case must come back as the same JSON-RPC parse error rather than crash the server. The
    // third case nests kMaxJsonNesting arrays inside the outer object, which is one level past the
    // limit.
    Case const cases[] = {
        { "initialize with deep parameters", good_host + good_token,
            R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":)" + deep_array(100'000) + "}}" },
        { "tool call with deep arguments", good_host + good_token + "Mcp-Session-Id: " + session_id + "\r\n",
            R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_document","arguments":{"a":)" + deep_array(100'000) + "}}}" },
        { "one level past the limit", good_host + good_token, R"({"jsonrpc":"2.0","id":3,"method":"initialize","params":)" + deep_array(kMaxJsonNesting) + "}" },
    };
    for (auto const& c : cases) {
        auto answer = round_trip(bridge.port, post_body(c.headers, c.body));
        EXPECT_EQ(answer.status, 400) << c.label;
        EXPECT_EQ(answer.body, parse_error) << c.label;
        // A normal initialize afterwards must still succeed, showing the server survived the case.
        EXPECT_EQ(round_trip(bridge.port, post_with(good_host + good_token)).status, 200) << "after " << c.label;
    }
}

// The process's resident set and its peak since the last reset, in kB.
std::pair<long, long> resident_and_peak_kb()
{
    std::ifstream status("/proc/self/status");
    long resident = -1, peak = -1;
    for (std::string line; std::getline(status, line);) {
        // substr(6) skips the field name, and stol skips the following spaces and stops at " kB".
        if (line.rfind("VmRSS:", 0) == 0)
            resident = std::stol(line.substr(6));
        else if (line.rfind("VmHWM:", 0) == 0)
            peak = std::stol(line.substr(6));
    }
    return { resident, peak };
}

TEST(McpServer, RefusesLargeBodiesWithoutTheTokenBeforeReadingThem)
{
    ServedBridge bridge;
    constexpr int clients = 40;
    // Sixty MiB is below the 64 MiB cap, so only the missing token can stop these bodies. If the
    // bodies were read, 40 clients would hold about 2400 MiB.
    constexpr std::size_t body_size = 60 * 1024 * 1024;
    std::vector<char> const chunk(1 << 20, ' ');
    // The head has no Authorization line and no "Connection: close".
    auto const head = "POST /mcp HTTP/1.1\r\n" + good_host + "Content-Type: application/json\r\nContent-Length: " + std::to_string(body_size) + "\r\n\r\n";

    // The peak is measured from here on (writing 5 resets VmHWM to the current resident set).
    std::ofstream("/proc/self/clear_refs") << "5";
    auto const before = resident_and_peak_kb();
    ASSERT_GT(before.first, 0);

    struct Client {
        int fd;
        std::size_t sent;
        bool done;
    };
    std::vector<Client> sockets;
    for (int i = 0; i < clients; ++i) {
        // The sockets are non-blocking, so connect returns at once and one thread can drive all 40
        // clients through poll.
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(bridge.port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        sockets.push_back({ fd, 0, false });
    }
    // One thread streams all bodies; a client is done when the server ends its connection.
    std::size_t const total = head.size() + body_size;
    for (int open = clients; open > 0;) {
        std::vector<pollfd> ready;
        for (auto& client : sockets)
            ready.push_back({ client.fd, static_cast<short>(client.done ? 0 : POLLOUT), 0 });
        // Ten seconds with no socket ready means the server neither reads nor ends the
        // connections, and the test fails.
        ASSERT_GT(::poll(ready.data(), ready.size(), 10'000), 0) << "the server neither reads nor closes";
        for (std::size_t i = 0; i < sockets.size(); ++i) {
            auto& client = sockets[i];
            if (client.done || !(ready[i].revents & (POLLOUT | POLLERR | POLLHUP)))
                continue;
            // Sends what is left of the head first, then 1 MiB slices until the announced total is
            // out.
            ssize_t sent = client.sent < head.size()
                ? ::send(client.fd, head.data() + client.sent, head.size() - client.sent, MSG_NOSIGNAL)
                : ::send(client.fd, chunk.data(), std::min(chunk.size(), total - client.sent), MSG_NOSIGNAL);
            if (sent > 0)
                client.sent += static_cast<std::size_t>(sent);
            // A send error other than EAGAIN, typically once the server has ended the connection,
            // or a completed body marks the client done. MSG_NOSIGNAL turns a broken pipe into an
            // error return instead of a signal.
            if ((sent < 0 && errno != EAGAIN) || client.sent == total) {
                client.done = true;
                --open;
            }
        }
    }
    std::size_t refused_early = 0;
    for (auto& client : sockets) {
        // Counts every client whose sending stopped before the full head and body were out.
        refused_early += client.sent < total;
        ::close(client.fd);
    }
    auto const after = resident_and_peak_kb();
    EXPECT_EQ(refused_early, std::size_t(clients)) << "every connection ends before its body is sent";
    // Compares the peak after the run with the resident set before it. The growth must stay under
    // 8 MiB, far below what even one held body would need.
    EXPECT_LT(after.second - before.first, 8 * 1024) << "peak grew by " << (after.second - before.first) << " kB";

    // A client with the token is still served, and a small refused body still gets its 401.
    EXPECT_EQ(round_trip(bridge.port, post_with(good_host + good_token)).status, 200);
    // A small body without the token is still read and then refused with 401.
    EXPECT_EQ(round_trip(bridge.port, post_with(good_host)).status, 401);
}


// What a streamed request got: the answer's status (0 without one) and how much of it went out.
struct Streamed {
    // status stays 0 when the reply had no HTTP/1.1 status line.
    int status { 0 };
    std::size_t sent { 0 };
    std::size_t total { 0 };
};

// Sends `head`, then `piece` `count` times, then `tail`, reading the answer meanwhile, until the
// server ends the connection (or goes quiet for 10 s). The server may stop reading at any point.
Streamed stream_request(std::uint16_t port, std::string const& head, std::string const& piece, std::size_t count, std::string const& tail)
{
    Streamed result;
    // total counts every byte the request would take: head, count copies of piece, and tail.
    result.total = head.size() + piece.size() * count + tail.size();
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    std::string reply;
    bool writing = true;
    // Reading ends when recv reports the connection closed or a real error. Ten seconds of quiet
    // ends the loop as well.
    for (bool reading = true; reading;) {
        pollfd ready { fd, static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0 };
        if (::poll(&ready, 1, 10'000) <= 0)
            break;
        // A hangup or error also triggers a recv, which is how the loop learns that the connection
        // has ended.
        if (ready.revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[65536];
            ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got > 0)
                reply.append(buffer, static_cast<std::size_t>(got));
            else if (got == 0 || errno != EAGAIN)
                reading = false;
        }
        if (writing && (ready.revents & POLLOUT)) {
            // The next bytes to send: the rest of the head, of the current piece, or of the tail.
            std::string_view next;
            std::size_t const body_size = piece.size() * count;
            // The next bytes are found from the sent count alone. For example, with a 100-byte
            // head and a 10-byte piece, 125 bytes sent gives (125 - 100) % 10 = 5, so sending
            // resumes from byte 5 of the current piece.
            if (result.sent < head.size())
                next = std::string_view(head).substr(result.sent);
            else if (result.sent - head.size() < body_size)
                next = std::string_view(piece).substr((result.sent - head.size()) % piece.size());
            else
                next = std::string_view(tail).substr(result.sent - head.size() - body_size);
            // A partial send only advances the count, and the next POLLOUT sends the rest.
            ssize_t sent = ::send(fd, next.data(), next.size(), MSG_NOSIGNAL);
            if (sent > 0)
                result.sent += static_cast<std::size_t>(sent);
            else if (errno != EAGAIN)
                writing = false;
            // Writing stops once every byte is out, but reading goes on until the server ends the
            // connection.
            writing = writing && result.sent < result.total;
        }
    }
    ::close(fd);
    if (reply.rfind("HTTP/1.1 ", 0) == 0)
        result.status = std::stoi(reply.substr(9, 3));
    return result;
}

// One chunk of a chunked body, framed.
std::string chunk(std::string const& data)
{
    char length[32];
    // The chunk size is written in hex: one MiB gives "100000\r\n".
    std::snprintf(length, sizeof length, "%zx\r\n", data.size());
    return length + data + "\r\n";
}

TEST(McpServer, BodiesWithTheTokenAreCutOffAt64MiB)
{
    ServedBridge bridge;
    std::size_t const mib = 1024 * 1024;
    // The token defaults to good_token. Passing "" leaves out the Authorization line altogether.
    auto const head = [&](std::string const& framing, std::string const& token = good_token) {
        return "POST /mcp HTTP/1.1\r\n" + good_host + token + "Content-Type: application/json\r\nConnection: close\r\n" + framing + "\r\n";
    };
    // Seventy MiB is past the 64 MiB cap, so the length alone is enough to refuse.
    auto const length_70_mib = "Content-Length: " + std::to_string(70 * mib) + "\r\n";
    struct Case {
        char const* label;
        std::string head;
        std::string piece;
        std::size_t count;
        std::string tail;
        int status;
    };
    Case const cases[] = {
        // Refused on its length alone: no byte of the body is needed for the answer.
        { "announced length, body never sent", head(length_70_mib), "", 0, "", 413 },
        { "announced length, body streamed", head(length_70_mib), std::string(mib, ' '), 70, "", 413 },
        { "announced length without the token", head(length_70_mib, ""), "", 0, "", 401 },
        // A chunked body announces nothing: it is read up to the cap and cut off there.
        { "chunked", head("Transfer-Encoding: chunked\r\n"), chunk(std::string(mib, ' ')), 96, "0\r\n\r\n", 413 },
    };
    for (auto const& c : cases) {
        auto streamed = stream_request(bridge.port, c.head, c.piece, c.count, c.tail);
        // Each case must receive its status even when the server refused before reading what the
        // client sends.
        EXPECT_EQ(streamed.status, c.status) << c.label;
        // What the client still sends is read and dropped, so it reads the answer after its write.
        if (c.count > 0)
            EXPECT_EQ(streamed.sent, streamed.total) << c.label;
    }
    // The server goes on, and a chunked body under the cap is read whole.
    auto small = stream_request(bridge.port, head("Transfer-Encoding: chunked\r\n"), chunk(std::string(200'000, ' ')), 1,
        chunk(initialize_request().dump()) + "0\r\n\r\n");
    // A 200 here shows that the server kept serving after the refusals.
    EXPECT_EQ(small.status, 200);
    // The whole chunked body went out, so nothing was cut short under the cap.
    EXPECT_EQ(small.sent, small.total);
}

// What a client saw on one connection: each answer's status line and headers, in order, and
// whether the server ended the connection (rather than going quiet for 10 s).
struct ConnectionUse {
    std::vector<std::string> heads;
    // ended is set only when recv reports the close, not when the wait times out.
    bool ended { false };
};

// Sends `first` and reads its whole answer, then sends `second` and reads until its answer is in
// or the server ends the connection. The sending side stays open: httplib drops the answer to a
// request whose client has shut it.
ConnectionUse answers_on_one_connection(std::uint16_t port, std::string const& first, std::string const& second)
{
    ConnectionUse use;
    // A blocking socket is used: each send and recv waits, and read_more polls before every recv.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return use;
    }
    std::string reply;
    // The offset in reply where the next unparsed answer begins.
    std::size_t parsed = 0;
    // Takes the next complete answer off `reply`; false while it is incomplete.
    auto take_answer = [&] {
        auto end = reply.find("\r\n\r\n", parsed);
        if (end == std::string::npos)
            return false;
        // The head keeps the last header line's CRLF (end + 2), so header_lines can match "\r\n" +
        // line + "\r\n" on every line, the last included.
        std::string head = reply.substr(parsed, end + 2 - parsed);
        std::size_t length = 0;
        // An answer without Content-Length is taken as having no body.
        if (auto at = head.find("Content-Length: "); at != std::string::npos)
            length = std::stoul(head.substr(at + 16));
        // The body is not all in yet, so more must be read before this answer is complete.
        if (reply.size() < end + 4 + length)
            return false;
        use.heads.push_back(std::move(head));
        parsed = end + 4 + length;
        return true;
    };
    auto read_more = [&] {
        pollfd ready { fd, POLLIN, 0 };
        if (::poll(&ready, 1, 10'000) <= 0)
            return false;
        char buffer[65536];
        ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            use.ended = true;
            return false;
        }
        reply.append(buffer, static_cast<std::size_t>(got));
        return true;
    };
    ::send(fd, first.data(), first.size(), MSG_NOSIGNAL);
    // Reads until the first answer is complete, or until the connection ends or goes quiet.
    while (!take_answer() && read_more()) { }
    // The server may have ended the connection already; then this fails, as it should.
    ::send(fd, second.data(), second.size(), MSG_NOSIGNAL);
    // Keeps reading until a second answer arrives or the connection ends. An ended connection
    // leaves heads with one entry.
    while (use.heads.size() < 2 && read_more())
        take_answer();
    ::close(fd);
    return use;
}

// How many times a header line occurs in an answer's head.
std::size_t header_lines(std::string const& head, std::string const& line)
{
    std::size_t count = 0;
    // Wrapping the line in CRLFs keeps the status line and longer header values from matching.
    // Each next search starts one past the last match.
    for (auto at = head.find("\r\n" + line + "\r\n"); at != std::string::npos; at = head.find("\r\n" + line + "\r\n", at + 1))
        ++count;
    return count;
}

TEST(McpServer, EveryAnswerSaysWhatBecomesOfItsConnection)
{
    ServedBridge bridge;
    std::string const host_and_token = good_host + good_token;
    // Content-Length is added only for a non-empty body. The large-body rows set their own length
    // but send no body.
    auto const request = [](std::string const& line, std::string const& headers, std::string const& body = "") {
        return line + "\r\n" + headers + (body.empty() ? "" : "Content-Length: " + std::to_string(body.size()) + "\r\n") + "\r\n" + body;
    };
    struct Case {
        char const* label;
        std::string first;
        int status;
        bool closes;
    };
    // The 100000-byte row is past the 64 KiB read-before-refusal size. 73400320 is 70 MiB, past
    // the cap. The GET row's body is itself a request line, which would be read as a second
    // request if the connection stayed open.
    Case const cases[] = {
        { "a session opened", request("POST /mcp HTTP/1.1", host_and_token + "Content-Type: application/json\r\n", initialize_body), 200, false },
        { "a small body without the token (read, then refused)", request("POST /mcp HTTP/1.1", good_host, "{}"), 401, false },
        { "a body the service refuses", request("POST /mcp HTTP/1.1", host_and_token, "{"), 400, false },
        { "a foreign host", request("POST /mcp HTTP/1.1", "Host: evil.example.com\r\n" + good_token, "{}"), 403, false },
        { "an unknown path", request("GET /other HTTP/1.1", host_and_token), 404, false },
        { "a GET of the endpoint", request("GET /mcp HTTP/1.1", host_and_token), 405, false },
        { "a request line httplib cannot read", "BREW /mcp HTTP/1.1\r\n", 400, false },
        // The connection ends after these, and their answers say so.
        { "a large body without the token, refused unread", request("POST /mcp HTTP/1.1", good_host + "Content-Length: 100000\r\n"), 401, true },
        { "a body over the cap, refused unread", request("POST /mcp HTTP/1.1", host_and_token + "Content-Length: 73400320\r\n"), 413, true },
        { "a malformed chunked body", request("POST /mcp HTTP/1.1", host_and_token + "Transfer-Encoding: chunked\r\n") + "zz\r\n", 400, true },
        { "a GET with a body nothing reads", request("GET /mcp HTTP/1.1", host_and_token, "POST /mcp HTTP/1.1\r\n\r\n"), 405, true },
        { "a method no handler takes", request("TRACE /mcp HTTP/1.1", host_and_token), 400, true },
        { "a client that asks to close", request("GET /mcp HTTP/1.1", host_and_token + "Connection: close\r\n"), 405, true },
        { "an HTTP/1.0 client", request("GET /mcp HTTP/1.0", host_and_token), 405, true },
    };
    // The follow-up request has no token, so a kept connection answers it with 401.
    auto const second = request("POST /mcp HTTP/1.1", good_host, "{}");
    // Side by side: an ended connection may first drop what the client still sends for a while.
    std::vector<std::future<ConnectionUse>> uses;
    for (auto const& c : cases)
        uses.push_back(std::async(std::launch::async, [&] { return answers_on_one_connection(bridge.port, c.first, second); }));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto const& c = cases[i];
        auto use = uses[i].get();
        ASSERT_FALSE(use.heads.empty()) << c.label;
        auto const& head = use.heads.front();
        // The first 12 characters are "HTTP/1.1 " and the three-digit status.
        EXPECT_EQ(head.substr(0, 12), "HTTP/1.1 " + std::to_string(c.status)) << c.label;
        EXPECT_EQ(header_lines(head, "Connection: close"), c.closes ? 1u : 0u) << c.label << "\n" << head;
        EXPECT_EQ(header_lines(head, "Keep-Alive: timeout=4"), c.closes ? 0u : 1u) << c.label << "\n" << head;
        // httplib's own header, which names the real 5 s idle limit, must never reach the client.
        EXPECT_EQ(head.find("Keep-Alive: timeout=5"), std::string::npos) << c.label << "\n" << head;
        // A kept connection answers the next request; an ended one answers nothing more.
        if (c.closes) {
            EXPECT_EQ(use.heads.size(), 1u) << c.label;
            EXPECT_TRUE(use.ended) << c.label;
        } else {
            ASSERT_EQ(use.heads.size(), 2u) << c.label;
            EXPECT_EQ(use.heads[1].substr(0, 12), "HTTP/1.1 401") << c.label;
        }
    }
}

TEST(McpServer, AtMostFourLargeBodiesAreHeldAtOnceAndSmallCallsPassThem)
{
    ServedBridge bridge;
    auto opened = exchange_raw(bridge.port, post_with(good_host + good_token));
    auto at = opened.find("mcp-session-id: ");
    ASSERT_NE(at, std::string::npos) << opened;
    auto const session = "Mcp-Session-Id: " + opened.substr(at + 16, opened.find("\r\n", at) - at - 16) + "\r\n";
    // Tool calls whose bodies are past the small size; the page answers none until told to.
    auto const large_call = [&](int id) {
        // A 100000-character text puts each call's body well past the small size.
        json call = rpc(id, "tools/call", { { "name", "draw" }, { "arguments", { { "text", std::string(100'000, 'x') } } } });
        return round_trip(bridge.port, post_body(good_host + good_token + session, call.dump()));
    };
    std::vector<std::thread> clients;
    // Each thread writes only its own slot, and the join below comes before the slots are read.
    std::vector<int> statuses(5, 0);
    for (int i = 0; i < 5; ++i)
        clients.emplace_back([&, i] { statuses[i] = large_call(10 + i).status; });

    auto& shell = bridge.fixture.shell();
    // Waits until four calls have reached the page as request events.
    ASSERT_TRUE(shell.wait_for("mcp-request", 4));
    // The fifth body waits for a turn while four calls are held by the page.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(shell.count("mcp-request"), 4u);
    // A small call must be answered while four large calls are held and a fifth is waiting.
    auto ping = round_trip(bridge.port, post_body(good_host + good_token + session, rpc(99, "ping").dump()));
    EXPECT_EQ(ping.status, 200) << "a small call does not wait behind the large ones";

    // Answers, by id, every request event seen so far.
    auto answer_all = [&] {
        for (auto const& request : shell.events("mcp-request"))
            bridge.state->answer_reply(request["id"].get<std::uint64_t>(), json { { "content", json::array() } });
    };
    answer_all();
    // Once a turn is free, the fifth large body is read and its call reaches the page.
    EXPECT_TRUE(shell.wait_for("mcp-request", 5)) << "the fifth call goes on once a turn is free";
    answer_all();
    for (auto& client : clients)
        client.join();
    // All five large calls must end with 200 once they are answered.
    EXPECT_EQ(statuses, std::vector<int>(5, 200));
}

}
}
