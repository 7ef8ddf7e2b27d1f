/*
 * Parses a URL with libcurl's URL API and reads back only its scheme and host, and is_https_url is
 * built on parse_url. A CurlHold keeps the library available for the whole call, and the deleters
 * return the handle and the returned strings to that same library.
 */
#include "updates/url.h"

#include "updates/curl_library.h"

#include <memory>
#include <string>

namespace vd::updates {

namespace {

struct UrlDeleter {
    CurlLibrary const* library;
    void operator()(CURLU* url) const { library->url_cleanup(url); }
};

struct CurlTextDeleter {
    CurlLibrary const* library;
    void operator()(char* text) const { library->free(text); }
};

}

Result<UrlParts> parse_url(std::string_view text)
{
    CurlHold const hold;
    auto const* library = hold.library();
    if (!library)
        return make_error("libcurl を初期化できませんでした");
    // The parser takes a C string, so an embedded NUL would cut the text short; such input is
    // refused as malformed instead.
    if (text.find('\0') != std::string_view::npos)
        return make_error(library->url_strerror(CURLUE_MALFORMED_INPUT));
    std::unique_ptr<CURLU, UrlDeleter> url(library->url(), UrlDeleter { library });
    if (!url)
        return make_error(library->url_strerror(CURLUE_OUT_OF_MEMORY));
    std::string const owned(text);
    // Schemes the library does not support are still accepted, so callers can report a wrong
    // scheme themselves.
    if (auto code = library->url_set(url.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME); code != CURLUE_OK)
        return make_error(library->url_strerror(code));
    UrlParts parts;
    auto read = [&](CURLUPart part, std::string& into) -> CURLUcode {
        char* raw = nullptr;
        auto code = library->url_get(url.get(), part, &raw, 0);
        std::unique_ptr<char, CurlTextDeleter> held(raw, CurlTextDeleter { library });
        if (code == CURLUE_OK && raw)
            into = raw;
        return code;
    };
    if (auto code = read(CURLUPART_SCHEME, parts.scheme); code != CURLUE_OK)
        return make_error(library->url_strerror(code));
    // A URL with no host is not an error here: host stays empty and the caller decides what to do.
    if (auto code = read(CURLUPART_HOST, parts.host); code != CURLUE_OK && code != CURLUE_NO_HOST)
        return make_error(library->url_strerror(code));
    return parts;
}

bool is_https_url(std::string_view text)
{
    auto parts = parse_url(text);
    return parts && parts->scheme == "https" && !parts->host.empty();
}

}
