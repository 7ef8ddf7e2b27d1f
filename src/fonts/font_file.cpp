#include "fonts/font_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vd {

std::variant<std::vector<std::uint8_t>, FontReadError> read_font_file(std::filesystem::path const& path, std::uint64_t limit)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return FontReadError { FontReadFault::Open, std::strerror(errno) };
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer { fd };

    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return FontReadError { FontReadFault::Open, std::strerror(errno) };
    if (!S_ISREG(info.st_mode))
        return FontReadError { FontReadFault::Open, "not a regular file" };
    auto size = static_cast<std::uint64_t>(info.st_size);
    if (size > limit)
        return FontReadError { FontReadFault::TooLarge, "file too large" };

    // Read up to one byte past the size seen, so a file that grew since is noticed.
    std::vector<std::uint8_t> bytes(size + 1);
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        auto n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return FontReadError { FontReadFault::Read, std::strerror(errno) };
        }
        if (n == 0)
            break;
        filled += static_cast<std::size_t>(n);
    }
    if (filled > limit)
        return FontReadError { FontReadFault::TooLarge, "file too large" };
    bytes.resize(filled);
    return bytes;
}

}
