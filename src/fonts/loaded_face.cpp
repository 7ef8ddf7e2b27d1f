/*
 * Opens font faces with HarfBuzz and draws their glyph outlines into a `GlyphPathBuilder`. A face
 * comes from bytes already in memory or from a file read whole through `read_font_bytes`. HarfBuzz
 * only borrows those bytes, so each `LoadedFace` keeps a shared owner of them for as long as its
 * `hb_font_t` lives.
 */
#include "fonts/loaded_face.h"

#include "fonts/font_file.h"

#include <hb-ot.h>
#include <hb.h>

namespace vd {

namespace {

// Each callback passes its step on to the `GlyphPathBuilder` that `glyph_path` hands HarfBuzz as
// draw data.
void move_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*)
{
    static_cast<GlyphPathBuilder*>(data)->move_to(x, y);
}
void line_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*)
{
    static_cast<GlyphPathBuilder*>(data)->line_to(x, y);
}
void quadratic_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float cx, float cy, float x, float y, void*)
{
    static_cast<GlyphPathBuilder*>(data)->quad_to(cx, cy, x, y);
}
void cubic_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float c1x, float c1y, float c2x, float c2y, float x, float y, void*)
{
    static_cast<GlyphPathBuilder*>(data)->curve_to(c1x, c1y, c2x, c2y, x, y);
}
void close_path(hb_draw_funcs_t*, void* data, hb_draw_state_t*, void*) { static_cast<GlyphPathBuilder*>(data)->close(); }

hb_draw_funcs_t* draw_funcs()
{
    // Built once on first use, made immutable and never destroyed, so one callback table serves
    // every glyph on every thread.
    static hb_draw_funcs_t* const funcs = [] {
        auto* f = hb_draw_funcs_create();
        hb_draw_funcs_set_move_to_func(f, move_to, nullptr, nullptr);
        hb_draw_funcs_set_line_to_func(f, line_to, nullptr, nullptr);
        hb_draw_funcs_set_quadratic_to_func(f, quadratic_to, nullptr, nullptr);
        hb_draw_funcs_set_cubic_to_func(f, cubic_to, nullptr, nullptr);
        hb_draw_funcs_set_close_path_func(f, close_path, nullptr, nullptr);
        hb_draw_funcs_make_immutable(f);
        return f;
    }();
    return funcs;
}

}

std::shared_ptr<LoadedFace> LoadedFace::open(std::shared_ptr<std::vector<std::uint8_t> const> bytes, unsigned index)
{
    if (!bytes)
        return nullptr;
    std::span<std::uint8_t const> span(*bytes);
    // The vector's owner is kept as a type-erased pointer, so the same path also serves
    // `FontFileBytes`.
    return open(std::shared_ptr<void const>(std::move(bytes)), span, index);
}

std::shared_ptr<LoadedFace> LoadedFace::open(std::shared_ptr<void const> owner, std::span<std::uint8_t const> bytes, unsigned index)
{
    if (!owner || bytes.empty())
        return nullptr;
    // Read-only mode with no destroy callback means HarfBuzz neither copies nor frees the bytes,
    // so `m_owner` must outlive `m_font`.
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<char const*>(bytes.data()), static_cast<unsigned>(bytes.size()),
        HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, index);
    // The face holds its own reference to the blob, and below the font holds one to the face, so
    // these local references can go at once.
    hb_blob_destroy(blob);
    // A face with no glyphs is treated as unusable, such as data that cannot be parsed or an index
    // past the file's faces, and gives null.
    if (hb_face_get_glyph_count(face) == 0) {
        hb_face_destroy(face);
        return nullptr;
    }
    std::shared_ptr<LoadedFace> loaded(new LoadedFace());
    loaded->m_owner = std::move(owner);
    loaded->m_units_per_em = hb_face_get_upem(face);
    loaded->m_font = hb_font_create(face);
    hb_face_destroy(face);
    return loaded;
}

std::shared_ptr<LoadedFace> LoadedFace::load(FaceInfo const& face)
{
    if (face.source.bytes)
        return open(face.source.bytes, face.index);
    // Any read fault, such as a missing file or one over the limit, gives null; the fault's text
    // is dropped.
    auto bytes = read_font_bytes(face.source.path, kMaxFontFileBytes);
    auto* data = std::get_if<std::shared_ptr<FontFileBytes const>>(&bytes);
    if (!data)
        return nullptr;
    std::span<std::uint8_t const> span((*data)->data(), (*data)->size());
    return open(std::shared_ptr<void const>(*data), span, face.index);
}

LoadedFace::~LoadedFace() { hb_font_destroy(m_font); }

std::optional<GlyphPath> LoadedFace::glyph_path(std::uint32_t glyph) const
{
    GlyphPathBuilder builder;
    hb_font_get_glyph_shape(m_font, glyph, draw_funcs(), &builder);
    // Null for a glyph drawn without any line or curve, such as a space.
    return builder.finish();
}

// Opens a face just for one glyph; the face and its bytes are let go on return.
std::optional<GlyphPath> outline_face_glyph(std::shared_ptr<std::vector<std::uint8_t> const> bytes, unsigned index, std::uint32_t glyph)
{
    auto face = LoadedFace::open(std::move(bytes), index);
    if (!face)
        return std::nullopt;
    return face->glyph_path(glyph);
}

}
