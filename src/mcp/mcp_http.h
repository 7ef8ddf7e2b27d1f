#pragma once

// The thin HTTP adapter: cpp-httplib on the loopback port, every request handed to McpService.

#include "common/result.h"

#include <memory>

namespace vd {

class McpState;

/** Text of the server error when the port cannot be bound, before the system's cause. */
std::string port_error_text(std::uint16_t port, std::string const& cause);

/**
 * The server task: binds 127.0.0.1 at the state's port and serves until stopped. A bind
 * failure or a failed serve is stored as the state's server error; nothing is emitted.
 */
void serve_mcp(std::shared_ptr<McpState> state);

}
