/*
 * Answers the font list and font data commands from system_fonts(). collect_font_families groups
 * upright faces by primary family, and font_families_to_list sorts each family's weights for the
 * reply. load_face_data picks a face with FontDatabase::query and reads its whole file through
 * face_file_bytes under kMaxFaceDataBytes. Each failure maps to a user-facing error text.
 */
#include "fonts/font_commands.h"

#include "common/base64.h"
#include "common/quoted_input.h"
#include "fonts/font_file.h"
#include "fonts/system_fonts.h"

#include <algorithm>

namespace vd {

using json = Json;

std::map<std::string, FontFamilyEntry> collect_font_families(FontDatabase const& database)
{
    std::map<std::string, FontFamilyEntry> families;
    for (auto const& face : database.faces()) {
        auto const* primary = face.primary_family();
        // Only Normal-style faces are listed, and a primary name starting with "." hides the face.
        // A face with no primary name is skipped.
        if (face.style != FontStyle::Normal || !primary || primary->starts_with("."))
            continue;
        auto& entry = families[*primary];
        entry.family = *primary;
        // Names after the first are gathered once per family, in first-seen order, skipping the
        // family's own name.
        for (std::size_t i = 1; i < face.families.size(); ++i) {
            auto const& name = face.families[i].name;
            if (name == entry.family || std::find(entry.other_names.begin(), entry.other_names.end(), name) != entry.other_names.end())
                continue;
            entry.other_names.push_back(name);
        }
        if (std::find(entry.weights.begin(), entry.weights.end(), face.weight) == entry.weights.end())
            entry.weights.push_back(face.weight);
    }
    return families;
}

std::vector<FontFamilyEntry> font_families_to_list(std::map<std::string, FontFamilyEntry> families)
{
    std::vector<FontFamilyEntry> list;
    list.reserve(families.size());
    for (auto& [name, entry] : families) {
        // The map is taken by value so that its entries can be sorted and moved out. The list
        // keeps the map's byte order of names.
        std::sort(entry.weights.begin(), entry.weights.end());
        list.push_back(std::move(entry));
    }
    return list;
}

static Error unreadable_file() { return make_error("フォントファイルを読めません"); }

static Error too_large(std::string const& family) { return make_error("フォント「" + quoted_input(family) + "」のファイルが大きすぎます"); }

std::variant<std::vector<std::uint8_t>, FontReadFault> face_file_bytes(FaceInfo const& face)
{
    // Bytes held in memory are checked against the same limit before they are copied out.
    if (face.source.bytes) {
        if (face.source.bytes->size() > kMaxFaceDataBytes)
            return FontReadFault::TooLarge;
        return *face.source.bytes;
    }
    auto bytes = read_font_file(face.source.path, kMaxFaceDataBytes);
    if (auto* error = std::get_if<FontReadError>(&bytes))
        return error->fault;
    return std::get<std::vector<std::uint8_t>>(std::move(bytes));
}

Result<FontFaceData> load_face_data(FontDatabase const& database, std::string const& family, std::uint16_t weight)
{
    // Always asks for normal stretch and upright style, so the reply is the face nearest the
    // weight among those.
    auto id = database.query(FontQuery { family, weight, kStretchNormal, FontStyle::Normal });
    if (!id)
        return make_error("フォント「" + quoted_input(family) + "」が見つかりません");
    auto const* face = database.face(*id);
    if (!face || !face->primary_family())
        return make_error("フォントの情報を読めません");
    // A face inside a collection cannot be sent on its own, since the whole file would be the
    // collection.
    if (face->index > 0)
        return make_error("フォント「" + quoted_input(family) + "」はコレクション（.ttc）の一部なので渡せません");
    auto bytes = face_file_bytes(*face);
    if (auto* fault = std::get_if<FontReadFault>(&bytes))
        return *fault == FontReadFault::TooLarge ? too_large(family) : unreadable_file();
    return FontFaceData { *face->primary_family(), face->weight, base64_encode(std::get<0>(bytes)) };
}

json to_json(FontFamilyEntry const& entry)
{
    return json { { "family", entry.family }, { "otherNames", entry.other_names }, { "weights", entry.weights } };
}

json to_json(FontFaceData const& data)
{
    return json { { "family", data.family }, { "weight", data.weight }, { "data", data.data } };
}

std::vector<CommandSpec> font_commands()
{
    std::vector<CommandSpec> commands;
    commands.push_back({ "fonts_list", Mode::AsyncBlocking, {}, {}, [](App&, Args const&) -> Result<json> {
                            auto database = system_fonts();
                            json list = json::array();
                            for (auto const& entry : font_families_to_list(collect_font_families(*database)))
                                list.push_back(to_json(entry));
                            return list;
                        } });
    commands.push_back({ "fonts_face_data", Mode::AsyncBlocking, {}, { { "family", ArgKind::String }, { "weight", ArgKind::U16 } },
        [](App&, Args const& args) -> Result<json> {
            auto database = system_fonts();
            // Arguments arrive in the order of the spec above: family at 0, weight at 1.
            auto data = load_face_data(*database, args.string(0), args.u16(1));
            if (!data)
                return data.take_error();
            return to_json(*data);
        } });
    return commands;
}

}
