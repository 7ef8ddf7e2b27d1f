#include "pdf/write_context.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <cmath>

namespace vd::pdf {

WriteContext::WriteContext(ColorMode mode, std::unique_ptr<CmykTransform> cmyk)
    : m_mode(mode)
    , m_cmyk(std::move(cmyk))
{
}

static std::uint16_t alpha_key(double alpha)
{
    auto key = std::round(alpha * 1000.0);
    if (!(key > 0))
        return 0;
    return static_cast<std::uint16_t>(std::min(key, 65535.0));
}

std::string const& WriteContext::ext_gstate_for(double fill_alpha, double stroke_alpha)
{
    auto key = std::make_pair(alpha_key(fill_alpha), alpha_key(stroke_alpha));
    if (auto it = m_state_index.find(key); it != m_state_index.end())
        return m_states[it->second].name;
    auto id = next_id();
    auto name = "Gs" + std::to_string(m_states.size());
    m_file.object(id, "<</Type /ExtGState /ca " + format_real(key.first / 1000.0) + " /CA " + format_real(key.second / 1000.0) + ">>");
    m_state_index.emplace(key, m_states.size());
    m_states.push_back({ std::move(name), id });
    return m_states.back().name;
}

// Two unrelated 64-bit digests of the pixels, so that telling images apart by digest alone is as
// good as comparing them. Each mixes whole 8-byte words: hashing byte by byte cost more than the
// compression of a large picture.
static std::array<std::uint64_t, 2> pixel_digests(std::span<std::uint8_t const> bytes)
{
    std::uint64_t first = 0x9e3779b97f4a7c15ull ^ bytes.size();
    std::uint64_t second = 0xcbf29ce484222325ull + bytes.size();
    auto mix = [&](std::uint64_t word) {
        first = std::rotl(first ^ (word * 0xff51afd7ed558ccdull), 29) * 0xc4ceb9fe1a85ec53ull;
        second = (std::rotl(second + word * 0x87c37b91114253d5ull, 31) ^ (word >> 17)) * 0x4cf5ad432745937full;
    };
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        mix(word);
    }
    std::uint64_t tail = 0;
    for (int shift = 0; i < bytes.size(); ++i, shift += 8)
        tail |= std::uint64_t(bytes[i]) << shift;
    mix(tail);
    return { first, second };
}

std::string const& WriteContext::image_xobject(std::uint32_t width, std::uint32_t height, std::span<std::uint8_t const> rgba)
{
    auto digests = pixel_digests(rgba);
    std::array<std::uint64_t, 4> key { width, height, digests[0], digests[1] };
    if (auto it = m_image_index.find(key); it != m_image_index.end())
        return m_images[it->second].name;

    std::size_t pixels = static_cast<std::size_t>(width) * height;
    // Filled whole below, so never cleared first.
    auto rgb = std::make_unique_for_overwrite<std::uint8_t[]>(pixels * 3);
    auto alpha = std::make_unique_for_overwrite<std::uint8_t[]>(pixels);
    bool translucent = false;
    for (std::size_t i = 0; i < pixels; ++i) {
        rgb[i * 3] = rgba[i * 4];
        rgb[i * 3 + 1] = rgba[i * 4 + 1];
        rgb[i * 3 + 2] = rgba[i * 4 + 2];
        alpha[i] = rgba[i * 4 + 3];
        translucent |= alpha[i] < 255;
    }
    std::span<std::uint8_t const> rgb_bytes(rgb.get(), pixels * 3);
    std::span<std::uint8_t const> colour = rgb_bytes;
    std::vector<std::uint8_t> cmyk;
    if (m_mode == ColorMode::Cmyk && m_cmyk) {
        cmyk = m_cmyk->convert(rgb_bytes);
        colour = cmyk;
    }
    auto size_entries = " /Width " + std::to_string(width) + " /Height " + std::to_string(height) + " /BitsPerComponent 8";

    std::uint32_t mask_id = 0;
    if (translucent) {
        mask_id = next_id();
        m_file.stream(mask_id, "/Type /XObject /Subtype /Image /Filter /FlateDecode" + size_entries + " /ColorSpace /DeviceGray", deflate(std::span<std::uint8_t const>(alpha.get(), pixels)));
    }
    auto id = next_id();
    auto dictionary = "/Type /XObject /Subtype /Image /Filter /FlateDecode" + size_entries
        + (m_mode == ColorMode::Cmyk ? " /ColorSpace /DeviceCMYK" : " /ColorSpace /DeviceRGB");
    if (mask_id)
        dictionary += " /SMask " + std::to_string(mask_id) + " 0 R";
    m_file.stream(id, dictionary, deflate(colour));
    m_image_index.emplace(key, m_images.size());
    m_images.push_back({ "Im" + std::to_string(m_images.size()), id });
    return m_images.back().name;
}

std::string WriteContext::color_operator(Rgb8 color, bool stroke) const
{
    if (m_mode == ColorMode::Rgb || !m_cmyk) {
        return format_real(color.r / 255.0) + " " + format_real(color.g / 255.0) + " " + format_real(color.b / 255.0) + (stroke ? " RG" : " rg");
    }
    // Pure black is black ink only, never a four-colour mix.
    std::array<std::uint8_t, 4> ink { 0, 0, 0, 255 };
    if (color.r != 0 || color.g != 0 || color.b != 0)
        ink = m_cmyk->convert(color.r, color.g, color.b);
    return format_real(ink[0] / 255.0) + " " + format_real(ink[1] / 255.0) + " " + format_real(ink[2] / 255.0) + " " + format_real(ink[3] / 255.0)
        + (stroke ? " K" : " k");
}

}
