#pragma once

// The bridge commands that read an image for placement: one through the open-file dialog, one
// by a path inside the readable folders.

#include "common/result.h"
#include "images/image_payload.h"
#include "lib/commands.h"
#include "shell/shell.h"

#include <optional>
#include <vector>

namespace vd {

/** The open dialog's filter: "画像（PNG / JPEG）" with png, jpg and jpeg. */
FileFilter image_file_filter();

/**
 * Asks the user for one file and reads it; none when the dialog was cancelled. Waits for the
 * dialog, which runs on the main loop, so it must not be called there.
 */
Result<std::optional<ImagePayload>> pick_image_file(App& app);

/** `image_pick` and `image_read_allowed`. */
std::vector<CommandSpec> image_commands();

}
