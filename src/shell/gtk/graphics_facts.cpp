// Kept apart from the shell: the X headers define macros (None, Status, Bool) that collide with
// ordinary names.
#include "shell/gtk/graphics_facts.h"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <cstdlib>

namespace vd {

namespace {

#ifdef GDK_WINDOWING_X11
// Asks the server only which extensions it has: no GL library is loaded for it.
bool offers_direct_rendering(Display* display)
{
    int opcode = 0;
    int event = 0;
    int error = 0;
    for (char const* name : { "DRI3", "DRI2", "NV-GLX" }) {
        if (XQueryExtension(display, name, &opcode, &event, &error))
            return true;
    }
    return false;
}
#endif

}

// Without the display: the environment and the device nodes.
static GraphicsFacts read_early_facts()
{
    GraphicsFacts facts;
    facts.software_forced = mesa_flag_set(std::getenv("LIBGL_ALWAYS_SOFTWARE"));
    facts.gpu_device = gpu_device_present("/dev");
    return facts;
}

void set_cpu_drawing_environment()
{
    for (auto const& [name, value] : cpu_drawing_environment(read_early_facts()))
        setenv(name, value, 0);
}

GraphicsFacts read_graphics_facts()
{
    GraphicsFacts facts = read_early_facts();
#ifdef GDK_WINDOWING_X11
    if (auto* display = gdk_display_get_default(); display && GDK_IS_X11_DISPLAY(display)) {
        facts.x11 = true;
        facts.x11_direct_rendering = offers_direct_rendering(gdk_x11_display_get_xdisplay(display));
    }
#endif
    return facts;
}

}
