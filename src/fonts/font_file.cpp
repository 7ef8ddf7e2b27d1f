#include "fonts/font_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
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

FontFileBytes::~FontFileBytes()
{
    if (m_data)
        ::munmap(m_data, m_capacity);
}

std::variant<std::shared_ptr<FontFileBytes const>, FontReadError> read_font_bytes(std::filesystem::path const& path, std::uint64_t limit)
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

    // Anonymous memory, not a mapping of the file: a file changed on disk cannot fault us.
    std::shared_ptr<FontFileBytes> bytes(new FontFileBytes());
    bytes->m_capacity = static_cast<std::size_t>(size) + 1; // one byte more, so growth is noticed
    void* memory = ::mmap(nullptr, bytes->m_capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return FontReadError { FontReadFault::Read, std::strerror(errno) };
    bytes->m_data = static_cast<std::uint8_t*>(memory);
    if (bytes->m_capacity >= (2u << 20))
        ::madvise(memory, bytes->m_capacity, MADV_HUGEPAGE);

    std::size_t filled = 0;
    while (filled < bytes->m_capacity) {
        auto n = ::read(fd, bytes->m_data + filled, bytes->m_capacity - filled);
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
    bytes->m_size = filled;
    ::mprotect(memory, bytes->m_capacity, PROT_READ);
    return std::shared_ptr<FontFileBytes const>(std::move(bytes));
}

}
