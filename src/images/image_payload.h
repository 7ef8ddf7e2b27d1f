#pragma once

// Reading a PNG or JPEG file for placement: the whole file as base64 with its pixel size and
// name, checked without decoding the pixels.

#include "common/json.h"
#include "common/result.h"
#include "storage/unicode_text.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace vd {

/** The largest image file that is read (30 MiB). */
inline constexpr std::uint64_t kMaxImageFileBytes = 31'457'280;

/** One read image file, as the interface receives it. */
struct ImagePayload {
    std::string mime; // "image/png" or "image/jpeg", from the signature
    std::string data; // the whole file, padded standard base64
    std::uint32_t pixel_width { 0 };
    std::uint32_t pixel_height { 0 };
    std::string file_name; // last path component as UTF-8 with replacements; "" when none
};

/** The payload as the bridge answers it: {mime, data, pixelWidth, pixelHeight, fileName}. */
Json payload_json(ImagePayload const& payload);

/** Whether a link may stand anywhere in the path that is opened. */
enum class LinkPolicy {
    Follow, // a path the user picked: links lead wherever they lead
    Refuse, // a canonical path already checked: a link found now was swapped in after the check
};

/**
 * Opens the file once, checks the open descriptor (a regular file of at most 30 MiB), reads it
 * up to the limit plus one byte, tells PNG from JPEG by the signature and reads the pixel size
 * from the header. Fails with the user's text for each fault, naming `path` as passed.
 */
Result<ImagePayload> read_image_payload(std::filesystem::path const& path, LinkPolicy links = LinkPolicy::Follow);

}
