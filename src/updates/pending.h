#pragma once

// The update found by the last check, waiting to be installed. Empty at start; `update_check`
// fills it and `update_install` takes it. Kept in memory only.

#include "updates/manifest.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace vd::updates {

/** A downloaded release: its manifest record and the verified package. */
struct DownloadedUpdate {
    Release release;
    std::vector<std::uint8_t> package;
};

struct Pending {
    std::mutex mutex;
    std::optional<DownloadedUpdate> update; // guarded by `mutex`; never held across a network wait
};

}
