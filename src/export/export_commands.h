#pragma once

#include "lib/commands.h"

#include <vector>

namespace vd {

/** `rasterize_png`. */
std::vector<CommandSpec> export_commands();

}
