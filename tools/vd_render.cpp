// vd-render INPUT.svg OUTPUT.png|OUTPUT.jpg [--scale S]
// vd-render --pdf SPEC.json OUTPUT.pdf
// Renders through the same code as an export, for tests and benchmarks. SPEC.json is a PDF job
// exactly as the bridge receives it. Prints the error text and exits non-zero on failure.

#include "export/raster.h"
#include "fonts/bundled_fonts.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char** argv)
{
    vd::register_bundled_fonts();
    std::string input, output;
    float scale = 1;
    bool pdf = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--pdf") {
            pdf = true;
        } else if (arg == "--scale" && i + 1 < argc) {
            char* end = nullptr;
            scale = std::strtof(argv[++i], &end);
            if (!end || *end) {
                std::cerr << "--scale needs a number\n";
                return 2;
            }
        } else if (input.empty()) {
            input = arg;
        } else if (output.empty()) {
            output = arg;
        } else {
            input.clear();
            break;
        }
    }
    if (input.empty() || output.empty()) {
        std::cerr << "usage: vd-render INPUT.svg OUTPUT.png|OUTPUT.jpg [--scale S]\n       vd-render --pdf SPEC.json OUTPUT.pdf\n";
        return 2;
    }
    std::ifstream file(input, std::ios::binary);
    if (!file) {
        std::cerr << input << " を読めません\n";
        return 1;
    }
    std::stringstream text;
    text << file.rdbuf();

    auto dot = output.rfind('.');
    vd::ExportItem item;
    item.file_name = output;
    item.format = dot == std::string::npos ? "" : output.substr(dot + 1);
    item.scale = scale;
    if (pdf) {
        item.format = "pdf";
        item.pdf = nlohmann::json::parse(text.str(), nullptr, false);
        if (item.pdf->is_discarded()) {
            std::cerr << input << " は JSON ではありません\n";
            return 1;
        }
    } else {
        item.svg = text.str();
    }
    auto written = vd::write_export_item(output, item);
    if (!written) {
        std::cerr << written.error() << "\n";
        return 1;
    }
    return 0;
}
