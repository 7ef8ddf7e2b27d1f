#include "shell/asset_server.h"

#include "shell/assets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vd {
namespace {

TEST(AssetServer, UnkeptAnswersCarryTheSameBytesAndOwnWhatIsNotKept)
{
    // First in this file, the only one serving assets: nothing but the page shell (kept for the
    // policy's hashes) is kept yet, so each other body is a copy of its own.
    for (auto const& asset : packed_assets()) {
        auto once = serve_asset_unkept(asset.path);
        std::string const bytes(once.body);
        bool const kept = asset.path == "/index.html";
        EXPECT_EQ(once.owner == nullptr, kept) << asset.path;
        if (once.owner)
            EXPECT_EQ(once.body.data(), once.owner->data()) << asset.path;
        auto again = serve_asset_unkept(asset.path);
        EXPECT_EQ(again.owner == nullptr, kept) << asset.path;
        auto served = serve_asset(asset.path);
        EXPECT_EQ(bytes, served.body) << asset.path;
        EXPECT_EQ(once.path, served.path);
        EXPECT_EQ(once.mime, served.mime);
        EXPECT_EQ(once.policy, served.policy) << asset.path;
        // Once kept, the kept body is handed out.
        EXPECT_EQ(serve_asset_unkept(asset.path).body.data(), served.body.data()) << asset.path;
    }
    EXPECT_EQ(serve_asset_unkept("/nope?x").path, "/index.html");
}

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
    std::string policy = content_security_policy();
    EXPECT_NE(policy.find("connect-src 'none'"), std::string::npos);
    EXPECT_NE(policy.find("script-src 'self'"), std::string::npos);
    EXPECT_EQ(policy.find("http"), std::string::npos);
    EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
}

struct InlineScriptCase {
    char const* html;
    std::vector<std::string> hashes;
};

class InlineScripts : public ::testing::TestWithParam<InlineScriptCase> { };

TEST_P(InlineScripts, HashesOnlyBareScriptElements)
{
    EXPECT_EQ(inline_script_hashes(GetParam().html), GetParam().hashes);
}

INSTANTIATE_TEST_SUITE_P(AssetServer, InlineScripts,
    ::testing::Values(InlineScriptCase { "<p>no script</p>", {} },
        InlineScriptCase { "<script></script>", { "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='" } },
        // The text exactly as written, white space and all, in the page's order.
        InlineScriptCase { "<script>alert(1)</script><p>x</p><script>a\n  b</script>",
            { "'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI='", "'sha256-/w3oLiVb7oc43RJ5hTxQ9ef58+tQsUYRxymLIhu0aNw='" } },
        // Scripts with a source or a type are not the page's inline ones; nor is an unclosed one.
        InlineScriptCase { "<script src=\"/a.js\"></script><script type=\"module\">alert(1)</script>", {} },
        InlineScriptCase { "<script>alert(1)", {} }));

// The static frame paints from index.html alone: no style sheet or classic script to fetch
// first, and the inline theme script is allowed by its hash, not by allowing every inline script.
TEST(AssetServer, ThePageShellPaintsWithoutFurtherRequests)
{
    std::string const page(serve_asset("/index.html").body);
    if (page.find("<head>") == std::string::npos)
        GTEST_SKIP() << "a build without the interface packs a stand-in page";
    EXPECT_EQ(page.find("rel=\"stylesheet\""), std::string::npos);
    EXPECT_NE(page.find("<style>"), std::string::npos);
    for (std::string_view::size_type at = page.find("<script"); at != std::string::npos; at = page.find("<script", at + 1)) {
        auto const tag = page.substr(at, page.find('>', at) - at);
        EXPECT_TRUE(tag == "<script" || tag.find("type=\"module\"") != std::string::npos) << tag;
    }
    auto const hashes = inline_script_hashes(page);
    ASSERT_FALSE(hashes.empty());
    std::string const policy = content_security_policy();
    auto const scripts = policy.substr(policy.find("script-src"), policy.find(';', policy.find("script-src")) - policy.find("script-src"));
    EXPECT_EQ(scripts.find("unsafe-inline"), std::string::npos);
    for (auto const& hash : hashes)
        EXPECT_NE(scripts.find(hash), std::string::npos) << hash;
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
        EXPECT_EQ(std::string(serve_asset(path).policy), is_worker ? worker : std::string(content_security_policy())) << path;
    }
    EXPECT_EQ(std::string(serve_asset("/nope").policy), content_security_policy());
}

}
}
