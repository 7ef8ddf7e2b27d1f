/*
 * MinisignKey writes key and signature texts in the byte layout that parse_public_key and
 * parse_signature read, so tests can sign any data or give a key another's id. TestCertificate
 * writes a certificate and key into a temporary folder, and CannedServer<httplib::SSLServer> loads
 * them to serve HTTPS. PlainServer is the same template over plain HTTP. A CannedServer listens on
 * its own thread from construction to destruction and answers the routes set by route(). It can
 * hold one path until open_gate, so a test can act while a client waits.
 */
#pragma once

// Test helpers for the updater: a minisign key pair made with libsodium at test time, signatures
// in minisign's file format, and a local HTTPS server with a certificate made at test time.
// Only test files include this.

#include "common/base64.h"
#include "lib/folders_test_support.h"
#include "updates/minisign.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <sodium.h>

namespace vd::test_support {

// Copies the text's bytes without a terminating zero.
inline std::vector<std::uint8_t> bytes_of(std::string_view text) { return { text.begin(), text.end() }; }

/** An Ed25519 key pair with a random minisign key id. */
class MinisignKey {
public:
    MinisignKey()
    {
        // sodium_init must succeed before any key or random call, and no test can go on without
        // it.
        if (sodium_init() < 0)
            std::abort();
        crypto_sign_keypair(m_public.data(), m_secret.data());
        // The id is random and unrelated to the key, so two keys share one only when set_id copies
        // it.
        randombytes_buf(m_id.data(), m_id.size());
    }

    updates::KeyId const& id() const { return m_id; }
    void set_id(updates::KeyId const& id) { m_id = id; }

    /** The key as the updater's settings hold it: base64 of minisign's key file. */
    std::string public_key_text() const
    {
        // Key line layout: the "Ed" tag (2 bytes), the id (8) and the key (32), 42 bytes in all,
        // the bare-key length the reader also accepts.
        std::string raw = "Ed";
        raw.append(reinterpret_cast<char const*>(m_id.data()), m_id.size());
        raw.append(reinterpret_cast<char const*>(m_public.data()), m_public.size());
        // The key line is base64 inside the file, and the whole file is base64 again, as the
        // settings hold it.
        auto file = "untrusted comment: minisign public key " + updates::key_id_text(m_id) + "\n" + base64_encode(raw) + "\n";
        return base64_encode(file);
    }

    /** A manifest `signature`: base64 of the signature file, plain or prehashed. */
    std::string sign(std::span<std::uint8_t const> data, bool prehashed = true, std::string trusted_comment = "timestamp:1700000000\tfile:package") const
    {
        // crypto_generichash_BYTES_MAX is 64, so this is the BLAKE2b-512 hash that the prehashed
        // form signs.
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash {};
        std::span<std::uint8_t const> message = data;
        if (prehashed) {
            crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
            message = hash;
        }
        std::array<std::uint8_t, crypto_sign_BYTES> signature {};
        crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), m_secret.data());
        // Body layout: the tag, the 8-byte id and the 64-byte signature, 74 bytes. "ED" marks
        // prehashed and "Ed" plain.
        std::string body = prehashed ? "ED" : "Ed";
        body.append(reinterpret_cast<char const*>(m_id.data()), m_id.size());
        body.append(reinterpret_cast<char const*>(signature.data()), signature.size());

        // The global signature covers the file signature followed by the trusted comment text,
        // without its "trusted comment: " prefix.
        std::vector<std::uint8_t> global_message(signature.begin(), signature.end());
        global_message.insert(global_message.end(), trusted_comment.begin(), trusted_comment.end());
        std::array<std::uint8_t, crypto_sign_BYTES> global {};
        crypto_sign_detached(global.data(), nullptr, global_message.data(), global_message.size(), m_secret.data());

        // Four lines, each ending in a newline, which the readers and with_line rely on.
        auto file = "untrusted comment: signature from minisign secret key\n" + base64_encode(body) + "\ntrusted comment: "
            + trusted_comment + "\n" + base64_encode(std::span<std::uint8_t const>(global)) + "\n";
        return base64_encode(file);
    }

private:
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> m_public {};
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> m_secret {};
    updates::KeyId m_id {};
};

/** A self-signed certificate for 127.0.0.1 and localhost, made with the openssl tool. */
struct TestCertificate {
    TemporaryFolder folder;
    std::filesystem::path certificate = folder.path() / "cert.pem";
    std::filesystem::path key = folder.path() / "key.pem";

    TestCertificate()
    {
        auto command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1"
                       " -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout '"
            + key.string() + "' -out '" + certificate.string() + "' 2>/dev/null";
        // No HTTPS test can run without the certificate, so failure aborts.
        if (std::system(command.c_str()) != 0)
            std::abort();
    }
};

/** One canned answer of the test server. */
struct Route {
    Route(int status = 200, std::string body = {}, std::string location = {}, bool chunked = false)
        : status(status)
        , body(std::move(body))
        , location(std::move(location))
        , chunked(chunked)
    {
    }
    int status;
    std::string body;
    std::string location; // a Location header, for redirects
    bool chunked;         // sent without a length
};

/** An HTTP or HTTPS server on 127.0.0.1 answering canned routes and counting requests. */
template<typename Server>
class CannedServer {
public:
    template<typename... ServerArgs>
    explicit CannedServer(ServerArgs&&... args)
        : m_server(std::forward<ServerArgs>(args)...)
    {
        // Every GET path goes to answer, which gives 404 to paths without a route.
        m_server.Get(R"(/.*)", [this](httplib::Request const& request, httplib::Response& response) { answer(request, response); });
        // Binds to a free port the system picks, and url() builds addresses from it.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        if (m_port <= 0)
            std::abort();
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // A `stop` before the thread has started listening is lost and the join would hang.
        for (int i = 0; i < 5000 && !m_server.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!m_server.is_running())
            std::abort();
    }
    ~CannedServer()
    {
        // Opens the gate first so that a held handler returns. Otherwise stop and join would wait
        // on it forever.
        open_gate();
        m_server.stop();
        m_thread.join();
    }

    void route(std::string const& path, Route route)
    {
        std::lock_guard lock(m_mutex);
        // A request already answering has copied its route, so a replacement affects later
        // requests only.
        m_routes[path] = std::move(route);
    }

    /** Requests to `path` wait until `open_gate`; `requested` is set when the first arrives. */
    void hold(std::string const& path)
    {
        std::lock_guard lock(m_mutex);
        // Only one path can be held, and the gate opens once for the server's life: after
        // open_gate, held requests no longer wait.
        m_held = path;
    }
    void open_gate()
    {
        std::lock_guard lock(m_mutex);
        // A promise can be set only once. The flag makes repeated calls, the destructor's among
        // them, do nothing.
        if (!m_gate_opened) {
            m_gate_opened = true;
            m_gate.set_value();
        }
    }
    std::shared_future<void> requested() { return m_requested_future; }

    std::string url(std::string const& path) const
    {
        // The scheme follows the template argument: http for PlainServer, https for HttpsServer.
        return std::string(std::is_same_v<Server, httplib::Server> ? "http" : "https") + "://127.0.0.1:" + std::to_string(m_port) + path;
    }
    // Counted before routing, so 404 answers count too.
    int requests() const { return m_requests; }
    std::vector<std::string> paths() const
    {
        std::lock_guard lock(m_mutex);
        return m_paths;
    }

private:
    void answer(httplib::Request const& request, httplib::Response& response)
    {
        // Atomic because handlers may run on several server threads at once.
        ++m_requests;
        Route route;
        bool held = false;
        {
            std::lock_guard lock(m_mutex);
            m_paths.push_back(request.path);
            auto it = m_routes.find(request.path);
            if (it == m_routes.end()) {
                response.status = 404;
                return;
            }
            // Copied under the lock, so a route() call during a held wait does not change the
            // answer being sent.
            route = it->second;
            held = request.path == m_held;
        }
        if (held) {
            // Several held requests may arrive, and the promise is set for the first only.
            std::call_once(m_requested_once, [this] { m_requested.set_value(); });
            // Waits outside the lock, so route(), paths() and open_gate stay usable meanwhile.
            m_gate_future.wait();
        }
        response.status = route.status;
        if (!route.location.empty())
            response.set_header("Location", route.location);
        if (route.chunked) {
            auto body = std::make_shared<std::string>(route.body);
            // Sends at most 4096 bytes per call from the given offset, then ends; 100 KiB takes 25
            // chunks. The shared body lives as long as the provider does.
            response.set_chunked_content_provider("application/octet-stream", [body](std::size_t offset, httplib::DataSink& sink) {
                if (offset < body->size())
                    sink.write(body->data() + offset, std::min<std::size_t>(4096, body->size() - offset));
                else
                    sink.done();
                return true;
            });
        } else if (route.status != 204) {
            response.set_content(route.body, "application/octet-stream");
        }
    }

    Server m_server;
    int m_port { 0 };
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::map<std::string, Route> m_routes;
    std::vector<std::string> m_paths;
    std::atomic<int> m_requests { 0 };
    std::string m_held;
    std::promise<void> m_gate;
    // A shared future lets several held handler threads wait on the one gate.
    std::shared_future<void> m_gate_future { m_gate.get_future().share() };
    bool m_gate_opened { false };
    std::promise<void> m_requested;
    std::shared_future<void> m_requested_future { m_requested.get_future().share() };
    std::once_flag m_requested_once;
};

using HttpsServer = CannedServer<httplib::SSLServer>;
using PlainServer = CannedServer<httplib::Server>;

}
