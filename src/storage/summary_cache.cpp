/*
 * Summarizes JSON document texts into an id, a name and an artboard count without building a parse
 * tree, and keeps those outcomes in a JSON cache file on disk. DocumentScanner is a byte-driven
 * state machine: summarize_document feeds it a whole text, while summarize_stream feeds it in
 * pieces and can stop early, and finish turns the final state into a SummaryOutcome holding a
 * summary, a failure text, or neither. SummaryCache loads the cache file at construction and drops
 * it when the format or folder differs. It then answers find only when the stored FileKey built
 * from stat data still matches. store and keep_only mark the cache changed, and save rewrites it
 * through a temporary file and a rename.
 */
#include "storage/summary_cache.h"

#include "common/json.h"
#include "lib/folders.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>
#include <vector>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace vd {

namespace fs = std::filesystem;

namespace {

// Folds seconds and nanoseconds into one count, so 2 s and 500 ns give 2000000500.
std::int64_t nanoseconds(struct timespec const& time) { return std::int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec; }

// Encodes one code point as one to four UTF-8 bytes chosen by its size. For example, U+00E9 gives
// 0xC3 then 0xA9.
void append_utf8(std::string& out, std::uint32_t code)
{
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// Reads up to four hex digits, which the scanner has already checked. `c | 0x20` lowercases a
// letter, so "00E9" and "00e9" both give 233.
std::uint32_t hex4(std::string_view text)
{
    std::uint32_t value = 0;
    for (char c : text.substr(0, 4))
        value = value * 16 + static_cast<std::uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    return value;
}

// The text of a JSON string's inside, already checked. A surrogate escape without its other half
// (which the page's parse keeps) becomes U+FFFD, as UTF-8 has no form for it.
std::string decode_json_string(std::string_view raw)
{
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size();) {
        if (raw[i] != '\\') {
            out.push_back(raw[i++]);
            continue;
        }
        // Reading `raw[i + 1]` relies on the scanner having accepted the text, so a backslash is
        // never the last byte.
        char const kind = raw[i + 1];
        i += 2;
        switch (kind) {
        case 'b': out.push_back('\b'); continue;
        case 'f': out.push_back('\f'); continue;
        case 'n': out.push_back('\n'); continue;
        case 'r': out.push_back('\r'); continue;
        case 't': out.push_back('\t'); continue;
        case 'u': break;
        // Covers the quote, the backslash and the slash, which stand for themselves.
        default: out.push_back(kind); continue;
        }
        std::uint32_t code = hex4(raw.substr(i));
        i += 4;
        if (code >= 0xD800 && code <= 0xDBFF && raw.substr(i, 2) == "\\u") {
            std::uint32_t const low = hex4(raw.substr(i + 2));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                // The index moves past the second escape only when it paired. Otherwise that
                // escape is decoded on its own in the next pass.
                i += 6;
            }
        }
        append_utf8(out, code >= 0xD800 && code <= 0xDFFF ? 0xFFFD : code);
    }
    return out;
}

// Checks a document's text as JSON in one pass over pieces of any size, keeping only what the
// summary needs: the top-level members it names, the nesting (one bit a level) and the raw text
// of the id and the name. Strings of other members (pictures in base64 among them) are passed
// over. A member given twice counts as its last occurrence, as in the page's own parse.
class DocumentScanner {
public:
    // Takes the next bytes; false once the outcome is known and the rest need not be read.
    bool feed(std::string_view bytes)
    {
        // Whatever remains in a piece after a failure is left unread.
        char const* p = bytes.data();
        char const* const end = p + bytes.size();
        while (p < end && !decided()) {
            if (m_at == At::String)
                p = string_bytes(p, end);
            else
                step(static_cast<unsigned char>(*p++));
        }
        // Counts every byte handed in, even those skipped after a failure, so the first_look limit
        // is measured against input offered.
        m_fed += bytes.size();
        // A text that does not open an object is looked at no further than its first bytes.
        return !decided() && !(m_refused && m_fed >= first_look);
    }

    /** How much of a text that does not open an object is looked at. */
    static constexpr std::size_t first_look = 4096;

    // The outcome once the whole text was fed (`whole`), or once `feed` wanted no more.
    SummaryOutcome finish(bool whole)
    {
        // A number can end the text only when it is the whole value.
        if (m_at == At::Number && m_stack.empty() && (m_num == Num::Zero || m_num == Num::Int || m_num == Num::Frac || m_num == Num::ExpDigits))
            m_at = At::End;
        // A failure recorded during feeding, either not JSON or not UTF-8, takes precedence over
        // every later check.
        if (m_at == At::Failed)
            return { std::nullopt, m_failure };
        // Not an object: JSON of another kind as far as it was read, which is no document.
        if (m_refused && (m_at == At::End || !whole))
            return { std::nullopt, not_a_document_text("") };
        // The text ended inside a value or container, so it is incomplete JSON.
        if (m_at != At::End)
            return fail_json();
        // Members are checked in a fixed order and only the first problem is reported. A missing
        // or bad version outranks everything, and note is optional but must be a string when
        // given.
        std::string at;
        if (!m_version.given || !m_version.ok)
            at = "version";
        else if (!m_id.given || !m_id.ok)
            at = "id";
        else if (!m_name.given || !m_name.ok)
            at = "name";
        else if (m_note.given && !m_note.ok)
            at = "note";
        else if (!m_order.given || !m_order.ok)
            at = "artboardOrder";
        else if (m_first_bad_id)
            at = "artboardOrder." + std::to_string(*m_first_bad_id);
        if (!at.empty())
            return { std::nullopt, not_a_document_text(at) };
        // A document whose id or name is longer than the core keeps: the page reads it itself.
        if (m_id.overflow || m_name.overflow)
            return {};
        // The id and name are kept in their escaped JSON form while scanning and are decoded only
        // here, once the whole text is known to be valid.
        return { DocumentSummary { decode_json_string(m_id.raw), decode_json_string(m_name.raw), m_artboards }, std::nullopt };
    }

private:
    // Parser states. Value and Key follow a comma and do not allow a closing bracket, which is how
    // a trailing comma such as "[1,]" is rejected.
    enum class At { Start, Value, ValueOrClose, Key, KeyOrClose, Colon, AfterValue, End, String, Number, Literal, Failed };
    // What the current string or number adds to the summary: a root key name, a kept id or name,
    // an order element, or the version number.
    enum class Role { None, Key, Capture, OrderId, Version };
    // The top-level member whose value comes next.
    enum class Which { Other, Version, Id, Name, Note, ArtboardOrder };

    // One root member's value. given marks that it appeared, ok that it had the expected kind, and
    // overflow that its text passed max_kept.
    struct Member {
        bool given { false };
        bool ok { false };
        bool overflow { false };
        std::string raw;

        // Resets every field, so a repeated member is judged only by its last occurrence.
        void start(bool is_ok)
        {
            given = true;
            ok = is_ok;
            overflow = false;
            raw.clear();
        }
    };

    // The id and name keep at most 8 MiB of raw text each. Root keys keep at most 32 bytes, and
    // any longer key cannot match a known name. Version numbers keep at most 4096 characters.
    // Nesting is limited to 2^27 levels.
    static constexpr std::size_t max_kept = std::size_t(8) << 20;
    static constexpr std::size_t max_key = 32;
    static constexpr std::size_t max_number = 4096;
    static constexpr std::size_t max_depth = std::size_t(1) << 27;

    // Only a failure stops scanning early. Refusal of a non-object is handled in feed instead.
    bool decided() const { return m_at == At::Failed; }

    SummaryOutcome fail_json()
    {
        m_at = At::Failed;
        m_failure = std::string(not_json_text);
        return { std::nullopt, m_failure };
    }
    void bad() { fail_json(); }
    // Used for UTF-8 errors, which carry a text of their own instead of the not-JSON one.
    void fail(std::string_view text)
    {
        m_at = At::Failed;
        m_failure = std::string(text);
    }

    static bool blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    // m_stack holds one bit per open container, true for an object and false for an array.
    bool in_object() const { return !m_stack.empty() && m_stack.back(); }

    void open(bool object)
    {
        if (m_stack.size() >= max_depth) {
            fail_json();
            return;
        }
        // The root's artboardOrder is the one list whose elements are checked.
        if (m_stack.size() == 1)
            m_in_order = !object && m_member == Which::ArtboardOrder;
        m_stack.push_back(object);
        m_at = object ? At::KeyOrClose : At::ValueOrClose;
    }

    void close(bool object)
    {
        // The closer must match the innermost opener. A '}' that closes an array fails here.
        if (m_stack.empty() || m_stack.back() != object) {
            fail_json();
            return;
        }
        m_stack.pop_back();
        // Returning to depth 1 means the root member's value is complete, so its elements stop
        // counting.
        if (m_stack.size() == 1)
            m_in_order = false;
        value_done();
    }

    // Closing the outermost value moves to End, where only whitespace may follow.
    void value_done() { m_at = m_stack.empty() ? At::End : At::AfterValue; }

    // What the value about to start is to the summary.

    void start_value(unsigned char c)
    {
        // Depth 1 is the root object's member value. Depth 2 inside artboardOrder is one of its
        // elements.
        bool const top = m_stack.size() == 1;
        bool const element = m_stack.size() == 2 && m_in_order;
        bool const is_string = c == '"';
        m_role = Role::None;
        if (element) {
            // Each element of the order is an artboard id: a non-empty string.
            std::uint64_t const index = m_artboards++;
            // Every element is counted, good or bad, but only the first bad index is kept. For
            // example, ["a", 3, 4] gives 3 artboards and a bad index of 1.
            if (!is_string && !m_first_bad_id)
                m_first_bad_id = index;
            if (is_string)
                m_role = Role::OrderId, m_element = index, m_element_empty = true;
        } else if (top) {
            switch (m_member) {
            case Which::Version:
                // Starts as not ok; end_number sets it only when the value equals 1.0.
                m_version.start(false);
                if (c == '-' || (c >= '0' && c <= '9'))
                    m_role = Role::Version;
                break;
            case Which::Id:
            case Which::Name: {
                Member& member = m_member == Which::Id ? m_id : m_name;
                member.start(is_string);
                if (is_string)
                    m_role = Role::Capture, m_capture = &member;
                break;
            }
            case Which::Note: m_note.start(is_string); break;
            case Which::ArtboardOrder:
                // The order is ok only as an array. Its counts are reset so that a repeated
                // artboardOrder reports on its last list only.
                m_order.start(c == '[');
                m_artboards = 0;
                m_first_bad_id.reset();
                break;
            case Which::Other: break;
            }
        }
        switch (c) {
        case '{': open(true); return;
        case '[': open(false); return;
        case '"': begin_string(); return;
        case 't': begin_literal("true"); return;
        case 'f': begin_literal("false"); return;
        case 'n': begin_literal("null"); return;
        default:
            if (c == '-' || (c >= '0' && c <= '9')) {
                begin_number(c);
                return;
            }
            fail_json();
        }
    }

    void step(unsigned char c)
    {
        switch (m_at) {
        case At::Start:
            if (blank(c))
                return;
            if (c == '{') {
                open(true);
                return;
            }
            // Anything but an object cannot be a document and is refused without reading on;
            // what was read already tells whether it is JSON, for the page's text.
            m_refused = true;
            // A non-object root is still parsed as JSON, so that finish can tell JSON of another
            // kind from text that is not JSON.
            start_value(c);
            return;
        case At::Value:
        case At::ValueOrClose:
            if (blank(c))
                return;
            if (c == ']' && m_at == At::ValueOrClose) {
                close(false);
                return;
            }
            start_value(c);
            return;
        case At::Key:
        case At::KeyOrClose:
            if (blank(c))
                return;
            if (c == '}' && m_at == At::KeyOrClose) {
                close(true);
                return;
            }
            if (c != '"') {
                fail_json();
                return;
            }
            // Only keys of the root object are captured and named. Nested keys are checked but
            // never stored.
            m_role = m_stack.size() == 1 ? Role::Key : Role::None;
            m_key.clear();
            m_key_overflow = false;
            begin_string();
            // Set after begin_string because begin_string clears this flag.
            m_string_is_key = true;
            return;
        case At::Colon:
            if (blank(c))
                return;
            if (c != ':') {
                fail_json();
                return;
            }
            m_at = At::Value;
            return;
        case At::AfterValue:
            if (blank(c))
                return;
            if (c == ',') {
                // After a comma, only a key or value may follow, not a closing bracket.
                m_at = in_object() ? At::Key : At::Value;
                return;
            }
            if (c == '}' || c == ']') {
                close(c == '}');
                return;
            }
            fail_json();
            return;
        case At::End:
            if (!blank(c))
                fail_json();
            return;
        case At::Number:
            number_byte(c);
            return;
        case At::Literal:
            // The literal's first letter was consumed in start_value, so matching starts at index
            // 1. Reaching the terminating NUL ends the value.
            if (c != static_cast<unsigned char>(m_literal[m_literal_at])) {
                fail_json();
                return;
            }
            if (m_literal[++m_literal_at] == '\0')
                value_done();
            return;
        case At::String:
        case At::Failed:
            return;
        }
    }

    void begin_literal(char const* text)
    {
        m_literal = text;
        m_literal_at = 1;
        m_at = At::Literal;
    }

    // Numbers: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
    enum class Num { Sign, Zero, Int, Dot, Frac, Exp, ExpSign, ExpDigits };

    // The first character fixes the start state: '-' needs a digit next, a '0' may not be followed
    // by digits, and any other digit starts an integer.
    void begin_number(unsigned char c)
    {
        m_number.clear();
        m_number_long = false;
        m_num = c == '-' ? Num::Sign : c == '0' ? Num::Zero : Num::Int;
        keep_number(c);
        m_at = At::Number;
    }

    // Only the version's digits are kept. Past 4096 characters the number is marked too long,
    // which later leaves the version not ok.
    void keep_number(unsigned char c)
    {
        if (m_role != Role::Version)
            return;
        if (m_number.size() < max_number)
            m_number.push_back(static_cast<char>(c));
        else
            m_number_long = true;
    }

    void number_byte(unsigned char c)
    {
        bool const digit = c >= '0' && c <= '9';
        Num next = m_num;
        bool takes = true;
        switch (m_num) {
        case Num::Sign:
            if (!digit)
                return bad();
            next = c == '0' ? Num::Zero : Num::Int;
            break;
        case Num::Zero:
        case Num::Int:
        case Num::Frac:
            // A 0 may not be followed by another digit, so "01" fails. Other integer or fraction
            // states keep taking digits.
            if (digit && m_num != Num::Zero)
                break;
            if (c == '.' && m_num != Num::Frac)
                next = Num::Dot;
            else if (c == 'e' || c == 'E')
                next = Num::Exp;
            else if (digit)
                return bad();
            else
                takes = false;
            break;
        case Num::Dot:
            if (!digit)
                return bad();
            next = Num::Frac;
            break;
        case Num::Exp:
            if (c == '+' || c == '-')
                next = Num::ExpSign;
            else if (digit)
                next = Num::ExpDigits;
            else
                return bad();
            break;
        case Num::ExpSign:
            if (!digit)
                return bad();
            next = Num::ExpDigits;
            break;
        case Num::ExpDigits:
            // The exponent ends at its first non-digit byte. For example, "1.5e+3," passes
            // Sign-free through Int, Dot, Frac, Exp, ExpSign and ExpDigits, and the comma ends it.
            takes = digit;
            break;
        }
        if (takes) {
            m_num = next;
            keep_number(c);
            return;
        }
        // The byte after the number belongs to what follows it.
        end_number();
        // Re-dispatches the terminating byte in the new state, so "1}" closes the object right
        // after the number.
        step(c);
    }

    void end_number()
    {
        if (m_role == Role::Version && !m_number_long) {
            double value = 0;
            // The version must parse fully as a double equal to 1. This makes "1", "1.0" and
            // "10e-1" all ok, while "2" and a string "1" are not.
            auto const [rest, error] = std::from_chars(m_number.data(), m_number.data() + m_number.size(), value);
            m_version.ok = error == std::errc() && rest == m_number.data() + m_number.size() && value == 1.0;
        }
        m_role = Role::None;
        value_done();
    }

    void begin_string()
    {
        m_at = At::String;
        m_string_is_key = false;
        m_escape = 0;
        m_utf8_need = 0;
    }

    // Receives the raw bytes of a string in runs of any size, including escape bytes, and keeps or
    // inspects them according to the current role.
    void keep_string(char const* from, std::size_t size)
    {
        if (size == 0)
            return;
        switch (m_role) {
        case Role::Key:
            // A run is appended only if it fits whole. Otherwise the key is marked too long, which
            // names no known member.
            if (m_key.size() + size <= max_key)
                m_key.append(from, size);
            else
                m_key_overflow = true;
            return;
        case Role::Capture:
            if (m_capture->raw.size() + size <= max_kept)
                m_capture->raw.append(from, size);
            else
                m_capture->overflow = true;
            return;
        // Only whether an element has any byte at all matters, to reject "".
        case Role::OrderId: m_element_empty = false; return;
        case Role::None:
        case Role::Version: return;
        }
    }

    void end_string()
    {
        if (m_string_is_key) {
            if (m_role == Role::Key) {
                // The key is decoded first, so an escaped spelling of a name still matches it.
                std::string const name = m_key_overflow ? std::string() : decode_json_string(m_key);
                m_member = name == "version" ? Which::Version
                    : name == "id" ? Which::Id
                    : name == "name" ? Which::Name
                    : name == "note" ? Which::Note
                    : name == "artboardOrder" ? Which::ArtboardOrder
                    : Which::Other;
            }
            m_role = Role::None;
            m_at = At::Colon;
            return;
        }
        // An empty id is rejected, while an empty name is allowed.
        if (m_role == Role::Capture && m_capture == &m_id && m_id.raw.empty() && !m_id.overflow)
            m_id.ok = false;
        if (m_role == Role::OrderId && m_element_empty && !m_first_bad_id)
            m_first_bad_id = m_element;
        m_role = Role::None;
        value_done();
    }

    // Printable ASCII other than the quote and the backslash, eight bytes at a time.
    static char const* plain_run(char const* p, char const* end)
    {
        // The word test combines four checks: a byte with its high bit set, a byte below 0x20, and
        // zero bytes after XOR with the quote or the backslash. A false positive from borrowing
        // only hands the rest to the byte loop below, which tests exactly.
        constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
        auto has_zero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
        while (end - p >= 8) {
            std::uint64_t v;
            std::memcpy(&v, p, 8);
            if ((v & highs) | ((v - ones * 0x20) & ~v & highs) | has_zero(v ^ (ones * '"')) | has_zero(v ^ (ones * '\\')))
                break;
            p += 8;
        }
        while (p < end) {
            auto const c = static_cast<unsigned char>(*p);
            if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\')
                break;
            ++p;
        }
        return p;
    }

    char const* string_bytes(char const* p, char const* const end)
    {
        while (p < end) {
            // The fast path runs only between characters, never inside an escape or a multibyte
            // sequence.
            if (m_escape == 0 && m_utf8_need == 0) {
                char const* run_end = plain_run(p, end);
                keep_string(p, static_cast<std::size_t>(run_end - p));
                p = run_end;
                if (p == end)
                    return p;
            }
            auto const c = static_cast<unsigned char>(*p);
            char const* const here = p++;
            if (m_utf8_need > 0) {
                if (c < m_utf8_low || c > m_utf8_high) {
                    fail(not_utf8_text);
                    return end;
                }
                // Only the first continuation byte has a narrowed range. The rest may be 80–BF.
                m_utf8_low = 0x80, m_utf8_high = 0xBF;
                --m_utf8_need;
                keep_string(here, 1);
                continue;
            }
            if (m_escape == 1) {
                if (c == 'u') {
                    m_escape = 2;
                } else if (c == '"' || c == '\\' || c == '/' || c == 'b' || c == 'f' || c == 'n' || c == 'r' || c == 't') {
                    m_escape = 0;
                } else {
                    fail_json();
                    return end;
                }
                keep_string(here, 1);
                continue;
            }
            if (m_escape >= 2) {
                if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
                    fail_json();
                    return end;
                }
                m_escape = m_escape == 5 ? 0 : m_escape + 1;
                keep_string(here, 1);
                continue;
            }
            if (c == '"') {
                end_string();
                // Returns just past the closing quote so that feed goes on in the state end_string
                // set.
                return p;
            }
            if (c == '\\') {
                m_escape = 1;
                keep_string(here, 1);
                continue;
            }
            if (c < 0x20) {
                fail_json();
                return end;
            }
            // The first byte of a UTF-8 sequence (well-formed as Unicode defines it).
            if (c >= 0xC2 && c <= 0xDF)
                m_utf8_need = 1, m_utf8_low = 0x80, m_utf8_high = 0xBF;
            else if (c == 0xE0)
                m_utf8_need = 2, m_utf8_low = 0xA0, m_utf8_high = 0xBF;
            else if (c == 0xED)
                m_utf8_need = 2, m_utf8_low = 0x80, m_utf8_high = 0x9F;
            else if (c >= 0xE1 && c <= 0xEF)
                m_utf8_need = 2, m_utf8_low = 0x80, m_utf8_high = 0xBF;
            else if (c == 0xF0)
                m_utf8_need = 3, m_utf8_low = 0x90, m_utf8_high = 0xBF;
            else if (c >= 0xF1 && c <= 0xF3)
                m_utf8_need = 3, m_utf8_low = 0x80, m_utf8_high = 0xBF;
            else if (c == 0xF4)
                m_utf8_need = 3, m_utf8_low = 0x80, m_utf8_high = 0x8F;
            else {
                fail(not_utf8_text);
                return end;
            }
            keep_string(here, 1);
        }
        return p;
    }

    At m_at { At::Start };
    // Set when the root value is not an object. feed then stops after first_look bytes.
    bool m_refused { false };
    std::size_t m_fed { 0 };
    std::string m_failure;
    std::vector<bool> m_stack;
    Which m_member { Which::Other };
    Role m_role { Role::None };
    bool m_in_order { false };

    bool m_string_is_key { false };
    int m_escape { 0 };
    int m_utf8_need { 0 };
    unsigned char m_utf8_low { 0x80 }, m_utf8_high { 0xBF };
    std::string m_key;
    bool m_key_overflow { false };
    Member* m_capture { nullptr };

    Num m_num { Num::Int };
    std::string m_number;
    bool m_number_long { false };
    // Points at the literal being matched, which is always a static string.
    char const* m_literal { "" };
    std::size_t m_literal_at { 0 };

    Member m_version, m_id, m_name, m_note, m_order;
    std::uint64_t m_artboards { 0 };
    std::uint64_t m_element { 0 };
    bool m_element_empty { false };
    // The index of the first element of artboardOrder that is not a non-empty string, if there is
    // one.
    std::optional<std::uint64_t> m_first_bad_id;
};

// Stores the key as an array of five numbers in a fixed order, which key_from_json reads back.
Json key_json(FileKey const& key)
{
    return Json::array({ key.size, key.device, key.inode, key.modified_ns, key.changed_ns });
}

std::optional<FileKey> key_from_json(Json const& value)
{
    // Anything other than exactly five integers makes the whole entry unreadable, and the entry is
    // dropped.
    if (!value.is_array() || value.size() != 5)
        return std::nullopt;
    for (std::size_t i = 0; i < 5; ++i)
        if (!value[i].is_number_integer())
            return std::nullopt;
    return FileKey { value[0].get<std::uint64_t>(), value[1].get<std::uint64_t>(), value[2].get<std::uint64_t>(), value[3].get<std::int64_t>(), value[4].get<std::int64_t>() };
}

std::optional<SummaryOutcome> outcome_from_json(Json const& entry)
{
    // Both members must be present, even when null.
    if (!entry.contains("summary") || !entry.contains("failure"))
        return std::nullopt;
    Json const& summary = entry["summary"];
    Json const& failure = entry["failure"];
    SummaryOutcome outcome;
    if (failure.is_string())
        outcome.failure = failure.get<std::string>();
    else if (!failure.is_null())
        return std::nullopt;
    // A null summary is a failure, or neither member, which records a document whose id or name
    // was too long.
    if (summary.is_null())
        return outcome;
    // An entry that has both a summary and a failure, or a summary missing a field or of the wrong
    // type, is rejected.
    if (outcome.failure || !summary.is_object() || !summary.contains("id") || !summary["id"].is_string() || !summary.contains("name") || !summary["name"].is_string()
        || !summary.contains("artboards") || !summary["artboards"].is_number_unsigned())
        return std::nullopt;
    outcome.summary = DocumentSummary { summary["id"].get<std::string>(), summary["name"].get<std::string>(), summary["artboards"].get<std::uint64_t>() };
    return outcome;
}

// The cache's layout; a file of another format is read as empty.
constexpr int cache_format = 2;

}

// Writes to a temporary file next to the target, named with the process id, and then renames it
// over the target. A reader therefore sees either the old file or the complete new one.
bool write_cache_file(fs::path const& path, std::string const& text)
{
    fs::path temporary = path;
    temporary += "." + std::to_string(::getpid()) + ".tmp";
    // O_NOFOLLOW makes the open fail if the temporary path is a symbolic link. Mode 0600 applies
    // only when the file is created.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    std::size_t written = 0;
    while (written < text.size()) {
        ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that returns 0, or fails for a reason other than an interrupt, ends the loop.
        // The size check after it then reports the file as incomplete.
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
    // Size, device, inode, modification time and status-change time. A change in any one of them
    // makes a cached entry stale.
    return FileKey { static_cast<std::uint64_t>(info.st_size), static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
        nanoseconds(info.st_mtim), nanoseconds(info.st_ctim) };
}

// The path is the member at fault, such as "artboardOrder.3", or empty when the root is not an
// object.
std::string not_a_document_text(std::string_view path) { return "文書の形式が正しくありません: " + std::string(path) + ": Invalid input"; }

SummaryOutcome summarize_document(std::string_view text)
{
    DocumentScanner scanner;
    scanner.feed(text);
    // Passes whole as true because the full text was given.
    return scanner.finish(true);
}

StreamSummary summarize_stream(ReadSome const& read, std::uint64_t max_bytes)
{
    StreamSummary result;
    DocumentScanner scanner;
    // A first small piece decides a file that does not open an object; the rest goes in large ones.
    std::vector<char> buffer(std::size_t(1) << 20);
    // The first read is at most 4096 bytes, so a text that is not an object is decided without
    // reading more. Later reads fill the full 1 MiB buffer.
    std::size_t piece = DocumentScanner::first_look;
    bool whole = false;
    for (;;) {
        std::ptrdiff_t const got = read(buffer.data(), piece);
        if (got < 0) {
            // An interrupted read is retried. Any other error is reported with the system's
            // message for errno.
            if (errno == EINTR)
                continue;
            result.outcome = { std::nullopt, "読み込みに失敗しました: " + std::error_code(errno, std::system_category()).message() };
            result.read_failed = true;
            return result;
        }
        if (got == 0) {
            whole = true;
            break;
        }
        result.bytes_read += static_cast<std::uint64_t>(got);
        // The limit is checked after each read. A 12-byte file with a limit of 10 stops here, with
        // over_limit set and no outcome.
        if (result.bytes_read > max_bytes) {
            result.over_limit = true;
            return result;
        }
        if (!scanner.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got))))
            break;
        piece = buffer.size();
    }
    result.outcome = scanner.finish(whole);
    return result;
}

std::optional<fs::path> summary_cache_file()
{
    auto folder = cache_dir();
    // With no cache folder there is no cache file, and the cache lives only in memory.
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
    // Parsing without exceptions yields a discarded value on bad text, which fails the is_object
    // test below.
    auto stored = Json::parse(text.str(), nullptr, false);
    bool ours = stored.is_object() && stored.value("format", 0) == cache_format && stored.contains("folder") && stored["folder"].is_string()
        && stored.contains("documents") && stored["documents"].is_object();
    // The stored folder must equal this cache's folder exactly. Otherwise every entry is dropped
    // and the change flag makes save rewrite the file.
    if (!ours || stored["folder"].get<std::string>() != m_folder.native()) {
        // Damaged, of another format or of another folder: rebuilt from the documents.
        m_changed = true;
        return;
    }
    for (auto const& [name, value] : stored["documents"].items()) {
        if (!value.is_object() || !value.contains("key")) {
            m_changed = true;
            continue;
        }
        auto key = key_from_json(value["key"]);
        auto outcome = outcome_from_json(value);
        // A bad entry is skipped, and the change flag makes save write the file without it.
        if (!key || !outcome) {
            m_changed = true;
            continue;
        }
        m_entries[name] = Entry { *key, std::move(*outcome) };
    }
}

std::optional<SummaryOutcome> SummaryCache::find(std::string const& file_name, FileKey const& key) const
{
    auto it = m_entries.find(file_name);
    // A hit needs the name and all five key fields to match. Otherwise the caller must summarize
    // the file again.
    if (it == m_entries.end() || !(it->second.key == key))
        return std::nullopt;
    return it->second.outcome;
}

void SummaryCache::store(std::string const& file_name, FileKey const& key, SummaryOutcome outcome)
{
    // Replaces any earlier entry for the same name.
    m_entries[file_name] = Entry { key, std::move(outcome) };
    m_changed = true;
}

void SummaryCache::keep_only(std::set<std::string> const& listed)
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        // Drops entries for names not listed, marking the cache changed only when something is
        // removed.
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
    // Without a file or any change since loading or the last successful save, nothing is written.
    if (!m_file || !m_changed)
        return;
    Json documents = Json::object();
    for (auto const& [name, entry] : m_entries) {
        // Unpacks the outcome's two members in their declared order, the summary and then the
        // failure.
        auto const& [summary, failure] = entry.outcome;
        Json summary_json = nullptr;
        if (summary)
            summary_json = Json { { "id", summary->id }, { "name", summary->name }, { "artboards", summary->artboards } };
        documents[name] = Json { { "key", key_json(entry.key) }, { "summary", std::move(summary_json) }, { "failure", failure ? Json(*failure) : Json(nullptr) } };
    }
    Json stored { { "format", cache_format }, { "folder", m_folder.native() }, { "documents", std::move(documents) } };
    // Invalid UTF-8 in a name cannot be written as JSON; such names are never listed anyway.
    std::string text = stored.dump(-1, ' ', false, Json::error_handler_t::replace);

    // The cache folder is created with mode 0700 when needed. If that fails, the change flag stays
    // set.
    if (!create_folder(m_file->parent_path(), 0700))
        return;
    // The flag is cleared only after a successful write, so a failed save is tried again on the
    // next call.
    if (write_cache_file(*m_file, text))
        m_changed = false;
}

}
