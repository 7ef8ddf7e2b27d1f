#pragma once

// libcurl, loaded while the updater reads or fetches an address rather than linked: the library
// and what it pulls in (TLS, Kerberos, LDAP, SSH...) would otherwise stay mapped for the whole
// session for one check at start.

#include <curl/curl.h>

#include <string>

namespace vd::updates {

/** The libcurl functions the updater calls; the types come from libcurl's own header. */
struct CurlLibrary {
    decltype(&curl_easy_init) easy_init;
    decltype(&curl_easy_cleanup) easy_cleanup;
    decltype(&curl_easy_setopt) easy_setopt;
    decltype(&curl_easy_perform) easy_perform;
    decltype(&curl_easy_getinfo) easy_getinfo;
    decltype(&curl_easy_strerror) easy_strerror;
    decltype(&curl_slist_append) slist_append;
    decltype(&curl_slist_free_all) slist_free_all;
    decltype(&curl_url) url;
    decltype(&curl_url_cleanup) url_cleanup;
    decltype(&curl_url_set) url_set;
    decltype(&curl_url_get) url_get;
    decltype(&curl_url_strerror) url_strerror;
    decltype(&curl_free) free;
    decltype(&curl_global_cleanup) global_cleanup;
    bool transfers_ready { false }; // curl_global_init succeeded
};

/**
 * Keeps libcurl loaded while it lives: the first hold loads it, the last one to end unloads it.
 * Safe from any thread. Hold one around a whole check so its steps share one load.
 */
class CurlHold {
public:
    CurlHold();
    ~CurlHold();
    CurlHold(CurlHold const&) = delete;
    CurlHold& operator=(CurlHold const&) = delete;

    /** Null when libcurl cannot be loaded or lacks a function (callers fail as usual). */
    CurlLibrary const* library() const { return m_library; }

private:
    CurlLibrary const* m_library;
};

#ifdef VD_TEST_HOOKS
/** Loads the library from `soname` from now on (an empty name: libcurl again). */
void use_curl_library_for_testing(std::string soname);
/** Whether libcurl is loaded now. */
bool curl_library_loaded();
/** How many times libcurl has been loaded so far. */
int curl_library_loads();
#endif

}
