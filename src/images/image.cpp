/*
 * Premultiplies straight RGBA bytes into ARGB words, one word per four bytes.
 */
#include "images/image.h"

#include "images/image_limits.h"

namespace vd {

Image premultiplied(RgbaImage rgba)
{
    Image image;
    image.width = rgba.width;
    image.height = rgba.height;
    // Widened first so width times height cannot wrap in 32 bits.
    image.pixels.resize(static_cast<std::size_t>(rgba.width) * rgba.height);
    auto const* p = rgba.rgba.data();
    for (auto& pixel : image.pixels) {
        pixel = premultiplied_argb(p[0], p[1], p[2], p[3]);
        p += 4;
    }
    return image;
}

}
