#include "background/remove_background.h"

#include "images/decode_slots.h"
#include "trace/trace_command.h"

#include <exception>
#include <string>

namespace vd {

std::vector<CommandSpec> background_commands()
{
    std::vector<CommandSpec> commands;
    commands.push_back({ "remove_background", Mode::AsyncBlocking, {}, { { "data", ArgKind::String } },
        [](App&, Args const& args) -> Result<Json> {
            // An allocation failure while decoding ends this request only.
            try {
                // The data may be as large as a traced image's: it waits for the same slots.
                auto slot = image_decode_slots().take();
                auto bytes = trace::decode_image_data(args.string(0));
                if (!bytes)
                    return bytes.take_error();
            } catch (std::exception const& e) {
                return make_error(std::string("背景の除去が途中で止まりました: ") + e.what());
            }
            // No subject-detection service exists on this platform; the image is not examined.
            return make_error("背景の除去は macOS でだけ使えます");
        } });
    return commands;
}

}
