#pragma once

// Whether WebKit's GPU compositing can gain anything where the program runs. Through Mesa's
// software renderer (Xvfb, a machine without a GPU) it draws the canvas more slowly and holds
// about 100 MB more at rest, mostly in the web process. Decided without loading the GL stack:
// from the environment, the device nodes and what the display server offers.

#include <filesystem>

namespace vd {

/** What the decision reads; gathered by the desktop shell once its display is open. */
struct GraphicsFacts {
    /** Mesa is told to render in software (LIBGL_ALWAYS_SOFTWARE). */
    bool software_forced { false };
    /** A GPU the process may render with: a DRM render node or NVIDIA's control device. */
    bool gpu_device { false };
    /** The display is an X server. */
    bool x11 { false };
    /** The X server hands out GPU buffers to its clients (DRI3, DRI2 or NVIDIA's GLX). */
    bool x11_direct_rendering { false };
};

/** True when GPU compositing can be faster than drawing on the CPU. */
bool gpu_compositing_useful(GraphicsFacts const& facts);

/** Reads a Mesa boolean variable as Mesa does: "1", "true", "yes", "y" in any case; null is false. */
bool mesa_flag_set(char const* value);

/** True when DEV (normally /dev) holds a DRM render node (dri/renderD*) or nvidiactl. */
bool gpu_device_present(std::filesystem::path const& dev);

}
