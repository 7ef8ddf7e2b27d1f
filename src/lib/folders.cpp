#include "lib/folders.h"

#include "lib/app.h"
#include "shell/shell.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <sys/stat.h>

namespace vd {

namespace fs = std::filesystem;

Result<std::optional<fs::path>> env_absolute_path(char const* name)
{
    char const* value = std::getenv(name);
    if (value == nullptr)
        return std::optional<fs::path> {};
    // Absolute on Linux means a leading "/"; the value is used as it is.
    if (value[0] != '/')
        return make_error(std::string(name) + " must be an absolute path");
    return std::optional<fs::path> { fs::path(value) };
}

namespace {

std::string system_text(int error) { return std::error_code(error, std::system_category()).message(); }

// The path without trailing separators ("/" stays), so that mkdir() names the last component.
fs::path without_trailing_separators(fs::path const& folder)
{
    std::string text = folder.native();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return fs::path(text);
}

// An existing entry at `folder` is fine when it is a folder or a link to one.
Status existing_folder_status(fs::path const& folder)
{
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        return make_error(system_text(errno));
    if (!S_ISDIR(info.st_mode))
        return make_error(system_text(EEXIST));
    return ok_status();
}

}

Status create_folder(fs::path const& folder, mode_t mode)
{
    fs::path const target = without_trailing_separators(folder);
    if (::mkdir(target.c_str(), mode) == 0)
        return ok_status();
    int error = errno;
    if (error == EEXIST)
        return existing_folder_status(target);
    if (error != ENOENT)
        return make_error(system_text(error));

    // A parent is missing: make the parents with the ordinary mode, then the folder itself.
    fs::path const parent = target.parent_path();
    if (!parent.empty() && parent != target) {
        std::error_code code;
        fs::create_directories(parent, code);
        if (code)
            return make_error(code.message());
    }
    if (::mkdir(target.c_str(), mode) == 0)
        return ok_status();
    error = errno;
    if (error == EEXIST)
        return existing_folder_status(target);
    return make_error(system_text(error));
}

// The override when it is set, else the known folder joined with `name`; created with `mode`.
static Result<fs::path> resolve_folder(App const& app, char const* variable, KnownFolder base_folder, char const* name, mode_t mode)
{
    auto overridden = env_absolute_path(variable);
    if (!overridden)
        return overridden.take_error();
    fs::path folder;
    if (overridden->has_value()) {
        folder = **overridden;
    } else {
        auto base = app.shell().known_folder(base_folder);
        if (!base)
            return base.take_error();
        folder = *base / name;
    }
    if (auto created = create_folder(folder, mode); !created)
        return created.take_error();
    return folder;
}

Result<fs::path> config_dir(App const& app)
{
    // The configuration folder holds the agent bridge's token: private when we make it.
    return resolve_folder(app, config_dir_variable, KnownFolder::Config, application_identifier, 0700);
}

Result<fs::path> data_dir(App const& app)
{
    return resolve_folder(app, data_dir_variable, KnownFolder::Documents, data_folder_name, 0777);
}

std::optional<std::filesystem::path> cache_dir()
{
    std::filesystem::path base;
    if (char const* cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/')
        base = cache;
    else if (char const* home = std::getenv("HOME"); home && home[0] == '/')
        base = std::filesystem::path(home) / ".cache";
    else
        return std::nullopt;
    return base / application_identifier;
}

}
