/*
 * Keeps long texts in a mutex-guarded store under their lower-case hex SHA-256, dropping the least
 * recently used past a byte budget, and prepares JSON texts for the page. `long_plain_strings`
 * finds long escape-free ASCII string values, `cut_long_strings` swaps them for numbered markers,
 * and `ascii_json_text` escapes every byte beyond ASCII. `KeptTexts` pairs a map from key to entry
 * with a list of keys in use order, and each entry holds its own list position, so a hit or a
 * release moves or unlinks it in constant time. `find_pieces` rebuilds a text from literal pieces
 * and kept keys, holding shared pointers so a later eviction or release cannot free the texts it
 * returned.
 */
#include "storage/kept_texts.h"

#include "common/large_buffer.h"

#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vd {

// The 32-byte libsodium digest becomes 64 hex characters, high nibble first.
std::string sha256_hex(std::string_view text)
{
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<unsigned char const*>(text.data()), text.size());
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(sizeof digest * 2);
    for (auto byte : digest) {
        out += hex[byte >> 4];
        out += hex[byte & 15];
    }
    return out;
}

namespace {

constexpr std::uint64_t ONES = 0x0101010101010101ULL;
constexpr std::uint64_t HIGHS = 0x8080808080808080ULL;

// Whether any byte of `chunk` is zero; exact, whichever byte it is.
constexpr bool has_zero_byte(std::uint64_t chunk) { return ((chunk - ONES) & ~chunk & HIGHS) != 0; }

// Eight bytes inside a string that hold no quote, backslash, control (DEL too) or non-ASCII byte.
bool plain_chunk(char const* at)
{
    std::uint64_t chunk = 0;
    std::memcpy(&chunk, at, sizeof chunk);
    // A byte below 0x20 wraps in the subtraction and sets its high bit, and a byte at or above
    // 0x80 has it set in `chunk` itself. A borrow only spreads upward from a byte already caught,
    // so the answer for the whole chunk is exact.
    bool const control_or_high = ((chunk - ONES * 0x20) | chunk) & HIGHS;
    // XOR with the byte repeated turns exactly the matching bytes to zero.
    return !control_or_high && !has_zero_byte(chunk ^ (ONES * '"')) && !has_zero_byte(chunk ^ (ONES * '\\'))
        && !has_zero_byte(chunk ^ (ONES * 0x7f));
}

}

std::vector<std::string_view> long_plain_strings(std::string_view text, std::size_t min_length)
{
    std::vector<std::string_view> found;
    std::size_t pos = 0;
    while (true) {
        // Quotes are taken as they come, with no tracking of JSON structure. The scan resumes
        // after each closing quote, so each string is visited once.
        auto const start = text.find('"', pos);
        if (start == std::string_view::npos)
            break;
        // The closing quote is the first one not escaped by an odd run of backslashes.
        std::size_t end = start + 1;
        bool plain = true;
        for (;; ++end) {
            // A picture's base64 is tens of megabytes: its runs are passed eight bytes at a time.
            while (end + 8 <= text.size() && plain_chunk(text.data() + end))
                end += 8;
            // A string with no closing quote is not a value: it is dropped and the scan ends.
            if (end >= text.size())
                return found;
            char const c = text[end];
            if (c == '"')
                break;
            // The extra step skips the escaped byte, so `\"` never closes the string. For `a\\"`
            // the second backslash is skipped and the quote after it closes.
            if (c == '\\') {
                plain = false;
                ++end;
                continue;
            }
            // A byte that spoils the string still lets the scan run on to its closing quote, so
            // the next search starts past it.
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
                plain = false;
        }
        // `end - start - 1` is the content length between the quotes.
        if (plain && end - start - 1 >= min_length)
            found.push_back(text.substr(start + 1, end - start - 1));
        pos = end + 1;
    }
    return found;
}

KeptTexts::KeptTexts(std::size_t max_bytes)
    : m_max_bytes(max_bytes)
{
}

void KeptTexts::keep_locked(std::string key, std::shared_ptr<std::string const> text)
{
    // A text already kept is only refreshed: its bytes are not counted twice and the new copy is
    // dropped.
    if (auto found = m_entries.find(key); found != m_entries.end()) {
        m_ages.splice(m_ages.begin(), m_ages, found->second.age);
        return;
    }
    auto const size = text->size();
    m_ages.push_front(key);
    m_entries.emplace(std::move(key), Entry { std::move(text), m_ages.begin() });
    m_bytes += size;
    // The newest text stays even when it alone is over the budget: the save it is for needs it.
    while (m_bytes > m_max_bytes && m_ages.size() > 1) {
        auto const oldest = m_entries.find(m_ages.back());
        m_bytes -= oldest->second.text->size();
        m_entries.erase(oldest);
        m_ages.pop_back();
    }
}

std::string KeptTexts::keep(std::string text)
{
    // The hash and the copy are made before taking the lock, so other threads wait only for the
    // map update.
    auto key = sha256_hex(text);
    auto shared = std::make_shared<std::string const>(std::move(text));
    std::lock_guard lock(m_lock);
    keep_locked(key, std::move(shared));
    return key;
}

std::vector<std::string> KeptTexts::keep_joined(std::string_view joined, char separator)
{
    std::vector<std::string> keys;
    // Every separator starts a new text: "a,b," gives the keys of "a", "b" and "", and an empty
    // `joined` gives one key of "".
    for (std::size_t from = 0;;) {
        auto const end = std::min(joined.find(separator, from), joined.size());
        keys.push_back(keep(std::string(joined.substr(from, end - from))));
        if (end == joined.size())
            return keys;
        from = end + 1;
    }
}

void KeptTexts::keep_each(std::vector<std::string_view> const& texts)
{
    for (auto value : texts) {
        auto key = sha256_hex(value);
        // Each view is copied into a string it owns, so the kept text outlives the buffer that was
        // cut.
        auto shared = std::make_shared<std::string const>(value);
        std::lock_guard lock(m_lock);
        keep_locked(std::move(key), std::move(shared));
    }
}

std::shared_ptr<std::string const> KeptTexts::find(std::string const& key)
{
    std::lock_guard lock(m_lock);
    auto found = m_entries.find(key);
    if (found == m_entries.end())
        return nullptr;
    // A lookup counts as a use, so texts a save names move ahead of eviction.
    m_ages.splice(m_ages.begin(), m_ages, found->second.age);
    return found->second.text;
}

void KeptTexts::release(std::vector<std::string> const& keys)
{
    std::lock_guard lock(m_lock);
    // Keys not kept, or named twice, are skipped. A caller's shared pointer keeps the text alive
    // after its entry goes.
    for (auto const& key : keys) {
        auto found = m_entries.find(key);
        if (found == m_entries.end())
            continue;
        m_bytes -= found->second.text->size();
        m_ages.erase(found->second.age);
        m_entries.erase(found);
    }
}

std::size_t KeptTexts::bytes() const
{
    std::lock_guard lock(m_lock);
    return m_bytes;
}

KeptTexts& kept_texts()
{
    // Made on the first call, 256 MiB.
    static KeptTexts texts(std::size_t { 256 } << 20);
    return texts;
}

// Where the first byte beyond ASCII is at or after `from`; the text's size when there is none.
static std::size_t next_wide_byte(std::string_view text, std::size_t from)
{
    std::size_t i = from;
    // Eight bytes at a time through the long runs of base64.
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        // This only finds the word that holds a wide byte. The byte loop below finds the exact
        // one.
        if (word & 0x8080808080808080ull)
            break;
    }
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80)
        ++i;
    return i;
}

std::string ascii_json_text(std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    // The escaped size, worked out first: a text of many wide characters outgrows its own size,
    // and growing a buffer of tens of megabytes copies it into fresh pages.
    std::size_t size = 0;
    for (std::size_t i = 0; i < text.size();) {
        auto const wide = next_wide_byte(text, i);
        size += wide - i;
        if (wide >= text.size())
            break;
        auto const lead = static_cast<unsigned char>(text[wide]);
        // Only the lead byte sets the length. Four-byte characters need a surrogate pair of two
        // six-byte escapes, and all others need one.
        std::size_t const length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        size += length == 4 ? 12 : 6;
        i = wide + length;
    }
    std::string out;
    reserve_large(out, size);
    auto escape = [&](std::uint32_t unit) {
        char digits[6] = { '\\', 'u', hex[(unit >> 12) & 15], hex[(unit >> 8) & 15], hex[(unit >> 4) & 15], hex[unit & 15] };
        out.append(digits, 6);
    };
    std::size_t i = 0;
    while (i < text.size()) {
        auto const wide = next_wide_byte(text, i);
        out.append(text.data() + i, wide - i);
        i = wide;
        if (i >= text.size())
            break;
        auto const lead = static_cast<unsigned char>(text[i]);
        std::size_t const length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        // The mask keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
        // four.
        std::uint32_t point = lead & (0xFF >> (length + 1));
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        // For U+1F600, 0xF600 remains after subtracting 0x10000. 0xF600 >> 10 is 0x3D, giving
        // D83D, and 0xF600 & 0x3FF is 0x200, giving DE00.
        if (point >= 0x10000) {
            point -= 0x10000;
            escape(0xD800 + (point >> 10));
            escape(0xDC00 + (point & 0x3FF));
        } else {
            escape(point);
        }
        i += length;
    }
    return out;
}

CutText cut_long_strings(std::string_view json_text, std::vector<std::string_view> strings, std::string tag)
{
    CutText cut;
    cut.strings = std::move(strings);
    if (cut.strings.empty()) {
        cut.text = ascii_json_text(json_text);
        cut.tag = std::move(tag);
        return cut;
    }
    std::string skeleton;
    reserve_large(skeleton, json_text.size() + cut.strings.size() * (tag.size() + 32));
    std::size_t from = 0;
    for (std::size_t i = 0; i < cut.strings.size(); ++i) {
        // Offsets come from the views' addresses, so `strings` must point into `json_text`, in
        // text order and without overlap.
        auto const at = static_cast<std::size_t>(cut.strings[i].data() - json_text.data());
        skeleton.append(json_text.substr(from, at - from));
        skeleton += "\\u0000" + tag + ":" + std::to_string(i);
        from = at + cut.strings[i].size();
    }
    skeleton.append(json_text.substr(from));
    // Escaping runs on the smaller skeleton, so the long strings are never copied here.
    cut.text = ascii_json_text(skeleton);
    cut.tag = std::move(tag);
    return cut;
}

Result<FoundPieces> find_pieces(KeptTexts& kept, Json const& pieces)
{
    if (!pieces.is_array())
        return make_error("pieces must be a list");
    FoundPieces found;
    found.parts.reserve(pieces.size());
    std::string missing;
    for (auto const& piece : pieces) {
        if (piece.is_string()) {
            // The part points into `pieces`, which must outlive the result.
            found.parts.emplace_back(piece.get_ref<std::string const&>());
            continue;
        }
        auto const key = piece.is_object() ? piece.find("kept") : piece.end();
        // A malformed piece fails at once, even if missing keys were already noted.
        if (key == piece.end() || !key->is_string())
            return make_error("a piece must be a string or {\"kept\": key}");
        auto text = kept.find(key->get_ref<std::string const&>());
        if (!text) {
            // Missing keys are gathered rather than failing at the first, so one error names them
            // all, joined by commas.
            missing += (missing.empty() ? "" : ",") + key->get<std::string>();
            continue;
        }
        found.parts.emplace_back(*text);
        // Holding the pointer keeps the text alive if it is evicted or released before the parts
        // are used.
        found.held.push_back(std::move(text));
    }
    if (!missing.empty())
        return make_error(kept_text_missing_prefix + missing);
    return found;
}

}
