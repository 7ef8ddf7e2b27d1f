#pragma once

// The process's one font database: built from fontconfig's configured font folders on first
// use by whichever thread asks first (the others wait), then shared read-only by reference.

#include "fonts/font_cache.h"
#include "fonts/font_database.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace vd {

/** The shared system font database, built on first use. */
std::shared_ptr<FontDatabase const> system_fonts();

/**
 * Builds a database from fontconfig's configured folders (FONTCONFIG_FILE is honoured) and the
 * folders registered for this process, through the font cache in the user's cache folder.
 */
std::shared_ptr<FontDatabase const> build_system_fonts();

/** Builds a database from fontconfig's folders followed by `extra_folders`, through `cache_file`. */
std::shared_ptr<FontDatabase const> build_system_fonts(std::vector<std::filesystem::path> const& extra_folders,
    std::optional<std::filesystem::path> const& cache_file, FontBuildReport* report = nullptr);

}
