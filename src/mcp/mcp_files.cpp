/*
 * Reads and writes the bridge's two files in the configuration folder. Every write goes through
 * write_whole_file, which writes a randomly named temporary file and then renames it over the
 * target. Every read goes through read_text and then a pure parser, token_from_text or
 * paused_from_text, and either parser answers none for any text that does not qualify. Callers
 * only turn those failures into a result: read_paused_setting, for example, reads a missing
 * folder, an unreadable file and a bad text all as not paused.
 */
#include "mcp/mcp_files.h"

#include "common/secret.h"

#include "common/atomic_file.h"
#include "common/json.h"
#include "lib/folders.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include <sys/random.h>

namespace vd {

namespace fs = std::filesystem;
using json = Json;

Result<fs::path> config_file_path(App const& app, std::string const& name)
{
    auto folder = config_dir(app);
    if (!folder)
        return folder.take_error();
    return *folder / name;
}

// Replaces `path` in one step, so a crash never leaves a half-written file behind.
static Status write_whole_file(fs::path const& path, std::string_view bytes, std::optional<mode_t> mode)
{
    // The random suffix gives concurrent writers to the same path different temporary names, so
    // they never write into one shared temporary file.
    auto suffix = random_hex(8);
    if (!suffix)
        return suffix.take_error();
    fs::path temporary = path;
    temporary += ".tmp-" + *suffix;
    auto written = write_file_atomically(path, temporary, bytes, AtomicWriteOptions { RenameMode::Replace, mode });
    if (!written.ok()) {
        // After a failed rename the temporary file is still there under its own name, so it is
        // removed. A removal error is ignored because the rename's error is the one that gets
        // answered.
        if (written.step == AtomicWriteStep::Rename) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
        }
        // After the rename the file holds the new bytes; only the folder flush failed.
        if (written.step != AtomicWriteStep::SyncFolder)
            return make_error(written.error.message());
    }
    return ok_status();
}

Result<std::string> new_mcp_token(fs::path const& path)
{
    // Twenty-four random bytes as hex make the 48-digit token, well above min_token_bytes, so a
    // later read_token_file accepts the file as written.
    auto token = random_hex(24);
    if (!token)
        return token.take_error();
    // The token is a secret: only the user may read it.
    if (auto written = write_whole_file(path, *token, 0600); !written)
        return written.take_error();
    return token;
}

namespace {

// Decodes one UTF-8 character at `at`; answers its code point and length, or none when invalid.
std::optional<std::pair<char32_t, std::size_t>> decode_at(std::string_view text, std::size_t at)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    if (lead < 0x80)
        return std::pair<char32_t, std::size_t> { lead, 1 };
    // The lead byte sets the length. 0xC2 up to 0xDF means two bytes, 0xE0 up to 0xEF three, and
    // 0xF0 and above four. 0x80 up to 0xC1 gets 0 and fails: these are continuation bytes and the
    // overlong two-byte leads.
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    // A lead above 0xF4 could only encode past U+10FFFF. A sequence that would run past the end of
    // the text is refused before any of its bytes are read.
    if (length == 0 || lead > 0xF4 || at + length > text.size())
        return std::nullopt;
    // The mask keeps only the lead's payload bits. For length 2, 0xFF >> 3 is 0x1F, which keeps
    // five bits. For length 4, 0xFF >> 5 is 0x07, which keeps three.
    char32_t code = lead & (0xFF >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return std::nullopt;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // Two-byte overlong forms are already excluded by the 0xC2 floor, so only three- and four-byte
    // forms are checked here. For example, E0 80 80 decodes to 0, which is below 0x800, so it is
    // refused.
    bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    // Surrogate code points and anything above U+10FFFF are not valid characters in UTF-8, even
    // when their bytes are well formed.
    if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return std::nullopt;
    return std::pair<char32_t, std::size_t> { code, length };
}

// Unicode's White_Space property.
bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A)
        || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}

std::optional<std::string> token_from_text(std::string_view text)
{
    // Decode once: the text must be UTF-8, and white space is trimmed by characters.
    std::vector<std::pair<std::size_t, std::size_t>> characters; // offset, length
    std::vector<bool> white;
    // One invalid sequence anywhere fails the whole text, even inside white space that trimming
    // would have removed.
    for (std::size_t at = 0; at < text.size();) {
        auto decoded = decode_at(text, at);
        if (!decoded)
            return std::nullopt;
        characters.emplace_back(at, decoded->second);
        white.push_back(is_white_space(decoded->first));
        at += decoded->second;
    }
    std::size_t first = 0;
    std::size_t last = characters.size();
    // Trimming works on whole characters. A multi-byte space at either end is dropped together
    // with all of its bytes.
    while (first < last && white[first])
        ++first;
    while (last > first && white[last - 1])
        --last;
    if (first == last)
        return std::nullopt;
    // begin and end are byte offsets taken from the first and last kept characters, so the
    // substring cuts exactly at character boundaries.
    std::size_t begin = characters[first].first;
    std::size_t end = characters[last - 1].first + characters[last - 1].second;
    std::string token(text.substr(begin, end - begin));
    // The 32-byte floor is counted after trimming. Thirty-one letters padded with spaces therefore
    // still fail.
    if (token.size() < min_token_bytes)
        return std::nullopt;
    // Only bytes that can travel in an HTTP header make a usable token.
    for (unsigned char byte : token) {
        // Tab is the only control byte allowed. Every byte of 0x80 or above is refused, so a valid
        // two-byte letter inside the token fails here even though it decoded cleanly.
        if (byte != '\t' && (byte < 0x20 || byte > 0x7E))
            return std::nullopt;
    }
    return token;
}

static std::optional<std::string> read_text(fs::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    // Only badbit counts as a failure. An empty file answers an empty string, and the parsers then
    // refuse it.
    if (file.bad())
        return std::nullopt;
    return std::move(text).str();
}

std::optional<std::string> read_token_file(fs::path const& path)
{
    auto text = read_text(path);
    if (!text)
        return std::nullopt;
    return token_from_text(*text);
}

std::string settings_text(bool paused) { return std::string("{\n  \"paused\": ") + (paused ? "true" : "false") + "\n}"; }

std::optional<bool> paused_from_text(std::string_view text)
{
    // A text that does not parse as a whole, including one with characters after the object, comes
    // back discarded and answers none.
    auto value = parse_json(text);
    if (value.is_discarded() || !value.is_object())
        return std::nullopt;
    // The lookup is case-sensitive, and any other keys in the object are ignored.
    auto it = value.find("paused");
    if (it == value.end() || !it->is_boolean())
        return std::nullopt;
    return it->get<bool>();
}

bool read_paused_setting(App const& app)
{
    auto path = config_file_path(app, settings_file_name);
    if (!path)
        return false;
    auto text = read_text(*path);
    if (!text)
        return false;
    // A file that parses but has no boolean "paused" key also reads as not paused.
    return paused_from_text(*text).value_or(false);
}

Status write_paused_setting(App const& app, bool paused)
{
    auto path = config_file_path(app, settings_file_name);
    if (!path)
        return path.take_error();
    // No mode is passed here, unlike the token file's 0600.
    return write_whole_file(*path, settings_text(paused), std::nullopt);
}

}
