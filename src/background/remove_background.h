#pragma once

#include "lib/commands.h"

#include <vector>

namespace vd {

/** The `remove_background` bridge command. */
std::vector<CommandSpec> background_commands();

}
