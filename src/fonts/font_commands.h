#pragma once

// The font list and the font data commands over the system font database.

#include "common/result.h"
#include "fonts/font_database.h"
#include "fonts/font_file.h"
#include "lib/commands.h"

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace vd {

/** One listed family: its primary name, further names in first-seen order, weights ascending. */
struct FontFamilyEntry {
    std::string family;
    std::vector<std::string> other_names;
    std::vector<std::uint16_t> weights;
};

/** The whole file of one matched face. */
struct FontFaceData {
    std::string family;
    std::uint16_t weight;
    std::string data; // base64
};

/** The largest font file `fonts_face_data` sends (40 MiB; exactly this passes). */
inline constexpr std::uint64_t kMaxFaceDataBytes = 41'943'040;

/** Groups the upright, visible faces by primary family name, sorted by the name's bytes. */
std::map<std::string, FontFamilyEntry> collect_font_families(FontDatabase const& database);

/** The grouped families as the list `fonts_list` answers. */
std::vector<FontFamilyEntry> font_families_to_list(std::map<std::string, FontFamilyEntry> families);

/**
 * A copy of the bytes of a face's whole source. The size is checked on the open file before
 * reading, so a file above the face-data limit is never loaded.
 */
std::variant<std::vector<std::uint8_t>, FontReadFault> face_file_bytes(FaceInfo const& face);

/** The face of `family` nearest to `weight` with its whole file, or one of the five texts. */
Result<FontFaceData> load_face_data(FontDatabase const& database, std::string const& family, std::uint16_t weight);

/** JSON form of a family entry. */
Json to_json(FontFamilyEntry const& entry);

/** JSON form of face data. */
Json to_json(FontFaceData const& data);

/** `fonts_list` and `fonts_face_data`. */
std::vector<CommandSpec> font_commands();

}
