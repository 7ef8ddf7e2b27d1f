#pragma once

// Fixture fonts for tests, generated with fontTools from Debian's fonts on first use and kept
// in a temporary folder named after the generator's content, so test processes share one copy.

#include "fonts/system_fonts.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>

#include <unistd.h>

namespace vd::testing {

inline std::filesystem::path fixture_script() { return std::filesystem::path(__FILE__).parent_path() / "testdata" / "make_fixture_fonts.py"; }

/** The folder holding `fonts/` and `fonts.conf`; generated once. Empty when generation fails. */
inline std::filesystem::path fixture_fonts_dir()
{
    static std::once_flag once;
    static std::filesystem::path dir;
    std::call_once(once, [] {
        std::ifstream file(fixture_script());
        std::stringstream text;
        text << file.rdbuf();
        auto tag = std::to_string(std::hash<std::string> {}(text.str()));
        auto root = std::filesystem::temp_directory_path() / ("vd-fixture-fonts-" + tag);
        if (std::filesystem::exists(root / "fonts.conf")) {
            dir = root;
            return;
        }
        auto scratch = std::filesystem::temp_directory_path() / ("vd-fixture-fonts-" + tag + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(scratch);
        auto command = "/usr/bin/python3 '" + fixture_script().string() + "' '" + scratch.string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            return;
        // The generated fonts.conf names the scratch folder; rewrite it for the final one.
        std::ifstream conf_in(scratch / "fonts.conf");
        std::stringstream conf;
        conf << conf_in.rdbuf();
        auto text_conf = conf.str();
        for (std::size_t at; (at = text_conf.find(scratch.string())) != std::string::npos;)
            text_conf.replace(at, scratch.string().size(), root.string());
        std::ofstream(scratch / "fonts.conf") << text_conf;
        std::error_code error;
        std::filesystem::rename(scratch, root, error);
        if (error) // another process won the race
            std::filesystem::remove_all(scratch, error);
        dir = root;
    });
    return dir;
}

/** The fixture font database, built through fontconfig with FONTCONFIG_FILE at the fixtures. */
inline std::shared_ptr<FontDatabase const> fixture_fonts()
{
    static std::once_flag once;
    static std::shared_ptr<FontDatabase const> database;
    std::call_once(once, [] {
        auto dir = fixture_fonts_dir();
        ::setenv("FONTCONFIG_FILE", (dir / "fonts.conf").c_str(), 1);
        // Only the fixtures: not the shipped fonts, even when a test registered them.
        database = build_system_fonts({}, default_font_cache_file());
    });
    return database;
}

}
