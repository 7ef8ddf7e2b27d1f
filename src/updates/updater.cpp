/*
 * Builds the updater from its settings and runs the update check and download. build_time_settings
 * gathers the compiled-in endpoints and key. build validates every endpoint and the key and parses
 * the running version once. check asks each endpoint in turn through check_endpoint, which fills
 * the address placeholders, fetches and parses the manifest, and keeps a release only if it is
 * strictly newer. download fetches the package and returns it only once its signature verifies
 * against the stored key.
 */
#include "updates/updater.h"

#include "common/quoted_input.h"
#include "updates/build_settings.h"
#include "updates/http_client.h"
#include "updates/url.h"

namespace vd::updates {

UpdaterSettings build_time_settings()
{
    UpdaterSettings settings;
    // build_endpoints is a list ended by a null pointer, and any empty strings in it are skipped,
    // so a build with no endpoints set yields an empty list that build then refuses.
    for (auto const* endpoint = build_endpoints; *endpoint; ++endpoint) {
        if (**endpoint)
            settings.endpoints.emplace_back(*endpoint);
    }
    settings.public_key = build_public_key;
    return settings;
}

static void replace_all(std::string& text, std::string_view from, std::string_view to)
{
    // Searching resumes after the inserted text, so a replacement is never rescanned within one
    // call: with from "{{a}}" and to "x{{a}}", each occurrence is replaced once and the loop still
    // ends.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::string fill_placeholders(std::string address, std::string const& current_version)
{
    replace_all(address, "{{current_version}}", current_version);
    replace_all(address, "{{target}}", "linux");
    replace_all(address, "{{arch}}", "x86_64");
    replace_all(address, "{{bundle_type}}", "installer");
    return address;
}

Updater::Updater(UpdaterSettings settings, PublicKey key, SemanticVersion current, std::string current_text)
    : m_settings(std::move(settings))
    , m_key(key)
    , m_current(std::move(current))
    , m_current_text(std::move(current_text))
{
}

Result<Updater> Updater::build(UpdaterSettings settings, std::string const& current_version)
{
    if (settings.endpoints.empty())
        return make_error("更新の設定がありません: このビルドには更新の接続先が設定されていません");
    for (auto const& endpoint : settings.endpoints) {
        // Placeholders are filled before parsing, so the address checked is the one check_endpoint
        // will request; the first bad endpoint fails the whole build.
        auto parts = parse_url(fill_placeholders(endpoint, current_version));
        if (!parts)
            return make_error("更新の接続先が不正です: " + parts.error());
        if (parts->scheme != "https")
            return make_error("更新の接続先には安全なプロトコル (https) を使ってください: " + quoted_input(endpoint));
        if (parts->host.empty())
            return make_error("更新の接続先にホストがありません: " + quoted_input(endpoint));
    }
    if (settings.public_key.empty())
        return make_error("更新の設定がありません: このビルドには更新の公開鍵が設定されていません");
    auto key = parse_public_key(settings.public_key);
    if (!key)
        return make_error("更新の" + key.error());
    // The running version is kept both parsed, for comparing with releases, and as text, for
    // filling {{current_version}} on each check.
    auto current = parse_version(current_version);
    if (!current)
        return current.take_error();
    return Updater(std::move(settings), *key, std::move(*current), current_version);
}

static HttpOptions options_for(UpdaterSettings const& settings, std::uint64_t max_bytes, std::string accept)
{
    HttpOptions options;
    options.max_bytes = max_bytes;
    options.accept = std::move(accept);
#ifdef VD_TEST_HOOKS
    options.ca_file = settings.ca_file;
#endif
    return options;
}

static std::string status_text(long status) { return "サーバーが状態 " + std::to_string(status) + " を返しました"; }

Result<std::optional<Release>> Updater::check_endpoint(std::string const& endpoint) const
{
    auto url = fill_placeholders(endpoint, m_current_text);
    auto response = http_get(url, options_for(m_settings, m_settings.max_manifest_bytes, "application/json"));
    if (!response)
        return response.take_error();
    // 204 means the endpoint has no release to offer, which is a successful answer of none rather
    // than an error.
    if (response->status == 204)
        return std::optional<Release>();
    if (response->status < 200 || response->status > 299)
        return make_error(status_text(response->status));
    std::string_view text(reinterpret_cast<char const*>(response->body.data()), response->body.size());
    auto release = parse_manifest(text);
    if (!release)
        return make_error("更新情報を読めません: " + release.error());
    // The manifest reader has already refused a version that does not parse.
    auto version = parse_version(release->version);
    // A release equal to or older than the running one counts as no update, so a manifest for
    // 1.2.3 seen by 1.2.3 yields none.
    if (!version || compare_versions(*version, m_current) <= 0)
        return std::optional<Release>();
    return std::optional<Release>(std::move(*release));
}

Result<std::optional<Release>> Updater::check() const
{
    // Each endpoint is asked in turn until one answers; the last failure is the one reported.
    Result<std::optional<Release>> outcome = make_error("更新の接続先がありません");
    for (auto const& endpoint : m_settings.endpoints) {
        // Only a failure moves on to the next endpoint; an answer of none ends the search just as
        // a release does.
        outcome = check_endpoint(endpoint);
        if (outcome)
            return outcome;
    }
    return outcome;
}

Result<std::vector<std::uint8_t>> Updater::download(Release const& release) const
{
    // The signature text is parsed before the transfer, so a malformed signature fails without
    // downloading the package.
    auto signature = parse_signature(release.signature);
    if (!signature)
        return signature.take_error();
    auto response = http_get(release.url, options_for(m_settings, m_settings.max_package_bytes, "application/octet-stream"));
    if (!response)
        return response.take_error();
    if (response->status < 200 || response->status > 299)
        return make_error(status_text(response->status));
    // The body is handed back only after verification succeeds; otherwise the verifier's error is
    // returned and the bytes are dropped.
    if (auto verified = verify_signature(response->body, *signature, m_key); !verified)
        return verified.take_error();
    return std::move(response->body);
}

}
