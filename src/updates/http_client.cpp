/*
 * Performs one blocking GET through the libcurl table that a CurlHold keeps loaded for the whole
 * call. The easy handle and header list are owned by unique_ptrs whose deleters call back into
 * that table. Because those pointers are declared after the hold, they are destroyed before it,
 * while the library is still mapped. The body limit is enforced twice: libcurl checks the
 * announced size through CURLOPT_MAXFILESIZE_LARGE, and write_body refuses bytes past max_bytes as
 * they arrive. Either way the call returns too_large_text.
 */
#include "updates/http_client.h"

#include "lib/context.h"
#include "updates/curl_library.h"

#include <memory>

namespace vd::updates {

// Stalled transfers end instead of holding the check forever: connecting may take 30 s, and a
// transfer slower than 1 byte/s for 60 s is given up.
static constexpr long connect_timeout_seconds = 30;
static constexpr long low_speed_seconds = 60;
// Redirects are followed, but at most 5 in a row, after which libcurl ends the transfer with an
// error.
static constexpr long max_redirects = 5;

namespace {

// Both deleters carry the table pointer, because the cleanup functions exist only in the
// dynamically loaded library.
struct EasyDeleter {
    CurlLibrary const* library;
    void operator()(CURL* curl) const { library->easy_cleanup(curl); }
};

struct HeaderListDeleter {
    CurlLibrary const* library;
    void operator()(curl_slist* list) const { library->slist_free_all(list); }
};

// too_large tells the body limit apart from any other write error, since both end the transfer the
// same way.
struct Sink {
    std::vector<std::uint8_t> body;
    std::uint64_t max_bytes;
    bool too_large { false };
};

}

// The limit is checked as remaining room, and body.size() never exceeds max_bytes, so the
// subtraction cannot wrap. Example: with max_bytes 10 and 8 bytes stored, a 3-byte chunk is
// refused (3 > 2) and a 2-byte chunk fills the body to exactly 10.
static std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& sink = *static_cast<Sink*>(user);
    auto bytes = size * count;
    if (bytes > sink.max_bytes - sink.body.size()) {
        sink.too_large = true;
        return 0; // ends the transfer with CURLE_WRITE_ERROR
    }
    sink.body.insert(sink.body.end(), data, data + bytes);
    return bytes;
}

std::string too_large_text(std::uint64_t max_bytes)
{
    return "データが大きすぎます (上限 " + std::to_string(max_bytes) + " バイト)";
}

Result<HttpResponse> http_get(std::string const& url, HttpOptions const& options)
{
    // The hold lives until return, so the deleters of curl and headers still find the library
    // loaded.
    CurlHold const hold;
    auto const* library = hold.library();
    if (!library || !library->transfers_ready)
        return make_error("libcurl を初期化できませんでした");
    std::unique_ptr<CURL, EasyDeleter> curl(library->easy_init(), EasyDeleter { library });
    if (!curl)
        return make_error("libcurl を初期化できませんでした");
    // The list stays null when accept is empty, or when slist_append returns null, and in both
    // cases no header option is set.
    std::unique_ptr<curl_slist, HeaderListDeleter> headers(nullptr, HeaderListDeleter { library });
    if (!options.accept.empty())
        headers.reset(library->slist_append(nullptr, ("Accept: " + options.accept).c_str()));

    Sink sink { {}, options.max_bytes };
    // libcurl writes its detailed message here during perform. The zero fill makes an empty first
    // byte mean that no detail was written.
    char detail[CURL_ERROR_SIZE] = {};
    auto const user_agent = std::string("vantrel-draw/") + APP_VERSION;
    auto* handle = curl.get();
    library->easy_setopt(handle, CURLOPT_URL, url.c_str());
    // Limits the first request and every redirect target to https.
    library->easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    library->easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    library->easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    library->easy_setopt(handle, CURLOPT_MAXREDIRS, max_redirects);
    // Without NOSIGNAL, libcurl may use signals for its timeouts, which does not work well in
    // threaded programs.
    library->easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    library->easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, connect_timeout_seconds);
    library->easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    library->easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, low_speed_seconds);
    // This makes libcurl refuse a body whose announced size is too large before any of it arrives.
    // Bodies with no announced size are caught by write_body instead.
    library->easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_bytes));
    library->easy_setopt(handle, CURLOPT_USERAGENT, user_agent.c_str());
    library->easy_setopt(handle, CURLOPT_ERRORBUFFER, detail);
    library->easy_setopt(handle, CURLOPT_WRITEFUNCTION, write_body);
    library->easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
    if (headers)
        library->easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
#ifdef VD_TEST_HOOKS
    if (!options.ca_file.empty()) {
        library->easy_setopt(handle, CURLOPT_CAINFO, options.ca_file.c_str());
        // With CAPATH cleared, only the given bundle is trusted, not the system's certificate
        // folder.
        library->easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    }
#endif

    auto code = library->easy_perform(handle);
    if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED)
        return make_error(too_large_text(options.max_bytes));
    if (code != CURLE_OK)
        return make_error(detail[0] ? std::string(detail) : std::string(library->easy_strerror(code)));
    HttpResponse response;
    // Any status, including errors, counts as a successful result. With redirects followed, it is
    // the final response's status.
    library->easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(sink.body);
    return response;
}

}
