#pragma once

#include "lib/commands.h"

#include <vector>

namespace vd {

/** Every command the core answers. A name not in it is an unknown command. */
std::vector<CommandSpec> const& command_table();

}
