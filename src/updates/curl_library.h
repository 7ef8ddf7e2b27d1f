#pragma once

// libcurl, loaded the first time an update address is read or fetched rather than linked: the
// library and what it pulls in (TLS, Kerberos, LDAP, SSH...) cost memory in every session, and
// most sessions never check for updates.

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
    bool transfers_ready { false }; // curl_global_init succeeded
};

/**
 * libcurl, loaded on the first call; null when it cannot be loaded or lacks a function (the
 * callers then fail with their usual error). Safe from any thread.
 */
CurlLibrary const* curl_library();

#ifdef VD_TEST_HOOKS
/** Loads the library from `soname` from now on (an empty name: libcurl again). */
void use_curl_library_for_testing(std::string soname);
#endif

}
