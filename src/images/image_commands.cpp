/*
 * Defines the two image-reading bridge commands. image_pick waits on the shell's open dialog and
 * reads whatever file was chosen, following links; image_read_allowed first confines the given
 * path to the readable image folders, then reads the resolved path with links refused. Both answer
 * with payload_json, or JSON null when the dialog was cancelled.
 */
#include "images/image_commands.h"

#include "images/image_folders.h"
#include "lib/app.h"

namespace vd {

FileFilter image_file_filter() { return FileFilter { "画像（PNG / JPEG）", { "png", "jpg", "jpeg" } }; }

Result<std::optional<ImagePayload>> pick_image_file(App& app)
{
    // get() blocks until the dialog answers; the command is registered AsyncBlocking, so this wait
    // runs off the main loop.
    auto chosen = app.shell().dialogs().open_file("画像を配置", { image_file_filter() }).get();
    if (!chosen)
        return std::optional<ImagePayload>();
    // The user chose this file, so no folder check applies.
    auto payload = read_image_payload(*chosen, LinkPolicy::Follow);
    if (!payload)
        return payload.take_error();
    return std::optional<ImagePayload>(std::move(*payload));
}

std::vector<CommandSpec> image_commands()
{
    std::vector<CommandSpec> commands;
    commands.push_back({ "image_pick", Mode::AsyncBlocking, {}, {}, [](App& app, Args const&) -> Result<Json> {
                            auto picked = pick_image_file(app);
                            if (!picked)
                                return picked.take_error();
                            // Cancellation is an empty optional inside a success, answered as JSON
                            // null rather than as an error.
                            if (!*picked)
                                return Json(nullptr);
                            return payload_json(**picked);
                        } });
    commands.push_back({ "image_read_allowed", Mode::AsyncBlocking, {}, { { "path", ArgKind::String } },
        [](App& app, Args const& args) -> Result<Json> {
            auto allowed = allowed_image_path(args.string(0), readable_image_folders(app.shell()));
            if (!allowed)
                return allowed.take_error();
            // The path is canonical now: a link met while opening it was put there since.
            auto payload = read_image_payload(*allowed, LinkPolicy::Refuse);
            if (!payload)
                return payload.take_error();
            return payload_json(*payload);
        } });
    return commands;
}

}
