#pragma once

// The process's one font database: built from fontconfig's configured font folders on first
// use by whichever thread asks first (the others wait), then shared read-only by reference.

#include "fonts/font_database.h"

#include <memory>

namespace vd {

/** The shared system font database, built on first use. */
std::shared_ptr<FontDatabase const> system_fonts();

/** Builds a database from fontconfig's configured folders (FONTCONFIG_FILE is honoured). */
std::shared_ptr<FontDatabase const> build_system_fonts();

}
