#pragma once

// The agent bridge's start and its five bridge commands.

#include "common/result.h"
#include "lib/commands.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace vd {

class App;
class McpState;
struct McpOptions;

#ifdef VD_TEST_HOOKS
/** Test builds only: a port and reply limit placed in the managed state before the start. */
struct McpTestOverrides {
    std::uint16_t port;
    std::chrono::milliseconds reply_timeout;
};
#endif

/**
 * Loads or makes the token, reads the pause setting, places the shared state and starts the
 * server task. Fails with the folder error or the token write error; a port that
 * cannot be bound is no failure here (it becomes the status's error).
 */
Status start_mcp(App& app);

/** `start_mcp` with the given options (the product passes the defaults). */
Result<std::shared_ptr<McpState>> start_mcp_with(App& app, McpOptions options);

/** The commands mcp_status, mcp_set_paused, mcp_rotate_token, mcp_respond, mcp_register_tools. */
std::vector<CommandSpec> mcp_commands();

}
