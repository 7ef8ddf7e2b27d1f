#pragma once

// The MCP endpoint without sockets: the bearer check around every path, then at `/mcp` the
// Host and Origin guards and MCP's streamable HTTP transport (JSON-RPC 2.0 over POST, session
// ids, DELETE to end a session). Answers are plain JSON; GET has no event stream (405).

#include "common/json.h"
#include "mcp/http_message.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vd {

class McpState;

/** Protocol versions we speak, newest first; the first is answered to unknown requests. */
inline constexpr char const* supported_protocol_versions[] = { "2025-11-25", "2025-06-18", "2025-03-26" };

/** The server's name in `serverInfo`. */
inline constexpr char const* mcp_server_name = "vantrel-draw";
/** The server's version in `serverInfo` (it stays behind the application's own version). */
inline constexpr char const* mcp_server_version = "0.1.1";
/** The `instructions` answered to every `initialize`. */
inline constexpr char const* mcp_instructions = "Vantrel Draw（ベクター描画アプリ）を操作する。基本の流れ: get_document で構造と id を確認 → apply_commands で変更（関連する変更は 1 回にまとめる）→ get_snapshot で見た目を確認。アプリでドキュメントが開かれているときだけ操作できる。";

/** At most this many characters of the client's name and of its version make its label. */
inline constexpr std::size_t max_client_info_characters = 200;

/** At most this many sessions live at once; a new one ends the one idle the longest. */
inline constexpr std::size_t max_live_sessions = 1000;

/** The answer to `initialize` for the client's requested protocol version. */
Json server_info(std::string const& requested_version);

/** The endpoint: one per server, holding the transport's own sessions. */
class McpService {
public:
    explicit McpService(std::shared_ptr<McpState> state);

    /** Answers one request; a tools/call blocks until the page answers or the wait ends. */
    HttpResponse handle(HttpRequest const& request);

    /** Whether a request with these headers passes the bearer check (its body is not needed). */
    bool authorised(HttpRequest const& request) const;

private:
    struct Session {
        std::optional<std::string> client_label; // from the client's initialization info
        std::chrono::steady_clock::time_point last_used;
    };

    HttpResponse route(HttpRequest const& request);
    HttpResponse handle_post(HttpRequest const& request);
    HttpResponse handle_delete(HttpRequest const& request);
    HttpResponse initialize(Json const& message);
    Json answer(Json const& message, std::string const& session_id);

    std::chrono::steady_clock::time_point steady_now() const;
    bool idle_too_long(Session const& session, std::chrono::steady_clock::time_point now) const;
    /** Marks a session as used now; false when unknown or idle too long (then removed). */
    bool use_session(std::string const& session_id);
    std::optional<std::string> session_label(std::string const& session_id);

    std::shared_ptr<McpState> m_state;
    std::mutex m_sessions_lock;
    std::map<std::string, Session> m_sessions;
};

}
