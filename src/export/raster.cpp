/*
 * Turns an export item into bytes and writes them: SVG text is passed through, PNG and JPEG are
 * rendered into a Cairo ARGB32 image held by Pixmap and then encoded, and PDF is rendered from the
 * item's spec. Pixmap owns its Cairo surface and gives it up on a move, leaving the source empty.
 * Cairo stores each pixel as one native 32-bit word with premultiplied alpha. The readers here
 * pick channels by shifting that word, undoing premultiplication for RGBA PNG and compositing onto
 * white for JPEG. write_export_bytes hands the bytes to write_export_file and answers the written
 * path as UTF-8 text.
 */
#include "export/raster.h"

#include "common/base64.h"
#include "common/json.h"
#include "common/quoted_input.h"
#include "fonts/system_fonts.h"
#include "pdf/render_pdf.h"
#include "images/image.h"
#include "svg/parser.h"
#include "svg/render.h"
#include "storage/unicode_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <thread>

#include <cairo.h>

namespace vd {

std::optional<Pixmap> Pixmap::create(std::uint32_t width, std::uint32_t height)
{
    // Zero sides and sides above 0x7fff are refused before Cairo is called, which also keeps the
    // casts to int in range.
    if (width == 0 || height == 0 || width > 0x7fff || height > 0x7fff)
        return std::nullopt;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
    // On failure Cairo returns an error surface, not null, and that surface still has to be
    // destroyed.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return std::nullopt;
    }
    return Pixmap(surface);
}

Pixmap::Pixmap(cairo_surface_t* surface)
    : m_surface(surface)
    , m_width(static_cast<std::uint32_t>(cairo_image_surface_get_width(surface)))
    , m_height(static_cast<std::uint32_t>(cairo_image_surface_get_height(surface)))
{
}

Pixmap::~Pixmap()
{
    if (m_surface)
        cairo_surface_destroy(m_surface);
}

// The moved-from Pixmap keeps its sizes but gets a null surface, so its destructor does nothing.
Pixmap::Pixmap(Pixmap&& other) noexcept
    : m_surface(std::exchange(other.m_surface, nullptr))
    , m_width(other.m_width)
    , m_height(other.m_height)
{
}

Pixmap& Pixmap::operator=(Pixmap&& other) noexcept
{
    if (this != &other) {
        if (m_surface)
            cairo_surface_destroy(m_surface);
        m_surface = std::exchange(other.m_surface, nullptr);
        m_width = other.m_width;
        m_height = other.m_height;
    }
    return *this;
}

static std::uint32_t const* row_of(cairo_surface_t* surface, std::uint32_t y)
{
    auto* data = cairo_image_surface_get_data(surface);
    // Rows are located by the stride, which Cairo may make wider than width times 4.
    return reinterpret_cast<std::uint32_t const*>(data + std::size_t(y) * cairo_image_surface_get_stride(surface));
}

std::array<std::uint8_t, 4> Pixmap::pixel(std::uint32_t x, std::uint32_t y) const
{
    cairo_surface_flush(m_surface);
    std::uint32_t p = row_of(m_surface, y)[x];
    // The bytes come out as red, green, blue, alpha, still premultiplied.
    return { std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p), std::uint8_t(p >> 24) };
}

// Stops at the first pixel whose alpha is below 255.
bool Pixmap::is_opaque() const
{
    cairo_surface_flush(m_surface);
    for (std::uint32_t y = 0; y < m_height; ++y) {
        auto const* row = row_of(m_surface, y);
        for (std::uint32_t x = 0; x < m_width; ++x)
            if ((row[x] >> 24) != 255)
                return false;
    }
    return true;
}

// Walks the whole tree depth-first; one blurred node anywhere forces drawing in a single piece.
static bool has_blur(svg::Node const& node)
{
    if (node.blur)
        return true;
    for (auto const& child : node.children)
        if (has_blur(child))
            return true;
    return false;
}

// Large pixmaps are drawn as horizontal bands on several threads, each band a view of the same
// buffer. Coverage is computed per pixel, so bands meet without seams. A blur reads beyond its
// band, so a tree with blur is drawn in one piece.
static void render_in_bands(svg::Tree const& tree, Pixmap& pixmap, double scale)
{
    auto* surface = pixmap.surface();
    cairo_surface_flush(surface);
    auto* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    int width = static_cast<int>(pixmap.width()), height = static_cast<int>(pixmap.height());
    auto draw = [&](int y0, int rows) {
        // Each band is a surface over the shared buffer, starting at row y0 with the full stride;
        // translating by -y0 lands image row y0 on the band's first row.
        cairo_surface_t* band = cairo_image_surface_create_for_data(data + std::size_t(y0) * stride, CAIRO_FORMAT_ARGB32, width, rows, stride);
        cairo_t* cr = cairo_create(band);
        cairo_translate(cr, 0, -y0);
        cairo_scale(cr, scale, scale);
        svg::render_tree(tree, cr);
        cairo_destroy(cr);
        cairo_surface_flush(band);
        cairo_surface_destroy(band);
    };
    // hardware_concurrency may answer 0, hence the floor of 1; at most 8 threads are used.
    unsigned threads = std::min(8u, std::max(1u, std::thread::hardware_concurrency()));
    // Below about a million pixels the threads cost more than they save.
    if (threads == 1 || std::size_t(width) * height < 1'000'000 || has_blur(tree.root)) {
        draw(0, height);
    } else {
        // Example: a height of 1001 on 8 threads gives bands of (1001 + 7) / 8 = 126 rows, eight
        // bands in all, the last one 119 rows.
        int rows = (height + static_cast<int>(threads) - 1) / static_cast<int>(threads);
        std::vector<std::thread> workers;
        for (int y0 = 0; y0 < height; y0 += rows)
            workers.emplace_back(draw, y0, std::min(rows, height - y0));
        for (auto& worker : workers)
            worker.join();
    }
    // Marking the surface dirty tells Cairo that its buffer was changed through other surfaces.
    cairo_surface_mark_dirty(surface);
}

static std::string too_large_text()
{
    return "画像が大きすぎます（一辺 " + std::to_string(static_cast<int>(kMaxRasterSide)) + "px まで）。scale を小さくしてください";
}

Result<Pixmap> render_svg_pixmap(std::string const& svg, float scale, std::shared_ptr<FontDatabase const> fonts)
{
    // A given database is wrapped in a callback that returns that same database each time; a null
    // pointer passes a default-constructed FontsOnDemand instead.
    return render_svg_pixmap(svg, scale, fonts ? FontsOnDemand([fonts] { return fonts; }) : FontsOnDemand());
}

Result<Pixmap> render_svg_pixmap(std::string const& svg, float scale, FontsOnDemand fonts)
{
    svg::ParseOptions options;
    options.fonts_on_demand = std::move(fonts);
    options.missing_family = svg::MissingFamily::DefaultSans;
    auto tree = svg::parse_svg(svg, options);
    if (!tree)
        return tree.take_error();
    double w = tree->width, h = tree->height;
    // The maximum takes w when h is NaN.
    double longest = std::isnan(h) || w >= h ? w : h;
    // The side in pixels is what is limited: a scale worked out from a wanted width (16384 / 1000)
    // arrives as a 32-bit float a hair above it, and its raster is still 16384 pixels.
    if (!(scale > 0) || std::round(longest * scale) > kMaxRasterSide)
        return make_error(too_large_text());
    // Each side is rounded and at least 1 pixel: a drawing of 100.4 by 0.2 units at scale 1
    // becomes 100 by 1 pixels.
    auto side = [&](double units) {
        double pixels = std::round(units * scale); // halves away from zero
        return static_cast<std::uint32_t>(std::max(1.0, pixels));
    };
    auto pixmap = Pixmap::create(side(w), side(h));
    if (!pixmap)
        return make_error("画像を作れませんでした");
    render_in_bands(*tree, *pixmap, scale);
    return std::move(*pixmap);
}

Result<Pixmap> render_svg_pixmap(std::string const& svg, float scale) { return render_svg_pixmap(svg, scale, FontsOnDemand(system_fonts)); }

// Straight colour of a premultiplied channel, by alpha then channel: the division done once.
static std::uint8_t const* unpremultiply_table()
{
    // The table is built once, on first use, with 65536 entries; row a holds the straight value of
    // each channel c. Example: a = 128, c = 64 gives 64 / (128 / 255) + 0.5 = 128. When c is above
    // a the value is clamped to 255.
    static std::vector<std::uint8_t> const table = [] {
        std::vector<std::uint8_t> t(256 * 256);
        for (unsigned a = 0; a < 256; ++a)
            for (unsigned c = 0; c < 256; ++c) {
                std::uint8_t v;
                if (a == 255)
                    v = static_cast<std::uint8_t>(c);
                else if (a == 0)
                    v = 0;
                else
                    v = static_cast<std::uint8_t>(std::min(255.0f, static_cast<float>(c) / (static_cast<float>(a) / 255.0f) + 0.5f));
                t[a * 256 + c] = v;
            }
        return t;
    }();
    return table.data();
}

Result<std::vector<std::uint8_t>> encode_rgba_png(Pixmap const& pixmap)
{
    auto* surface = pixmap.surface();
    cairo_surface_flush(surface);
    auto const* table = unpremultiply_table();
    return encode_png_in_bands(pixmap.width(), pixmap.height(), PngColor::Rgba, [&](std::uint32_t y, std::uint8_t* out) {
        auto const* row = row_of(surface, y);
        for (std::uint32_t x = 0; x < pixmap.width(); ++x) {
            std::uint32_t p = row[x];
            // The table row for this pixel's alpha is picked once and then indexed by each colour
            // channel.
            auto const* t = table + (p >> 24) * 256;
            out[4 * x] = t[(p >> 16) & 255];
            out[4 * x + 1] = t[(p >> 8) & 255];
            out[4 * x + 2] = t[p & 255];
            out[4 * x + 3] = std::uint8_t(p >> 24);
        }
    });
}

Result<std::vector<std::uint8_t>> encode_export_png(Pixmap const& pixmap)
{
    // A fully opaque image is written as RGB without alpha; one pixel with alpha below 255 keeps
    // the RGBA path.
    if (!pixmap.is_opaque())
        return encode_rgba_png(pixmap);
    auto* surface = pixmap.surface();
    return encode_png_in_bands(pixmap.width(), pixmap.height(), PngColor::Rgb, [&](std::uint32_t y, std::uint8_t* out) {
        auto const* row = row_of(surface, y);
        for (std::uint32_t x = 0; x < pixmap.width(); ++x) {
            // Opaque pixels are their own straight colour, so no table lookup is needed.
            out[3 * x] = std::uint8_t(row[x] >> 16);
            out[3 * x + 1] = std::uint8_t(row[x] >> 8);
            out[3 * x + 2] = std::uint8_t(row[x]);
        }
    });
}

Result<std::vector<std::uint8_t>> encode_export_jpeg(Pixmap const& pixmap)
{
    auto* surface = pixmap.surface();
    return encode_jpeg(pixmap.width(), pixmap.height(), kJpegQuality, [&](std::uint32_t y, std::uint8_t* out) {
        auto const* row = row_of(surface, y);
        for (std::uint32_t x = 0; x < pixmap.width(); ++x) {
            std::uint32_t p = row[x];
            // Premultiplied colour plus (255 - alpha) is the pixel composited over white:
            // half-transparent black, with alpha 128 and colour 0, becomes grey 127.
            unsigned white = 255 - (p >> 24);
            out[3 * x] = static_cast<std::uint8_t>(std::min(255u, ((p >> 16) & 255) + white));
            out[3 * x + 1] = static_cast<std::uint8_t>(std::min(255u, ((p >> 8) & 255) + white));
            out[3 * x + 2] = static_cast<std::uint8_t>(std::min(255u, (p & 255) + white));
        }
    });
}

std::string shortest_float_text(float value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    char buffer[64];
    // Fixed notation with no precision gives the shortest text that reads back as the same float,
    // without an exponent: 0.1f prints as "0.1".
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return error == std::errc() ? std::string(buffer, end) : std::to_string(value);
}

Result<std::string> rasterize_png(std::string const& svg, float scale, FontsOnDemand fonts)
{
    // Because of the negated form, NaN is refused too, since every comparison with NaN is false.
    if (!(scale > 0 && scale <= 16))
        return make_error("scale は 0 より大きく 16 以下にしてください: " + shortest_float_text(scale));
    auto pixmap = render_svg_pixmap(svg, scale, std::move(fonts));
    if (!pixmap)
        return pixmap.take_error();
    // This is always RGBA, unlike encode_export_png, and the PNG is answered as base64 text.
    auto png = encode_rgba_png(*pixmap);
    if (!png)
        return png.take_error();
    return base64_encode(*png);
}

Result<std::vector<std::uint8_t>> export_item_bytes(ExportItem const& item, FontsOnDemand fonts)
{
    if (item.format == "svg")
        return std::vector<std::uint8_t>(item.svg.begin(), item.svg.end());
    // Format names are compared exactly, so "PNG" falls through to the refusal at the end.
    if (item.format == "png" || item.format == "jpg") {
        auto pixmap = render_svg_pixmap(item.svg, item.scale, std::move(fonts));
        if (!pixmap)
            return pixmap.take_error();
        return item.format == "png" ? encode_export_png(*pixmap) : encode_export_jpeg(*pixmap);
    }
    if (item.format == "pdf") {
        if (!item.pdf)
            return make_error("PDF のページが指定されていません");
        // The stored pdf JSON is parsed into a spec again here, so an item that did not come
        // through read_export_item is checked as well.
        auto spec = pdf::read_pdf_spec(Json(*item.pdf));
        if (!spec)
            return spec.take_error();
        return pdf::render_pdf(*spec, std::move(fonts));
    }
    return make_error("形式 " + quoted_input(item.format) + " には書き出せません（svg / png / jpg / pdf）");
}

Result<std::string> write_export_item(std::filesystem::path const& path, ExportItem const& item, FontsOnDemand fonts)
{
    auto bytes = export_item_bytes(item, std::move(fonts));
    if (!bytes)
        return bytes.take_error();
    // Writing an export item always uses Replace: an existing file at path is replaced in one
    // step.
    return write_export_bytes(path, *bytes, ExportFileMode::Replace);
}

std::string export_write_error(std::filesystem::path const& path, std::error_code error)
{
    // The path is converted to UTF-8 lossily so that a path with invalid bytes can still go into
    // the message.
    return quoted_input(storage::to_utf8_lossy(path.string())) + " に書き込めません: " + error.message();
}

Result<std::string> write_export_bytes(std::filesystem::path const& path, std::vector<std::uint8_t> const& bytes, ExportFileMode mode)
{
    // The byte vector is viewed as chars without copying it.
    auto error = write_export_file(path, std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size()), mode);
    if (error)
        return make_error(export_write_error(path, error));
    return storage::to_utf8_lossy(path.string());
}

Result<std::string> write_export_item(std::filesystem::path const& path, ExportItem const& item)
{
    return write_export_item(path, item, FontsOnDemand(system_fonts));
}

}
