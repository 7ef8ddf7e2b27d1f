#include "images/image_folders.h"

#include "common/quoted_input.h"
#include "images/image_payload.h"

#include <algorithm>
#include <optional>
#include <system_error>

namespace vd {

namespace fs = std::filesystem;

static std::optional<fs::path> canonical_folder(Shell const& shell, KnownFolder kind)
{
    auto folder = shell.known_folder(kind);
    if (!folder || !folder->is_absolute())
        return std::nullopt;
    std::error_code error;
    auto canonical = fs::canonical(*folder, error);
    if (error)
        return std::nullopt;
    return canonical;
}

std::vector<fs::path> readable_image_folders(Shell const& shell)
{
    auto const home = canonical_folder(shell, KnownFolder::Home);
    std::vector<fs::path> folders;
    for (auto kind : { KnownFolder::Download, KnownFolder::Desktop, KnownFolder::Pictures, KnownFolder::Documents }) {
        auto folder = canonical_folder(shell, kind);
        // A user-dirs entry pointing at home or the root would open the whole disk to the agent.
        if (!folder || *folder == fs::path("/") || (home && *folder == *home))
            continue;
        folders.push_back(std::move(*folder));
    }
    return folders;
}

static bool lies_inside(fs::path const& path, fs::path const& folder)
{
    auto [folder_end, path_at] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return folder_end == folder.end();
}

Result<fs::path> allowed_image_path(std::string const& path, std::vector<fs::path> const& folders)
{
    fs::path const given(path);
    if (!given.is_absolute())
        return make_error("path は絶対パスで指定してください");
    std::error_code error;
    // The system would read only up to a NUL, so such a text names no file.
    auto canonical = path.find('\0') != std::string::npos ? fs::path() : fs::canonical(given, error);
    if (canonical.empty() && !error)
        error = std::make_error_code(std::errc::invalid_argument);
    if (error)
        return make_error(quoted_input(path) + " が見つかりません: " + error.message());
    for (auto const& folder : folders) {
        if (lies_inside(canonical, folder))
            return canonical;
    }
    // No user folder at all (none set, or each one home or the root): name the ones looked for.
    if (folders.empty())
        return make_error("読めるフォルダがありません（ダウンロード・デスクトップ・ピクチャ・書類フォルダのどれも見つかりませんでした）");
    std::string list;
    for (auto const& folder : folders) {
        if (!list.empty())
            list += ", ";
        list += path_text(folder);
    }
    return make_error("読めるのは次のフォルダの中だけです: " + list);
}

}
