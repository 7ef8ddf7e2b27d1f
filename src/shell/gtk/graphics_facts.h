#pragma once

#include "shell/acceleration.h"

namespace vd {

/** This process's graphics facts; call after gtk_init has opened the display. */
GraphicsFacts read_graphics_facts();

/**
 * Sets `cpu_drawing_environment` for the facts known before the display is open; call before
 * gtk_init. A variable the user set already keeps its value.
 */
void set_cpu_drawing_environment();

}
