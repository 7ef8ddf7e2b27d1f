/*
 * Decides where exports may go: it checks export file names, finds and creates the default export
 * folder, reads and writes the user's JSON list of allowed folders, and matches a requested folder
 * against that list. The list is read with a plain open and read, where a missing or non-regular
 * file counts as an empty list. It is saved through write_file_atomically, using a temporary file
 * with a random name beside it. export_folders_mutex returns one process-wide mutex for guarding a
 * load, change and save of the list. Once a folder is resolved and opened as an ExportFolder,
 * export_target_path and unique_export_path look at names relative to it with export_entry_kind.
 */
#include "export/export_folders.h"

#include "common/atomic_file.h"
#include "common/json.h"
#include "common/quoted_input.h"
#include "common/secret.h"
#include "lib/folders.h"
#include "storage/unicode_text.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vd {

namespace fs = std::filesystem;

namespace {

// This is a limit on bytes, not characters, because name.size() is compared with it, so a name
// made of multi-byte UTF-8 characters reaches it sooner.
constexpr std::size_t kMaxFileNameBytes = 200;


// The parser's own words, without the library's "[json.exception.…] " tag.
std::string parser_text(std::string const& what)
{
    // A test with rfind at position 0 only checks whether the text starts with the tag; a message
    // that has the tag but no closing "] " is returned whole.
    if (what.rfind("[json.exception.", 0) == 0) {
        auto end = what.find("] ");
        if (end != std::string::npos)
            return what.substr(end + 2);
    }
    return what;
}

// The whole file, or nothing when it is missing, unreadable or not a regular file.
std::optional<std::string> read_regular_file(fs::path const& path)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO or device at the path; fstat then rejects
    // anything that is not a regular file before any read.
    int const fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info { };
    std::optional<std::string> text;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        std::string bytes;
        char buffer[8192];
        for (;;) {
            ssize_t const got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            // A read error throws away what was read so far and leaves text empty, so a partly
            // read file is treated as missing rather than parsed cut short.
            if (got < 0) {
                bytes.clear();
                break;
            }
            if (got == 0) {
                text = std::move(bytes);
                break;
            }
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    return text;
}

Result<fs::path> export_folders_path(App const& app)
{
    auto folder = config_dir(app);
    if (!folder)
        return folder.take_error();
    return *folder / export_folders_file_name;
}

bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }

// Only ASCII letters are lowered, so the suffix check accepts "PNG" for "png" and leaves the other
// bytes of a UTF-8 name untouched.
std::string ascii_lower(std::string text)
{
    for (auto& c : text)
        if (is_ascii_upper(c))
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The components that decide equality: empty ones (repeated or trailing separators) and "."
// after the first are left out.
std::vector<fs::path> significant_components(fs::path const& path)
{
    std::vector<fs::path> parts;
    for (auto const& part : path) {
        if (part.empty())
            continue;
        // A leading "." is kept, so "./a" and "a" differ, while "a/./b" and "a/b", or "a/b/" and
        // "a/b", match.
        if (part == "." && !parts.empty())
            continue;
        parts.push_back(part);
    }
    return parts;
}

}

Status check_export_file_name(std::string const& name, std::string const& format)
{
    // The empty test comes first, so name.front() is never read on an empty string; ".." is
    // refused anywhere in the name, so "a..b.png" fails as well.
    bool const bad = name.empty() || name.size() > kMaxFileNameBytes || name.front() == '.'
        || name.find('\0') != std::string::npos || name.find('/') != std::string::npos
        || name.find('\\') != std::string::npos || name.find("..") != std::string::npos;
    if (bad)
        return make_error("不正なファイル名です: " + quoted_input(name) + "（フォルダ名を含めないでください）");
    // Only the name is lowered, not the format. For example, format "png" gives ".png":
    // "Photo.PNG" lowers to "photo.png" and passes, while "png" alone is shorter than the suffix
    // and fails.
    auto const suffix = "." + format;
    auto const lower = ascii_lower(name);
    if (lower.size() < suffix.size() || lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) != 0)
        return make_error("ファイル名の拡張子は ." + quoted_input(format) + " にしてください: " + quoted_input(name));
    return ok_status();
}

Result<fs::path> default_export_folder(App const& app)
{
    auto data = data_dir(app);
    if (!data)
        return data.take_error();
    auto folder = *data / "exports";
    if (auto created = create_folder(folder); !created)
        return make_error("書き出しフォルダを作れません: " + created.error());
    std::error_code error;
    // Only the data folder is made canonical, and "exports" is appended afterwards by name, so a
    // link at "exports" is named as the link and not as its target.
    auto canonical = fs::canonical(*data, error);
    if (error)
        return make_error(error.message());
    return canonical / "exports";
}

Result<std::vector<std::string>> parse_export_folders(std::string const& text)
{
    auto fail = [](std::string const& why) { return make_error(std::string(export_folders_file_name) + " を読めません: " + why); };
    // Nesting depth is checked on the raw text before Json::parse sees it.
    if (json_nests_deeper_than(text))
        return fail("nesting deeper than " + std::to_string(kMaxJsonNesting) + " levels");
    Json value;
    try {
        value = Json::parse(text);
    } catch (Json::exception const& e) {
        return fail(quoted_input(parser_text(e.what())));
    }
    // The top level must be an array and every element a string; the first element of another type
    // fails the whole file, so no partial list is returned.
    if (!value.is_array())
        return fail(wrong_json_type(value, "a sequence"));
    std::vector<std::string> folders;
    folders.reserve(value.size());
    for (auto const& entry : value) {
        if (!entry.is_string())
            return fail(wrong_json_type(entry, "a string"));
        folders.push_back(entry.get<std::string>());
    }
    return folders;
}

Result<std::vector<std::string>> load_export_folders(App const& app)
{
    auto path = export_folders_path(app);
    if (!path)
        return path.take_error();
    auto text = read_regular_file(*path);
    // Only text that is read and then found malformed becomes an error.
    if (!text)
        return std::vector<std::string> {};
    return parse_export_folders(*text);
}

std::string export_folders_text(std::vector<std::string> const& folders)
{
    Json list = Json::array();
    for (auto const& folder : folders)
        list.push_back(storage::to_utf8_lossy(folder));
    // The replace error handler makes dump substitute invalid UTF-8 instead of throwing, so saving
    // cannot fail on an odd folder name.
    return list.dump(2, ' ', false, Json::error_handler_t::replace);
}

Status save_export_folders(App const& app, std::vector<std::string> const& folders)
{
    auto path = export_folders_path(app);
    if (!path)
        return path.take_error();
    // The random suffix gives each save its own temporary file beside the target, named after it
    // with ".tmp-" and the hex text.
    auto suffix = random_hex(8);
    if (!suffix)
        return suffix.take_error();
    auto temporary = *path;
    temporary += ".tmp-" + *suffix;
    auto written = write_file_atomically(*path, temporary, export_folders_text(folders));
    if (!written.ok()) {
        // After a failed rename the temporary file still lies beside the target under its random
        // name, so it is removed; a failure to remove it is ignored.
        if (written.step == AtomicWriteStep::Rename) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
        }
        // After the rename the file holds the new list; only the folder flush failed.
        if (written.step != AtomicWriteStep::SyncFolder)
            return make_error(written.error.message());
    }
    return ok_status();
}

std::mutex& export_folders_mutex()
{
    // A function-local static is created once, on first use, with initialisation that is
    // thread-safe, and every caller gets this same mutex.
    static std::mutex mutex;
    return mutex;
}

bool same_path_components(fs::path const& a, fs::path const& b)
{
    // A relative path and an absolute path never match, even if they name the same folder; no file
    // system lookup is made here.
    if (a.is_absolute() != b.is_absolute())
        return false;
    return significant_components(a) == significant_components(b);
}

Result<fs::path> resolve_export_folder(std::optional<std::string> const& folder, fs::path const& default_folder,
    std::vector<std::string> const& listed)
{
    // With no folder requested, the default is returned without looking at the list.
    if (!folder)
        return default_folder;
    std::error_code error;
    // A requested folder that cannot be resolved, for example because it does not exist, leaves
    // comparable false, so no candidate can match and the refusal follows.
    auto const wanted = fs::canonical(fs::path(*folder), error);
    bool const comparable = !error;

    // Each allowed folder as allowed, and as the system resolves it now.
    std::vector<std::pair<fs::path, fs::path>> candidates { { default_folder, default_folder } };
    for (auto const& entry : listed) {
        // A listed folder that cannot be resolved now is dropped, both from matching and from the
        // names in the refusal.
        auto canonical = fs::canonical(fs::path(entry), error);
        if (!error)
            candidates.emplace_back(fs::absolute(fs::path(entry), error), std::move(canonical));
    }
    std::string names;
    for (auto const& [allowed, resolved] : candidates) {
        // Example: "/home" is a link to "/data/home" and "/home/u/out" is listed. A request for
        // "/data/home/u/out/" resolves to the same canonical path, and the answer is "/home/u/out"
        // as listed.
        if (comparable && same_path_components(resolved, wanted))
            return allowed;
        if (!names.empty())
            names += ", ";
        names += path_text(resolved);
    }
    return make_error(quoted_input(*folder) + " は書き出しを許可されたフォルダではありません。使えるフォルダ: " + names + "（追加はユーザーがアプリのホーム画面で行う）");
}

Result<fs::path> export_target_path(ExportFolder const& folder, std::string const& file_name, bool overwrite)
{
    auto path = folder.path() / file_name;
    // The kind is read through the open folder's descriptor, and a link at the name counts as
    // Other, so it is refused even with overwrite.
    switch (export_entry_kind(folder, file_name)) {
    case EntryKind::Nothing:
        return path;
    case EntryKind::Other:
        return make_error(quoted_input(path_text(path)) + " には書き込めません（リンクまたはフォルダ）");
    case EntryKind::File:
        break;
    }
    if (!overwrite)
        return make_error(quoted_input(path_text(path)) + " はすでにあります。上書きするなら overwrite: true を指定してください");
    return path;
}

UniqueExportPath unique_export_path(ExportFolder const& folder, std::string const& file_name, std::uint64_t first_index)
{
    // The number goes before the last dot: with index 3, "chart.png" becomes "chart 3.png",
    // "a.b.png" becomes "a.b 3.png", and "chart" becomes "chart 3".
    auto const dot = file_name.rfind('.');
    auto candidate_name = [&](std::uint64_t index) {
        if (index <= 1)
            return file_name;
        if (dot == std::string::npos)
            return file_name + " " + std::to_string(index);
        return file_name.substr(0, dot) + " " + std::to_string(index) + file_name.substr(dot);
    };
    // first_index lets a caller continue past names it already used. The loop stops at the first
    // index whose name has no entry, and an entry that cannot be examined also counts as free.
    for (std::uint64_t index = std::max<std::uint64_t>(first_index, 1);; ++index) {
        auto name = candidate_name(index);
        if (export_entry_kind(folder, name) == EntryKind::Nothing)
            return { name, folder.path() / name, index };
    }
}

}
