#include "lib/setup.h"

#include "lib/app.h"
#include "mcp/mcp.h"

#include <iostream>

namespace vd {

Status setup_app(App& app)
{
    // Without the agent bridge the application still works; the reason goes to standard error.
    if (auto started = start_mcp(app); !started)
        std::cerr << "MCP サーバーを起動できませんでした: " << started.error() << "\n";
    return ok_status();
}

}
