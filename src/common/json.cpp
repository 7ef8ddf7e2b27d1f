/*
 * Parses JSON from outside through a SAX handler. The handler forwards each event to nlohmann's
 * DOM builder while counting how deeply arrays and objects are open, and it stops the parse past
 * kMaxJsonNesting. Any failure yields a discarded value instead of a partial one.
 * json_nests_deeper_than makes the same depth check by scanning text without parsing.
 * describe_json and wrong_json_type produce the type-mismatch messages.
 */
#include "common/json.h"

#include "common/quoted_input.h"

namespace vd {

namespace {

// Builds the value as nlohmann's own DOM builder does, but stops the parse at the first array
// or object that would nest too deep. The parser itself keeps its state on the heap.
class DepthLimitedBuilder {
public:
    // The false argument stops the DOM builder from throwing on errors, so a failure shows only as
    // a false return from the parse.
    explicit DepthLimitedBuilder(Json& root)
        : m_dom(root, false)
    {
    }

    bool null() { return m_dom.null(); }
    bool boolean(bool value) { return m_dom.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return m_dom.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return m_dom.number_unsigned(value); }
    bool number_float(Json::number_float_t value, Json::string_t const& text) { return m_dom.number_float(value, text); }
    bool string(Json::string_t& value) { return m_dom.string(value); }
    bool binary(Json::binary_t& value) { return m_dom.binary(value); }
    bool key(Json::string_t& value) { return m_dom.key(value); }
    // enter runs before the DOM builder opens the container, so a container that nests too deep is
    // never built.
    bool start_object(std::size_t size) { return enter() && m_dom.start_object(size); }
    bool end_object()
    {
        // Every end event follows a start that returned true, because a false start stops the
        // parse, so the depth count stays matched.
        --m_depth;
        return m_dom.end_object();
    }
    bool start_array(std::size_t size) { return enter() && m_dom.start_array(size); }
    bool end_array()
    {
        --m_depth;
        return m_dom.end_array();
    }
    // Parse errors are recorded rather than thrown, so parse_json can treat them exactly like a
    // depth failure.
    template<typename Exception>
    bool parse_error(std::size_t, std::string const&, Exception const&)
    {
        m_failed = true;
        return false;
    }

    bool failed() const { return m_failed; }

private:
    bool enter()
    {
        // The limit is inclusive: the 512th nested container is accepted and the 513th is refused.
        if (++m_depth <= kMaxJsonNesting)
            return true;
        m_failed = true;
        return false;
    }

    nlohmann::detail::json_sax_dom_parser<Json> m_dom;
    std::size_t m_depth { 0 };
    bool m_failed { false };
};

}

// Counts only brackets outside strings. A backslash inside a string skips the next character, so
// "\"" does not end the string. Closers at depth zero are ignored, and the text is not otherwise
// checked to be JSON.
bool json_nests_deeper_than(std::string_view text, std::size_t limit)
{
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

Json parse_json(std::string_view text)
{
    Json value;
    DepthLimitedBuilder builder(value);
    // Both results are checked, since either the parser's own return or a flag set by the handler
    // can mark the failure.
    if (!Json::sax_parse(text, &builder) || builder.failed())
        return Json(Json::value_t::discarded);
    return value;
}

std::string describe_json(Json const& value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
        return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
        // The string is first cut by quoted_input. The replace error handler makes the dump
        // substitute invalid UTF-8 instead of throwing.
        return "string " + Json(quoted_input(value.get_ref<std::string const&>())).dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    default:
        return "unexpected value";
    }
}

std::string wrong_json_type(Json const& value, char const* expected) { return "invalid type: " + describe_json(value) + ", expected " + expected; }

}
