#pragma once

// CMYK output: finding the press profile and converting sRGB through it with Little CMS.

#include "common/result.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace vd::pdf {

inline constexpr char const* CMYK_PROFILE_NAME = "JapanColor2001Coated.icc";

/** The folders searched for the profile, in order, from the current environment. */
std::vector<std::filesystem::path> cmyk_profile_folders();

/** The first candidate that is a regular file (not a folder, not a link); else the missing-profile text. */
Result<std::filesystem::path> find_cmyk_profile();

/** An sRGB → CMYK transform (relative colorimetric, black-point compensation). */
class CmykTransform {
public:
    /** Reads and opens the profile and builds the transform; fails with the texts users see. */
    static Result<std::unique_ptr<CmykTransform>> from_profile(std::filesystem::path const& path);
    ~CmykTransform();
    CmykTransform(CmykTransform const&) = delete;
    CmykTransform& operator=(CmykTransform const&) = delete;

    /** Converts packed RGB triples into packed CMYK quadruples (ink 0..255) in one call. */
    std::vector<std::uint8_t> convert(std::span<std::uint8_t const> rgb) const;

    /** Converts `pixels` RGB triples into CMYK quadruples at `cmyk` (which may not overlap `rgb`). Safe from several threads at once. */
    void convert(std::uint8_t const* rgb, std::uint8_t* cmyk, std::size_t pixels) const;

    /** One colour. */
    std::array<std::uint8_t, 4> convert(std::uint8_t r, std::uint8_t g, std::uint8_t b) const;

private:
    explicit CmykTransform(void* transform)
        : m_transform(transform)
    {
    }
    void* m_transform;
};

}
