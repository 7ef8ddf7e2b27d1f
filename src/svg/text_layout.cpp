/*
 * Turns a run of text into positioned glyphs for the parsed tree. layout_run picks a primary face
 * through primary_face and splits the UTF-8 text into segments that each use one face, asking
 * fallback_face for characters the primary face does not cover. It then shapes each segment with
 * HarfBuzz and places every glyph along a pen that starts at x. The shaper memoises fallback
 * answers by code point, weight and style, loaded faces by id, and glyph outlines by face and
 * glyph, and each cache stores misses too, so a failed lookup is not repeated. The font database
 * is taken from the provider on the first non-empty run.
 */
#include "svg/text_layout.h"

#include "svg/attributes.h"

#include <algorithm>

#include <hb.h>

namespace vd::svg {

// Quotes let a name hold commas, and an unclosed quote runs to the end of the text. Each name is
// trimmed and empty ones are dropped, so "'A, B', serif" gives "A, B" and "serif", and an empty
// string gives no names.
std::vector<std::string> parse_font_families(std::string_view text)
{
    std::vector<std::string> families;
    std::string current;
    char quote = 0;
    auto flush = [&] {
        auto name = trim(current);
        if (!name.empty())
            families.emplace_back(name);
        current.clear();
    };
    for (char c : text) {
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                current += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ',') {
            flush();
        } else {
            current += c;
        }
    }
    flush();
    return families;
}

namespace {

// Decodes one UTF-8 code point at `i`, advancing it; malformed bytes give U+FFFD.
char32_t next_codepoint(std::string_view text, std::size_t& i)
{
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    // A lead byte of 110xxxxx gives 2 bytes, 1110xxxx gives 3 and 11110xxx gives 4; a continuation
    // byte or any other lead gives 0 and so U+FFFD.
    int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    // A sequence cut short by the end of the text also yields U+FFFD, consuming one byte so the
    // caller keeps moving forward.
    if (length == 0 || i + length > text.size()) {
        ++i;
        return 0xFFFD;
    }
    // The mask keeps the lead's payload bits: for length 3, 0x7F >> 3 is 0x0F, so the lead 0xE6
    // contributes 6.
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        // On a bad continuation byte only the lead is consumed, and the next call starts at that
        // continuation byte.
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    i += length;
    return cp;
}

}

// Tries each listed family in order, mapping generic names through the database and skipping
// generics it cannot resolve; the first family the query answers at the run's weight and style
// wins.
std::optional<std::uint32_t> TextShaper::primary_face(FontSpec const& font)
{
    for (auto const& family : font.families) {
        std::string name = family;
        if (auto generic = generic_family_of(family)) {
            auto resolved = m_fonts->resolve_generic(*generic);
            if (!resolved)
                continue;
            name = *resolved;
        }
        if (auto id = m_fonts->query(FontQuery { name, font.weight, kStretchNormal, font.style }))
            return id;
    }
    // With NoGlyphs a run whose families are all missing draws nothing. Otherwise the sans-serif
    // generic is tried, then the family of the first upright face at the text's weight, falling
    // back to that face itself if the query fails.
    if (m_missing == MissingFamily::NoGlyphs)
        return std::nullopt;
    if (auto sans = m_fonts->resolve_generic(GenericFamily::SansSerif))
        if (auto id = m_fonts->query(FontQuery { *sans, font.weight, kStretchNormal, font.style }))
            return id;
    // No sans family at all: the family of the first upright face, at the text's weight.
    for (auto const& face : m_fonts->faces())
        if (face.style == FontStyle::Normal && face.primary_family())
            return m_fonts->query(FontQuery { *face.primary_family(), font.weight, kStretchNormal, font.style }).value_or(face.id);
    // Reached only when no face is upright with a family, for example in an empty database.
    return std::nullopt;
}

std::optional<std::uint32_t> TextShaper::fallback_face(char32_t codepoint, FontSpec const& font)
{
    // A nullopt answer is cached as well, so each distinct character, weight and style is looked
    // up in the database once per shaper.
    auto key = std::make_tuple(codepoint, font.weight, font.style);
    auto it = m_fallbacks.find(key);
    if (it == m_fallbacks.end())
        it = m_fallbacks.emplace(key, m_fonts->face_for_codepoint(codepoint, font.weight, font.style)).first;
    return it->second;
}

// An id the database does not know is cached as null, so later calls return null without asking
// again.
LoadedFace const* TextShaper::face(std::uint32_t id)
{
    auto it = m_faces.find(id);
    if (it == m_faces.end()) {
        auto const* info = m_fonts->face(id);
        it = m_faces.emplace(id, info ? LoadedFace::load(*info) : nullptr).first;
    }
    return it->second.get();
}

// Glyphs with the same face and glyph id share one outline; when no path is available the null
// result is cached and the Glyph reads as blank.
std::shared_ptr<GlyphPath const> TextShaper::outline(std::uint32_t face_id, std::uint32_t glyph)
{
    auto key = std::make_pair(face_id, glyph);
    auto it = m_outlines.find(key);
    if (it != m_outlines.end())
        return it->second;
    std::shared_ptr<GlyphPath const> path;
    if (auto const* loaded = face(face_id))
        if (auto outline = loaded->glyph_path(glyph))
            path = std::make_shared<GlyphPath const>(std::move(*outline));
    m_outlines.emplace(key, path);
    return path;
}

double TextShaper::layout_run(FontSpec const& font, std::string_view text, double x, double y, std::vector<Glyph>& glyphs)
{
    // Empty text, no database from the provider or no primary face each give a zero advance with
    // nothing appended.
    if (text.empty())
        return 0;
    // The provider is called only while no database is held; if it returns null it is asked again
    // on the next run.
    if (!m_fonts && m_fonts_on_demand)
        m_fonts = m_fonts_on_demand();
    if (!m_fonts)
        return 0;
    auto primary = primary_face(font);
    if (!primary)
        return 0;
    auto const* primary_info = m_fonts->face(*primary);

    // Split the run into segments of one face each: the primary face where it has the glyph,
    // else the first face that has it. Marks and joiners stay with the segment before them.
    struct Segment {
        std::uint32_t face;
        std::size_t start, end;
    };
    std::vector<Segment> segments;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t start = i;
        char32_t cp = next_codepoint(text, i);
        std::uint32_t face_id = *primary;
        // A zero-width joiner, variation selector 16 and combining diacritical marks take the face
        // of the previous segment so they shape with their base; at the start of a run they are
        // treated like any other character.
        bool attaches = cp == 0x200D || cp == 0xFE0F || (cp >= 0x300 && cp <= 0x36F);
        if (attaches && !segments.empty()) {
            face_id = segments.back().face;
        } else if (!primary_info->covers(cp) && cp != ' ') {
            if (auto other = fallback_face(cp, font))
                face_id = *other;
        }
        // Consecutive characters with the same face extend one segment: "日a日" with a Latin primary
        // face gives three segments.
        if (!segments.empty() && segments.back().face == face_id && segments.back().end == start)
            segments.back().end = i;
        else
            segments.push_back({ face_id, start, i });
    }

    double pen = 0;
    // One buffer is reused for every segment and destroyed after the loop.
    hb_buffer_t* buffer = hb_buffer_create();
    for (auto const& segment : segments) {
        auto const* loaded = face(segment.face);
        if (!loaded)
            continue;
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), static_cast<unsigned>(segment.start),
            static_cast<int>(segment.end - segment.start));
        hb_buffer_set_language(buffer, hb_language_from_string("en", -1));
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(loaded->font(), buffer, nullptr, 0);
        unsigned count = 0;
        auto const* infos = hb_buffer_get_glyph_infos(buffer, &count);
        auto const* positions = hb_buffer_get_glyph_positions(buffer, &count);
        // Converts font units to user units: at size 44 and 1000 units per em, scale is 0.044.
        double scale = font.size / loaded->units_per_em();
        std::vector<std::size_t> starts;
        for (unsigned g = 0; g < count; ++g)
            starts.push_back(infos[g].cluster);
        // Sorted because right-to-left shaping returns glyphs in visual order, with clusters
        // decreasing.
        std::sort(starts.begin(), starts.end());
        for (unsigned g = 0; g < count; ++g) {
            // A cluster's text runs to the next larger cluster start of the segment.
            std::size_t cluster = infos[g].cluster;
            auto next = std::upper_bound(starts.begin(), starts.end(), cluster);
            // The last cluster runs to the segment's end; glyphs that share a cluster all carry
            // the same text.
            std::size_t end = next == starts.end() ? segment.end : *next;
            Glyph glyph;
            glyph.face_id = segment.face;
            glyph.glyph_id = infos[g].codepoint;
            glyph.text = std::string(text.substr(cluster, end - cluster));
            double gx = x + pen + positions[g].x_offset * scale;
            // HarfBuzz offsets point up while user space points down, hence the subtraction here
            // and the negative y scale below.
            double gy = y - positions[g].y_offset * scale;
            glyph.transform = Transform::translate(gx, gy) * Transform::scale(scale, -scale);
            glyph.outline = outline(segment.face, glyph.glyph_id);
            glyphs.push_back(std::move(glyph));
            // The pen carries across segments, so each face's glyphs continue where the previous
            // segment stopped and the result is the run's total advance.
            pen += positions[g].x_advance * scale;
        }
    }
    hb_buffer_destroy(buffer);
    return pen;
}

}
