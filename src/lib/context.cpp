/*
 * Assembles the fixed application context: the product's names, one 800 by 600 main window showing
 * index.html, and the list of calls the page may make. It fails before building anything when the
 * packed assets hold no page shell.
 */
#include "lib/context.h"

#include "lib/command_table.h"
#include "shell/asset_server.h"

namespace vd {

Result<AppContext> build_context()
{
    if (!has_page_shell())
        return make_error("the packed interface assets have no index.html");
    AppContext context;
    context.product_name = PRODUCT_NAME;
    context.version = APP_VERSION;
    context.identifier = APP_IDENTIFIER;
    context.windows.push_back({ "main", PRODUCT_NAME, 800.0, 600.0, "index.html" });
    // Each command name becomes a permission, so a command added to the table is callable without
    // a separate entry here.
    for (auto const& command : command_table())
        context.permissions.push_back(command.name);
    context.permissions.push_back("event:listen");
    context.permissions.push_back("event:unlisten");
    context.permissions.push_back("dialog:ask");
    return context;
}

}
