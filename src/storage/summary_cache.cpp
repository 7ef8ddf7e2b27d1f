#include "storage/summary_cache.h"

#include "storage/kept_texts.h"

#include "common/json.h"
#include "lib/folders.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace vd {

namespace fs = std::filesystem;

namespace {

std::int64_t nanoseconds(struct timespec const& time) { return std::int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec; }

// Reads only what a summary needs while checking that the whole text is JSON. Strings of other
// members (pictures in base64 among them) are passed over, never kept. A member given twice
// counts as its last occurrence, as in the page's own parse.
class SummaryReader : public nlohmann::json_sax<Json> {
public:
    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t v) override { return number(static_cast<double>(v)); }
    bool number_unsigned(number_unsigned_t v) override { return number(static_cast<double>(v)); }
    bool number_float(number_float_t v, string_t const&) override { return number(v); }
    bool binary(binary_t&) override { return scalar(); }
    bool string(string_t& text) override
    {
        count_in_order();
        if (m_depth != 1)
            return true;
        if (m_member == Member::Id)
            m_id = text, m_has_id = true;
        else if (m_member == Member::Name)
            m_name = text, m_has_name = true;
        else
            spoil();
        return true;
    }
    bool start_object(std::size_t) override
    {
        if (m_depth == 0)
            m_object = true;
        else
            scalar();
        ++m_depth;
        return true;
    }
    bool end_object() override
    {
        --m_depth;
        return true;
    }
    bool start_array(std::size_t) override
    {
        if (m_depth == 1 && m_member == Member::ArtboardOrder)
            m_artboards = 0, m_in_order = true, m_has_order = true;
        else
            scalar();
        ++m_depth;
        return true;
    }
    bool end_array() override
    {
        if (--m_depth == 1)
            m_in_order = false;
        return true;
    }
    bool key(string_t& name) override
    {
        if (m_depth == 1)
            m_member = name == "id" ? Member::Id
                : name == "name" ? Member::Name
                : name == "artboardOrder" ? Member::ArtboardOrder
                : name == "version" ? Member::Version
                : Member::Other;
        return true;
    }
    bool parse_error(std::size_t, std::string const&, nlohmann::detail::exception const&) override { return false; }

    std::optional<DocumentSummary> summary() const
    {
        if (!m_object || !m_has_id || !m_has_name || !m_has_order || m_version != 1)
            return std::nullopt;
        return DocumentSummary { m_id, m_name, m_artboards };
    }

private:
    enum class Member { Other, Id, Name, ArtboardOrder, Version };

    void count_in_order()
    {
        if (m_depth == 2 && m_in_order)
            ++m_artboards;
    }

    // A value of another type where a summarised member was expected.
    void spoil()
    {
        switch (m_member) {
        case Member::Id: m_has_id = false; break;
        case Member::Name: m_has_name = false; break;
        case Member::ArtboardOrder: m_has_order = false; break;
        case Member::Version: m_version = 0; break;
        case Member::Other: break;
        }
    }

    bool scalar()
    {
        count_in_order();
        if (m_depth == 1)
            spoil();
        return true;
    }

    bool number(double v)
    {
        count_in_order();
        if (m_depth == 1 && m_member == Member::Version)
            m_version = v;
        else if (m_depth == 1)
            spoil();
        return true;
    }

    int m_depth { 0 };
    bool m_object { false };
    Member m_member { Member::Other };
    bool m_in_order { false };
    std::string m_id, m_name;
    bool m_has_id { false }, m_has_name { false }, m_has_order { false };
    double m_version { 0 };
    std::uint64_t m_artboards { 0 };
};

Json key_json(FileKey const& key)
{
    return Json::array({ key.size, key.device, key.inode, key.modified_ns, key.changed_ns });
}

std::optional<FileKey> key_from_json(Json const& value)
{
    if (!value.is_array() || value.size() != 5)
        return std::nullopt;
    for (std::size_t i = 0; i < 5; ++i)
        if (!value[i].is_number_integer())
            return std::nullopt;
    return FileKey { value[0].get<std::uint64_t>(), value[1].get<std::uint64_t>(), value[2].get<std::uint64_t>(), value[3].get<std::int64_t>(), value[4].get<std::int64_t>() };
}

std::optional<std::optional<DocumentSummary>> summary_from_json(Json const& value)
{
    if (value.is_null())
        return std::optional<DocumentSummary> {};
    if (!value.is_object() || !value.contains("id") || !value["id"].is_string() || !value.contains("name") || !value["name"].is_string()
        || !value.contains("artboards") || !value["artboards"].is_number_unsigned())
        return std::nullopt;
    return std::optional<DocumentSummary> { DocumentSummary { value["id"].get<std::string>(), value["name"].get<std::string>(), value["artboards"].get<std::uint64_t>() } };
}

// The cache's layout; a file of another format is read as empty.
constexpr int cache_format = 1;

}

bool write_cache_file(fs::path const& path, std::string const& text)
{
    fs::path temporary = path;
    temporary += "." + std::to_string(::getpid()) + ".tmp";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    std::size_t written = 0;
    while (written < text.size()) {
        ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    bool complete = ::close(fd) == 0 && written == text.size();
    if (complete && ::rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    ::unlink(temporary.c_str());
    return false;
}

FileKey file_key(struct stat const& info)
{
    return FileKey { static_cast<std::uint64_t>(info.st_size), static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
        nanoseconds(info.st_mtim), nanoseconds(info.st_ctim) };
}

static std::optional<DocumentSummary> summarize_whole(std::string_view text)
{
    SummaryReader reader;
    if (!Json::sax_parse(text, &reader))
        return std::nullopt;
    return reader.summary();
}

std::optional<DocumentSummary> summarize_document(std::string_view text)
{
    // Pictures' base64 is most of a large document and none of its summary: each long plain
    // string is parsed as a short stand-in (still a string, so the structure is the same).
    auto const longs = long_plain_strings(text, KEPT_TEXT_MIN);
    if (longs.empty())
        return summarize_whole(text);
    static constexpr std::string_view stand_in = "\\u0000long";
    std::string skeleton;
    std::size_t from = 0;
    for (auto value : longs) {
        auto const at = static_cast<std::size_t>(value.data() - text.data());
        skeleton.append(text.substr(from, at - from));
        skeleton.append(stand_in);
        from = at + value.size();
    }
    skeleton.append(text.substr(from));
    auto summary = summarize_whole(skeleton);
    // A name or id that was itself cut out is read from the whole text.
    if (summary && (summary->id == std::string_view("\0long", 5) || summary->name == std::string_view("\0long", 5)))
        return summarize_whole(text);
    return summary;
}

std::optional<fs::path> summary_cache_file()
{
    auto folder = cache_dir();
    if (!folder)
        return std::nullopt;
    return *folder / "document-summaries.json";
}

SummaryCache::SummaryCache(std::optional<fs::path> file, fs::path folder)
    : m_file(std::move(file))
    , m_folder(std::move(folder))
{
    if (!m_file)
        return;
    std::ifstream in(*m_file, std::ios::binary);
    if (!in)
        return;
    std::stringstream text;
    text << in.rdbuf();
    auto stored = Json::parse(text.str(), nullptr, false);
    bool ours = stored.is_object() && stored.value("format", 0) == cache_format && stored.contains("folder") && stored["folder"].is_string()
        && stored.contains("documents") && stored["documents"].is_object();
    if (!ours || stored["folder"].get<std::string>() != m_folder.native()) {
        // Damaged, of another format or of another folder: rebuilt from the documents.
        m_changed = true;
        return;
    }
    for (auto const& [name, value] : stored["documents"].items()) {
        if (!value.is_object() || !value.contains("key") || !value.contains("summary")) {
            m_changed = true;
            continue;
        }
        auto key = key_from_json(value["key"]);
        auto summary = summary_from_json(value["summary"]);
        if (!key || !summary) {
            m_changed = true;
            continue;
        }
        m_entries[name] = Entry { *key, std::move(*summary) };
    }
}

std::optional<std::optional<DocumentSummary>> SummaryCache::find(std::string const& file_name, FileKey const& key) const
{
    auto it = m_entries.find(file_name);
    if (it == m_entries.end() || !(it->second.key == key))
        return std::nullopt;
    return it->second.summary;
}

void SummaryCache::store(std::string const& file_name, FileKey const& key, std::optional<DocumentSummary> summary)
{
    m_entries[file_name] = Entry { key, std::move(summary) };
    m_changed = true;
}

void SummaryCache::keep_only(std::set<std::string> const& listed)
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (listed.contains(it->first)) {
            ++it;
        } else {
            it = m_entries.erase(it);
            m_changed = true;
        }
    }
}

void SummaryCache::save()
{
    if (!m_file || !m_changed)
        return;
    Json documents = Json::object();
    for (auto const& [name, entry] : m_entries) {
        Json summary = nullptr;
        if (entry.summary)
            summary = Json { { "id", entry.summary->id }, { "name", entry.summary->name }, { "artboards", entry.summary->artboards } };
        documents[name] = Json { { "key", key_json(entry.key) }, { "summary", std::move(summary) } };
    }
    Json stored { { "format", cache_format }, { "folder", m_folder.native() }, { "documents", std::move(documents) } };
    // Invalid UTF-8 in a name cannot be written as JSON; such names are never listed anyway.
    std::string text = stored.dump(-1, ' ', false, Json::error_handler_t::replace);

    if (!create_folder(m_file->parent_path(), 0700))
        return;
    if (write_cache_file(*m_file, text))
        m_changed = false;
}

}
