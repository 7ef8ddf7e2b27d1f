// Process entry: assembles the desktop shell and runs it.

#include "fonts/bundled_fonts.h"
#include "lib/context.h"
#include "lib/dispatcher.h"
#include "lib/managed_state.h"
#include "lib/setup.h"
#include "shell/gtk/desktop_shell.h"
#include "updates/pending.h"

#include <memory>

namespace vd {

static int run()
{
    // The bundled fonts (for the toolkit's own text) and the context are made while the shell's
    // pools and the toolkit start.
    Preparation preparation([] {
        register_bundled_fonts();
        note_start_step("fonts registered");
        return build_context();
    });
    DesktopShellBuilder builder;
    builder.register_service("opener");
    builder.register_service("dialog");
    builder.register_service("updater");
    builder.managed_state().place(std::make_shared<updates::Pending>());
    builder.set_setup(setup_app);
    builder.set_invoke_handler(invoke_handler);
    return builder.run(preparation);
}

}

int main()
{
    vd::note_start_step("main");
    return vd::run();
}
