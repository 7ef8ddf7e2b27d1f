#include "shell/acceleration.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <system_error>

namespace vd {

bool gpu_compositing_useful(GraphicsFacts const& facts)
{
    if (facts.software_forced || !facts.gpu_device)
        return false;
    // Without direct rendering every X client draws GL through the software renderer, whatever
    // the machine holds.
    if (facts.x11 && !facts.x11_direct_rendering)
        return false;
    return true;
}

std::vector<EnvironmentSetting> cpu_drawing_environment(GraphicsFacts const& facts)
{
    if (gpu_compositing_useful(facts))
        return {};
    // WebKit asks EGL for the render device unless told one; /dev/null names none.
    return {
        { "GDK_GL", "disable" },
        { "WEBKIT_DISABLE_DMABUF_RENDERER", "1" },
        { "WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null" },
    };
}

bool mesa_flag_set(char const* value)
{
    if (!value)
        return false;
    std::string text(value);
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text == "1" || text == "true" || text == "yes" || text == "y";
}

bool gpu_device_present(std::filesystem::path const& dev)
{
    std::error_code error;
    if (std::filesystem::exists(dev / "nvidiactl", error))
        return true;
    // A card node without a render node is a display only (simpledrm, a VM's framebuffer).
    for (std::filesystem::directory_iterator it(dev / "dri", error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().starts_with("renderD"))
            return true;
    }
    return false;
}

}
