#pragma once

#include "shell/acceleration.h"

namespace vd {

/** This process's graphics facts; call after gtk_init has opened the display. */
GraphicsFacts read_graphics_facts();

}
