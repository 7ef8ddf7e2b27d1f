/*
 * Registers the export commands: rendering SVG to PNG, saving exports through the shell's save or
 * folder dialogs, writing one export into an allowed folder, checking for a CMYK profile, and
 * listing, adding and removing allowed folders. Each helper in the anonymous namespace backs one
 * command. Changes to the saved folder list run under export_folders_mutex, so an add or remove
 * reads, edits and saves the list as one step. Writes go through an ExportFolder opened once, with
 * file names relative to it.
 */
#include "export/export_commands.h"

#include "common/quoted_input.h"
#include "export/export_file.h"
#include "export/export_folders.h"
#include "export/export_item.h"
#include "export/raster.h"
#include "fonts/system_fonts.h"
#include "lib/app.h"
#include "mcp/mcp_state.h"
#include "pdf/cmyk.h"

#include <cerrno>
#include <chrono>

namespace vd {

namespace fs = std::filesystem;

namespace {

// Uppercases ASCII letters only, so other bytes, including UTF-8, pass unchanged; png becomes PNG
// for the filter label.
std::string upper_ascii(std::string text)
{
    for (auto& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// One file through the save dialog; the chosen path is the user's and may replace a file.
Result<Json> export_one_with_dialog(App& app, ExportItem const& item)
{
    // Offers one filter, labelled with the upper-cased format and matching the format as its
    // extension.
    auto chosen = app.shell().dialogs().save_file("", item.file_name, { FileFilter { upper_ascii(item.format), { item.format } } }).get();
    // A cancelled dialog is not an error; it returns an empty list of written paths.
    if (!chosen)
        return Json::array();
    auto written = write_export_item(*chosen, item);
    if (!written)
        return written.take_error();
    return Json::array({ *written });
}

// Several files into a picked folder, each under the next free name; a name taken meanwhile by
// someone else moves on to the next one instead of replacing it.
Result<Json> export_many_with_dialog(App& app, std::vector<ExportItem> const& items)
{
    auto chosen = app.shell().dialogs().pick_folder("").get();
    if (!chosen)
        return Json::array();
    ExportFolder folder;
    // Links in the picked path are followed here, whereas export_to_allowed refuses them.
    if (auto error = folder.open(*chosen, FolderLinks::Follow))
        return make_error(export_write_error(*chosen, error));
    Json paths = Json::array();
    for (auto const& item : items) {
        // Each item is rendered just before its write, so a rendering failure stops the loop with
        // earlier files already written.
        auto bytes = export_item_bytes(item, FontsOnDemand(system_fonts));
        if (!bytes)
            return bytes.take_error();
        auto target = unique_export_path(folder, item.file_name);
        for (;;) {
            auto error = write_export_file(folder, target.name, std::string_view(reinterpret_cast<char const*>(bytes->data()), bytes->size()),
                ExportFileMode::CreateNew);
            if (!error)
                break;
            // Only file_exists moves on to the next index; any other write error ends the whole
            // export.
            if (error != std::errc::file_exists)
                return make_error(export_write_error(target.path, error));
            target = unique_export_path(folder, item.file_name, target.index + 1);
        }
        paths.push_back(path_text(target.path));
    }
    return paths;
}

Result<Json> export_with_dialog(App& app, Json const& items_value)
{
    auto items = read_export_items(items_value);
    if (!items)
        return items.take_error();
    // Every name is checked before any dialog opens, so one bad name fails the whole request.
    for (auto const& item : *items) {
        if (auto checked = check_export_file_name(item.file_name, item.format); !checked)
            return checked.take_error();
    }
    // Exactly one item uses the save dialog. Zero or several use the folder picker; zero writes
    // nothing and returns an empty list.
    if (items->size() == 1)
        return export_one_with_dialog(app, items->front());
    return export_many_with_dialog(app, *items);
}

// An agent's export names its tool call: the file, once worked out, is written only if the agent
// bridge grants that call a change, so a call reported as failed or cancelled leaves nothing behind.
bool call_refused(App& app, Json const& call)
{
    // A null call ties no agent call to the export, so nothing is refused.
    if (!call.is_number_unsigned())
        return false;
    auto mcp = app.state().get<McpState>();
    // Refused when there is no McpState or when grant_reply returns false for this id.
    return !mcp || !mcp->grant_reply(call.get<std::uint64_t>());
}

Result<Json> export_to_allowed(App& app, Json const& folder_value, Json const& item_value, bool overwrite, Json const& call)
{
    auto item = read_export_item(item_value);
    if (!item)
        return item.take_error();
    if (auto checked = check_export_file_name(item->file_name, item->format); !checked)
        return checked.take_error();
    auto default_folder = default_export_folder(app);
    if (!default_folder)
        return default_folder.take_error();
    auto listed = load_export_folders(app);
    if (!listed)
        return listed.take_error();
    std::optional<std::string> folder;
    // A non-string folder value, null, passes no folder to the resolver.
    if (folder_value.is_string())
        folder = folder_value.get<std::string>();
    auto resolved = resolve_export_folder(folder, *default_folder, *listed);
    if (!resolved)
        return resolved.take_error();
    // Opened once, every component checked not to be a link; everything after is relative to it.
    ExportFolder opened;
    if (auto error = opened.open(*resolved, FolderLinks::Refuse)) {
        if (error == std::errc::too_many_symbolic_link_levels)
            return make_error(quoted_input(path_text(*resolved)) + " には書き込めません（フォルダがリンクに置き換えられています）");
        return make_error(export_write_error(*resolved, error));
    }
    auto path = export_target_path(opened, item->file_name, overwrite);
    if (!path)
        return path.take_error();
    auto bytes = export_item_bytes(*item, FontsOnDemand(system_fonts));
    if (!bytes)
        return bytes.take_error();
    // The grant is asked only after rendering, so a refused call costs the rendering but writes
    // nothing.
    if (call_refused(app, call))
        return make_error(std::string(export_too_late_text));
    // Without overwrite the file must still be new when it lands, whatever appeared meanwhile.
    auto written = write_export_file(opened, item->file_name, std::string_view(reinterpret_cast<char const*>(bytes->data()), bytes->size()),
        overwrite ? ExportFileMode::Replace : ExportFileMode::CreateNew);
    // file_exists without overwrite means the name is taken when the file lands, whether earlier
    // or meanwhile; the message points to overwrite: true.
    if (written == std::errc::file_exists && !overwrite)
        return make_error(quoted_input(path_text(*path)) + " はすでにあります。上書きするなら overwrite: true を指定してください");
    if (written)
        return make_error(export_write_error(*path, written));
    return Json(path_text(*path));
}

Result<Json> export_folders_list(App& app)
{
    auto default_folder = default_export_folder(app);
    if (!default_folder)
        return default_folder.take_error();
    auto listed = load_export_folders(app);
    if (!listed)
        return listed.take_error();
    Json entries = Json::array();
    // The default folder always comes first with isDefault true, followed by the saved folders in
    // stored order.
    entries.push_back(Json { { "path", path_text(*default_folder) }, { "isDefault", true } });
    for (auto const& folder : *listed)
        entries.push_back(Json { { "path", folder }, { "isDefault", false } });
    return entries;
}

Result<Json> export_folders_add(App& app)
{
    auto chosen = app.shell().dialogs().pick_folder("").get();
    if (!chosen)
        return Json(nullptr);
    std::error_code error;
    // canonical resolves links and relative parts and fails when the folder no longer exists; that
    // error's message is returned.
    auto canonical = fs::canonical(*chosen, error);
    if (error)
        return make_error(error.message());
    // The lock is taken only after the dialog closes, so a slow dialog never blocks other list
    // changes.
    std::lock_guard lock(export_folders_mutex());
    auto listed = load_export_folders(app);
    if (!listed)
        return listed.take_error();
    auto default_folder = default_export_folder(app);
    if (!default_folder)
        return default_folder.take_error();
    // Compared by path components with the default and each saved entry. Adding a known folder
    // saves nothing but still returns its path.
    bool known = same_path_components(canonical, *default_folder);
    for (auto const& folder : *listed)
        known = known || same_path_components(fs::path(folder), canonical);
    if (!known) {
        listed->push_back(path_text(canonical));
        if (auto saved = save_export_folders(app, *listed); !saved)
            return saved.take_error();
    }
    return Json(path_text(canonical));
}

Result<Json> export_folders_remove(App& app, std::string const& path)
{
    std::lock_guard lock(export_folders_mutex());
    auto listed = load_export_folders(app);
    if (!listed)
        return listed.take_error();
    // Removes every matching entry. A path that matches none still saves the unchanged list and
    // returns null.
    std::erase_if(*listed, [&](std::string const& folder) { return same_path_components(fs::path(folder), fs::path(path)); });
    if (auto saved = save_export_folders(app, *listed); !saved)
        return saved.take_error();
    return Json(nullptr);
}

}

std::vector<CommandSpec> export_commands()
{
    std::vector<CommandSpec> commands;
    // A large page takes seconds to render and encode: it runs on the blocking pool, so the
    // main loop keeps answering other commands meanwhile.
    commands.push_back({ "rasterize_png", Mode::AsyncBlocking, {}, { { "svg", ArgKind::String }, { "scale", ArgKind::F32 } },
        [](App&, Args const& args) -> Result<Json> {
            float scale = args.f32(1);
            // Scale must lie in (0, 16]. The negated test also rejects NaN, because every
            // comparison with NaN is false.
            if (!(scale > 0 && scale <= 16))
                return make_error("scale は 0 より大きく 16 以下にしてください: " + shortest_float_text(scale));
            auto png = rasterize_png(args.string(0), scale, FontsOnDemand(system_fonts));
            if (!png)
                return png.take_error();
            return Json(std::move(*png));
        } });
    // The dialogs open on the main loop while the blocking-pool thread waits for the answer.
    commands.push_back({ "export_with_dialog", Mode::AsyncBlocking, {}, { { "items", ArgKind::Record, decode_export_items_argument } },
        [](App& app, Args const& args) { return export_with_dialog(app, args.json(0)); } });
    commands.push_back({ "export_to_allowed", Mode::AsyncBlocking, {},
        { { "folder", ArgKind::StringOrNull }, { "item", ArgKind::Record, decode_export_item_argument }, { "overwrite", ArgKind::Bool }, { "call", ArgKind::U64OrNull } },
        [](App& app, Args const& args) { return export_to_allowed(app, args.optional_string(0), args.json(1), args.boolean(2), args.json(3)); } });
    // Lets the export dialog offer CMYK only when it can be written, and say why otherwise.
    commands.push_back({ "cmyk_profile_check", Mode::Sync, {}, {}, [](App&, Args const&) -> Result<Json> {
        auto found = pdf::find_cmyk_profile();
        // A missing profile returns find_cmyk_profile's error; success carries no value.
        if (!found)
            return found.take_error();
        return Json(nullptr);
    } });
    commands.push_back({ "export_folders_list", Mode::Sync, {}, {}, [](App& app, Args const&) { return export_folders_list(app); } });
    // Adding waits on a folder dialog, so it runs on the blocking pool; listing and removing only
    // read and save the list.
    commands.push_back({ "export_folders_add", Mode::AsyncBlocking, {}, {}, [](App& app, Args const&) { return export_folders_add(app); } });
    commands.push_back({ "export_folders_remove", Mode::Sync, {}, { { "path", ArgKind::String } },
        [](App& app, Args const& args) { return export_folders_remove(app, args.string(0)); } });
    return commands;
}

}
