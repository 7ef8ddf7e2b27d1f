/*
 * Drives update_check and update_install through the command dispatcher against local HTTPS and
 * plain HTTP servers, and compares each JSON answer or error text. The fixture places
 * TestOverrides in the app state, so the updater takes the test's endpoints, key, CA file and size
 * limit, and a relaunch is recorded instead of ending the process. A fresh Pending is placed
 * before each case so that no kept update carries over. All tests but the last need VD_TEST_HOOKS.
 * The last uses the build's own settings and is skipped when those have an endpoint.
 */
#include "updates/update_commands.h"

#include "lib/dispatcher.h"
#include "updates/installer.h"
#include "updates/curl_library.h"
#include "updates/pending.h"
#include "updates/url.h"
#include "updates/update_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

namespace vd::updates {
namespace {

using namespace test_support;
using namespace std::chrono_literals;

// One string holds both outcomes so cases compare with EXPECT_EQ: "ok " plus the compact JSON
// dump, or "err " plus the message.
std::string text_of(Result<Json> const& result) { return result ? "ok " + result->dump() : "err " + result.error(); }

// 0.1.2 is the version this test build reports. Manifests at or below it are answered as latest.
std::string const latest_answer = R"(ok {"status":"latest","version":"0.1.2","available":null})";
std::string const not_ready = "err 更新の準備ができていません";

#ifdef VD_TEST_HOOKS
// The HTTPS tests need the test-hook build's trust setting for the test certificate.

std::string manifest(std::string const& version, std::string const& url, std::string const& signature, std::string const& platform = platform_key)
{
    // platform defaults to platform_key, this platform's entry. Passing another key leaves this
    // platform without a package.
    Json platforms = Json::object();
    platforms[platform] = { { "url", url }, { "signature", signature } };
    return Json { { "version", version }, { "notes", "修正" }, { "pub_date", "2024-05-06T07:08:09Z" }, { "platforms", platforms } }.dump();
}

// The updater pointed at a local HTTPS server whose certificate only these tests trust, with a
// key pair made for the test and a restart that records instead of ending the process.
class UpdateCommands : public ::testing::Test {
protected:
    UpdateCommands()
    {
        // These settings replace the build's only because overrides is placed in the app state
        // below. The same shared object stays placed, so edits made in a test body reach later
        // calls.
        overrides->settings.endpoints = { server.url("/latest.json") };
        overrides->settings.public_key = key.public_key_text();
        overrides->settings.ca_file = certificate.certificate.string();
        // 64 KiB, so the 100 KiB package in the size cases exceeds it.
        overrides->settings.max_package_bytes = 64 * 1024;
        overrides->relaunch = [this](std::filesystem::path const& executable) { relaunched.push_back(executable); };
        app().state().place(overrides);
        // Placing a new Pending drops any update kept by an earlier call.
        forget_update();
    }

    App& app() { return test_app.app(); }

    void forget_update() { app().state().place(std::make_shared<Pending>()); }

    /** Starts a command; the answer arrives in the returned slot (async ones once drained). */
    std::shared_ptr<std::optional<Result<Json>>> start(std::string const& name)
    {
        auto answer = std::make_shared<std::optional<Result<Json>>>();
        // The slot is shared with the callback, so the answer outlives this call and the test can
        // read it after the command finishes.
        auto reply = std::make_shared<Reply>([answer](Result<Json> result) { answer->emplace(std::move(result)); });
        run_command(app(), *find_command(name), InvokeMessage { name, Json::object(), reply });
        return answer;
    }

    std::string call(std::string const& name)
    {
        auto answer = start(name);
        // The main loop is run only while no answer has come, as for the async update_check. Sync
        // commands have answered by now.
        if (!*answer)
            test_app.shell().run_main(1, 60s);
        // An empty slot gives a string that fails the comparison instead of being dereferenced.
        return *answer ? text_of(**answer) : "<no answer>";
    }

    /** Serves a manifest for `version` whose package is `package`, signed by `signature`. */
    void publish(std::string const& version, std::string const& package, std::string const& signature)
    {
        server.route("/latest.json", { 200, manifest(version, server.url("/package"), signature) });
        server.route("/package", { 200, package });
    }
    // Signs with the fixture's key in the default prehashed form, so the package verifies unless
    // the case alters it.
    void publish(std::string const& version, std::string const& package) { publish(version, package, key.sign(bytes_of(package))); }

    // Cleared for each test, so an update address in the environment cannot redirect the updater.
    ScopedEnv no_override { "VANTREL_DRAW_UPDATE_URL", std::nullopt };
    TestApp test_app;
    TestCertificate certificate;
    HttpsServer server { certificate.certificate.c_str(), certificate.key.c_str() };
    MinisignKey key;
    // The same object is in the app state, so assigning its fields in a test changes the next
    // command's settings.
    std::shared_ptr<TestOverrides> overrides = std::make_shared<TestOverrides>();
    std::vector<std::filesystem::path> relaunched;
};

TEST_F(UpdateCommands, CheckAnswersEachOutcomeOfTheEndpoint)
{
    MinisignKey other;
    PlainServer plain;
    // The plain server's manifest is only a redirect target. Its request count is checked at the
    // end to show the redirect was not followed.
    plain.route("/latest.json", { 200, manifest("0.2.0", server.url("/package"), "x") });
    std::string const package = "#!/bin/sh\nexit 0\n";
    // 100 KiB, above the fixture's 64 KiB package limit.
    std::string const big(100 * 1024, 'x');

    struct Case {
        char const* what;
        std::function<void()> arrange;
        std::string expected; // the answer, or its beginning when it ends in "…"
    };
    Case const cases[] = {
        { "the same version", [&] { publish("0.1.2", package); }, latest_answer },
        { "an older version", [&] { publish("0.1.1", package); }, latest_answer },
        { "no content", [&] { server.route("/latest.json", { 204, "" }); }, latest_answer },
        { "a newer release, prehashed signature", [&] { publish("0.2.0", package); },
            R"(ok {"status":"ready","version":"0.1.2","available":"0.2.0"})" },
        { "a newer release, plain signature", [&] { publish("0.1.3-beta.1", package, key.sign(bytes_of(package), false)); },
            R"(ok {"status":"ready","version":"0.1.2","available":"0.1.3-beta.1"})" },
        { "a manifest that is no JSON", [&] { server.route("/latest.json", { 200, "<html>" }); },
            "err 更新を確認できませんでした: 更新情報を読めません: JSON ではありません: …" },
        { "no package for this platform",
            [&] { server.route("/latest.json", { 200, manifest("0.2.0", server.url("/package"), "x", "windows-x86_64") }); },
            "err 更新を確認できませんでした: 更新情報を読めません: この環境 (linux-x86_64) のパッケージがありません" },
        { "a server error", [&] { server.route("/latest.json", { 500, "" }); }, "err 更新を確認できませんでした: サーバーが状態 500 を返しました" },
        { "an oversized manifest", [&] { server.route("/latest.json", { 200, std::string(1024 * 1024 + 1, ' ') }); },
            "err 更新を確認できませんでした: データが大きすぎます (上限 1048576 バイト)" },
        { "a redirect to plain HTTP", [&] { server.route("/latest.json", { 302, "", plain.url("/latest.json") }); }, "err 更新を確認できませんでした: …" },
        { "a malformed signature", [&] { publish("0.2.0", package, "c2ln"); }, "err ダウンロードできませんでした: 署名を読めません: …" },
        { "a tampered package",
            [&] {
                publish("0.2.0", package);
                server.route("/package", { 200, package + "rm -rf ~\n" });
            },
            "err ダウンロードできませんでした: パッケージの署名が一致しません" },
        { "a signature by another key", [&] { publish("0.2.0", package, other.sign(bytes_of(package))); },
            "err ダウンロードできませんでした: 署名の鍵 ID " + key_id_text(other.id()) + " が公開鍵の鍵 ID " + key_id_text(key.id()) + " と一致しません" },
        { "a missing package",
            [&] {
                publish("0.2.0", package);
                server.route("/package", { 404, "" });
            },
            "err ダウンロードできませんでした: サーバーが状態 404 を返しました" },
        { "an oversized package of known length", [&] { publish("0.2.0", big); },
            "err ダウンロードできませんでした: データが大きすぎます (上限 65536 バイト)" },
        { "an oversized package in chunks",
            [&] {
                publish("0.2.0", big);
                // Chunked, so the package has no length: the limit must stop the download while it
                // is received, not from a header.
                server.route("/package", { 200, big, "", true });
            },
            "err ダウンロードできませんでした: データが大きすぎます (上限 65536 バイト)" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, a case after a ready one would be answered from Pending without asking the
        // server.
        forget_update();
        c.arrange();
        auto answer = call("update_check");
        if (c.expected.ends_with("…")) {
            // The ellipsis takes several bytes in UTF-8, so its encoded size, not 1, is cut to get
            // the prefix.
            EXPECT_TRUE(answer.starts_with(c.expected.substr(0, c.expected.size() - std::string("…").size()))) << answer;
        } else {
            EXPECT_EQ(answer, c.expected);
        }
        // Only a verified download is kept.
        if (!c.expected.starts_with("ok {\"status\":\"ready\"")) {
            EXPECT_EQ(call("update_install"), not_ready);
        }
    }
    // No request reached plain HTTP, so the redirect to it was refused rather than followed.
    EXPECT_EQ(plain.requests(), 0);
    // No case installs, so the relaunch hook never fires.
    EXPECT_TRUE(relaunched.empty());
}

TEST_F(UpdateCommands, AKeptUpdateIsAnsweredAgainWithoutARequest)
{
    publish("0.2.0", "#!/bin/sh\n");
    std::string const ready = R"(ok {"status":"ready","version":"0.1.2","available":"0.2.0"})";
    EXPECT_EQ(call("update_check"), ready);
    // Two requests: the manifest and the package.
    EXPECT_EQ(server.requests(), 2);
    server.route("/latest.json", { 500, "" });
    // The server now fails, but the kept update answers without asking it, so the count stays at
    // 2.
    EXPECT_EQ(call("update_check"), ready);
    EXPECT_EQ(server.requests(), 2);
}

TEST_F(UpdateCommands, FillsThePlaceholdersOfTheEndpoint)
{
    // All four placeholders are filled. The route below shows their values in this build: linux,
    // x86_64, 0.1.2 and installer.
    overrides->settings.endpoints = { server.url("/{{target}}/{{arch}}/{{current_version}}/{{bundle_type}}.json") };
    server.route("/linux/x86_64/0.1.2/installer.json", { 204, "" });
    EXPECT_EQ(call("update_check"), latest_answer);
    EXPECT_EQ(server.paths(), std::vector<std::string> { "/linux/x86_64/0.1.2/installer.json" });
}

TEST_F(UpdateCommands, TheEnvironmentVariableReplacesTheEndpoint)
{
    PlainServer plain;
    plain.route("/latest.json", { 204, "" });
    server.route("/latest.json", { 204, "" });
    // An endpoint that would fail if asked. The expected answers show that only the variable's
    // address is used.
    overrides->settings.endpoints = { "https://127.0.0.1:1/never-asked.json" };
    struct Case {
        std::string value;
        std::string expected;
    };
    // An empty value still counts as set, since getenv returns it. It is parsed and refused rather
    // than ignored.
    Case const cases[] = {
        { "not a url", "err VANTREL_DRAW_UPDATE_URL が不正です: Bad scheme" },
        { "", "err VANTREL_DRAW_UPDATE_URL が不正です: Bad scheme" },
        { plain.url("/latest.json"), "err 更新の接続先には安全なプロトコル (https) を使ってください: " + plain.url("/latest.json") },
        { server.url("/latest.json"), latest_answer },
    };
    for (auto const& c : cases) {
        ScopedEnv variable("VANTREL_DRAW_UPDATE_URL", c.value);
        EXPECT_EQ(call("update_check"), c.expected) << c.value;
    }
    // Plain HTTP is refused before any request.
    EXPECT_EQ(plain.requests(), 0);
    // One request, from the last case. The plain address was refused for its scheme before any
    // connection.
    EXPECT_EQ(server.requests(), 1);
}

TEST_F(UpdateCommands, AnUnconfiguredUpdaterSaysSo)
{
    struct Case {
        std::vector<std::string> endpoints;
        std::string public_key;
        std::string expected;
    };
    Case const cases[] = {
        { {}, key.public_key_text(), "err 更新の設定がありません: このビルドには更新の接続先が設定されていません" },
        { { server.url("/latest.json") }, "", "err 更新の設定がありません: このビルドには更新の公開鍵が設定されていません" },
        { { server.url("/latest.json") }, "AAAA", "err 更新の公開鍵を読めません: 鍵ファイルの形式ではありません" },
        { { "ftp://127.0.0.1/latest.json" }, key.public_key_text(), "err 更新の接続先には安全なプロトコル (https) を使ってください: ftp://127.0.0.1/latest.json" },
        // A long address is quoted cut.
        { { "ftp://127.0.0.1/" + std::string(10'000, 'a') }, key.public_key_text(),
            "err 更新の接続先には安全なプロトコル (https) を使ってください: ftp://127.0.0.1/" + std::string(200 - 16, 'a') + "…" },
    };
    for (auto const& c : cases) {
        overrides->settings.endpoints = c.endpoints;
        overrides->settings.public_key = c.public_key;
        // Comparing the load count before and after shows whether this one check loaded libcurl.
        int const loads = curl_library_loads();
        EXPECT_EQ(call("update_check"), c.expected);
        // With nowhere to check, libcurl is not even loaded (its TLS libraries would stay).
        EXPECT_EQ(curl_library_loads() > loads, !c.endpoints.empty()) << c.expected;
    }
    // No case reaches the server: a missing key, an unreadable key and non-https endpoints all
    // fail while the updater is built.
    EXPECT_EQ(server.requests(), 0);
}

TEST_F(UpdateCommands, LibcurlIsLoadedOnlyWhileACheckRuns)
{
    publish("0.2.0", "#!/bin/sh\n");
    // Nothing has loaded libcurl yet in this test.
    EXPECT_FALSE(curl_library_loaded());
    {
        struct MissingLibrary {
            // Names a library that does not exist, so loading fails until the destructor resets
            // the name with an empty string.
            MissingLibrary() { use_curl_library_for_testing("libcurl-missing.so.0"); }
            ~MissingLibrary() { use_curl_library_for_testing(""); }
        } missing;
        EXPECT_EQ(call("update_check"), "err 更新を確認できませんでした: libcurl を初期化できませんでした");
        // parse_url needs libcurl too, so it fails the same way while the library is missing.
        auto parsed = parse_url("https://example.com/latest.json");
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error(), "libcurl を初期化できませんでした");
    }
    // The failed load stopped the check before any request.
    EXPECT_EQ(server.requests(), 0);
    EXPECT_EQ(call("update_check"), R"(ok {"status":"ready","version":"0.1.2","available":"0.2.0"})");
    // The check's CurlHold ended with the command, so libcurl is unloaded again.
    EXPECT_FALSE(curl_library_loaded());
    // Clears the kept update so the next check loads libcurl and downloads again.
    forget_update();
    EXPECT_EQ(call("update_check"), R"(ok {"status":"ready","version":"0.1.2","available":"0.2.0"})");
}

TEST_F(UpdateCommands, TheLockIsFreeWhileTheCheckWaitsOnTheNetwork)
{
    publish("0.2.0", "#!/bin/sh\n");
    // The manifest request will wait at the server until open_gate.
    server.hold("/latest.json");
    auto check = start("update_check");
    // Once the request has arrived, the check is surely waiting on the network when install
    // starts.
    server.requested().wait();
    // update_install takes the same lock; it must answer while the check is still waiting.
    auto install = std::async(std::launch::async, [this] { return call("update_install"); });
    if (install.wait_for(30s) != std::future_status::ready) {
        // Releases the held request before failing, so the check and the server thread can finish
        // and the fixture can be torn down.
        server.open_gate();
        FAIL() << "update_install waited for the check's network request";
    }
    // Not ready, since the held check has stored nothing yet.
    EXPECT_EQ(install.get(), not_ready);
    server.open_gate();
    // Lets the async check deliver its answer now that the server has replied.
    test_app.shell().run_main(1, 60s);
    ASSERT_TRUE(check->has_value());
    EXPECT_EQ(text_of(**check), R"(ok {"status":"ready","version":"0.1.2","available":"0.2.0"})");
}

TEST_F(UpdateCommands, AFailedInstallConsumesTheKeptUpdate)
{
    struct Case {
        std::string package;
        std::string expected;
    };
    Case const cases[] = {
        { "#!/bin/sh\nexit 3\n", "err 更新を入れられませんでした: インストーラーが終了コード 3 で終わりました" },
        { "not a program", "err 更新を入れられませんでした: インストーラーを起動できませんでした: Exec format error" },
    };
    // Before any check, nothing is kept.
    EXPECT_EQ(call("update_install"), not_ready);
    for (auto const& c : cases) {
        publish("0.2.0", c.package);
        ASSERT_TRUE(call("update_check").starts_with(R"(ok {"status":"ready")"));
        EXPECT_EQ(call("update_install"), c.expected);
        // The failed install already took the update out of Pending, so a retry needs a new check.
        EXPECT_EQ(call("update_install"), not_ready);
    }
    EXPECT_TRUE(relaunched.empty());
}

TEST_F(UpdateCommands, AnInstallRunsTheVerifiedPackagePrivatelyThenRelaunches)
{
    TemporaryFolder records;
    auto record = records.path() / "installer-ran";
    ScopedEnv record_variable("VD_INSTALL_RECORD", record.string());
    // The installer script writes its first argument, its own path, and the modes of itself and
    // its folder into the file named by VD_INSTALL_RECORD.
    publish("0.2.0", "#!/bin/sh\n{ printf '%s\\n' \"$1\" \"$0\"; stat -c %a \"$0\" \"$(dirname \"$0\")\"; } > \"$VD_INSTALL_RECORD\"\n");
    ASSERT_EQ(call("update_check"), R"(ok {"status":"ready","version":"0.1.2","available":"0.2.0"})");

    // "ok null" comes from the test relaunch hook, which replaces the real relaunch.
    EXPECT_EQ(call("update_install"), "ok null");
    auto executable = current_executable().value();
    std::ifstream in(record);
    std::string argument, installer, file_mode, folder_mode;
    std::getline(in, argument);
    std::getline(in, installer);
    std::getline(in, file_mode);
    std::getline(in, folder_mode);
    EXPECT_EQ(argument, executable.string());
    // 700 for both: the installer and its folder are usable by the owner only.
    EXPECT_EQ(file_mode, "700");
    EXPECT_EQ(folder_mode, "700");
    // The installer and its folder are both gone once the install returns.
    EXPECT_FALSE(std::filesystem::exists(installer)) << installer;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(installer).parent_path()));
    // One relaunch, with the executable path read before the installer ran.
    EXPECT_EQ(relaunched, std::vector<std::filesystem::path> { executable });
    EXPECT_EQ(call("update_install"), not_ready);
}

#endif

// Runs in any build and takes the build's own settings, so it is meaningful only when those have
// no endpoint.
TEST(UpdateBuildSettings, ABuildWithoutAnEndpointDoesNotUpdate)
{
    if (!build_time_settings().endpoints.empty())
        GTEST_SKIP() << "this build has an update endpoint";
    TestApp test_app;
    ScopedEnv no_override("VANTREL_DRAW_UPDATE_URL", std::nullopt);
    test_app.app().state().place(std::make_shared<Pending>());
    auto answer = std::make_shared<std::optional<Result<Json>>>();
    auto reply = std::make_shared<Reply>([answer](Result<Json> result) { answer->emplace(std::move(result)); });
    run_command(test_app.app(), *find_command("update_check"), InvokeMessage { "update_check", Json::object(), reply });
    reply.reset();
    test_app.shell().run_main(1, 60s);
    ASSERT_TRUE(answer->has_value());
    // This error comes from an updater built with empty settings, before libcurl is loaded.
    EXPECT_EQ(text_of(**answer), "err 更新の設定がありません: このビルドには更新の接続先が設定されていません");
}

}
}
