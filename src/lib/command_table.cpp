#include "lib/command_table.h"

#include "mcp/mcp.h"
#include "storage/storage.h"

namespace vd {

static void append(std::vector<CommandSpec>& table, std::vector<CommandSpec> more)
{
    for (auto& spec : more)
        table.push_back(std::move(spec));
}

std::vector<CommandSpec> const& command_table()
{
    static auto const table = [] {
        std::vector<CommandSpec> all;
        append(all, storage_commands());
        append(all, mcp_commands());
        return all;
    }();
    return table;
}

}
