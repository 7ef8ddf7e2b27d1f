#pragma once

// The state one PDF file is built with: colour set-up, object numbering, the images and
// transparency states made so far, and the file itself.

#include "pdf/cmyk.h"
#include "pdf/pdf_file.h"
#include "pdf/pdf_spec.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vd::pdf {

/** A named resource and the object that holds it. */
struct NamedObject {
    std::string name;
    std::uint32_t id;
};

/** An 8-bit sRGB colour. */
struct Rgb8 {
    std::uint8_t r, g, b;
};

class WriteContext {
public:
    explicit WriteContext(ColorMode mode, std::unique_ptr<CmykTransform> cmyk = nullptr);

    ColorMode color_mode() const { return m_mode; }
    CmykTransform const* cmyk() const { return m_cmyk.get(); }
    PdfFile& file() { return m_file; }

    /** The next free object number. Numbers 1 and 2 are the catalog and the page tree. */
    std::uint32_t next_id() { return ++m_last_id; }
    std::uint32_t last_id() const { return m_last_id; }

    /** Pixels per user unit for nodes drawn as images on the current page. */
    double raster_density { 1.0 };

    std::vector<NamedObject> const& images() const { return m_images; }
    std::vector<NamedObject> const& states() const { return m_states; }

    /** The resource name of the transparency state for these alphas, made when new. */
    std::string const& ext_gstate_for(double fill_alpha, double stroke_alpha);

    /**
     * Writes an image XObject (and its soft mask when any pixel is not opaque) from straight
     * RGBA rows; answers its resource name. Pixels already written in this file are not written
     * again: the earlier object's name is answered.
     */
    std::string const& image_xobject(std::uint32_t width, std::uint32_t height, std::span<std::uint8_t const> rgba);

    /** The colour operands and operator: "r g b rg" in RGB; "c m y k k" in CMYK, pure black as K only. */
    std::string fill_color(Rgb8 color) const { return color_operator(color, false); }
    std::string stroke_color(Rgb8 color) const { return color_operator(color, true); }

private:
    std::string color_operator(Rgb8 color, bool stroke) const;

    ColorMode m_mode;
    std::unique_ptr<CmykTransform> m_cmyk;
    PdfFile m_file;
    std::uint32_t m_last_id { 2 };
    std::vector<NamedObject> m_images;
    std::vector<NamedObject> m_states;
    std::map<std::pair<std::uint16_t, std::uint16_t>, std::size_t> m_state_index;
    // Written images by size and two independent 64-bit digests of their pixels.
    std::map<std::array<std::uint64_t, 4>, std::size_t> m_image_index;
};

}
