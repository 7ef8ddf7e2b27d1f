/*
 * Reads SVG attribute strings by consuming a string_view from its front. read_number and
 * skip_separator advance the view, and the readers for number lists, lengths, colours, transforms
 * and path data are built on them. Every reader except the path reader answers nullopt on the
 * first malformed part. parse_path_data instead returns what it built before the error and reports
 * the error through `complete`. Colours come out with channels scaled to 0..1, and elliptical arcs
 * and quadratics are turned into cubic curves before they reach Path.
 */
#include "svg/attributes.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

namespace vd::svg {

// Only these ASCII blanks count as space; vertical tab and non-ASCII white space do not.
static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view trim(std::string_view text)
{
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

static void skip_spaces(std::string_view& text)
{
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
}

void skip_separator(std::string_view& text)
{
    skip_spaces(text);
    // At most one comma is skipped, so in a number list "1,,2" leaves ",2", and the next
    // read_number fails on it.
    if (!text.empty() && text.front() == ',') {
        text.remove_prefix(1);
        skip_spaces(text);
    }
}

// The view is advanced only when a number has been scanned and converted. Leading blanks are
// consumed even when the read then fails.
std::optional<double> read_number(std::string_view& text)
{
    skip_spaces(text);
    // Scan the number's extent by hand: sign, digits, fraction, exponent (only when digits follow).
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    // Digits before and after the point are counted together, so "5.", ".5" and "5.5" pass, while
    // "-", "." and "+." fail.
    std::size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
        ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
            ++i, ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    // An exponent is taken only when a digit follows it. In "2em", the "e" is left in place, the
    // number is "2", and "em" remains for parse_length.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;
        if (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
            while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])))
                ++j;
            i = j;
        }
    }
    std::string_view number = text.substr(0, i);
    // A leading '+' is dropped because from_chars accepts only '-' as a sign.
    if (!number.empty() && number.front() == '+')
        number.remove_prefix(1);
    double value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // A result out of range becomes an infinity, which the finiteness check below turns into
    // nothing. The text has already been advanced past the number by then.
    if (error == std::errc::result_out_of_range)
        value = number.front() == '-' ? -HUGE_VAL : HUGE_VAL;
    else if (error != std::errc() || end != number.data() + number.size())
        return std::nullopt;
    text.remove_prefix(i);
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<std::vector<double>> parse_number_list(std::string_view text)
{
    std::vector<double> values;
    // Blank text yields an empty list, not nothing.
    text = trim(text);
    while (!text.empty()) {
        auto value = read_number(text);
        if (!value)
            return std::nullopt;
        values.push_back(*value);
        // The separator is optional, so "1 2", "1,2" and "1 ,2" all give two values.
        skip_separator(text);
    }
    return values;
}

std::optional<double> parse_length(std::string_view text, LengthContext const& context)
{
    text = trim(text);
    // Whatever is left after the number must be exactly a unit. "10 px" fails because " px" keeps
    // its blank.
    auto value = read_number(text);
    if (!value)
        return std::nullopt;
    struct Unit {
        std::string_view name;
        double factor;
    };
    // Each factor converts to user units at 96 per inch, so "1in" gives 96, "12pt" gives 16, and
    // the empty name covers a bare number.
    static constexpr Unit units[] = { { "", 1 }, { "px", 1 }, { "pt", 4.0 / 3.0 }, { "pc", 16 }, { "mm", 96 / 25.4 },
        { "cm", 96 / 2.54 }, { "in", 96 } };
    for (auto const& unit : units)
        if (text == unit.name)
            return *value * unit.factor;
    if (text == "em")
        return *value * context.font_size;
    // Here ex is taken as half the font size.
    if (text == "ex")
        return *value * context.font_size / 2;
    // A percentage scales percent_base, so "50%" with a base of 200 gives 100.
    if (text == "%")
        return *value * context.percent_base / 100;
    return std::nullopt;
}

namespace {

struct NamedColor {
    std::string_view name;
    std::uint32_t rgb;
};

// The CSS basic colour keywords and a few common extended ones.
constexpr NamedColor kNamedColors[] = { { "black", 0x000000 }, { "silver", 0xC0C0C0 }, { "gray", 0x808080 },
    { "grey", 0x808080 }, { "white", 0xFFFFFF }, { "maroon", 0x800000 }, { "red", 0xFF0000 }, { "purple", 0x800080 },
    { "fuchsia", 0xFF00FF }, { "magenta", 0xFF00FF }, { "green", 0x008000 }, { "lime", 0x00FF00 }, { "olive", 0x808000 },
    { "yellow", 0xFFFF00 }, { "navy", 0x000080 }, { "blue", 0x0000FF }, { "teal", 0x008080 }, { "aqua", 0x00FFFF },
    { "cyan", 0x00FFFF }, { "orange", 0xFFA500 } };

// Returns -1 for a character that is not a hex digit, and the caller treats that as rejection.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string lower(std::string_view text)
{
    std::string out(text);
    for (auto& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}

// Channels and alpha are returned in 0..1. Hex and keyword colours are exact, and rgb() values are
// rounded to whole levels before scaling.
std::optional<Color> parse_color(std::string_view text)
{
    text = trim(text);
    if (text.empty())
        return std::nullopt;
    if (text.front() == '#') {
        auto hex = text.substr(1);
        int digits[8];
        // At most eight digits are checked. Any length other than 3, 4, 6 or 8 is rejected below,
        // so the array is read only within the checked prefix.
        for (std::size_t i = 0; i < hex.size() && i < 8; ++i)
            if ((digits[i] = hex_value(hex[i])) < 0)
                return std::nullopt;
        if (hex.size() == 3 || hex.size() == 4) {
            // Each short digit is doubled, since d * 17 = d * 16 + d. For "#f80", 'f' gives 255 /
            // 255 = 1 and '8' gives 136 / 255.
            Color color { digits[0] * 17 / 255.0, digits[1] * 17 / 255.0, digits[2] * 17 / 255.0, 1 };
            if (hex.size() == 4)
                color.a = digits[3] * 17 / 255.0;
            return color;
        }
        if (hex.size() == 6 || hex.size() == 8) {
            // For "#ff8000", the pairs give 255, 128 and 0 before division by 255.
            Color color { (digits[0] * 16 + digits[1]) / 255.0, (digits[2] * 16 + digits[3]) / 255.0,
                (digits[4] * 16 + digits[5]) / 255.0, 1 };
            if (hex.size() == 8)
                color.a = (digits[6] * 16 + digits[7]) / 255.0;
            return color;
        }
        return std::nullopt;
    }
    // The text is lowercased so that keywords and function names match in any case.
    auto name = lower(text);
    if (name.starts_with("rgb(") || name.starts_with("rgba(")) {
        std::string_view rest(name);
        // The closing parenthesis must be the last character of the trimmed text, and the loop
        // below reads at most four values.
        rest.remove_prefix(rest.find('(') + 1);
        if (rest.empty() || rest.back() != ')')
            return std::nullopt;
        rest.remove_suffix(1);
        double channels[4] = { 0, 0, 0, 1 };
        int count = 0;
        while (!trim(rest).empty() && count < 4) {
            auto value = read_number(rest);
            if (!value)
                return std::nullopt;
            double v = *value;
            if (!rest.empty() && rest.front() == '%') {
                rest.remove_prefix(1);
                // A percentage maps 0..100 onto 0..255 for the colour channels and onto 0..1 for
                // alpha. For example, 50% red gives 127.5, which rounds to 128.
                v = count < 3 ? v * 255 / 100 : v / 100;
            }
            channels[count++] = v;
            skip_separator(rest);
        }
        // Fewer than three values, or text left over after four, makes the colour unreadable.
        if (count < 3 || !trim(rest).empty())
            return std::nullopt;
        // Colour channels are rounded and clamped to 0..255 before scaling, while alpha is only
        // clamped to 0..1.
        auto channel = [](double v) { return std::clamp(std::round(v), 0.0, 255.0) / 255.0; };
        return Color { channel(channels[0]), channel(channels[1]), channel(channels[2]), std::clamp(channels[3], 0.0, 1.0) };
    }
    if (name == "transparent")
        return Color { 0, 0, 0, 0 };
    // Keyword colours are always opaque.
    for (auto const& named : kNamedColors)
        if (name == named.name)
            return Color { ((named.rgb >> 16) & 255) / 255.0, ((named.rgb >> 8) & 255) / 255.0, (named.rgb & 255) / 255.0, 1 };
    return std::nullopt;
}

std::optional<Transform> parse_transform(std::string_view text)
{
    Transform result;
    text = trim(text);
    while (!text.empty()) {
        // Each item has the form name(numbers). The separator between items is blanks and at most
        // one comma.
        std::size_t open = text.find('(');
        if (open == std::string_view::npos)
            return std::nullopt;
        auto name = trim(text.substr(0, open));
        std::size_t close = text.find(')', open);
        if (close == std::string_view::npos)
            return std::nullopt;
        // Empty parentheses give an empty list, which matches no arity below, so the whole
        // transform is rejected.
        auto args = parse_number_list(text.substr(open + 1, close - open - 1));
        if (!args)
            return std::nullopt;
        auto const& v = *args;
        Transform t;
        // Angles are in degrees. The one-argument translate defaults y to 0, and the one-argument
        // scale reuses x for y.
        if (name == "matrix" && v.size() == 6)
            t = { v[0], v[1], v[2], v[3], v[4], v[5] };
        else if (name == "translate" && (v.size() == 1 || v.size() == 2))
            t = Transform::translate(v[0], v.size() == 2 ? v[1] : 0);
        else if (name == "scale" && (v.size() == 1 || v.size() == 2))
            t = Transform::scale(v[0], v.size() == 2 ? v[1] : v[0]);
        else if (name == "rotate" && v.size() == 1)
            t = Transform::rotate(v[0]);
        else if (name == "rotate" && v.size() == 3)
            t = Transform::translate(v[1], v[2]) * Transform::rotate(v[0]) * Transform::translate(-v[1], -v[2]);
        else if (name == "skewX" && v.size() == 1)
            t = { 1, 0, std::tan(v[0] * M_PI / 180), 1, 0, 0 };
        else if (name == "skewY" && v.size() == 1)
            t = { 1, std::tan(v[0] * M_PI / 180), 0, 1, 0, 0 };
        else
            return std::nullopt;
        // The items are multiplied in list order. This is the same order that the three-argument
        // rotate uses for its translate, rotate, translate sequence.
        result = result * t;
        text.remove_prefix(close + 1);
        skip_separator(text);
    }
    return result;
}

namespace {

// Appends the cubic curves of an elliptical arc (SVG 1.1 appendix F.6).
void append_arc(Path& path, Vec2 from, double rx, double ry, double angle, bool large, bool sweep, Vec2 to)
{
    // An arc whose endpoints coincide adds nothing at all.
    if (from.x == to.x && from.y == to.y)
        return;
    rx = std::abs(rx), ry = std::abs(ry);
    // A zero radius turns the arc into a straight line to its end.
    if (rx == 0 || ry == 0) {
        path.line_to(to);
        return;
    }
    double phi = angle * M_PI / 180, cos_phi = std::cos(phi), sin_phi = std::sin(phi);
    double dx = (from.x - to.x) / 2, dy = (from.y - to.y) / 2;
    // Half the chord is rotated into the ellipse's own axes, which makes the centre computation
    // axis-aligned.
    double x1 = cos_phi * dx + sin_phi * dy, y1 = -sin_phi * dx + cos_phi * dy;
    double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    // When lambda exceeds 1, the radii cannot span the chord. Scaling both by sqrt(lambda) makes
    // the ellipse just reach it, with its centre on the chord's midpoint.
    if (lambda > 1)
        rx *= std::sqrt(lambda), ry *= std::sqrt(lambda);
    double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    // The max guards against the slightly negative ratio that rounding leaves when the radii were
    // just scaled up to fit.
    double coef = den == 0 ? 0 : std::sqrt(std::max(0.0, num / den));
    // When the large-arc and sweep flags are equal, the centre lies on the other side of the
    // chord.
    if (large == sweep)
        coef = -coef;
    double cx1 = coef * rx * y1 / ry, cy1 = -coef * ry * x1 / rx;
    double cx = cos_phi * cx1 - sin_phi * cy1 + (from.x + to.x) / 2;
    double cy = sin_phi * cx1 + cos_phi * cy1 + (from.y + to.y) / 2;
    auto angle_of = [](double ux, double uy, double vx, double vy) {
        return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    double theta = angle_of(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
    // delta is the swept angle. The adjustment below makes it negative for a sweep of 0 and
    // positive for a sweep of 1.
    double delta = angle_of((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
    if (!sweep && delta > 0)
        delta -= 2 * M_PI;
    else if (sweep && delta < 0)
        delta += 2 * M_PI;
    // Each piece spans at most a quarter turn. The 1e-9 keeps an exact quarter from rounding up to
    // two pieces, and a half turn gives ceil(2 - 1e-9) = 2.
    int pieces = static_cast<int>(std::ceil(std::abs(delta) / (M_PI / 2) - 1e-9));
    pieces = std::max(pieces, 1);
    double step = delta / pieces;
    // This is the cubic handle length per radian of parameter. For a quarter piece, k = 4/3 *
    // tan(pi/8), about 0.5523.
    double k = 4.0 / 3.0 * std::tan(step / 4);
    auto point = [&](double t) {
        return Vec2 { cx + rx * std::cos(t) * cos_phi - ry * std::sin(t) * sin_phi, cy + rx * std::cos(t) * sin_phi + ry * std::sin(t) * cos_phi };
    };
    // The derivative of the parametric point. Multiplied by k, it gives each handle's offset along
    // the tangent.
    auto derivative = [&](double t) {
        return Vec2 { -rx * std::sin(t) * cos_phi - ry * std::cos(t) * sin_phi, -rx * std::sin(t) * sin_phi + ry * std::cos(t) * cos_phi };
    };
    for (int i = 0; i < pieces; ++i) {
        double t0 = theta + i * step, t1 = t0 + step;
        // The last piece ends exactly on `to`, so the next segment starts where the path data says
        // and not at a rounded point.
        Vec2 p0 = point(t0), p1 = i + 1 == pieces ? to : point(t1);
        Vec2 d0 = derivative(t0), d1 = derivative(t1);
        path.cubic_to({ p0.x + k * d0.x, p0.y + k * d0.y }, { p1.x - k * d1.x, p1.y - k * d1.y }, p1);
    }
}

bool read_flag(std::string_view& text, bool& flag)
{
    skip_spaces(text);
    // A flag is one character. Packed flags such as "105 5" therefore read as 1, 0 and then the
    // number 5.
    if (text.empty() || (text.front() != '0' && text.front() != '1'))
        return false;
    flag = text.front() == '1';
    text.remove_prefix(1);
    skip_separator(text);
    return true;
}

}

// A command letter is required first, and it must be a moveto. Numbers without a letter repeat the
// last command. Parsing stops at the first error and keeps the segments already added.
Path parse_path_data(std::string_view text, bool* complete)
{
    Path path;
    // current is the pen position, start is the point that closes the subpath, and last_control is
    // the control point that a following S or T reflects.
    Vec2 current {}, start {}, last_control {};
    // The upper-case previous command decides whether S or T may reflect last_control.
    char previous = 0;
    char command = 0;
    bool ok = true;
    auto number = [&](double& out) {
        auto value = read_number(text);
        if (!value)
            return false;
        out = *value;
        skip_separator(text);
        return true;
    };
    skip_spaces(text);
    while (!text.empty()) {
        char c = text.front();
        if (std::isalpha(static_cast<unsigned char>(c))) {
            command = c;
            text.remove_prefix(1);
            skip_spaces(text);
        } else if (command == 0) {
            ok = false;
            break;
        } else if (command == 'M') {
            command = 'L'; // further pairs after a moveto are linetos
        } else if (command == 'm') {
            command = 'l';
        }
        // Until the path holds something, only a moveto is accepted.
        if (path.empty() && command != 'M' && command != 'm') {
            ok = false;
            break;
        }
        bool relative = std::islower(static_cast<unsigned char>(command));
        // Relative commands add their numbers to the current point, and absolute ones add them to
        // the origin.
        Vec2 base = relative ? current : Vec2 {};
        char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(command)));
        double v[7];
        switch (upper) {
        case 'Z':
            path.close();
            current = start;
            // A close takes no numbers; anything but a command after it is an error.
            ok = text.empty() || std::isalpha(static_cast<unsigned char>(text.front()));
            break;
        // A moveto also sets the point that a later Z returns to.
        case 'M':
            if (!number(v[0]) || !number(v[1])) {
                ok = false;
                break;
            }
            current = start = { base.x + v[0], base.y + v[1] };
            path.move_to(current);
            break;
        case 'L':
            if (!number(v[0]) || !number(v[1])) {
                ok = false;
                break;
            }
            current = { base.x + v[0], base.y + v[1] };
            path.line_to(current);
            break;
        // A horizontal line keeps the current y.
        case 'H':
            if (!number(v[0])) {
                ok = false;
                break;
            }
            current.x = base.x + v[0];
            path.line_to(current);
            break;
        case 'V':
            if (!number(v[0])) {
                ok = false;
                break;
            }
            current.y = (relative ? current.y : 0) + v[0];
            path.line_to(current);
            break;
        case 'C':
        case 'S': {
            int count = upper == 'C' ? 6 : 4;
            for (int i = 0; i < count && ok; ++i)
                ok = number(v[i]);
            if (!ok)
                break;
            Vec2 c1;
            int o = 0;
            if (upper == 'C') {
                c1 = { base.x + v[0], base.y + v[1] };
                o = 2;
            } else {
                // The first control point is reflected only after a C or S. Otherwise it is the
                // current point. A previous control at (8,0) with the pen at (10,0) gives (12,0).
                bool smooth = previous == 'C' || previous == 'S';
                c1 = smooth ? Vec2 { 2 * current.x - last_control.x, 2 * current.y - last_control.y } : current;
            }
            Vec2 c2 { base.x + v[o], base.y + v[o + 1] };
            Vec2 end { base.x + v[o + 2], base.y + v[o + 3] };
            path.cubic_to(c1, c2, end);
            // The second control is stored so that a following S can reflect it.
            last_control = c2;
            current = end;
            break;
        }
        case 'Q':
        case 'T': {
            int count = upper == 'Q' ? 4 : 2;
            for (int i = 0; i < count && ok; ++i)
                ok = number(v[i]);
            if (!ok)
                break;
            Vec2 control;
            int o = 0;
            if (upper == 'Q') {
                control = { base.x + v[0], base.y + v[1] };
                o = 2;
            } else {
                bool smooth = previous == 'Q' || previous == 'T';
                control = smooth ? Vec2 { 2 * current.x - last_control.x, 2 * current.y - last_control.y } : current;
            }
            Vec2 end { base.x + v[o], base.y + v[o + 1] };
            // The cubic controls lie two thirds of the way from each end toward the quadratic
            // control. From (0,0) with control (3,3) to (6,0), they are (2,2) and (4,2).
            path.cubic_to({ current.x + 2.0 / 3 * (control.x - current.x), current.y + 2.0 / 3 * (control.y - current.y) },
                { end.x + 2.0 / 3 * (control.x - end.x), end.y + 2.0 / 3 * (control.y - end.y) }, end);
            // The quadratic control is kept, not the cubic ones, so that a following T reflects
            // the control its own shape uses.
            last_control = control;
            current = end;
            break;
        }
        case 'A': {
            bool large = false, sweep = false;
            // The order is rx, ry, rotation, the two flags, then the end point. The numbers fill
            // v[0] to v[4], so the end point is v[3] and v[4].
            ok = number(v[0]) && number(v[1]) && number(v[2]) && read_flag(text, large) && read_flag(text, sweep) && number(v[3])
                && number(v[4]);
            if (!ok)
                break;
            Vec2 end { base.x + v[3], base.y + v[4] };
            append_arc(path, current, v[0], v[1], v[2], large, sweep, end);
            current = end;
            break;
        }
        default:
            ok = false;
        }
        if (!ok)
            break;
        // previous is set only after a successful segment, which lets the next S or T see it.
        previous = upper;
        skip_spaces(text);
    }
    // complete is false when the text stopped at an error, including an error right at the start.
    if (complete)
        *complete = ok;
    return path;
}

std::optional<std::string> parse_url_reference(std::string_view text)
{
    text = trim(text);
    // Only a local fragment reference is accepted. For example, "url( '#a' )" gives "a".
    if (!text.starts_with("url(") || text.back() != ')')
        return std::nullopt;
    auto inner = trim(text.substr(4, text.size() - 5));
    // Matching single or double quotes around the inner text are removed before the '#' is
    // checked.
    if (inner.size() >= 2 && (inner.front() == '"' || inner.front() == '\'') && inner.back() == inner.front())
        inner = inner.substr(1, inner.size() - 2);
    if (!inner.starts_with("#"))
        return std::nullopt;
    return std::string(inner.substr(1));
}

}
