#pragma once

// The pictures one render has decoded, found again by their data URL: a picture embedded many
// times is decoded once, and all pictures of a render (every page of a PDF) together stay
// within kMaxDecodedBytesPerRender.

#include "common/result.h"
#include "images/image.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace vd::svg {

/** Decoded pictures by data URL, and what they cost together. Not thread-safe. */
class DecodedImages {
public:
    /** Decodes the picture within the bytes the render may still spend (its `allowance`). */
    using Decoder = std::function<Result<Image>(std::uint64_t allowance)>;

    /**
     * The picture of `url`: the one decoded before for the same URL text, else `decode`'s. A
     * refusal (the decoder's text, or "画像を読み込めません: " and the total's reason) is not kept.
     */
    Result<std::shared_ptr<Image const>> find_or_decode(std::string_view url, Decoder const& decode);

    /** How many decoded bytes (4 a pixel) the pictures hold together. */
    std::uint64_t decoded_bytes() const { return m_decoded_bytes; }
    /** How many pictures were decoded. */
    std::size_t decodes() const { return m_images.size(); }

private:
    std::map<std::string, std::shared_ptr<Image const>, std::less<>> m_images;
    std::uint64_t m_decoded_bytes { 0 };
};

}
