// Process entry: assembles the desktop shell and runs it.

#include "fonts/bundled_fonts.h"
#include "lib/context.h"
#include "lib/dispatcher.h"
#include "lib/managed_state.h"
#include "lib/setup.h"
#include "shell/gtk/desktop_shell.h"
#include "updates/pending.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <pthread.h>

namespace vd {

static constexpr std::size_t CONTEXT_STACK_SIZE = 8 * 1024 * 1024;

[[noreturn]] static void fail(char const* text)
{
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
    std::exit(101);
}

// The context is built on a thread of its own with a large stack, then joined.
static AppContext build_context_on_thread()
{
    struct Slot {
        std::optional<Result<AppContext>> result;
    } slot;
    pthread_attr_t attributes;
    pthread_t thread;
    if (pthread_attr_init(&attributes) != 0 || pthread_attr_setstacksize(&attributes, CONTEXT_STACK_SIZE) != 0)
        fail("unable to create thread with 8MiB stack");
    auto body = [](void* data) -> void* {
        static_cast<Slot*>(data)->result.emplace(build_context());
        return nullptr;
    };
    if (pthread_create(&thread, &attributes, body, &slot) != 0)
        fail("unable to create thread with 8MiB stack");
    pthread_attr_destroy(&attributes);
    pthread_join(thread, nullptr);
    if (!slot.result || !*slot.result) {
        std::fprintf(stderr, "the generated application context failed during creation: %s\n",
            slot.result ? slot.result->error().c_str() : "no result");
        std::exit(101);
    }
    return std::move(slot.result->value());
}

static int run()
{
    DesktopShellBuilder builder;
    builder.register_service("opener");
    builder.register_service("dialog");
    builder.register_service("updater");
    builder.managed_state().place(std::make_shared<updates::Pending>());
    builder.set_setup(setup_app);
    builder.set_invoke_handler(invoke_handler);
    auto context = build_context_on_thread();
    return builder.run(std::move(context));
}

}

int main()
{
    vd::register_bundled_fonts();
    return vd::run();
}
