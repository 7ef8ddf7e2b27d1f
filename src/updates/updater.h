#pragma once

// The updater service: asks the endpoints for a release manifest, downloads a newer release's
// package and verifies its minisign signature.

#include "common/result.h"
#include "updates/manifest.h"
#include "updates/minisign.h"
#include "updates/version.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vd::updates {

struct UpdaterSettings {
    std::vector<std::string> endpoints; // https addresses, tried in order
    std::string public_key;             // base64 of the minisign key file
    std::uint64_t max_manifest_bytes { 1024 * 1024 };
    std::uint64_t max_package_bytes { 256 * 1024 * 1024 };
#ifdef VD_TEST_HOOKS
    std::string ca_file; // a certificate bundle trusted instead of the system's
#endif
};

/** The settings this program was built with (VD_UPDATE_ENDPOINTS and VD_UPDATE_PUBLIC_KEY). */
UpdaterSettings build_time_settings();

/** An address with "{{current_version}}", "{{target}}", "{{arch}}" and "{{bundle_type}}" filled in. */
std::string fill_placeholders(std::string address, std::string const& current_version);

class Updater {
public:
    /**
     * Checks the settings: at least one endpoint, every endpoint an https URL, a readable public
     * key. Fails with the updater's set-up text.
     */
    static Result<Updater> build(UpdaterSettings settings, std::string const& current_version);

    /** A release newer than the running version, none (204 or not newer), or why the check failed. */
    Result<std::optional<Release>> check() const;

    /** The release's package, verified against the public key, or why it could not be had. */
    Result<std::vector<std::uint8_t>> download(Release const& release) const;

private:
    Updater(UpdaterSettings settings, PublicKey key, SemanticVersion current, std::string current_text);

    Result<std::optional<Release>> check_endpoint(std::string const& endpoint) const;

    UpdaterSettings m_settings;
    PublicKey m_key;
    SemanticVersion m_current;
    std::string m_current_text;
};

}
