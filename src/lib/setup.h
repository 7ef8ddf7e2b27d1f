#pragma once

#include "common/result.h"

namespace vd {

class App;

/** The set-up hook, run once after the window exists. Always succeeds. */
Status setup_app(App& app);

}
