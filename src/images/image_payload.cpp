/*
 * Reads one PNG or JPEG file for placement. The file is opened either following links or one
 * component at a time refusing any link. The open descriptor is then checked with fstat, the file
 * is read up to the limit plus one byte, and its format is told from the first bytes before the
 * pixel size is read from the header. The bytes become base64 in an ImagePayload, which
 * payload_json turns into the bridge's object. Descriptor closes each opened descriptor on every
 * return path.
 */
#include "images/image_payload.h"

#include "common/base64.h"
#include "common/quoted_input.h"
#include "images/image.h"
#include "images/image_limits.h"
#include "storage/unicode_text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vd {

namespace fs = std::filesystem;

namespace {

// Owns one descriptor, or none when it holds a negative value. It can be moved but not copied, so
// each descriptor is closed exactly once.
class Descriptor {
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(Descriptor const&) = delete;
    Descriptor& operator=(Descriptor const&) = delete;
    Descriptor(Descriptor&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other) {
            if (m_fd >= 0)
                ::close(m_fd);
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

std::string system_text(int error) { return std::error_code(error, std::system_category()).message(); }

// Non-blocking, so a FIFO or device answers at once and is then refused as not a file.
constexpr int kFileFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// Opens an absolute path one component at a time without following any link, so the file
// opened is exactly the one the path names. On failure `error` holds the errno value.
Descriptor open_without_links(fs::path const& path, int& error)
{
    // These are the components after the root. For "/home/u/a.png" they are home, u and a.png, and
    // every one but the last is opened as a folder.
    std::vector<fs::path> names(std::next(path.begin()), path.end());
    Descriptor folder(-1);
    // A relative path, or "/" alone, is opened in one call, so O_NOFOLLOW refuses a link only in
    // its last component.
    if (!path.is_absolute() || names.empty()) {
        folder = Descriptor(::open(path.c_str(), kFileFlags | O_NOFOLLOW));
        error = errno;
        return folder;
    }
    folder = Descriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    error = errno;
    // Each folder descriptor replaces the one before it, and the move assignment closes the old
    // one. The walk stops at the first component that cannot be opened as a folder without
    // following a link, and that errno is left in error.
    for (std::size_t i = 0; folder.valid() && i + 1 < names.size(); ++i) {
        int next = ::openat(folder.get(), names[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        error = errno;
        folder = Descriptor(next);
    }
    if (!folder.valid())
        return folder;
    // With O_NOFOLLOW, a link standing as the file itself fails to open instead of leading
    // elsewhere.
    int fd = ::openat(folder.get(), names.back().c_str(), kFileFlags | O_NOFOLLOW);
    error = errno;
    return Descriptor(fd);
}

// Opens the path, following links. On failure `error` holds the errno value.
Descriptor open_following_links(fs::path const& path, int& error)
{
    int fd = ::open(path.c_str(), kFileFlags);
    error = errno;
    return Descriptor(fd);
}

Error unreadable(fs::path const& path, int error) { return make_error(quoted_input(path_text(path)) + " を読めません: " + system_text(error)); }

Error too_large() { return make_error("画像が大きすぎます（" + std::to_string(kMaxImageFileBytes / (1024 * 1024)) + "MB まで）"); }

// Reads at most the limit plus one byte, so a file that grew past the limit since the check is
// noticed without reading all of it.
Result<std::vector<std::uint8_t>> read_bounded(int fd, fs::path const& path, std::uint64_t size_seen)
{
    std::uint64_t const cap = kMaxImageFileBytes + 1;
    // The buffer starts one byte past the size fstat reported, so an unchanged file is read whole
    // and its end is seen without growing. For a 1000-byte file the buffer holds 1001 bytes, the
    // next read returns 0, and filled ends at 1000.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min(size_seen + 1, cap)));
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (bytes.size() >= cap)
                break;
            // Only a file that grew since fstat gets here. The buffer doubles plus 4096 bytes each
            // time and never passes the cap.
            bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size() * 2 + 4096, cap)));
        }
        auto n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return unreadable(path, errno);
        }
        if (n == 0)
            break;
        filled += static_cast<std::size_t>(n);
    }
    // Filled can reach the cap only when more than the limit was there to read.
    if (filled > kMaxImageFileBytes)
        return too_large();
    bytes.resize(filled);
    return bytes;
}

constexpr std::array<std::uint8_t, 8> kPngSignature { 0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A };
constexpr std::array<std::uint8_t, 3> kJpegSignature { 0xFF, 0xD8, 0xFF };

template<std::size_t N>
bool starts_with(std::vector<std::uint8_t> const& bytes, std::array<std::uint8_t, N> const& signature)
{
    return bytes.size() >= N && std::equal(signature.begin(), signature.end(), bytes.begin());
}

}

Json payload_json(ImagePayload const& payload)
{
    Json out = Json::object();
    out["mime"] = payload.mime;
    out["data"] = payload.data;
    out["pixelWidth"] = payload.pixel_width;
    out["pixelHeight"] = payload.pixel_height;
    out["fileName"] = payload.file_name;
    return out;
}

Result<ImagePayload> read_image_payload(fs::path const& path, LinkPolicy links)
{
    int open_error = 0;
    Descriptor file = links == LinkPolicy::Refuse ? open_without_links(path, open_error) : open_following_links(path, open_error);
    if (!file.valid())
        return unreadable(path, open_error);
    struct stat info {};
    // The type and size come from the open descriptor, not the path, so they describe the very
    // file that is read next.
    if (::fstat(file.get(), &info) != 0)
        return unreadable(path, errno);
    if (!S_ISREG(info.st_mode))
        return make_error(quoted_input(path_text(path)) + " はファイルではありません");
    auto const size_seen = static_cast<std::uint64_t>(info.st_size);
    if (size_seen > kMaxImageFileBytes)
        return too_large();

    auto bytes = read_bounded(file.get(), path, size_seen);
    if (!bytes)
        return bytes.take_error();

    ImagePayload payload;
    Result<ImageSize> size = make_error("");
    // A PNG needs its full 8-byte signature and a JPEG its first three bytes. Anything else is
    // refused before any header is parsed, and the placeholder error above is replaced in both
    // accepted branches.
    if (starts_with(*bytes, kPngSignature)) {
        payload.mime = "image/png";
        size = read_png_size(*bytes);
    } else if (starts_with(*bytes, kJpegSignature)) {
        payload.mime = "image/jpeg";
        size = read_jpeg_size(*bytes);
    } else {
        return make_error("PNG か JPEG の画像だけ配置できます");
    }
    if (!size)
        return make_error("画像の大きさを読めません: " + size.error());
    if (size->width == 0 || size->height == 0)
        return make_error("画像の大きさを読めません: 幅か高さが 0 です");
    // An image that no renderer could decode is refused now rather than at its first drawing.
    if (auto decodable = check_image_size(size->width, size->height); !decodable)
        return decodable.take_error();

    // The whole file is encoded, not decoded pixels, so the receiver gets the bytes exactly as
    // they were read.
    payload.data = base64_encode(std::span<std::uint8_t const>(bytes->data(), bytes->size()));
    payload.pixel_width = size->width;
    payload.pixel_height = size->height;
    payload.file_name = path_text(path.filename());
    return payload;
}

}
