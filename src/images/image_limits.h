#pragma once

#include "common/result.h"
#include "images/image.h"

#include <cstdio>
#include <string>

namespace vd {

/** The decoder's failure text: "画像を読み込めません: " and the reason. */
inline Error image_error(std::string const& reason) { return make_error("画像を読み込めません: " + reason); }

/** The reason given when a render's pictures together would pass `kMaxDecodedBytesPerRender`. */
inline constexpr char const* kRenderImagesTooLargeReason = "展開した画像が合計 2 GiB を超えます";

/**
 * Refuses a picture of zero size, above the decoded-size limit, or larger than the caller's
 * remaining `allowance` (in bytes), before allocating it.
 */
inline Status check_image_size(std::uint64_t width, std::uint64_t height, std::uint64_t allowance = kUnlimitedAllowance)
{
    if (width == 0 || height == 0)
        return image_error("大きさが 0 です");
    if (width * height * 4 > kMaxDecodedImageBytes)
        return image_error("画像が大きすぎます（展開後 512 MiB まで）");
    if (width * height * 4 > allowance)
        return image_error(kRenderImagesTooLargeReason);
    return ok_status();
}

/** The same check writing its failure text into a buffer (for decoders that longjmp); true when it passes. */
inline bool check_image_size(std::uint64_t width, std::uint64_t height, std::uint64_t allowance, char* text, std::size_t capacity)
{
    auto status = check_image_size(width, height, allowance);
    if (status)
        return true;
    std::snprintf(text, capacity, "%s", status.error().c_str());
    return false;
}

/** Premultiplies a straight RGBA pixel into an ARGB word. */
inline std::uint32_t premultiplied_argb(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    auto mul = [a](std::uint8_t c) -> std::uint32_t {
        unsigned t = c * a + 128;
        return (t + (t >> 8)) >> 8;
    };
    return (std::uint32_t(a) << 24) | (mul(r) << 16) | (mul(g) << 8) | mul(b);
}

}
