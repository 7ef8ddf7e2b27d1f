/*
 * Gathers every subsystem's bridge commands into one vector, built once on first use and returned
 * by reference on every later call. Its order is the subsystems' order. Because the vector never
 * changes afterwards, pointers into it, such as the dispatcher's name index keeps, stay valid for
 * the program's life.
 */
#include "lib/command_table.h"

#include "background/remove_background.h"
#include "cups/print_commands.h"
#include "export/export_commands.h"
#include "fonts/font_commands.h"
#include "images/image_commands.h"
#include "mcp/mcp.h"
#include "outline/outline_text.h"
#include "storage/storage.h"
#include "trace/trace_command.h"
#include "updates/update_commands.h"

namespace vd {

static void append(std::vector<CommandSpec>& table, std::vector<CommandSpec> more)
{
    for (auto& spec : more)
        table.push_back(std::move(spec));
}

std::vector<CommandSpec> const& command_table()
{
    // A function-local static is initialised exactly once, even when first calls race, so each
    // subsystem's list is built a single time.
    static auto const table = [] {
        std::vector<CommandSpec> all;
        append(all, storage_commands());
        append(all, mcp_commands());
        append(all, font_commands());
        append(all, outline_commands());
        append(all, export_commands());
        append(all, print_commands());
        append(all, trace::trace_commands());
        append(all, background_commands());
        append(all, image_commands());
        append(all, updates::update_commands());
        return all;
    }();
    return table;
}

}
