/*
 * Resolves the user's standard folders on Linux from HOME, the XDG_*_HOME variables and the
 * user-dirs.dirs file in the config folder, reading them again on each call. home() is the root of
 * every fallback; base_dir serves the config and data folders, user_dir reads one key from the
 * file, and xdg_known_folder decides per folder whether a missing entry falls back under home or
 * fails with "unknown path".
 */
#include "shell/xdg_folders.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace vd {

namespace fs = std::filesystem;

// HOME wins when it is set and absolute; otherwise the password entry of the real user id is used,
// again only if its folder is absolute. An empty or relative value counts as none.
static std::optional<fs::path> home()
{
    if (auto const* value = std::getenv("HOME"); value && value[0] == '/')
        return fs::path(value);
    if (auto const* entry = getpwuid(getuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/')
        return fs::path(entry->pw_dir);
    return std::nullopt;
}

// $XDG_X_HOME when it is absolute, else HOME joined with the fallback.
static std::optional<fs::path> base_dir(char const* variable, char const* fallback)
{
    if (auto const* value = std::getenv(variable); value && value[0] == '/')
        return fs::path(value);
    auto h = home();
    if (!h)
        return std::nullopt;
    return *h / fallback;
}

// One entry of user-dirs.dirs: XDG_DOCUMENTS_DIR="$HOME/Documents" or an absolute path.
static std::optional<fs::path> user_dir(char const* key)
{
    auto config = base_dir("XDG_CONFIG_HOME", ".config");
    auto h = home();
    if (!config || !h)
        return std::nullopt;
    std::ifstream in(*config / "user-dirs.dirs");
    std::string line;
    std::string const prefix = std::string(key) + "=";
    std::optional<fs::path> found;
    // Every line is read and a later matching line overwrites an earlier one, so the last entry
    // for the key wins; lines where the key and "=" do not follow the leading blanks are skipped.
    while (std::getline(in, line)) {
        auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, prefix.size(), prefix) != 0)
            continue;
        auto value = line.substr(start + prefix.size());
        if (value.size() < 2 || value.front() != '"' || value.back() != '"')
            continue;
        value = value.substr(1, value.size() - 2);
        std::string unescaped;
        // A backslash keeps the next character as it is, so \" becomes a quote; a lone backslash
        // at the end stays.
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '\\' && i + 1 < value.size())
                ++i;
            unescaped += value[i];
        }
        // Example: "$HOME/Documents" gives home / "Documents" and "$HOME" alone gives home itself;
        // a value that neither starts with $HOME nor is absolute leaves found unchanged.
        if (unescaped.rfind("$HOME", 0) == 0) {
            auto rest = unescaped.substr(5);
            if (!rest.empty() && rest[0] == '/')
                rest.erase(0, 1);
            found = rest.empty() ? *h : *h / rest;
        } else if (!unescaped.empty() && unescaped[0] == '/') {
            found = fs::path(unescaped);
        }
    }
    return found;
}

static Result<fs::path> known(std::optional<fs::path> path)
{
    if (!path)
        return make_error("unknown path");
    return *path;
}

Result<fs::path> xdg_known_folder(KnownFolder folder)
{
    auto h = home();
    switch (folder) {
    case KnownFolder::Config:
        return known(base_dir("XDG_CONFIG_HOME", ".config"));
    case KnownFolder::Data:
        return known(base_dir("XDG_DATA_HOME", ".local/share"));
    case KnownFolder::Home:
        return known(h);
    case KnownFolder::Documents:
        // Documents and Desktop fall back to a folder under home when the file has no entry;
        // Download and Pictures fail instead.
        if (auto dir = user_dir("XDG_DOCUMENTS_DIR"))
            return *dir;
        return known(h ? std::optional(*h / "Documents") : std::nullopt);
    case KnownFolder::Download:
        return known(user_dir("XDG_DOWNLOAD_DIR"));
    case KnownFolder::Desktop:
        if (auto dir = user_dir("XDG_DESKTOP_DIR"))
            return *dir;
        return known(h ? std::optional(*h / "Desktop") : std::nullopt);
    case KnownFolder::Pictures:
        return known(user_dir("XDG_PICTURES_DIR"));
    }
    return make_error("unknown path");
}

}
