#include "shell/asset_server.h"

#include "shell/assets.h"

#include <gtest/gtest.h>

namespace vd {
namespace {

TEST(AssetServer, ServesPackedFilesAndThePageShellForEverythingElse)
{
    ASSERT_TRUE(has_page_shell());
    auto shell = serve_asset("/index.html");
    EXPECT_EQ(shell.mime, "text/html");
    EXPECT_NE(shell.body.find("<div id=\"root\">"), std::string::npos);

    for (auto const* path : { "/", "", "/nope", "/assets/missing.js", "/index.html?x=1", "/../etc/passwd" })
        EXPECT_EQ(serve_asset(path).path, "/index.html") << path;

    for (auto const& asset : packed_assets()) {
        auto served = serve_asset(asset.path);
        EXPECT_EQ(served.path, asset.path);
        EXPECT_EQ(served.body.size(), asset.original_size);
    }
}

TEST(AssetServer, PolicyGivesScriptsNoNetwork)
{
    std::string policy = CONTENT_SECURITY_POLICY;
    EXPECT_NE(policy.find("connect-src 'none'"), std::string::npos);
    EXPECT_NE(policy.find("script-src 'self'"), std::string::npos);
    EXPECT_EQ(policy.find("http"), std::string::npos);
    EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
}

TEST(AssetServer, OnlyTheScriptWorkerMayEvalAndItReachesNothing)
{
    std::string worker = SCRIPT_WORKER_POLICY;
    EXPECT_EQ(worker.rfind("default-src 'none';", 0), 0u);
    EXPECT_NE(worker.find("unsafe-eval"), std::string::npos);
    for (auto const* allowance : { "connect-src", "worker-src", "img-src", "http", "blob:", "data:", "*" })
        EXPECT_EQ(worker.find(allowance), std::string::npos) << allowance;

    for (auto const& asset : packed_assets()) {
        std::string_view path = asset.path;
        bool is_worker = path.starts_with("/assets/scriptWorker-") && path.ends_with(".js");
        EXPECT_EQ(std::string(serve_asset(path).policy), is_worker ? worker : std::string(CONTENT_SECURITY_POLICY)) << path;
    }
    EXPECT_EQ(std::string(serve_asset("/nope").policy), CONTENT_SECURITY_POLICY);
}

}
}
