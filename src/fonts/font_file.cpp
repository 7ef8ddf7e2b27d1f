#include "fonts/font_file.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vd {

namespace {

// An open regular file of at most `limit` bytes, closed when it goes.
class CheckedFile {
public:
    ~CheckedFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    /** Opens `path`; the fault when it cannot be opened, is not a regular file or is over `limit`. */
    std::optional<FontReadError> open(std::filesystem::path const& path, std::uint64_t limit)
    {
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0)
            return FontReadError { FontReadFault::Open, std::strerror(errno) };
        struct stat info {};
        if (::fstat(m_fd, &info) != 0)
            return FontReadError { FontReadFault::Open, std::strerror(errno) };
        if (!S_ISREG(info.st_mode))
            return FontReadError { FontReadFault::Open, "not a regular file" };
        m_size = static_cast<std::uint64_t>(info.st_size);
        if (m_size > limit)
            return FontReadError { FontReadFault::TooLarge, "file too large" };
        return std::nullopt;
    }

    /** The size seen when opened. */
    std::uint64_t size() const { return m_size; }

    /**
     * Reads into `data` until `capacity` bytes or the end. Callers give one byte more than the
     * size seen, so a file that grew since is noticed (more than `limit` read is too large).
     */
    std::variant<std::size_t, FontReadError> read_into(std::uint8_t* data, std::size_t capacity, std::uint64_t limit) const
    {
        std::size_t filled = 0;
        while (filled < capacity) {
            auto n = ::read(m_fd, data + filled, capacity - filled);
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
        return filled;
    }

private:
    int m_fd { -1 };
    std::uint64_t m_size { 0 };
};

}

std::variant<std::vector<std::uint8_t>, FontReadError> read_font_file(std::filesystem::path const& path, std::uint64_t limit)
{
    CheckedFile file;
    if (auto fault = file.open(path, limit))
        return *fault;
    std::vector<std::uint8_t> bytes(file.size() + 1);
    auto filled = file.read_into(bytes.data(), bytes.size(), limit);
    if (auto* fault = std::get_if<FontReadError>(&filled))
        return *fault;
    bytes.resize(std::get<std::size_t>(filled));
    return bytes;
}

FontFileBytes::~FontFileBytes()
{
    if (m_data)
        ::munmap(m_data, m_capacity);
}

std::variant<std::shared_ptr<FontFileBytes const>, FontReadError> read_font_bytes(std::filesystem::path const& path, std::uint64_t limit)
{
    CheckedFile file;
    if (auto fault = file.open(path, limit))
        return *fault;

    // Anonymous memory, not a mapping of the file: a file changed on disk cannot fault us.
    std::shared_ptr<FontFileBytes> bytes(new FontFileBytes());
    bytes->m_capacity = static_cast<std::size_t>(file.size()) + 1;
    void* memory = ::mmap(nullptr, bytes->m_capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return FontReadError { FontReadFault::Read, std::strerror(errno) };
    bytes->m_data = static_cast<std::uint8_t*>(memory);
    if (bytes->m_capacity >= (2u << 20))
        ::madvise(memory, bytes->m_capacity, MADV_HUGEPAGE);

    auto filled = file.read_into(bytes->m_data, bytes->m_capacity, limit);
    if (auto* fault = std::get_if<FontReadError>(&filled))
        return *fault;
    bytes->m_size = std::get<std::size_t>(filled);
    ::mprotect(memory, bytes->m_capacity, PROT_READ);
    return std::shared_ptr<FontFileBytes const>(std::move(bytes));
}

}
