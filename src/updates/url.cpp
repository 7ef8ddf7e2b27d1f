#include "updates/url.h"

#include <memory>
#include <string>

#include <curl/curl.h>

namespace vd::updates {

namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

struct CurlTextDeleter {
    void operator()(char* text) const { curl_free(text); }
};

}

Result<UrlParts> parse_url(std::string_view text)
{
    if (text.find('\0') != std::string_view::npos)
        return make_error(curl_url_strerror(CURLUE_MALFORMED_INPUT));
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url)
        return make_error(curl_url_strerror(CURLUE_OUT_OF_MEMORY));
    std::string const owned(text);
    if (auto code = curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME); code != CURLUE_OK)
        return make_error(curl_url_strerror(code));
    UrlParts parts;
    auto read = [&](CURLUPart part, std::string& into) -> CURLUcode {
        char* raw = nullptr;
        auto code = curl_url_get(url.get(), part, &raw, 0);
        std::unique_ptr<char, CurlTextDeleter> held(raw);
        if (code == CURLUE_OK && raw)
            into = raw;
        return code;
    };
    if (auto code = read(CURLUPART_SCHEME, parts.scheme); code != CURLUE_OK)
        return make_error(curl_url_strerror(code));
    if (auto code = read(CURLUPART_HOST, parts.host); code != CURLUE_OK && code != CURLUE_NO_HOST)
        return make_error(curl_url_strerror(code));
    return parts;
}

bool is_https_url(std::string_view text)
{
    auto parts = parse_url(text);
    return parts && parts->scheme == "https" && !parts->host.empty();
}

}
