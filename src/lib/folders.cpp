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

Result<fs::path> config_dir(App const& app)
{
    auto overridden = env_absolute_path(config_dir_variable);
    if (!overridden)
        return overridden.take_error();
    fs::path folder;
    if (overridden->has_value()) {
        folder = **overridden;
    } else {
        auto base = app.shell().known_folder(KnownFolder::Config);
        if (!base)
            return base.take_error();
        folder = *base / application_identifier;
    }
    // The configuration folder holds the agent bridge's token: private when we make it.
    if (auto created = create_folder(folder, 0700); !created)
        return created.take_error();
    return folder;
}

Result<fs::path> data_dir(App const& app)
{
    auto overridden = env_absolute_path(data_dir_variable);
    if (!overridden)
        return overridden.take_error();
    fs::path folder;
    if (overridden->has_value()) {
        folder = **overridden;
    } else {
        auto documents = app.shell().known_folder(KnownFolder::Documents);
        if (!documents)
            return documents.take_error();
        folder = *documents / data_folder_name;
    }
    if (auto created = create_folder(folder); !created)
        return created.take_error();
    return folder;
}

}
