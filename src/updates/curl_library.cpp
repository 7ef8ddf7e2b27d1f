/*
 * Loads libcurl with dlopen only while something needs it and binds the functions the updater
 * calls into one shared CurlLibrary table. CurlHold counts live users under the Loader's mutex.
 * The first hold loads the library and runs curl_global_init. The last hold to end runs
 * curl_global_cleanup, but only when the init succeeded, and then closes the handle. The test
 * hooks change which library file is opened and report whether it is loaded and how often it has
 * been loaded.
 */
#include "updates/curl_library.h"

#include <dlfcn.h>

#include <mutex>

namespace vd::updates {

static constexpr char const* default_soname = "libcurl.so.4";

namespace {

// One Loader exists per process, and every field is read or written only under its mutex. holds
// counts the CurlHolds that received the table. loads counts successful loads and never goes down.
struct Loader {
    std::mutex mutex;
    std::string soname { default_soname };
    void* handle { nullptr };
    int holds { 0 };
    int loads { 0 };
    CurlLibrary library {};
};

}

// A function-local static is built on first use, and C++ makes that first construction
// thread-safe, so any thread may create the first hold.
static Loader& loader()
{
    static Loader instance;
    return instance;
}

// Returns false and leaves the field null when the symbol is missing from the opened library.
template<typename Function>
static bool bind(void* handle, Function& into, char const* name)
{
    into = reinterpret_cast<Function>(dlsym(handle, name));
    return into != nullptr;
}

// The caller must hold state.mutex and have found no handle open. The && chain stops at the first
// missing symbol.
static bool load(Loader& state)
{
    // RTLD_LOCAL: libcurl's TLS and other dependencies stay out of the program's symbol lookup.
    auto* handle = dlopen(state.soname.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return false;
    auto& library = state.library;
    // curl_global_init is needed only here, once per load, so it is not kept in the shared table.
    decltype(&curl_global_init) global_init = nullptr;
    bool const complete = bind(handle, library.easy_init, "curl_easy_init")
        && bind(handle, library.easy_cleanup, "curl_easy_cleanup")
        && bind(handle, library.easy_setopt, "curl_easy_setopt")
        && bind(handle, library.easy_perform, "curl_easy_perform")
        && bind(handle, library.easy_getinfo, "curl_easy_getinfo")
        && bind(handle, library.easy_strerror, "curl_easy_strerror")
        && bind(handle, library.slist_append, "curl_slist_append")
        && bind(handle, library.slist_free_all, "curl_slist_free_all")
        && bind(handle, library.url, "curl_url")
        && bind(handle, library.url_cleanup, "curl_url_cleanup")
        && bind(handle, library.url_set, "curl_url_set")
        && bind(handle, library.url_get, "curl_url_get")
        && bind(handle, library.url_strerror, "curl_url_strerror")
        && bind(handle, library.free, "curl_free")
        && bind(handle, library.global_cleanup, "curl_global_cleanup")
        && bind(handle, global_init, "curl_global_init");
    // state.handle stays null, so no hold gets the partly bound table, and the next hold tries the
    // whole load again.
    if (!complete) {
        dlclose(handle);
        return false;
    }
    // The loader's lock keeps libcurl's global set-up and clean-up from running concurrently.
    library.transfers_ready = global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    state.handle = handle;
    ++state.loads;
    return true;
}

// A failed load leaves m_library null and does not count a hold.
CurlHold::CurlHold()
    : m_library(nullptr)
{
    auto& state = loader();
    std::lock_guard lock(state.mutex);
    if (!state.handle && !load(state))
        return;
    ++state.holds;
    m_library = &state.library;
}

// Holds that never got the table return early, because they were never counted. After the last
// hold ends, the next hold loads the library again, so sequential holds raise loads each time.
CurlHold::~CurlHold()
{
    if (!m_library)
        return;
    auto& state = loader();
    std::lock_guard lock(state.mutex);
    if (--state.holds > 0)
        return;
    if (state.library.transfers_ready)
        state.library.global_cleanup();
    dlclose(state.handle);
    state.handle = nullptr;
}

#ifdef VD_TEST_HOOKS
// The new name applies from the next load; a library already open stays loaded.
void use_curl_library_for_testing(std::string soname)
{
    auto& state = loader();
    std::lock_guard lock(state.mutex);
    state.soname = soname.empty() ? default_soname : std::move(soname);
}

bool curl_library_loaded()
{
    auto& state = loader();
    std::lock_guard lock(state.mutex);
    return state.handle != nullptr;
}

int curl_library_loads()
{
    auto& state = loader();
    std::lock_guard lock(state.mutex);
    return state.loads;
}
#endif

}
