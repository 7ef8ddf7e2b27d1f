#include "lib/setup.h"

#include "lib/app.h"

namespace vd {

Status setup_app(App&)
{
    // The agent bridge starts here once it exists; a failed start is reported on standard
    // error and the application runs on without it.
    return ok_status();
}

}
