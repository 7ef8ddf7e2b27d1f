#pragma once

// Running the CUPS command-line tools as child processes: found on the search path, given an
// argument list (never a shell), their output captured.

#include "common/result.h"

#include <string>
#include <vector>

namespace vd::cups {

/** The locale a tool runs under. */
enum class ToolLocale {
    Inherited, // the user's: texts the user reads (errors, dates) come in their language
    C,         // the C locale: output that is parsed by its English words
};

/**
 * Runs `program` with `arguments` and waits for it. Answers its standard output (UTF-8, invalid
 * bytes replaced); "{program} を実行できません: {reason}" when it cannot start; "{program} が失敗しました:
 * {standard error, trimmed}" when it ends with a non-zero status or a signal.
 */
Result<std::string> run_cups_tool(std::string const& program, std::vector<std::string> const& arguments,
    ToolLocale locale = ToolLocale::Inherited);

}
