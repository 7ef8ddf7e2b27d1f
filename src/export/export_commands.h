#pragma once

#include "lib/commands.h"

#include <vector>

namespace vd {

/** `rasterize_png`, the export commands and the allowed-folder commands. */
std::vector<CommandSpec> export_commands();

}
