#pragma once

// A face read from its source and opened with HarfBuzz, for shaping and glyph outlines. Opened
// per use (per parse), never kept in the database, which holds files and not parsed faces.

#include "fonts/font_database.h"
#include "fonts/glyph_path.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

struct hb_font_t;

namespace vd {

/** An opened face: HarfBuzz font and glyph outlines over bytes it keeps alive. */
class LoadedFace {
public:
    /** Reads the face's source and opens the face; null when it cannot be read or parsed. */
    static std::shared_ptr<LoadedFace> load(FaceInfo const& face);

    /** Opens face `index` of font bytes held by the caller for the face's lifetime. */
    static std::shared_ptr<LoadedFace> open(std::shared_ptr<std::vector<std::uint8_t> const> bytes, unsigned index);

    /** Opens face `index` of `bytes`, which `owner` keeps alive. */
    static std::shared_ptr<LoadedFace> open(std::shared_ptr<void const> owner, std::span<std::uint8_t const> bytes, unsigned index);

    ~LoadedFace();
    LoadedFace(LoadedFace const&) = delete;
    LoadedFace& operator=(LoadedFace const&) = delete;

    /** The HarfBuzz font, at a scale of one unit per font unit. */
    hb_font_t* font() const { return m_font; }
    /** The face's design units per em. */
    unsigned units_per_em() const { return m_units_per_em; }

    /** The glyph's outline in font units (TrueType, CFF or CFF2), or nothing without segments. */
    std::optional<GlyphPath> glyph_path(std::uint32_t glyph) const;

private:
    LoadedFace() = default;

    std::shared_ptr<void const> m_owner;
    hb_font_t* m_font { nullptr };
    unsigned m_units_per_em { 1000 };
};

/** Parses the font data at the face index and outlines the glyph; nothing when either fails. */
std::optional<GlyphPath> outline_face_glyph(std::shared_ptr<std::vector<std::uint8_t> const> bytes, unsigned index, std::uint32_t glyph);

}
