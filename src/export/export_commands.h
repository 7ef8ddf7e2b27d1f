#pragma once

#include "lib/commands.h"

#include <string_view>
#include <vector>

namespace vd {

/** export_to_allowed's answer when the agent bridge does not grant the named call its write; nothing is written. */
inline constexpr std::string_view export_too_late_text = "書き出しが応答の待ち時間に間に合わないので、ファイルを書きませんでした";

/** `rasterize_png`, the export commands and the allowed-folder commands. */
std::vector<CommandSpec> export_commands();

}
