/*
 * Writes document files through a hidden temporary beside the target and renames it into place
 * only while the file on disk still matches the edit stamp the save names. write_temporary
 * creates, fills, hashes and flushes the temporary outside any lock. save_document then takes
 * FolderLock, runs check_save, renames, stamps the placed file through the temporary's still-open
 * descriptor and flushes the folder. On every early return, Temporary removes a file that was
 * never renamed.
 */
#include "storage/document_saves.h"

#include "common/atomic_file.h"
#include "common/secret.h"
#include "storage/document_names.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vd {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t hash_multiplier = 0x9E3779B97F4A7C15ull;
// Below this distance from the file's change time a stamp cannot tell a later change in the
// same clock tick apart, so the bytes decide.
constexpr std::int64_t settled_ns = 100'000'000;

// Stamps take their time from here, and check_save subtracts a file's change time from it.
std::int64_t now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Reads errno at once, before any other call can overwrite it.
std::error_code last_error() { return std::error_code(errno, std::system_category()); }

Error prefixed(char const* prefix, std::error_code const& error) { return make_error(prefix + error.message()); }

// Hashes a whole file through an open descriptor; nothing when it cannot be read.
std::optional<std::uint64_t> hash_of_file(int fd)
{
    // Reads from the current offset, so check_save's freshly opened descriptor hashes the whole
    // file. Signals are retried. On another read error the empty optional never equals a stamp's
    // hash, so the check answers Conflict.
    ContentHash hash;
    char buffer[1 << 16];
    for (;;) {
        ssize_t const got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (got == 0)
            return hash.value();
        hash.update(std::string_view(buffer, static_cast<std::size_t>(got)));
    }
}

// Saves of this process run on worker threads; the lock file keeps other instances out of the
// span between the check and the rename. The folder's lock is taken after the process's own.
std::mutex& save_mutex()
{
    static std::mutex mutex;
    return mutex;
}

// A stamp whose save renamed its file into place but failed afterwards (the folder's flush): the
// page still names the old stamp, which now stands for the file written.
std::map<std::string, std::string>& successors()
{
    // The key is the resolved target path, a newline and the stamp text the save named (empty when
    // none). The value is the stamp of the file that save placed. It is used only while FolderLock
    // holds save_mutex.
    static std::map<std::string, std::string> map;
    return map;
}

// The member initializer takes save_mutex before the body opens and flocks the lock file, so
// threads of one process queue on the mutex. The destructor closes the file before m_process is
// destroyed, releasing the folder lock first.
class FolderLock {
public:
    explicit FolderLock(fs::path const& folder)
        : m_process(save_mutex())
    {
        m_fd = ::open((folder / ".vdraw.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0)
            return;
        // Retries only when a signal interrupts the wait.
        while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) { }
    }
    ~FolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the flock
    }
    FolderLock(FolderLock const&) = delete;
    FolderLock& operator=(FolderLock const&) = delete;

private:
    std::lock_guard<std::mutex> m_process;
    int m_fd { -1 };
};

// A temporary file opened exclusively, written, flushed and kept open until it is renamed.
struct Temporary {
    fs::path path;
    int fd { -1 };
    std::uint64_t hash { 0 };

    // An open fd means no rename happened, so a save's early return closes and unlinks the file. A
    // failed open leaves fd at -1 and touches nothing.
    ~Temporary()
    {
        if (fd >= 0) {
            ::close(fd);
            ::unlink(path.c_str());
        }
    }
    // Call after the rename and after stamp_after_rename has used fd; the destructor then leaves
    // the placed file alone.
    void renamed()
    {
        ::close(fd);
        fd = -1;
    }
};

// O_EXCL refuses any existing name, so each EEXIST retries with a fresh name, up to ten opens in
// all; other errors return at once. fchmod sets a known mode exactly, since open's mode is reduced
// by the umask.
std::error_code write_temporary(Temporary& temporary, fs::path const& target, std::span<std::string_view const> parts, std::optional<mode_t> mode)
{
    for (int attempt = 0;; ++attempt) {
        temporary.path = private_temporary_path(target);
        temporary.fd = ::open(temporary.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode.value_or(0666));
        if (temporary.fd >= 0)
            break;
        if (errno != EEXIST || attempt > 8)
            return last_error();
    }
    if (mode && ::fchmod(temporary.fd, *mode) != 0)
        return last_error();
    ContentHash hash;
    for (auto const bytes : parts) {
        if (auto error = write_all(temporary.fd, bytes))
            return error;
        hash.update(bytes);
    }
    if (::fsync(temporary.fd) != 0)
        return last_error();
    temporary.hash = hash.value();
    return {};
}

std::string stamp_after_rename(int fd, std::uint64_t hash)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return {};
    return edit_stamp_text({ file_key(info), now_ns(), hash });
}

fs::path folder_of(fs::path const& path)
{
    fs::path folder = path.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

}

void ContentHash::mix(std::uint64_t word)
{
    m_state = (m_state ^ word) * hash_multiplier;
    m_state ^= m_state >> 29;
}

// Cuts the stream into 8-byte words at fixed offsets from its start. For example, "abc" then
// "defghijk" fills the pending "abc" into "abcdefgh", mixes it and keeps "ijk", exactly as one
// call with all eleven bytes would.
void ContentHash::update(std::string_view bytes)
{
    m_length += bytes.size();
    std::size_t at = 0;
    if (m_pending_size > 0) {
        while (m_pending_size < 8 && at < bytes.size())
            m_pending[m_pending_size++] = static_cast<unsigned char>(bytes[at++]);
        if (m_pending_size < 8)
            return;
        std::uint64_t word;
        std::memcpy(&word, m_pending, 8);
        mix(word);
        m_pending_size = 0;
    }
    for (; at + 8 <= bytes.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + at, 8);
        mix(word);
    }
    while (at < bytes.size())
        m_pending[m_pending_size++] = static_cast<unsigned char>(bytes[at++]);
}

// Finishes on a copy, so feeding may continue. The zero-padded tail carries its byte count in the
// top byte, and the length is mixed last. "abc" and "abc\0" pad to the same tail bytes but have
// counts 3 and 4.
std::uint64_t ContentHash::value() const
{
    ContentHash copy = *this;
    std::uint64_t tail = 0;
    std::memcpy(&tail, copy.m_pending, copy.m_pending_size);
    copy.mix(tail ^ (static_cast<std::uint64_t>(copy.m_pending_size) << 56));
    copy.mix(copy.m_length);
    return copy.m_state;
}

std::uint64_t content_hash(std::string_view bytes)
{
    ContentHash hash;
    hash.update(bytes);
    return hash.value();
}

std::string edit_stamp_text(EditStamp const& stamp)
{
    auto const& key = stamp.key;
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(stamp.hash));
    return "e1:" + std::to_string(key.size) + ":" + std::to_string(key.device) + ":" + std::to_string(key.inode) + ":" + std::to_string(key.modified_ns)
        + ":" + std::to_string(key.changed_ns) + ":" + std::to_string(stamp.taken_ns) + ":" + hash;
}

// Needs seven conversions and %n equal to the whole length, so trailing text fails. In
// "...:00000000000000070", %16llx stops after sixteen digits and the last "0" is left over. The
// std::string copy gives sscanf its terminator.
std::optional<EditStamp> parse_edit_stamp(std::string_view text)
{
    if (!text.starts_with("e1:"))
        return std::nullopt;
    std::string rest(text.substr(3));
    unsigned long long size, device, inode, hash;
    long long modified, changed, taken;
    int used = 0;
    if (std::sscanf(rest.c_str(), "%llu:%llu:%llu:%lld:%lld:%lld:%16llx%n", &size, &device, &inode, &modified, &changed, &taken, &hash, &used) != 7
        || static_cast<std::size_t>(used) != rest.size())
        return std::nullopt;
    return EditStamp { FileKey { size, device, inode, modified, changed }, taken, hash };
}

// O_NONBLOCK keeps a FIFO at the name from blocking the open. Only ENOENT is Missing; other open
// failures, a non-regular file or no stamp are Conflict. An equal key passes unread only when the
// stamp was taken at least settled_ns after the change time. Otherwise equal sizes are decided by
// the bytes, e.g. for a stamp taken 30 ms after the change, or for a file whose times or mode
// changed.
SaveCheck check_save(fs::path const& path, std::optional<EditStamp> const& stamp)
{
    int const fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? SaveCheck::Missing : SaveCheck::Conflict;
    struct stat info {};
    SaveCheck answer = SaveCheck::Conflict;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && stamp) {
        auto const key = file_key(info);
        if (key == stamp->key && stamp->taken_ns - key.changed_ns >= settled_ns)
            answer = SaveCheck::Same;
        else if (key.size == stamp->key.size && hash_of_file(fd) == stamp->hash)
            answer = SaveCheck::Same;
    }
    ::close(fd);
    return answer;
}

// The old form is a name not starting with '.' that ends in ".vdraw.tmp" after at least one
// character. In the private form, e.g. ".a.vdraw.json.0123456789ab.tmp", the last 12 characters
// before ".tmp" must be lowercase hex, preceded by '.' and by a name ending in ".vdraw.json".
bool is_document_temporary_name(std::string_view name)
{
    if (!name.starts_with('.'))
        return name.size() > 10 && name.ends_with(".vdraw.tmp");
    // ".<file name>.<12 hex digits>.tmp"
    if (!name.ends_with(".tmp") || name.size() < 1 + 11 + 1 + 12 + 4)
        return false;
    auto const body = name.substr(0, name.size() - 4);
    auto const hex = body.substr(body.size() - 12);
    if (hex.find_first_not_of("0123456789abcdef") != std::string_view::npos)
        return false;
    return body.substr(0, body.size() - 13).ends_with(".vdraw.json") && body[body.size() - 13] == '.';
}

bool remove_if_stale_temporary(int folder_fd, char const* name, std::int64_t before_ns)
{
    if (!is_document_temporary_name(name))
        return false;
    struct stat info {};
    if (::fstatat(folder_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
        return false;
    // A running save writes its file continuously; its modification time stays recent.
    if (file_key(info).modified_ns >= before_ns)
        return false;
    return ::unlinkat(folder_fd, name, 0) == 0;
}

// When no random digits come back, the current nanoseconds modulo 10^12 are used, and resize pads
// with '0' or cuts to exactly 12 characters. The path sits beside the target, so the rename stays
// in one filesystem.
fs::path private_temporary_path(fs::path const& target)
{
    auto random = random_hex(6);
    std::string suffix = random ? *random : std::to_string(now_ns() % 1'000'000'000'000);
    suffix.resize(12, '0');
    return folder_of(target) / ("." + target.filename().string() + "." + suffix + ".tmp");
}

std::string read_stamp(int fd, std::string_view bytes)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return {};
    return edit_stamp_text({ file_key(info), now_ns(), content_hash(bytes) });
}

// The temporary is written before locking, so the lock covers only the check, the rename, the new
// stamp and the folder flush. A conflict answers no stamp and leaves the temporary to its
// destructor.
Result<SaveAnswer> save_document(fs::path const& folder, std::string const& file_name, std::span<std::string_view const> parts,
    std::optional<std::string> const& stamp)
{
    // A link stays a link: the file it points to is the one replaced.
    fs::path target = folder / file_name;
    // realpath resolves the whole link chain, and a dangling link fails here, before anything is
    // written.
    struct stat link {};
    if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(target.c_str(), resolved) == nullptr)
            return prefixed("書き込みに失敗しました: ", last_error());
        target = resolved;
    }
    Temporary temporary;
    if (auto error = write_temporary(temporary, target, parts, replacing_mode(AT_FDCWD, target.c_str())))
        return prefixed("書き込みに失敗しました: ", error);

    std::string const named = stamp.value_or("");
    std::string const successor_key = target.native() + '\n' + named;
    std::string new_stamp;
    {
        // Taken on the documents folder even when a link led the target elsewhere.
        FolderLock lock(folder);
        std::optional<EditStamp> seen;
        // A recorded successor outranks the named stamp, because the file on disk is the one this
        // process's earlier save placed. A retry with the old stamp is therefore checked against
        // it.
        if (auto found = successors().find(successor_key); found != successors().end())
            seen = parse_edit_stamp(found->second);
        else if (stamp)
            seen = parse_edit_stamp(*stamp);
        auto const check = check_save(target, seen);
        if (check == SaveCheck::Conflict)
            return SaveAnswer { true, {} };
        // A file that appeared since the check is another writer's: it is never replaced.
        auto const mode = check == SaveCheck::Missing ? RenameMode::NoReplace : RenameMode::Replace;
        if (auto error = rename_entry(temporary.path, target, mode)) {
            if (error == std::errc::file_exists)
                return SaveAnswer { true, {} };
            return prefixed("保存に失敗しました: ", error);
        }
        // Must precede renamed(), which closes the descriptor this reads.
        new_stamp = stamp_after_rename(temporary.fd, temporary.hash);
        temporary.renamed();
        successors().erase(successor_key);
        if (auto error = sync_folder(folder_of(target))) {
            // The file is already in place while the page still holds the old stamp, so that stamp
            // is mapped to the new one for a retry.
            successors()[successor_key] = new_stamp;
            return prefixed("保存に失敗しました: ", error);
        }
    }
    return SaveAnswer { false, std::move(new_stamp) };
}

Result<CreatedDocument> create_document(fs::path const& folder, std::string const& stem, std::span<std::string_view const> parts)
{
    // Numbering starts at 1. The temporary is named after this first choice, and later choices
    // share its folder.
    auto choice = unique_document_file_name_from(folder, stem, std::nullopt, 1);
    Temporary temporary;
    if (auto error = write_temporary(temporary, folder / choice.file_name, parts, std::nullopt))
        return prefixed("書き込みに失敗しました: ", error);
    // Renamed without replacing anything, onto the next free name whenever another writer took one.
    for (;;) {
        auto const error = rename_entry(temporary.path, folder / choice.file_name, RenameMode::NoReplace);
        if (!error)
            break;
        if (error != std::errc::file_exists)
            return prefixed("保存に失敗しました: ", error);
        // The name was taken meanwhile, so the search resumes after the number just lost.
        choice = unique_document_file_name_from(folder, stem, std::nullopt, choice.number + 1);
    }
    auto stamp = stamp_after_rename(temporary.fd, temporary.hash);
    temporary.renamed();
    if (auto error = sync_folder(folder))
        return prefixed("保存に失敗しました: ", error);
    return CreatedDocument { std::move(choice.file_name), std::move(stamp) };
}

}
