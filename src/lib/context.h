#pragma once

// The application context: what is fixed when the program is built.

#include "common/result.h"

#include <string>
#include <vector>

namespace vd {

struct WindowConfig {
    std::string label;
    std::string title;
    double width;
    double height;
    std::string page; // an asset path
};

struct AppContext {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowConfig> windows;
    std::vector<std::string> permissions; // what the page may call
};

inline constexpr char const* PRODUCT_NAME = "Vantrel Draw";
inline constexpr char const* APP_VERSION = "0.1.2";
inline constexpr char const* APP_IDENTIFIER = "com.quennick.vantrel-draw";

/** Builds the context; fails when the packed assets hold no page shell. */
Result<AppContext> build_context();

}
