#pragma once

// The default font shipped with the program: its files lie in the folder "fonts" beside the
// executable and are made known to fontconfig for this process only, and to the font database.

#include <filesystem>
#include <vector>

namespace vd {

/** The family of the shipped default font. */
inline constexpr char const* kBundledFontFamily = "Zen Kaku Gothic New";

/** The folder "fonts" beside the running executable, or empty when there is none. */
std::filesystem::path bundled_fonts_folder();

/**
 * Registers the shipped fonts' folder with fontconfig's current configuration for this process
 * and adds it to the folders the system font database loads (after the system's own, so an
 * installed copy of the same family wins). Call once at start, before the database is built.
 */
void register_bundled_fonts();

/** The folders registered by `register_bundled_fonts`. */
std::vector<std::filesystem::path> registered_font_folders();

}
