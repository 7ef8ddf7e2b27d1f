#pragma once

#include <string>
#include <string_view>

namespace vd {

/**
 * The file dialogs' glob for names ending in "." and `extension`, in any case: GTK 3 matches its
 * patterns case-sensitively, and cameras and other systems write "IMG_0001.JPG".
 */
std::string extension_pattern(std::string_view extension);

}
