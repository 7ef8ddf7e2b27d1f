#pragma once

// The font database: every face of the loaded font files with its family names, weight,
// stretch and style, answering queries by exact family name with CSS-style matching. Built
// once, then read-only and shared between threads without locks.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vd {

/** The style axis of CSS font matching. */
enum class FontStyle : std::uint8_t { Normal, Italic, Oblique };

/** CSS widths 1 (ultra-condensed) to 9 (ultra-expanded). */
inline constexpr std::uint8_t kStretchNormal = 5;

/** One (name, language) entry of a face's family names. */
struct FamilyName {
    std::string name;
    std::string language;
};

/** Where a face's file is: a path on disk, or bytes shared in memory. */
struct FontSource {
    std::filesystem::path path;
    std::shared_ptr<std::vector<std::uint8_t> const> bytes;
};

/** Sorted, disjoint, inclusive code point ranges a face maps to glyphs. */
using CodepointRanges = std::vector<std::pair<char32_t, char32_t>>;

/** One face of the database. */
struct FaceInfo {
    std::uint32_t id { 0 }; // the index in load order
    FontSource source;
    unsigned index { 0 };
    std::vector<FamilyName> families; // the first one is the primary family name
    std::uint16_t weight { 400 };
    std::uint8_t stretch { kStretchNormal };
    FontStyle style { FontStyle::Normal };
    CodepointRanges coverage;

    /** The primary family name, or null for a face without names. */
    std::string const* primary_family() const { return families.empty() ? nullptr : &families.front().name; }
    /** Whether any family name equals `name` byte for byte. */
    bool has_family(std::string_view name) const;
    /** Whether the face maps the code point to a glyph. */
    bool covers(char32_t codepoint) const;
};

/** The five generic families the SVG parser resolves. */
enum class GenericFamily : std::uint8_t { Serif, SansSerif, Cursive, Fantasy, Monospace };

/** A query: one family name and the CSS properties to match. */
struct FontQuery {
    std::string family;
    std::uint16_t weight { 400 };
    std::uint8_t stretch { kStretchNormal };
    FontStyle style { FontStyle::Normal };
};

/** Faces of the loaded font files, in load order, queried by family name. */
class FontDatabase {
public:
    /** Loads every face of the font file at `path`; a file that cannot be read or parsed is skipped. */
    void load_font_file(std::filesystem::path const& path);

    /** Loads every face of font bytes held in memory. */
    void load_font_data(std::shared_ptr<std::vector<std::uint8_t> const> bytes);

    /**
     * Walks `folder` recursively and loads the files ending in ttf, ttc, otf or otc (all lower or
     * all upper case). Links are followed through their real path; a real path met before is skipped.
     */
    void load_folder(std::filesystem::path const& folder);

    /**
     * The font files `load_folder` would load from `folder`, by real path in load order, without
     * reading them. Files and folders already met by this database are left out.
     */
    std::vector<std::filesystem::path> find_font_files(std::filesystem::path const& folder);

    /** Adds faces known from an earlier parse of the file at `path`, in their order. */
    void add_known_faces(std::filesystem::path const& path, std::vector<FaceInfo> faces);

    /** Sets the ordered candidate names that stand for a generic family. */
    void set_generic_family(GenericFamily generic, std::vector<std::string> names);

    /** The installed family a generic name stands for: the first of its candidates with a face. */
    std::optional<std::string> resolve_generic(GenericFamily generic) const;

    /** Faces in load order. */
    std::vector<FaceInfo> const& faces() const { return m_faces; }

    /** The face with this id, or null. */
    FaceInfo const* face(std::uint32_t id) const;

    /** The best face for the query by CSS Fonts Level 3 matching; first in load order on ties. */
    std::optional<std::uint32_t> query(FontQuery const& query) const;

    /**
     * A face that maps `codepoint`, for per-character fallback: the family of the first upright
     * face (else the first face) that maps it, and within that family the face nearest to
     * `weight` and `style` by the same matching as `query` among its faces that map it.
     */
    std::optional<std::uint32_t> face_for_codepoint(char32_t codepoint, std::uint16_t weight = 400,
        FontStyle style = FontStyle::Normal) const;

private:
    void add_faces(FontSource source, std::span<std::uint8_t const> bytes);
    std::optional<std::uint32_t> match(std::vector<FaceInfo const*> candidates, FontQuery const& query) const;
    void walk(std::filesystem::path const& folder, std::vector<std::filesystem::path>& files);

    std::vector<FaceInfo> m_faces;
    std::vector<std::filesystem::path> m_visited;
    std::vector<std::string> m_generic[5];
};

/** Gives a font database when first asked; lets work without text skip building one. */
using FontsOnDemand = std::function<std::shared_ptr<FontDatabase const>()>;

/** The generic family a CSS family keyword names, if any. */
std::optional<GenericFamily> generic_family_of(std::string_view name);

}
