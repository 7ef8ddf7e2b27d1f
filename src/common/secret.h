#pragma once

// Random secrets and their comparison, shared by the agent bridge and the test harness.

#include "common/result.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace vd {

/** `count` bytes from the system's random source as lowercase hexadecimal digits. */
Result<std::string> random_hex(std::size_t count);

/** Whether two texts are equal, comparing every byte so timing tells nothing about where a guess goes wrong. */
bool same_secret(std::string_view given, std::string_view expected);

}
