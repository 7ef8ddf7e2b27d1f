#pragma once

// Rendering SVG text into pixels and writing export files: PNG for the interface, and the SVG,
// PNG and JPEG files of exports.

#include "common/result.h"
#include "export/export_file.h"
#include "fonts/font_database.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

typedef struct _cairo_surface cairo_surface_t;

namespace vd {

/** The longest side of any raster, in pixels (exactly this passes). */
inline constexpr double kMaxRasterSide = 16384;

/** The JPEG quality of exports. */
inline constexpr int kJpegQuality = 92;

/** Rendered pixels: premultiplied RGBA, 8 bits a channel, transparent where nothing is drawn. */
class Pixmap {
public:
    /** A transparent pixmap; nothing when it cannot be allocated. */
    static std::optional<Pixmap> create(std::uint32_t width, std::uint32_t height);

    ~Pixmap();
    Pixmap(Pixmap&& other) noexcept;
    Pixmap& operator=(Pixmap&& other) noexcept;
    Pixmap(Pixmap const&) = delete;
    Pixmap& operator=(Pixmap const&) = delete;

    /** Size in pixels. */
    std::uint32_t width() const { return m_width; }
    std::uint32_t height() const { return m_height; }
    /** The cairo image surface that holds the pixels (premultiplied ARGB32). */
    cairo_surface_t* surface() const { return m_surface; }

    /** Premultiplied (r, g, b, a) of one pixel. */
    std::array<std::uint8_t, 4> pixel(std::uint32_t x, std::uint32_t y) const;

    /** Whether every pixel has alpha 255. */
    bool is_opaque() const;

private:
    explicit Pixmap(cairo_surface_t* surface);

    cairo_surface_t* m_surface { nullptr };
    std::uint32_t m_width { 0 };
    std::uint32_t m_height { 0 };
};

/**
 * Parses and renders SVG text at `scale` with the given fonts (text in a missing family falls
 * back to the default sans face). Answers the parser's text, the size text, or "画像を作れませんでした".
 */
Result<Pixmap> render_svg_pixmap(std::string const& svg, float scale, FontsOnDemand fonts);

/** The same with a database at hand. */
Result<Pixmap> render_svg_pixmap(std::string const& svg, float scale, std::shared_ptr<FontDatabase const> fonts);

/** The same with the system fonts, built only when a text needs them. */
Result<Pixmap> render_svg_pixmap(std::string const& svg, float scale);

/** The pixmap as an 8-bit straight-alpha RGBA PNG. */
Result<std::vector<std::uint8_t>> encode_rgba_png(Pixmap const& pixmap);

/** The pixmap as an RGB PNG when every pixel is opaque, else as RGBA. */
Result<std::vector<std::uint8_t>> encode_export_png(Pixmap const& pixmap);

/** The pixmap over white as an RGB JPEG at quality 92. */
Result<std::vector<std::uint8_t>> encode_export_jpeg(Pixmap const& pixmap);

/** SVG text to a base64 PNG for the interface, for 0 < scale <= 16. */
Result<std::string> rasterize_png(std::string const& svg, float scale, FontsOnDemand fonts);

/** One export file to write (the fields this writer reads). */
struct ExportItem {
    std::string file_name;
    std::string format;
    std::string svg;
    float scale { 1 };
    std::optional<nlohmann::json> pdf;
};

/** The bytes of an export item's file, or the error text; other formats are refused before rendering. */
Result<std::vector<std::uint8_t>> export_item_bytes(ExportItem const& item, FontsOnDemand fonts);

/** Writes one export item to `path`, replacing what is there; answers the path as text. */
Result<std::string> write_export_item(std::filesystem::path const& path, ExportItem const& item, FontsOnDemand fonts);

/** Writes bytes made by `export_item_bytes` to `path`; answers the path as text or "{path} に書き込めません: {reason}". */
Result<std::string> write_export_bytes(std::filesystem::path const& path, std::vector<std::uint8_t> const& bytes, ExportFileMode mode);

/** The text of a write that failed with `error`. */
std::string export_write_error(std::filesystem::path const& path, std::error_code error);

/** The same with the system fonts, built only when a text needs them. */
Result<std::string> write_export_item(std::filesystem::path const& path, ExportItem const& item);

/** The shortest decimal text that reads back as the same 32-bit float ("0.5", "16.5", "NaN"). */
std::string shortest_float_text(float value);

}
