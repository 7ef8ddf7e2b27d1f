/*
 * Maps a web view's request path to one of the Brotli-packed assets and answers with its bytes,
 * type and Content-Security-Policy. The path is cut at its query or fragment and looked up;
 * anything not packed falls back to the page shell /index.html. Bodies are decompressed on demand.
 * They are either kept for the process's life in a mutex-guarded map shared by serve_asset,
 * serve_asset_unkept and the policy builder, or handed out with a shared owner. The page policy is
 * built once, on its first call, from SHA-256 hashes of the shell's bare inline scripts, and that
 * read keeps index.html in the map.
 */
#include "shell/asset_server.h"

#include "shell/assets.h"

#include <brotli/decode.h>
#include <sodium.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace vd {

// connect-src 'none' also blocks same-origin fetch: every byte the page needs comes through the
// bridge or as an asset. Workers take the policy of their own script response, so it is on all.
static constexpr char const* POLICY_AFTER_SCRIPTS = "; worker-src 'self' blob:; "
                                                    "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
                                                    "font-src 'self' data: blob:; connect-src 'none'; object-src 'none'; "
                                                    "base-uri 'none'; form-action 'none'";

// A worker takes the policy of its own script response. The agent's script is compiled from text
// inside the worker, so only this response allows eval; everything else, connections included,
// stays 'none'.
char const* const SCRIPT_WORKER_POLICY = "default-src 'none'; script-src 'self' 'unsafe-eval'; base-uri 'none'";

static bool is_script_worker(std::string_view path)
{
    // The bundler names it "scriptWorker-" plus a content hash.
    return path.starts_with("/assets/scriptWorker-") && path.ends_with(".js");
}

// Linear search by exact path; nullptr when no asset has it.
static PackedAsset const* find_asset(std::string_view path)
{
    auto assets = packed_assets();
    auto it = std::find_if(assets.begin(), assets.end(), [&](PackedAsset const& asset) { return asset.path == path; });
    return it == assets.end() ? nullptr : &*it;
}

static std::string decompress(PackedAsset const& asset)
{
    // The output is sized to the recorded original size. out_size goes in as the buffer's capacity
    // and comes back as the bytes written, so a failed or short decode throws rather than serving
    // a padded body.
    std::string out(asset.original_size, '\0');
    std::size_t out_size = out.size();
    auto status = BrotliDecoderDecompress(asset.size, asset.data, &out_size, reinterpret_cast<uint8_t*>(out.data()));
    if (status != BROTLI_DECODER_RESULT_SUCCESS || out_size != asset.original_size)
        throw std::runtime_error("packed asset is damaged: " + std::string(asset.path));
    return out;
}

// Decompressed bodies by asset path. Each string sits behind a unique_ptr, so a view handed out
// points at storage that stays put; nothing here removes an entry.
struct KeptBodies {
    std::mutex mutex;
    std::map<std::string_view, std::unique_ptr<std::string>> bodies;
};

static KeptBodies& kept_bodies()
{
    static KeptBodies kept;
    return kept;
}

static std::string const& body_of(PackedAsset const& asset)
{
    auto& kept = kept_bodies();
    std::lock_guard lock(kept.mutex);
    // operator[] makes an empty slot the first time a path is seen, and it is filled while the
    // lock is held, so each asset is decompressed into the map once.
    auto& slot = kept.bodies[asset.path];
    if (!slot)
        slot = std::make_unique<std::string>(decompress(asset));
    return *slot;
}

// Only looks: unlike body_of it adds no slot, so an unkept answer leaves the map as it was.
static std::string const* kept_body(PackedAsset const& asset)
{
    auto& kept = kept_bodies();
    std::lock_guard lock(kept.mutex);
    auto it = kept.bodies.find(asset.path);
    return it == kept.bodies.end() ? nullptr : it->second.get();
}

static PackedAsset const* asset_for(std::string_view request_path)
{
    // "/assets/a.js?v=2#top" looks up "/assets/a.js"; npos keeps the whole path.
    auto end = request_path.find_first_of("?#");
    auto path = request_path.substr(0, end);
    // An empty path and the bare root go straight to the shell, as does any path not packed.
    auto const* asset = path.empty() || path == "/" ? nullptr : find_asset(path);
    return asset ? asset : find_asset("/index.html");
}

static char const* policy_for(PackedAsset const& asset)
{
    return is_script_worker(asset.path) ? SCRIPT_WORKER_POLICY : content_security_policy();
}

AssetResponse serve_asset(std::string_view request_path)
{
    auto const* asset = asset_for(request_path);
    // Reached only when no /index.html is packed: an empty HTML body under the page policy.
    if (!asset)
        return { "/index.html", "text/html", {}, content_security_policy() };
    return { asset->path, asset->mime, body_of(*asset), policy_for(*asset) };
}

AssetResponse serve_asset_unkept(std::string_view request_path)
{
    auto const* asset = asset_for(request_path);
    if (!asset)
        return { "/index.html", "text/html", {}, content_security_policy() };
    auto const* policy = policy_for(*asset);
    // A body already kept (the shell, or anything served by serve_asset before) is shared with no
    // copy and no owner.
    if (auto const* kept = kept_body(*asset))
        return { asset->path, asset->mime, *kept, policy };
    auto owner = std::make_shared<std::string const>(decompress(*asset));
    // The view points into the shared string and stays valid while the owner moved into the
    // response is held.
    std::string_view const body = *owner;
    return { asset->path, asset->mime, body, policy, std::move(owner) };
}

bool has_page_shell() { return find_asset("/index.html") != nullptr; }

std::vector<std::string> inline_script_hashes(std::string_view html)
{
    // The build writes the page's inline scripts as bare <script> elements; a script with any
    // attribute (a source, a type) is not one of them.
    static constexpr std::string_view open = "<script>";
    static constexpr std::string_view close = "</script>";
    std::vector<std::string> hashes;
    // Each pass hashes one element and moves at past its closing tag. "<script src=...>" never
    // matches, because the open tag must close right after "script".
    for (auto at = html.find(open); at != std::string_view::npos; at = html.find(open, at)) {
        auto const start = at + open.size();
        auto const end = html.find(close, start);
        // An element with no closing tag ends the scan, with no hash for it or any later script.
        if (end == std::string_view::npos)
            break;
        auto const text = html.substr(start, end - start);
        unsigned char digest[crypto_hash_sha256_BYTES];
        crypto_hash_sha256(digest, reinterpret_cast<unsigned char const*>(text.data()), text.size());
        // Sized for padded standard base64 of the 32-byte digest plus the terminating null that
        // sodium_bin2base64 writes.
        char encoded[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
        sodium_bin2base64(encoded, sizeof encoded, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
        // Quoted as a CSP hash source: 'sha256-' followed by 44 base64 characters.
        hashes.push_back(std::string("'sha256-") + encoded + "'");
        at = end + close.size();
    }
    return hashes;
}

char const* content_security_policy()
{
    // Built once through static initialisation, so the returned pointer stays valid for the
    // process.
    static std::string const policy = [] {
        std::string text = "default-src 'self'; script-src 'self'";
        // Reading the shell through body_of keeps its body, so serving it later decompresses
        // nothing. With no shell packed, scripts get only 'self'.
        if (auto const* page = find_asset("/index.html"))
            for (auto const& hash : inline_script_hashes(body_of(*page)))
                text += " " + hash;
        return text + POLICY_AFTER_SCRIPTS;
    }();
    return policy.c_str();
}

}
