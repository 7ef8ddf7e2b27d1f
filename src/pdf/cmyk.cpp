/*
 * Finds the CMYK output profile by a fixed file name in per-user and system colour profile
 * folders, reads it with a size limit, and builds an 8-bit sRGB-to-CMYK transform through Little
 * CMS. find_cmyk_profile gives the path that CmykTransform::from_profile reads. A CmykTransform
 * owns the transform handle and deletes it on destruction; its convert overloads map 3-byte RGB
 * pixels to 4-byte CMYK pixels.
 */
#include "pdf/cmyk.h"

#include <lcms2.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vd::pdf {

namespace fs = std::filesystem;

// The places Linux keeps colour profiles, in search order, without repeats.
static std::vector<fs::path> linux_profile_folders()
{
    std::vector<fs::path> folders;
    auto add = [&](fs::path folder) {
        // Removing repeats matters when XDG_DATA_HOME names the same folder as HOME/.local/share.
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(std::move(folder));
    };
    // XDG_DATA_HOME is used only when it is an absolute path; a relative value is ignored.
    if (auto const* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
        add(fs::path(data) / "icc");
    if (auto const* home = std::getenv("HOME"))
        add(fs::path(home) / ".local/share/icc");
    add("/usr/local/share/color/icc");
    add("/usr/share/color/icc");
    return folders;
}

std::vector<fs::path> cmyk_profile_folders()
{
    std::vector<fs::path> folders;
    auto variable = [](char const* name) -> char const* { return std::getenv(name); };
    // Search order is the user and system ColorSync folders, the Windows folders whose variables
    // are set, then the Linux folders; the first regular file found wins.
    if (auto const* home = variable("HOME"))
        folders.push_back(fs::path(home) / "Library/ColorSync/Profiles");
    folders.push_back("/Library/ColorSync/Profiles");
    if (auto const* windir = variable("WINDIR"))
        folders.push_back(fs::path(windir) / "System32/spool/drivers/color");
    if (auto const* appdata = variable("APPDATA"))
        folders.push_back(fs::path(appdata) / "Adobe/Color/Profiles");
    for (auto& folder : linux_profile_folders())
        folders.push_back(std::move(folder));
    return folders;
}

Result<fs::path> find_cmyk_profile()
{
    for (auto const& folder : cmyk_profile_folders()) {
        auto candidate = folder / CMYK_PROFILE_NAME;
        struct stat info;
        // lstat does not follow links, so a symbolic link with the profile's name counts as not
        // regular and is skipped.
        if (lstat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            return candidate;
    }
    std::string places;
    // The error lists only the Linux folders, joined by the ideographic comma.
    for (auto const& folder : linux_profile_folders())
        places += (places.empty() ? "" : "、") + folder.string();
    return make_error(std::string("CMYK に変換するためのプロファイル ") + CMYK_PROFILE_NAME + " が見つかりません。Japan Color 2001 Coated の ICC プロファイルを "
        + CMYK_PROFILE_NAME + " という名前で ICC プロファイルフォルダに入れてください（探す場所: " + places + "。RGB なら不要です）");
}

// Profiles are a few megabytes at most; a larger file is not a profile.
static constexpr off_t MAX_PROFILE_BYTES = 64 * 1024 * 1024;

static Result<std::vector<std::uint8_t>> read_profile(fs::path const& path)
{
    auto failure = [&](std::string const& why) { return make_error(path.string() + " を読めません: " + why); };
    // O_NOFOLLOW makes the open fail on a link as the last part of the path, and O_CLOEXEC keeps
    // the descriptor out of child processes.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return failure(std::strerror(errno));
    struct stat info;
    // fstat checks the file actually opened rather than the name, and caps the allocation below at
    // 64 MiB.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > MAX_PROFILE_BYTES) {
        close(fd);
        return failure("other error");
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        auto got = read(fd, bytes.data() + filled, bytes.size() - filled);
        // An interrupted read is retried.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            auto text = std::string(std::strerror(errno));
            close(fd);
            return failure(text);
        }
        // A file that shrinks while being read ends early; the resize keeps only the bytes
        // actually read.
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    close(fd);
    bytes.resize(filled);
    return bytes;
}

Result<std::unique_ptr<CmykTransform>> CmykTransform::from_profile(fs::path const& path)
{
    auto bytes = read_profile(path);
    if (!bytes)
        return bytes.take_error();
    // An empty file is rejected before it reaches Little CMS.
    if (bytes->empty())
        return make_error(path.string() + " を読めません: other error");
    auto output = cmsOpenProfileFromMem(bytes->data(), static_cast<cmsUInt32Number>(bytes->size()));
    if (!output)
        return make_error(path.string() + " を読めません: other error");
    auto input = cmsCreate_sRGBProfile();
    // Relative colorimetric intent with black point compensation, 8 bits per channel on both
    // sides. No transform is attempted when the sRGB profile could not be made.
    auto transform = input ? cmsCreateTransform(input, TYPE_RGB_8, output, TYPE_CMYK_8, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_BLACKPOINTCOMPENSATION) : nullptr;
    // Both profiles are closed once the transform exists; Little CMS keeps what it needs inside
    // the transform.
    if (input)
        cmsCloseProfile(input);
    cmsCloseProfile(output);
    if (!transform)
        return make_error("色の変換を準備できません: Could not create the object.\nThe reason is not known, but it's usually caused by wrong input parameters.");
    return std::unique_ptr<CmykTransform>(new CmykTransform(transform));
}

CmykTransform::~CmykTransform() { cmsDeleteTransform(static_cast<cmsHTRANSFORM>(m_transform)); }

std::vector<std::uint8_t> CmykTransform::convert(std::span<std::uint8_t const> rgb) const
{
    // Trailing bytes short of a whole pixel are ignored: 7 input bytes give 2 pixels and 8 output
    // bytes.
    auto pixels = rgb.size() / 3;
    std::vector<std::uint8_t> cmyk(pixels * 4);
    // With zero pixels the transform is not called and the result is empty.
    if (pixels)
        cmsDoTransform(static_cast<cmsHTRANSFORM>(m_transform), rgb.data(), cmyk.data(), static_cast<cmsUInt32Number>(pixels));
    return cmyk;
}

// The caller must supply 3 × pixels bytes of RGB and room for 4 × pixels bytes of CMYK.
void CmykTransform::convert(std::uint8_t const* rgb, std::uint8_t* cmyk, std::size_t pixels) const
{
    if (pixels)
        cmsDoTransform(static_cast<cmsHTRANSFORM>(m_transform), rgb, cmyk, static_cast<cmsUInt32Number>(pixels));
}

std::array<std::uint8_t, 4> CmykTransform::convert(std::uint8_t r, std::uint8_t g, std::uint8_t b) const
{
    std::uint8_t rgb[3] = { r, g, b };
    std::array<std::uint8_t, 4> cmyk {};
    // Converts a single pixel through the same transform.
    cmsDoTransform(static_cast<cmsHTRANSFORM>(m_transform), rgb, cmyk.data(), 1);
    return cmyk;
}

}
