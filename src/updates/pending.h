#pragma once

// The update found by the last check, waiting to be installed. Empty at start; the updater
// fills it.

#include <mutex>

namespace vd::updates {

struct Pending {
    std::mutex mutex;
};

}
