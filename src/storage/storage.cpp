#include "storage/storage.h"

#include "common/atomic_file.h"
#include "common/large_buffer.h"
#include "common/secret.h"
#include "storage/document_saves.h"
#include "lib/app.h"
#include "lib/folders.h"
#include "runtime/runtime.h"
#include "storage/kept_texts.h"
#include "storage/opened_runs.h"
#include "storage/unicode_text.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vd {

namespace fs = std::filesystem;
using json = Json;

namespace {

std::string system_text(int error) { return std::error_code(error, std::system_category()).message(); }

Error prefixed(char const* prefix, std::error_code const& error) { return make_error(prefix + error.message()); }

std::uint64_t now_ms()
{
    auto const since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto const ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

Error read_error(std::string const& cause) { return make_error("読み込みに失敗しました: " + cause); }

// Reads a whole regular file of at most `max_document_bytes`, with the read command's error
// texts. The open never blocks (a FIFO without a writer), and anything but a regular file is
// refused before a byte is read, so neither a pipe nor a device such as /dev/zero can hold the
// main loop.
Result<std::string> read_document(fs::path const& path, std::string* stamp = nullptr)
{
    int const fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return read_error(system_text(errno));
    auto fail = [fd](Error error) {
        ::close(fd);
        return error;
    };
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return fail(read_error(system_text(errno)));
    if (S_ISDIR(info.st_mode))
        return fail(read_error(system_text(EISDIR)));
    if (!S_ISREG(info.st_mode))
        return fail(read_error(not_a_regular_file_error().message()));
    auto const size = static_cast<std::uint64_t>(info.st_size);
    if (size > max_document_bytes)
        return fail(make_error(document_too_large_text(size)));
    std::string text;
    reserve_large(text, static_cast<std::size_t>(size));
    char buffer[65536];
    for (;;) {
        ssize_t const got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return fail(read_error(system_text(errno)));
        }
        if (got == 0)
            break;
        // A file that grows while it is read is still held to the limit.
        if (text.size() + static_cast<std::size_t>(got) > max_document_bytes)
            return fail(make_error(document_too_large_text(text.size() + static_cast<std::uint64_t>(got))));
        text.append(buffer, static_cast<std::size_t>(got));
    }
    if (stamp != nullptr)
        *stamp = read_stamp(fd, text);
    ::close(fd);
    return text;
}

// A document file's text, refused unless it is UTF-8.
Result<std::string> read_document_text(fs::path const& path, std::string* stamp = nullptr)
{
    auto text = read_document(path, stamp);
    if (text && !storage::is_valid_utf8(*text))
        return read_error("stream did not contain valid UTF-8");
    return text;
}

// A rename inside the documents folder is done once it returns; a failed flush of the folder
// afterwards is not reported, because the page would then keep a file name that is gone.
void sync_folder_best_effort(fs::path const& folder) { (void)sync_folder(folder); }

}

Result<fs::path> storage_folder(App const& app)
{
    auto folder = data_dir(app);
    if (!folder)
        return folder.take_error();
    if (auto created = create_folder(*folder); !created)
        return make_error("保存フォルダを作れません: " + created.error());
    return folder;
}

std::string document_too_large_text(std::uint64_t size) { return "文書が大きすぎます: " + std::to_string(size) + " バイト"; }


std::uint64_t milliseconds_since_epoch(struct timespec const& time)
{
    if (time.tv_sec < 0)
        return 0;
    return static_cast<std::uint64_t>(time.tv_sec) * 1000 + static_cast<std::uint64_t>(time.tv_nsec) / 1'000'000;
}

std::optional<DocumentEntry> document_entry(int folder_fd, std::string_view raw_name)
{
    if (!storage::is_valid_utf8(raw_name))
        return std::nullopt;
    if (!check_document_file_name(raw_name))
        return std::nullopt;
    std::string const name(raw_name);
    struct stat info {};
    if (::fstatat(folder_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return DocumentEntry { name, milliseconds_since_epoch(info.st_mtim) };
}

Status move_to_trash(fs::path const& folder, std::string const& file_name, std::uint64_t now)
{
    // The trash is opened without following a link, and the document is renamed into that open
    // folder: a ".trash" that is a link (or is swapped for one) never takes a document elsewhere.
    fs::path const trash = folder / trash_folder_name;
    int const trash_fd = ::open(trash.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (trash_fd < 0)
        return make_error(system_text(errno));
    fs::path const from = folder / file_name;
    for (std::uint64_t ms = now;; ++ms) {
        auto const error = rename_entry_at(AT_FDCWD, from, trash_fd, std::to_string(ms) + "-" + file_name, RenameMode::NoReplace);
        if (!error) {
            (void)::fsync(trash_fd);
            ::close(trash_fd);
            sync_folder_best_effort(folder);
            return ok_status();
        }
        if (error != std::errc::file_exists) {
            ::close(trash_fd);
            return prefixed("削除に失敗しました: ", error);
        }
    }
}

Result<std::string> storage_dir(App const& app)
{
    auto folder = storage_folder(app);
    if (!folder)
        return folder.take_error();
    return storage::to_utf8_lossy(folder->native());
}

namespace {

Result<std::vector<DocumentEntry>> list_folder(fs::path const& folder)
{
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr)
        return make_error(system_text(errno));
    std::vector<DocumentEntry> entries;
    int const fd = ::dirfd(directory);
    // A crash leaves a save's temporary file behind; one this old belongs to no running save.
    std::int64_t const stale_before = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count()
        - stale_temporary_ns;
    // An entry that cannot be read ends the listing, as a failing readdir() cannot go on.
    while (dirent* entry = ::readdir(directory)) {
        if (remove_if_stale_temporary(fd, entry->d_name, stale_before))
            continue;
        if (auto document = document_entry(fd, entry->d_name))
            entries.push_back(std::move(*document));
    }
    ::closedir(directory);
    std::stable_sort(entries.begin(), entries.end(),
        [](DocumentEntry const& a, DocumentEntry const& b) { return a.modified_ms > b.modified_ms; });
    return entries;
}

struct ReadForSummary {
    SummaryOutcome outcome;
    bool cacheable { false };
};

// What the listing says of an entry that is not a regular file, as a read of it would say:
// nothing is read, and a FIFO never blocks the open.
SummaryOutcome refusal_of_entry(int folder_fd, std::string const& name, struct stat const& info)
{
    if (S_ISDIR(info.st_mode))
        return { std::nullopt, read_error(system_text(EISDIR)).text };
    int const fd = ::openat(folder_fd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return { std::nullopt, read_error(system_text(errno)).text };
    ::close(fd);
    return { std::nullopt, read_error(not_a_regular_file_error().message()).text };
}

// A document that is a symbolic link is listed as its target: its key, summary and thumbnail.
enum class Linked { Follow, No };

// Stats a listed entry as a document: a link by its target (whose type decides), else the entry.
bool stat_document_entry(int folder_fd, std::string const& name, struct stat& info, Linked& linked)
{
    if (::fstatat(folder_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    linked = Linked::No;
    if (S_ISLNK(info.st_mode)) {
        linked = Linked::Follow;
        if (::fstatat(folder_fd, name.c_str(), &info, 0) != 0) {
            info = {};
            return false;
        }
    }
    return true;
}

// Reads the listed file whose metadata gave `key` once, in order and only as far as its outcome
// needs. The outcome may be cached only when the file read is the one listed, it did not change
// while it was read, and the read did not fail.
ReadForSummary read_for_summary(int folder_fd, std::string const& name, FileKey const& key, Linked linked)
{
    if (key.size > max_document_bytes)
        return { { std::nullopt, document_too_large_text(key.size) }, true };
    int const fd = ::openat(folder_fd, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (linked == Linked::Follow ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return { { std::nullopt, read_error(system_text(errno)).text }, false };
    struct stat before {};
    if (::fstat(fd, &before) != 0 || !S_ISREG(before.st_mode) || !(file_key(before) == key)) {
        ::close(fd);
        return {};
    }
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    auto read = summarize_stream([fd](char* buffer, std::size_t size) { return static_cast<std::ptrdiff_t>(::read(fd, buffer, size)); }, max_document_bytes);
    struct stat after {};
    bool const same = ::fstat(fd, &after) == 0 && file_key(after) == key;
    ::close(fd);
    if (read.over_limit)
        return { { std::nullopt, document_too_large_text(read.bytes_read) }, false };
    return { std::move(read.outcome), same && !read.read_failed };
}

std::int64_t now_ns()
{
    auto const since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
}

}

Result<std::vector<DocumentEntry>> storage_list(App const& app)
{
    auto folder = storage_folder(app);
    if (!folder)
        return folder.take_error();
    return list_folder(*folder);
}

Result<std::vector<ListedDocument>> list_with_summaries(fs::path const& folder, std::optional<fs::path> const& cache_file, std::int64_t now,
    std::optional<std::string> const& only)
{
    auto entries = list_folder(folder);
    if (!entries)
        return entries.take_error();
    // Opening one document reads only its summary: another file just saved is not read again.
    if (only)
        std::erase_if(*entries, [&](DocumentEntry const& entry) { return entry.file_name != *only; });
    std::vector<ListedDocument> listed;
    listed.reserve(entries->size());
    int const folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0) {
        for (auto& entry : *entries)
            listed.push_back({ std::move(entry), std::nullopt });
        return listed;
    }
    SummaryCache cache(cache_file, folder);
    std::set<std::string> names;
    std::optional<std::string> stamp;
    // File times come from a coarse clock: a file changed this recently could change again
    // without its key changing, so its summary is not kept yet.
    std::int64_t const settled_before = now - 100'000'000;
    for (auto& entry : *entries) {
        names.insert(entry.file_name);
        SummaryOutcome outcome;
        stamp.reset();
        struct stat info {};
        Linked linked = Linked::No;
        bool const found = stat_document_entry(folder_fd, entry.file_name, info, linked);
        if (found && S_ISREG(info.st_mode)) {
            auto const key = file_key(info);
            stamp = file_stamp(key);
            if (auto cached = cache.find(entry.file_name, key)) {
                outcome = std::move(*cached);
            } else {
                auto read = read_for_summary(folder_fd, entry.file_name, key, linked);
                if (read.cacheable && key.changed_ns < settled_before && key.modified_ns < settled_before)
                    cache.store(entry.file_name, key, read.outcome);
                outcome = std::move(read.outcome);
            }
        } else if (found && linked == Linked::No && info.st_mode != 0) {
            outcome = refusal_of_entry(folder_fd, entry.file_name, info);
        }
        listed.push_back({ std::move(entry), std::move(outcome.summary), std::move(outcome.failure), std::move(stamp) });
    }
    ::close(folder_fd);
    if (!only)
        cache.keep_only(names);
    cache.save();
    return listed;
}

std::optional<std::string> stamp_of(fs::path const& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return file_stamp(file_key(info));
}

Result<std::vector<ListedThumbnail>> list_thumbnails(fs::path const& folder, std::optional<fs::path> const& root)
{
    auto entries = list_folder(folder);
    if (!entries)
        return entries.take_error();
    ThumbnailCache cache(root, folder);
    std::vector<ListedThumbnail> thumbnails;
    std::set<std::string> names;
    int const folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0)
        return thumbnails;
    for (auto& entry : *entries) {
        names.insert(entry.file_name);
        struct stat info {};
        Linked linked = Linked::No;
        if (!stat_document_entry(folder_fd, entry.file_name, info, linked) || !S_ISREG(info.st_mode))
            continue;
        auto const key = file_key(info);
        if (auto thumbnail = cache.find(entry.file_name, key))
            thumbnails.push_back({ std::move(entry.file_name), file_stamp(key), std::move(*thumbnail) });
    }
    ::close(folder_fd);
    cache.keep_only(names);
    return thumbnails;
}

Result<bool> put_thumbnail(fs::path const& folder, std::optional<fs::path> const& root, std::string const& file_name, std::string const& stamp,
    std::string const& thumbnail, std::int64_t now)
{
    if (auto checked = check_document_file_name(file_name); !checked)
        return checked.take_error();
    if (thumbnail.size() > max_thumbnail_bytes || !thumbnail.starts_with("data:image/"))
        return false;
    struct stat info {};
    if (::stat((folder / file_name).c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    auto const key = file_key(info);
    // A file changed this recently could change again without its key changing (see the summaries).
    std::int64_t const settled_before = now - 100'000'000;
    if (file_stamp(key) != stamp || key.changed_ns >= settled_before || key.modified_ns >= settled_before)
        return false;
    return ThumbnailCache(root, folder).store(file_name, key, thumbnail);
}

Result<std::vector<ListedThumbnail>> storage_thumbnails(App const& app)
{
    auto folder = storage_folder(app);
    if (!folder)
        return folder.take_error();
    return list_thumbnails(*folder, thumbnail_cache_root());
}

Result<bool> storage_put_thumbnail(App const& app, std::string const& file_name, std::string const& stamp, std::string const& thumbnail)
{
    if (auto checked = check_document_file_name(file_name); !checked)
        return checked.take_error();
    auto folder = storage_folder(app);
    if (!folder)
        return folder.take_error();
    return put_thumbnail(*folder, thumbnail_cache_root(), file_name, stamp, thumbnail, now_ns());
}

Result<std::vector<ListedDocument>> storage_list_summaries(App const& app, std::optional<std::string> const& only)
{
    auto folder = storage_folder(app);
    if (!folder)
        return folder.take_error();
    return list_with_summaries(*folder, summary_cache_file(), now_ns(), only);
}

Result<std::string> storage_read(App const& app, std::string const& file_name)
{
    if (auto checked = check_document_file_name(file_name); !checked)
        return checked.take_error();
    auto folder = storage_folder(app);
    if (!folder)
        return folder.take_error();
    return read_document_text(*folder / file_name);
}

Result<SaveAnswer> storage_write(App const& app, std::string const& file_name, std::string const& content, std::optional<std::string> const& stamp)
{
    std::string_view const text = content;
    return storage_write_parts(app, file_name, std::span<std::string_view const>(&text, 1), stamp);
}

Result<SaveAnswer> storage_write_parts(App const& app, std::string const& file_name, std::span<std::string_view const> parts,
    std::optional<std::string> const& stamp)
{
    if (auto checked = check_document_file_name(file_name); !checked)
        return checked.take_error();
    auto folder = storage_folder(app);
    if (!folder)
        return folder.take_error();
    return save_document(*folder, file_name, parts, stamp);
}

Result<CreatedDocument> storage_create_parts(App const& app, std::string const& name, std::span<std::string_view const> parts)
{
    auto folder = storage_folder(app);
    if (!folder)
        return folder.take_error();
    return create_document(*folder, document_stem(name), parts);
}

Result<std::string> storage_create(App const& app, std::string const& name, std::string const& content)
{
    std::string_view const text = content;
    auto created = storage_create_parts(app, name, std::span<std::string_view const>(&text, 1));
    if (!created)
        return created.take_error();
    return std::move(created->file_name);
}

Result<std::string> storage_rename(App const& app, std::string const& file_name, std::string const& name)
{
    if (auto checked = check_document_file_name(file_name); !checked)
        return checked.take_error();
    auto folder = storage_folder(app);
    if (!folder)
        return folder.take_error();
    std::string const stem = document_stem(name);
    auto choice = unique_document_file_name_from(*folder, stem, file_name, 1);
    for (;;) {
        if (choice.file_name == file_name)
            return file_name;
        auto const error = rename_entry(*folder / file_name, *folder / choice.file_name, RenameMode::NoReplace);
        if (!error)
            break;
        if (error != std::errc::file_exists)
            return prefixed("名前の変更に失敗しました: ", error);
        choice = unique_document_file_name_from(*folder, stem, file_name, choice.number + 1);
    }
    sync_folder_best_effort(*folder);
    return std::move(choice.file_name);
}

Status storage_trash(App const& app, std::string const& file_name)
{
    if (auto checked = check_document_file_name(file_name); !checked)
        return checked;
    auto folder = storage_folder(app);
    if (!folder)
        return folder.take_error();
    if (auto created = create_folder(*folder / trash_folder_name); !created)
        return created;
    return move_to_trash(*folder, file_name, now_ms());
}

namespace {

Result<json> as_json(Result<std::string> result)
{
    if (!result)
        return result.take_error();
    return json(std::move(*result));
}

Result<json> as_json(Status result)
{
    if (!result)
        return result.take_error();
    return json(nullptr);
}

Result<json> as_json(Result<std::vector<ListedDocument>> result)
{
    if (!result)
        return result.take_error();
    json list = json::array();
    for (auto& listed : *result) {
        json summary = nullptr;
        if (listed.summary)
            summary = json { { "id", std::move(listed.summary->id) }, { "name", std::move(listed.summary->name) }, { "artboards", listed.summary->artboards } };
        json failure = nullptr;
        if (listed.failure)
            failure = std::move(*listed.failure);
        json stamp = nullptr;
        if (listed.stamp)
            stamp = std::move(*listed.stamp);
        list.push_back(json { { "fileName", std::move(listed.entry.file_name) }, { "modifiedMs", listed.entry.modified_ms }, { "summary", std::move(summary) },
            { "failure", std::move(failure) }, { "stamp", std::move(stamp) } });
    }
    return list;
}

Result<json> as_json(Result<std::vector<ListedThumbnail>> result)
{
    if (!result)
        return result.take_error();
    json list = json::array();
    for (auto& listed : *result)
        list.push_back(json { { "fileName", std::move(listed.file_name) }, { "stamp", std::move(listed.stamp) }, { "thumbnail", std::move(listed.thumbnail) } });
    return list;
}

Result<json> as_json(Result<bool> result)
{
    if (!result)
        return result.take_error();
    return json(*result);
}

// A write answers the stamp of the file it wrote, which the page names in its next save; a save
// that found a version the page has not seen answers a conflict and wrote nothing.
Result<json> saved(Result<SaveAnswer> answer)
{
    if (!answer)
        return answer.take_error();
    if (answer->conflict)
        return json { { "conflict", true } };
    return json(std::move(answer->stamp));
}

std::optional<std::string> stamp_arg(Json const& value)
{
    if (value.is_string())
        return value.get<std::string>();
    return std::nullopt;
}

ArgSpec string_arg(char const* key) { return ArgSpec { key, ArgKind::String }; }

// A tag for the stand-ins of cut strings that the text itself does not hold.
std::string cut_tag(std::string_view text)
{
    for (std::uint64_t attempt = 0;; ++attempt) {
        auto random = random_hex(8);
        std::string tag = "long_" + (random ? *random : std::to_string(attempt));
        // memmem skips far faster than find through base64, where the tag's first letter is common.
        if (::memmem(text.data(), text.size(), tag.data(), tag.size()) == nullptr)
            return tag;
    }
}

// A document read with its long strings cut out of the text and answered beside it; with `keep`,
// the core keeps them for later writes in pieces. Without, a text with nothing to cut goes back as
// it is: a string crosses the bridge unescaped, where the cut form costs a home of many small
// documents about 2 ms each on the main loop.
Result<json> read_cut(App& app, std::string const& file_name, bool keep)
{
    if (auto checked = check_document_file_name(file_name); !checked)
        return checked.take_error();
    auto folder = storage_folder(app);
    if (!folder)
        return folder.take_error();
    std::string stamp;
    auto text = read_document_text(*folder / file_name, &stamp);
    if (!text)
        return text.take_error();
    auto read = std::make_shared<std::string>(std::move(*text));
    auto found = long_plain_strings(*read, KEPT_TEXT_MIN);
    if (!keep && found.empty())
        return json(std::move(*read));
    auto cut = cut_long_strings(*read, std::move(found), cut_tag(*read));
    json strings = json::array();
    for (auto& copy : copy_texts(cut.strings))
        strings.push_back(std::move(copy));
    // The cut strings are views into the read text, which the task holds.
    if (keep && !cut.strings.empty())
        app.runtime().spawn([read, values = cut.strings] { kept_texts().keep_each(values); });
    // The text (tens of megabytes) goes in last: an ordered object's entries are copied, not
    // moved, each time its list grows, which took a quarter to a half of a second.
    json answer = json::object();
    answer["tag"] = std::move(cut.tag);
    answer["strings"] = std::move(strings);
    answer["stamp"] = std::move(stamp);
    answer["text"] = std::move(cut.text);
    return answer;
}

}

std::vector<CommandSpec> storage_commands()
{
    std::vector<CommandSpec> commands;
    commands.push_back({ "storage_dir", Mode::Sync, {}, {},
        [](App& app, Args const&) { return as_json(storage_dir(app)); } });
    commands.push_back({ "storage_list", Mode::Sync, {}, {},
        [](App& app, Args const&) { return as_json(storage_list_summaries(app)); } });
    // The listing of one file, as `storage_list` answers it (an empty list when there is none).
    commands.push_back({ "storage_list_one", Mode::Sync, {}, { string_arg("fileName") },
        [](App& app, Args const& args) { return as_json(storage_list_summaries(app, args.string(0))); } });
    commands.push_back({ "storage_read", Mode::Sync, {}, { string_arg("fileName") },
        [](App& app, Args const& args) { return as_json(storage_read(app, args.string(0))); } });
    // Writes flush to the disk, which can take long: they run off the main thread. `stamp` names
    // the version of the file the page has seen (null: none).
    commands.push_back({ "storage_write", Mode::AsyncBlocking, {}, { string_arg("fileName"), string_arg("content"), ArgSpec { "stamp", ArgKind::StringOrNull } },
        [](App& app, Args const& args) { return saved(storage_write(app, args.string(0), args.string(1), stamp_arg(args.optional_string(2)))); } });
    // A read for editing keeps the text's long strings (its pictures), worked out after the
    // answer, so that saves can name them instead of sending them again. The page gets the text
    // with those strings cut out, in ASCII (the same JSON value), and the strings beside it: each
    // crosses the bridge on its own, and the page parses only the small rest.
    commands.push_back({ "storage_read_kept", Mode::Sync, {}, { string_arg("fileName") },
        [](App& app, Args const& args) { return read_cut(app, args.string(0), true); } });
    // The same read for drawing a home card keeps nothing: the document is not being edited.
    // A text without long strings is answered whole.
    commands.push_back({ "storage_read_cut", Mode::Sync, {}, { string_arg("fileName") },
        [](App& app, Args const& args) { return read_cut(app, args.string(0), false); } });
    // Keeps the long strings of a document file as the file holds them now, read by the core
    // itself after the answer: an editor that shares a read for drawing asks for them instead of
    // having them cross the bridge again.
    commands.push_back({ "storage_keep_file", Mode::Sync, {}, { string_arg("fileName") },
        [](App& app, Args const& args) -> Result<json> {
            auto const& file_name = args.string(0);
            if (auto checked = check_document_file_name(file_name); !checked)
                return checked.take_error();
            auto folder = storage_folder(app);
            if (!folder)
                return folder.take_error();
            app.runtime().spawn([path = *folder / file_name] {
                if (auto text = read_document_text(path))
                    kept_texts().keep_each(long_plain_strings(*text, KEPT_TEXT_MIN));
            });
            return json(nullptr);
        } });
    // The node runs of a document file, each kept as the file holds it: the first save of a
    // document just opened names them instead of sending them. Answers [first id, node count,
    // key, check] per run; none for a file laid out otherwise.
    commands.push_back({ "storage_opened_runs", Mode::AsyncBlocking, {}, { string_arg("fileName") },
        [](App& app, Args const& args) -> Result<json> {
            auto text = storage_read(app, args.string(0));
            if (!text)
                return text.take_error();
            json answer = json::array();
            for (auto& run : opened_runs(*text))
                answer.push_back(json::array({ std::move(run.first_id), run.count, kept_texts().keep(std::string(run.text)), std::move(run.check) }));
            return answer;
        } });
    commands.push_back({ "storage_keep_text", Mode::Async, {}, { string_arg("text") },
        [](App&, Args const& args) -> Result<json> { return json(kept_texts().keep(args.string(0))); } });
    // Many texts kept in one message (a document's node runs): JSON never holds a raw control
    // character, so the record separator cuts them apart.
    commands.push_back({ "storage_keep_texts", Mode::Async, {}, { string_arg("text") },
        [](App&, Args const& args) -> Result<json> { return json(kept_texts().keep_joined(args.string(0), '\x1e')); } });
    // The page lets go of the texts a document's saves no longer name (its node runs before an edit).
    commands.push_back({ "storage_release_texts", Mode::Sync, {}, { ArgSpec { "keys", ArgKind::Json } },
        [](App&, Args const& args) -> Result<json> {
            auto const& keys = args.json(0);
            if (!keys.is_array())
                return make_error("keys must be a list");
            std::vector<std::string> list;
            for (auto const& key : keys) {
                if (!key.is_string())
                    return make_error("keys must be a list of strings");
                list.push_back(key.get<std::string>());
            }
            kept_texts().release(list);
            return json(nullptr);
        } });
    // A write of a text in pieces; a kept text that is gone fails it, naming the missing keys.
    commands.push_back({ "storage_write_pieces", Mode::AsyncBlocking, {},
        { string_arg("fileName"), ArgSpec { "pieces", ArgKind::Json }, ArgSpec { "stamp", ArgKind::StringOrNull } },
        [](App& app, Args const& args) -> Result<json> {
            auto content = find_pieces(kept_texts(), args.json(1));
            if (!content)
                return content.take_error();
            return saved(storage_write_parts(app, args.string(0), content->parts, stamp_arg(args.optional_string(2))));
        } });
    // A new document file from a text in pieces (the copy of a document whose file changed
    // elsewhere); answers the file name chosen and the stamp of the file written.
    commands.push_back({ "storage_create_pieces", Mode::AsyncBlocking, {}, { string_arg("name"), ArgSpec { "pieces", ArgKind::Json } },
        [](App& app, Args const& args) -> Result<json> {
            auto content = find_pieces(kept_texts(), args.json(1));
            if (!content)
                return content.take_error();
            auto created = storage_create_parts(app, args.string(0), content->parts);
            if (!created)
                return created.take_error();
            return json { { "fileName", std::move(created->file_name) }, { "stamp", std::move(created->stamp) } };
        } });
    commands.push_back({ "storage_create", Mode::Sync, {}, { string_arg("name"), string_arg("content") },
        [](App& app, Args const& args) { return as_json(storage_create(app, args.string(0), args.string(1))); } });
    commands.push_back({ "storage_rename", Mode::Sync, {}, { string_arg("fileName"), string_arg("name") },
        [](App& app, Args const& args) { return as_json(storage_rename(app, args.string(0), args.string(1))); } });
    commands.push_back({ "storage_trash", Mode::Sync, {}, { string_arg("fileName") },
        [](App& app, Args const& args) { return as_json(storage_trash(app, args.string(0))); } });
    commands.push_back({ "storage_thumbnails", Mode::Sync, {}, {},
        [](App& app, Args const&) { return as_json(storage_thumbnails(app)); } });
    commands.push_back({ "storage_put_thumbnail", Mode::Sync, {}, { string_arg("fileName"), string_arg("stamp"), string_arg("thumbnail") },
        [](App& app, Args const& args) { return as_json(storage_put_thumbnail(app, args.string(0), args.string(1), args.string(2))); } });
    return commands;
}

}
