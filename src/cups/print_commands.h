#pragma once

#include "lib/commands.h"

#include <vector>

namespace vd {

/** `print_submit`, `print_jobs`, `print_cancel` and `printers_list`. */
std::vector<CommandSpec> print_commands();

}
