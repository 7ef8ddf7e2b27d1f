#pragma once

// Whether WebKit's GPU compositing can gain anything where the program runs. Through Mesa's
// software renderer (Xvfb, a machine without a GPU) it draws the canvas more slowly and holds
// about 100 MB more at rest, mostly in the web process. Decided without loading the GL stack:
// from the environment, the device nodes and what the display server offers.

#include <filesystem>
#include <vector>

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

/** An environment variable the process sets for itself and the web processes it starts. */
struct EnvironmentSetting {
    char const* name;
    char const* value;
};

/**
 * The environment that keeps the GL stack out of the core where WebKit draws on the CPU: GTK's
 * GL off, WebKit's DMA-BUF renderer off and no render device to look up. Mesa's software
 * renderer and the LLVM it links cost about 20 MB there otherwise, unused. Empty where a GPU may
 * composite. Must be set before the display is opened, so only the facts known without it count.
 */
std::vector<EnvironmentSetting> cpu_drawing_environment(GraphicsFacts const& facts);

/** Reads a Mesa boolean variable as Mesa does: "1", "true", "yes", "y" in any case; null is false. */
bool mesa_flag_set(char const* value);

/** True when DEV (normally /dev) holds a DRM render node (dri/renderD*) or nvidiactl. */
bool gpu_device_present(std::filesystem::path const& dev);

}
