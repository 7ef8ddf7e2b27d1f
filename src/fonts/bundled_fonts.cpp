/*
 * Finds the "fonts" folder beside the running executable and registers it at most once per
 * process, both as a fontconfig application font folder and in a mutex-guarded list;
 * registered_font_folders returns a copy of that list.
 */
#include "fonts/bundled_fonts.h"

#include <mutex>

#include <fontconfig/fontconfig.h>

namespace vd {

namespace {

std::mutex g_mutex;
std::vector<std::filesystem::path> g_folders;

}

std::filesystem::path bundled_fonts_folder()
{
    std::error_code error;
    // Any failure to resolve the executable's path leaves the folder empty, which callers take to
    // mean no shipped fonts.
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    auto folder = executable.parent_path() / "fonts";
    return std::filesystem::is_directory(folder, error) ? folder : std::filesystem::path {};
}

void register_bundled_fonts()
{
    auto folder = bundled_fonts_folder();
    if (folder.empty())
        return;
    {
        std::lock_guard lock(g_mutex);
        // A folder already in the list makes the call return early, so repeated calls do nothing.
        for (auto const& known : g_folders)
            if (known == folder)
                return;
        g_folders.push_back(folder);
    }
    // For the toolkit's own text; the database reads the folder itself.
    FcConfigAppFontAddDir(nullptr, reinterpret_cast<FcChar8 const*>(folder.c_str()));
}

std::vector<std::filesystem::path> registered_font_folders()
{
    std::lock_guard lock(g_mutex);
    return g_folders;
}

}
