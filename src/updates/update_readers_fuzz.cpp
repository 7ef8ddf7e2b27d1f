// Feeds arbitrary bytes to the updater's readers of outside input: the release manifest, the
// minisign signature and public key, and the version text. A manifest that is accepted must hold
// a parsable version and an https package address; a parsed signature is checked against a fixed
// key and some data, which must never pass.

#include "updates/curl_library.h"
#include "updates/manifest.h"
#include "updates/minisign.h"
#include "updates/url.h"
#include "updates/version.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // Loaded once for the whole run rather than for each address read.
    static vd::updates::CurlHold const curl;
    std::string_view text(reinterpret_cast<char const*>(data), size);

    auto release = vd::updates::parse_manifest(text);
    if (release) {
        if (!vd::updates::parse_version(release->version) || !vd::updates::is_https_url(release->url))
            std::abort();
    } else if (release.error().empty()) {
        std::abort();
    }

    (void)vd::updates::parse_public_key(text);
    auto signature = vd::updates::parse_signature(text);
    if (signature) {
        vd::updates::PublicKey key; // all zero: no signature verifies under it
        std::uint8_t const content[] = { 1, 2, 3 };
        if (vd::updates::verify_signature(content, *signature, key))
            std::abort();
        key.key_id = signature->key_id;
        if (vd::updates::verify_signature(content, *signature, key))
            std::abort();
    }
    (void)vd::updates::parse_version(text);
    return 0;
}
