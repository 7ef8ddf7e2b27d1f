/*
 * Builds the font database. HarfBuzz reads each font file's faces into FaceInfo records: family
 * names, weight, stretch, style and codepoint coverage. walk lists font files in name order and
 * records every real path it visits. That order fixes face ids and settles ties when matching.
 * query and face_for_codepoint gather candidate faces and pass them to match. match narrows by
 * stretch, then style, then weight, and returns the earliest loaded face at the chosen weight.
 */
#include "fonts/font_database.h"

#include "fonts/font_file.h"

#include <algorithm>
#include <cstring>

#include <hb-ot.h>
#include <hb.h>

namespace vd {

bool FaceInfo::has_family(std::string_view name) const
{
    return std::any_of(families.begin(), families.end(), [&](FamilyName const& f) { return f.name == name; });
}

bool FaceInfo::covers(char32_t codepoint) const
{
    // Binary search over the sorted, disjoint ranges. Example: with (32,126) and (160,255),
    // codepoint 200 finds the end, steps back to (160,255) and is covered. 150 steps back to
    // (32,126) and is not. 10 finds the first range and is not.
    auto it = std::upper_bound(coverage.begin(), coverage.end(), codepoint,
        [](char32_t cp, std::pair<char32_t, char32_t> const& range) { return cp < range.first; });
    if (it == coverage.begin())
        return false;
    --it;
    return codepoint <= it->second;
}

std::optional<GenericFamily> generic_family_of(std::string_view name)
{
    if (name == "serif")
        return GenericFamily::Serif;
    if (name == "sans-serif")
        return GenericFamily::SansSerif;
    if (name == "cursive")
        return GenericFamily::Cursive;
    if (name == "fantasy")
        return GenericFamily::Fantasy;
    if (name == "monospace")
        return GenericFamily::Monospace;
    return std::nullopt;
}

namespace {

// Releases the HarfBuzz reference on every path out of add_faces, including the continue for a
// skipped face.
struct BlobRef {
    hb_blob_t* blob;
    ~BlobRef() { hb_blob_destroy(blob); }
};

struct FaceRef {
    hb_face_t* face;
    ~FaceRef() { hb_face_destroy(face); }
};

std::uint16_t read_u16(char const* data, unsigned offset)
{
    // Big-endian, as OpenType tables store integers. Callers check the table length before
    // reading.
    return static_cast<std::uint16_t>((static_cast<unsigned char>(data[offset]) << 8) | static_cast<unsigned char>(data[offset + 1]));
}

// Matches "en" and tags such as "en-US", but not "eng".
bool is_english(std::string const& language) { return language == "en" || language.rfind("en-", 0) == 0; }

// The typographic family names (name id 16) when the face has any, else the legacy ones (id 1),
// with an English name first so that it is the primary one.
std::vector<FamilyName> family_names(hb_face_t* face)
{
    unsigned count = 0;
    auto const* entries = hb_ot_name_list_names(face, &count);
    auto collect = [&](hb_ot_name_id_t id) {
        std::vector<FamilyName> names;
        for (unsigned i = 0; i < count; ++i) {
            if (entries[i].name_id != id)
                continue;
            // The first call only measures. The buffer has room for the terminating zero, and the
            // second call sets capacity to the characters written, so the resize drops that zero.
            unsigned length = hb_ot_name_get_utf8(face, id, entries[i].language, nullptr, nullptr);
            std::string text(length + 1, '\0');
            unsigned capacity = length + 1;
            hb_ot_name_get_utf8(face, id, entries[i].language, &capacity, text.data());
            text.resize(capacity);
            char const* language = hb_language_to_string(entries[i].language);
            FamilyName name { std::move(text), language ? language : "" };
            bool seen = std::any_of(names.begin(), names.end(),
                [&](FamilyName const& n) { return n.name == name.name && n.language == name.language; });
            if (!seen)
                names.push_back(std::move(name));
        }
        return names;
    };
    auto names = collect(HB_OT_NAME_ID_TYPOGRAPHIC_FAMILY);
    if (names.empty())
        names = collect(HB_OT_NAME_ID_FONT_FAMILY);
    auto english = std::find_if(names.begin(), names.end(), [](FamilyName const& n) { return is_english(n.language); });
    if (english != names.end())
        std::rotate(names.begin(), english, english + 1);
    return names;
}

CodepointRanges coverage_of(hb_face_t* face)
{
    hb_set_t* set = hb_set_create();
    hb_face_collect_unicodes(face, set);
    CodepointRanges ranges;
    hb_codepoint_t first = HB_SET_VALUE_INVALID;
    hb_codepoint_t last = HB_SET_VALUE_INVALID;
    // Starting from the invalid value makes hb_set_next_range yield the set's ranges in ascending
    // order, which covers relies on.
    while (hb_set_next_range(set, &first, &last))
        ranges.emplace_back(first, last);
    hb_set_destroy(set);
    return ranges;
}

bool has_font_extension(std::filesystem::path const& path)
{
    auto ext = path.extension().string();
    // Only all-lower or all-upper extensions match; ".Ttf" does not.
    for (char const* known : { ".ttf", ".ttc", ".otf", ".otc", ".TTF", ".TTC", ".OTF", ".OTC" })
        if (ext == known)
            return true;
    return false;
}

}

void FontDatabase::add_faces(FontSource source, std::span<std::uint8_t const> bytes)
{
    if (bytes.empty())
        return;
    // The blob does not own the bytes; the caller keeps them alive while the faces are read.
    BlobRef blob { hb_blob_create(reinterpret_cast<char const*>(bytes.data()), static_cast<unsigned>(bytes.size()),
        HB_MEMORY_MODE_READONLY, nullptr, nullptr) };
    // Greater than one for a collection; each face is read at its index.
    unsigned count = hb_face_count(blob.blob);
    for (unsigned index = 0; index < count; ++index) {
        FaceRef face { hb_face_create(blob.blob, index) };
        BlobRef head { hb_face_reference_table(face.face, HB_TAG('h', 'e', 'a', 'd')) };
        unsigned head_length = 0;
        char const* head_data = hb_blob_get_data(head.blob, &head_length);
        // A face with a head table shorter than its full 54 bytes, or with no glyphs, is skipped
        // and takes no id.
        if (head_length < 54 || hb_face_get_glyph_count(face.face) == 0)
            continue;

        FaceInfo info;
        // The id is the face's position in m_faces, which is how face() finds it.
        info.id = static_cast<std::uint32_t>(m_faces.size());
        info.source = source;
        info.index = index;
        info.families = family_names(face.face);
        BlobRef os2 { hb_face_reference_table(face.face, HB_TAG('O', 'S', '/', '2')) };
        unsigned os2_length = 0;
        char const* os2_data = hb_blob_get_data(os2.blob, &os2_length);
        // 64 bytes reach the selection flags at offset 62. A shorter OS/2 table falls back to the
        // head table's style bits.
        if (os2_length >= 64) {
            auto weight = read_u16(os2_data, 4);
            info.weight = weight == 0 ? 400 : weight;
            auto width = read_u16(os2_data, 6);
            // Width classes outside 1 to 9 count as normal, and a weight of 0 counts as 400.
            info.stretch = static_cast<std::uint8_t>(width >= 1 && width <= 9 ? width : kStretchNormal);
            auto version = read_u16(os2_data, 0);
            auto selection = read_u16(os2_data, 62);
            // Bit 0 marks italic. Bit 9 marks oblique, and is read only from table version 4 on.
            if (selection & 1)
                info.style = FontStyle::Italic;
            else if (version >= 4 && (selection & (1 << 9)))
                info.style = FontStyle::Oblique;
        } else {
            // Style bits in head: bit 0 gives weight 700, bit 1 gives italic.
            auto mac_style = read_u16(head_data, 44);
            info.weight = (mac_style & 1) ? 700 : 400;
            if (mac_style & 2)
                info.style = FontStyle::Italic;
        }
        info.coverage = coverage_of(face.face);
        m_faces.push_back(std::move(info));
    }
}

void FontDatabase::load_font_data(std::shared_ptr<std::vector<std::uint8_t> const> bytes)
{
    if (!bytes)
        return;
    auto const& data = *bytes;
    // The source holds the shared bytes, so they stay alive as long as the faces do.
    add_faces(FontSource { {}, bytes }, data);
}

void FontDatabase::load_font_file(std::filesystem::path const& path)
{
    // A file that cannot be read, or is above the limit, adds no faces and reports nothing. The
    // source keeps only the path, so the bytes are freed on return.
    auto bytes = read_font_bytes(path, kMaxFontFileBytes);
    if (auto* data = std::get_if<std::shared_ptr<FontFileBytes const>>(&bytes))
        add_faces(FontSource { path, nullptr }, std::span<std::uint8_t const>((*data)->data(), (*data)->size()));
}

void FontDatabase::load_folder(std::filesystem::path const& folder)
{
    for (auto const& file : find_font_files(folder))
        load_font_file(file);
}

std::vector<std::filesystem::path> FontDatabase::find_font_files(std::filesystem::path const& folder)
{
    std::vector<std::filesystem::path> files;
    walk(folder, files);
    return files;
}

void FontDatabase::walk(std::filesystem::path const& folder, std::vector<std::filesystem::path>& files)
{
    std::error_code error;
    auto real = std::filesystem::canonical(folder, error);
    // Folders and files share m_visited for the database's lifetime. This stops symlink loops and
    // repeats across folders, but a second walk of the same folder on this database lists nothing.
    if (error || std::find(m_visited.begin(), m_visited.end(), real) != m_visited.end())
        return;
    m_visited.push_back(real);
    if (!std::filesystem::is_directory(real, error))
        return;

    // Entries sorted by name, so the load order (which decides ties) does not depend on the disk.
    std::vector<std::filesystem::path> entries;
    for (std::filesystem::directory_iterator it(real, error), end; !error && it != end; it.increment(error))
        entries.push_back(it->path());
    std::sort(entries.begin(), entries.end());
    for (auto const& entry : entries) {
        // Only a link needs resolving: every other entry of a real folder is its own real path.
        auto target = std::filesystem::is_symlink(entry, error) ? std::filesystem::canonical(entry, error) : entry;
        if (error)
            continue;
        if (std::filesystem::is_directory(target, error)) {
            walk(target, files);
        } else if (has_font_extension(entry) && std::filesystem::is_regular_file(target, error)) {
            if (std::find(m_visited.begin(), m_visited.end(), target) != m_visited.end())
                continue;
            m_visited.push_back(target);
            files.push_back(target);
        }
    }
}

void FontDatabase::add_known_faces(std::filesystem::path const& path, std::vector<FaceInfo> faces)
{
    for (auto& face : faces) {
        face.id = static_cast<std::uint32_t>(m_faces.size());
        // Overwrites any id or source the cache held, so ids follow this database's order.
        face.source = FontSource { path, nullptr };
        m_faces.push_back(std::move(face));
    }
}

void FontDatabase::set_generic_family(GenericFamily generic, std::vector<std::string> names)
{
    m_generic[static_cast<int>(generic)] = std::move(names);
}

std::optional<std::string> FontDatabase::resolve_generic(GenericFamily generic) const
{
    // The first listed name that any face carries wins, so the list order is the preference order.
    for (auto const& name : m_generic[static_cast<int>(generic)])
        for (auto const& face : m_faces)
            if (face.has_family(name))
                return name;
    return std::nullopt;
}

FaceInfo const* FontDatabase::face(std::uint32_t id) const { return id < m_faces.size() ? &m_faces[id] : nullptr; }

std::optional<std::uint32_t> FontDatabase::query(FontQuery const& query) const
{
    std::vector<FaceInfo const*> candidates;
    // has_family looks at every name of a face, so a query by any localized name matches.
    for (auto const& face : m_faces)
        if (face.has_family(query.family))
            candidates.push_back(&face);
    return match(std::move(candidates), query);
}

std::optional<std::uint32_t> FontDatabase::match(std::vector<FaceInfo const*> candidates, FontQuery const& query) const
{
    if (candidates.empty())
        return std::nullopt;

    auto keep = [&](auto predicate) {
        std::vector<FaceInfo const*> kept;
        for (auto const* face : candidates)
            if (predicate(*face))
                kept.push_back(face);
        candidates = std::move(kept);
    };
    auto any = [&](auto predicate) { return std::any_of(candidates.begin(), candidates.end(), [&](FaceInfo const* f) { return predicate(*f); }); };

    // Stretch: the one asked for; at or below normal the nearest narrower, then the nearest wider
    // (above normal the other way round).
    int stretch = query.stretch;
    // Example: with no exact stretch and candidates at 3 and 7, a query at or below normal takes
    // narrower 3. With only 6 and 7, narrower stays at its sentinel 0 and wider 6 is taken. The
    // sentinels 0 and 10 lie outside 1 to 9.
    if (!any([&](FaceInfo const& f) { return f.stretch == stretch; })) {
        int narrower = 0;
        int wider = 10;
        for (auto const* f : candidates) {
            if (f->stretch < stretch)
                narrower = std::max<int>(narrower, f->stretch);
            else
                wider = std::min<int>(wider, f->stretch);
        }
        if (stretch <= kStretchNormal)
            stretch = narrower > 0 ? narrower : wider;
        else
            stretch = wider < 10 ? wider : narrower;
    }
    keep([&](FaceInfo const& f) { return f.stretch == stretch; });

    // The fallback order for each requested style; the first style that any candidate has is kept.
    FontStyle order[3];
    switch (query.style) {
    case FontStyle::Normal:
        order[0] = FontStyle::Normal, order[1] = FontStyle::Oblique, order[2] = FontStyle::Italic;
        break;
    case FontStyle::Italic:
        order[0] = FontStyle::Italic, order[1] = FontStyle::Oblique, order[2] = FontStyle::Normal;
        break;
    case FontStyle::Oblique:
        order[0] = FontStyle::Oblique, order[1] = FontStyle::Italic, order[2] = FontStyle::Normal;
        break;
    }
    for (auto style : order) {
        if (any([&](FaceInfo const& f) { return f.style == style; })) {
            keep([&](FaceInfo const& f) { return f.style == style; });
            break;
        }
    }

    int w = query.weight;
    auto first_with = [&](int weight) -> std::optional<std::uint32_t> {
        for (auto const* f : candidates)
            if (f->weight == weight)
                return f->id;
        return std::nullopt;
    };
    auto heaviest_below = [&]() {
        int best = -1;
        for (auto const* f : candidates)
            if (f->weight < w)
                best = std::max<int>(best, f->weight);
        return best;
    };
    auto lightest_above = [&]() {
        int best = -1;
        for (auto const* f : candidates)
            if (f->weight > w && (best < 0 || f->weight < best))
                best = f->weight;
        return best;
    };
    if (auto exact = first_with(w))
        return exact;
    // Example: weight 420 with no exact match tries 500, and 470 tries 400. Otherwise 450 among
    // 300 and 700 takes the heaviest below, 300. 600 among 300, 500 and 800 takes the lightest
    // above, 800, and falls back to 500 only when nothing is heavier.
    if (w >= 400 && w <= 449)
        if (auto face = first_with(500))
            return face;
    if (w >= 450 && w <= 500)
        if (auto face = first_with(400))
            return face;
    int chosen;
    if (w <= 500) {
        chosen = heaviest_below();
        if (chosen < 0)
            chosen = lightest_above();
    } else {
        chosen = lightest_above();
        if (chosen < 0)
            chosen = heaviest_below();
    }
    // Candidates are never empty here, so chosen is a weight that some candidate has. first_with
    // then returns the earliest loaded face with it.
    return first_with(chosen);
}

std::optional<std::uint32_t> FontDatabase::face_for_codepoint(char32_t codepoint, std::uint16_t weight, FontStyle style) const
{
    FaceInfo const* first = nullptr;
    // The first covering face in load order is taken, except that the first upright covering face
    // wins over earlier italic or oblique ones.
    for (auto const& face : m_faces) {
        if (!face.covers(codepoint))
            continue;
        if (face.style == FontStyle::Normal) {
            first = &face;
            break;
        }
        if (!first)
            first = &face;
    }
    if (!first)
        return std::nullopt;
    auto const* family = first->primary_family();
    if (!family)
        return first->id;
    // The face that happens to come first may be the family's bold one: match the text's own
    // weight and style within the family, among the faces that have the character.
    std::vector<FaceInfo const*> candidates;
    // Only faces of that family that also cover the codepoint compete. If match finds none, the
    // first covering face is kept.
    for (auto const& face : m_faces)
        if (face.has_family(*family) && face.covers(codepoint))
            candidates.push_back(&face);
    return match(std::move(candidates), FontQuery { *family, weight, kStretchNormal, style }).value_or(first->id);
}

}
