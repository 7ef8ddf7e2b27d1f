// vd-trace INPUT.png|INPUT.jpg OUTPUT.svg [--preset bw|few|many] [--speckle N] [--json]
// Traces an image through the same code as the trace command, for tests and benchmarks. Writes
// the traced shapes as SVG paths (even-odd), or the command's result with --json. Prints the
// error text and exits non-zero on failure.

#include "trace/trace_command.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// One ring as SVG path data: a cubic through each `out` and the next `in`, closed back to the start.
std::string ring_path(vd::Json const& ring)
{
    // Formats with the stream's default precision, so each coordinate is written with at most six
    // significant digits.
    auto number = [](double v) {
        std::ostringstream text;
        text << v;
        return text.str();
    };
    // Handles are offsets from their anchor, so they are added to its x and y; an anchor without
    // the key acts as a zero offset, which puts that control point on the anchor.
    auto handle = [](vd::Json const& anchor, char const* key, char const* axis) {
        return anchor.contains(key) ? anchor[key][axis].get<double>() : 0.0;
    };
    std::string d;
    // Each anchor starts one cubic to the next anchor, and the modulo wraps the last one back to
    // the first: a ring of three anchors gives M a0, C to a1, C to a2, C to a0, then Z. An empty
    // ring gives only " Z".
    for (std::size_t i = 0; i < ring.size(); ++i) {
        auto const& a = ring[i];
        if (i == 0)
            d += "M" + number(a["x"].get<double>()) + " " + number(a["y"].get<double>());
        auto const& b = ring[(i + 1) % ring.size()];
        double ax = a["x"].get<double>(), ay = a["y"].get<double>(), bx = b["x"].get<double>(), by = b["y"].get<double>();
        d += " C" + number(ax + handle(a, "out", "x")) + " " + number(ay + handle(a, "out", "y")) + " " + number(bx + handle(b, "in", "x")) + " "
            + number(by + handle(b, "in", "y")) + " " + number(bx) + " " + number(by);
    }
    return d + " Z";
}

}

int main(int argc, char** argv)
{
    std::string input, output, preset = "few";
    bool json = false;
    vd::Json options = vd::Json::object();
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // A value flag with nothing after it is not consumed here and falls through to the
        // positional cases below.
        if (arg == "--preset" && i + 1 < argc) {
            preset = argv[++i];
        } else if (arg == "--speckle" && i + 1 < argc) {
            char* end = nullptr;
            auto value = std::strtoull(argv[++i], &end, 10);
            // A non-empty remainder after the digits, as in "4x", is rejected with exit code 2.
            if (!end || *end) {
                std::cerr << "--speckle needs a whole number\n";
                return 2;
            }
            options["filterSpeckle"] = value;
        } else if (arg == "--json") {
            json = true;
        } else if (input.empty()) {
            input = arg;
        } else if (output.empty()) {
            output = arg;
        } else {
            // A third positional argument empties the input, so the usage check below prints and
            // returns 2.
            input.clear();
            break;
        }
    }
    if (input.empty() || output.empty() || (preset != "bw" && preset != "few" && preset != "many")) {
        std::cerr << "usage: vd-trace INPUT.png|INPUT.jpg OUTPUT.svg [--preset bw|few|many] [--speckle N] [--json]\n";
        return 2;
    }
    // The interface's presets.
    if (preset == "bw") {
        options["mode"] = "bw";
    } else {
        options["mode"] = "color";
        // few uses precision 4 and layer difference 48; many uses precision 6 and layer difference
        // 16.
        options["colorPrecision"] = preset == "few" ? 4 : 6;
        options["layerDifference"] = preset == "few" ? 48 : 16;
    }
    // Set after the preset, so an explicit --speckle wins wherever it stands on the command line.
    if (!options.contains("filterSpeckle"))
        options["filterSpeckle"] = 4;

    std::ifstream file(input, std::ios::binary);
    if (!file) {
        std::cerr << input << " を読めません\n";
        return 1;
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
    // The options are checked by the same reader the trace command uses, and its error text is
    // printed as is.
    auto read = vd::trace::read_trace_options(options);
    if (!read) {
        std::cerr << read.error() << "\n";
        return 1;
    }
    auto result = vd::trace::trace_bitmap(bytes, *read);
    if (!result) {
        std::cerr << result.error() << "\n";
        return 1;
    }
    std::ofstream out(output, std::ios::binary);
    if (json) {
        out << result->dump() << "\n";
    } else {
        // Each shape becomes one path, so shapes are drawn in the order the result lists them.
        out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << (*result)["width"] << "\" height=\"" << (*result)["height"] << "\">";
        for (auto const& shape : (*result)["shapes"]) {
            std::string d;
            for (auto const& ring : shape["contours"])
                d += (d.empty() ? "" : " ") + ring_path(ring);
            out << "<path fill=\"" << shape["color"].get<std::string>() << "\" fill-rule=\"evenodd\" d=\"" << d << "\"/>";
        }
        out << "</svg>\n";
    }
    // Checked once after all writes: a failed open leaves the stream failed, so it is reported
    // here too.
    if (!out) {
        std::cerr << output << " に書き込めません\n";
        return 1;
    }
    return 0;
}
