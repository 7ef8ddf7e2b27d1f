/*
 * Finds a picture by its exact URL text. On a miss it decodes it with the bytes still allowed,
 * charges four bytes a pixel to the running total and keeps it for later lookups.
 */
#include "svg/decoded_images.h"

namespace vd::svg {

Result<std::shared_ptr<Image const>> DecodedImages::find_or_decode(std::string_view url, Decoder const& decode)
{
    if (auto it = m_images.find(url); it != m_images.end())
        return it->second;
    auto image = decode(kMaxDecodedBytesPerRender - m_decoded_bytes);
    if (!image)
        return image.take_error();
    m_decoded_bytes += std::uint64_t(image->width) * image->height * 4;
    auto shared = std::make_shared<Image const>(std::move(*image));
    m_images.emplace(std::string(url), shared);
    return shared;
}

}
