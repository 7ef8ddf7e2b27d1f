#include "storage/storage.h"
#include "storage/summary_cache.h"

#include "common/json.h"
#include "lib/folders.h"
#include "lib/folders_test_support.h"
#include "storage/file_times_test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace vd {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnv;
using test_support::TemporaryFolder;
using test_support::modified_of;
using test_support::set_modified;

std::string document(std::string const& id, std::string const& name, int artboards)
{
    std::string order;
    for (int i = 0; i < artboards; ++i)
        order += (i ? ",\"a" : "\"a") + std::to_string(i) + "\"";
    return "{\"version\":1,\"id\":\"" + id + "\",\"name\":\"" + name + "\",\"artboardOrder\":[" + order + "],\"artboards\":{},\"nodes\":{}}";
}

TEST(DocumentSummary, ReadsTheTopLevelMembersOfADocumentOnly)
{
    std::string const picture(1 << 16, 'Q');
    struct Case {
        char const* label;
        std::string text;
        std::optional<DocumentSummary> expected;
    };
    Case const cases[] = {
        { "a document", document("doc_1", "ポスター", 2), DocumentSummary { "doc_1", "ポスター", 2 } },
        { "no artboards", document("doc_1", "x", 0), DocumentSummary { "doc_1", "x", 0 } },
        { "escaped name", R"({"version":1,"id":"d","name":"\u30dd\"q\"","artboardOrder":["a"]})", DocumentSummary { "d", "ポ\"q\"", 1 } },
        { "members inside nodes do not count", R"({"version":1,"id":"d","name":"n","nodes":{"x":{"id":"node","name":"inner","artboardOrder":[1,2,3]}},"artboardOrder":["a"]})",
            DocumentSummary { "d", "n", 1 } },
        { "nested values in the order count once each", R"({"version":1,"id":"d","name":"n","artboardOrder":["a",["b","c"],{"d":1}]})", DocumentSummary { "d", "n", 3 } },
        { "the last of a repeated member wins", R"({"version":1,"id":"d","name":"first","name":"second","artboardOrder":["a"]})", DocumentSummary { "d", "second", 1 } },
        { "a repeated member of another type spoils it", R"({"version":1,"id":"d","name":"n","name":5,"artboardOrder":["a"]})", std::nullopt },
        { "not JSON", "{\"version\":1,", std::nullopt },
        { "JSON with trailing text", document("d", "n", 1) + "x", std::nullopt },
        { "an array", "[1,2]", std::nullopt },
        { "another version", R"({"version":2,"id":"d","name":"n","artboardOrder":[]})", std::nullopt },
        { "no version", R"({"id":"d","name":"n","artboardOrder":[]})", std::nullopt },
        { "a numeric id", R"({"version":1,"id":5,"name":"n","artboardOrder":[]})", std::nullopt },
        { "no name", R"({"version":1,"id":"d","artboardOrder":[]})", std::nullopt },
        { "an order that is not a list", R"({"version":1,"id":"d","name":"n","artboardOrder":{}})", std::nullopt },
        { "empty", "", std::nullopt },
        { "long pictures", R"({"version":1,"id":"d","name":"n","artboardOrder":["a", ")" + picture + R"("],"assets":{"p":{"data":")" + picture + R"("}}})",
            DocumentSummary { "d", "n", 2 } },
        { "a long plain name", R"({"version":1,"id":"d","name":")" + picture + R"(","artboardOrder":[],"x":")" + picture + R"("})", DocumentSummary { "d", picture, 0 } },
        { "long pictures in a broken text", R"({"version":1,"id":"d","name":"n","artboardOrder":[],"x":")" + picture + R"(")", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(summarize_document(c.text), c.expected) << c.label;
}

TEST(DocumentSummary, CacheFileFollowsTheUsersCacheFolder)
{
    ScopedEnv home("HOME", "/home/someone");
    ScopedEnv cache("XDG_CACHE_HOME", "/var/cache/someone");
    EXPECT_EQ(summary_cache_file(), fs::path("/var/cache/someone/com.quennick.vantrel-draw/document-summaries.json"));
    cache.set("relative/cache");
    EXPECT_EQ(summary_cache_file(), fs::path("/home/someone/.cache/com.quennick.vantrel-draw/document-summaries.json"));
    cache.set(std::nullopt);
    EXPECT_EQ(summary_cache_file(), fs::path("/home/someone/.cache/com.quennick.vantrel-draw/document-summaries.json"));
    home.set(std::nullopt);
    EXPECT_EQ(summary_cache_file(), std::nullopt);
}

// A documents folder and a cache file beside it. Listings run with a clock far ahead, so every
// summary is cached unless a test says otherwise.
class SummaryListing : public ::testing::Test {
public:
    static constexpr std::int64_t later = std::int64_t(4'000'000'000) * 1'000'000'000;

    fs::path folder() const { return m_root.path() / "docs"; }
    fs::path cache() const { return m_root.path() / "cache" / "summaries.json"; }
    void SetUp() override { fs::create_directories(folder()); }

    void put(std::string const& name, std::string const& text)
    {
        std::ofstream(folder() / name, std::ios::binary | std::ios::trunc) << text;
    }

    std::map<std::string, std::optional<DocumentSummary>> list(std::int64_t now = later)
    {
        auto listed = list_with_summaries(folder(), cache(), now);
        EXPECT_TRUE(listed) << (listed ? "" : listed.error());
        std::map<std::string, std::optional<DocumentSummary>> out;
        if (listed)
            for (auto& d : *listed)
                out[d.entry.file_name] = d.summary;
        return out;
    }

    // What a listing must show: each document read afresh.
    std::map<std::string, std::optional<DocumentSummary>> truth()
    {
        std::map<std::string, std::optional<DocumentSummary>> out;
        for (auto const& e : fs::directory_iterator(folder())) {
            std::ifstream in(e.path(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            out[e.path().filename().string()] = summarize_document(text.str());
        }
        return out;
    }

    Json cached()
    {
        std::ifstream in(cache(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return Json::parse(text.str(), nullptr, false);
    }

    TemporaryFolder m_root;
};

TEST_F(SummaryListing, AListingUsesTheCacheWhileTheFileIsUnchanged)
{
    put("a.vdraw.json", document("doc_a", "A", 1));
    EXPECT_EQ(list(), truth());
    ASSERT_TRUE(cached().is_object());
    // Give the cached entry a name the file does not hold: the next listing shows it, so the
    // file was not read again.
    auto stored = cached();
    stored["documents"]["a.vdraw.json"]["summary"]["name"] = "from the cache";
    std::ofstream(cache(), std::ios::trunc) << stored.dump();
    EXPECT_EQ(list()["a.vdraw.json"]->name, "from the cache");
}

TEST_F(SummaryListing, ADocumentChangedOutsideShowsItsNewStateOnTheNextListing)
{
    struct Case {
        char const* label;
        std::function<void(SummaryListing&)> change;
    };
    auto const path = [](SummaryListing& t) { return t.folder() / "a.vdraw.json"; };
    Case const cases[] = {
        { "rewritten in place, same size, a new time", [&](SummaryListing& t) {
             auto was = modified_of(path(t));
             t.put("a.vdraw.json", document("doc_a", "B", 1));
             was.tv_sec += 1;
             set_modified(path(t), was);
         } },
        { "rewritten in place, same size, its old time put back", [&](SummaryListing& t) {
             auto was = modified_of(path(t));
             t.put("a.vdraw.json", document("doc_a", "B", 1));
             set_modified(path(t), was);
         } },
        { "replaced by another file renamed over it", [&](SummaryListing& t) {
             std::ofstream(t.folder() / "other.tmp") << document("doc_z", "Z", 3);
             fs::rename(t.folder() / "other.tmp", path(t));
         } },
        { "broken, same size", [&](SummaryListing& t) {
             auto was = modified_of(path(t));
             t.put("a.vdraw.json", std::string(document("doc_a", "A", 1).size(), '#'));
             set_modified(path(t), was);
         } },
        { "deleted", [&](SummaryListing& t) { fs::remove(path(t)); } },
        { "made a folder", [&](SummaryListing& t) {
             fs::remove(path(t));
             fs::create_directory(path(t));
         } },
    };
    for (auto const& c : cases) {
        fs::remove_all(folder());
        fs::create_directories(folder());
        fs::remove(cache());
        put("a.vdraw.json", document("doc_a", "A", 1));
        put("b.vdraw.json", document("doc_b", "B", 2));
        ASSERT_EQ(list(), truth()) << c.label;
        ASSERT_TRUE(cached()["documents"].contains("a.vdraw.json")) << c.label;
        c.change(*this);
        auto after = list();
        EXPECT_EQ(after, truth()) << c.label;
        if (fs::is_directory(folder() / "a.vdraw.json")) {
            EXPECT_EQ(after["a.vdraw.json"], std::nullopt) << c.label;
        }
        // And once more from the cache as it is now.
        EXPECT_EQ(list(), truth()) << c.label;
        if (!fs::exists(folder() / "a.vdraw.json")) {
            EXPECT_FALSE(cached()["documents"].contains("a.vdraw.json")) << c.label << ": a removed document leaves the cache";
        }
    }
}

TEST_F(SummaryListing, ADamagedCacheFileIsIgnoredAndWrittenAnew)
{
    put("a.vdraw.json", document("doc_a", "A", 1));
    put("b.vdraw.json", "not a document");
    ASSERT_EQ(list(), truth());
    std::string const good = cached().dump();
    struct Case {
        char const* label;
        std::string text;
    };
    auto wrong_name = cached();
    wrong_name["documents"]["a.vdraw.json"]["summary"]["name"] = 7;
    auto other_folder = cached();
    other_folder["folder"] = "/elsewhere";
    auto other_format = cached();
    other_format["format"] = 99;
    auto short_key = cached();
    short_key["documents"]["a.vdraw.json"]["key"] = Json::array({ 1, 2 });
    Case const cases[] = {
        { "not JSON", "\x01\x02garbage" },
        { "cut short", good.substr(0, good.size() / 2) },
        { "empty", "" },
        { "an empty object", "{}" },
        { "a name of the wrong type", wrong_name.dump() },
        { "another folder's", other_folder.dump() },
        { "another format", other_format.dump() },
        { "a key cut short", short_key.dump() },
    };
    for (auto const& c : cases) {
        std::ofstream(cache(), std::ios::binary | std::ios::trunc) << c.text;
        EXPECT_EQ(list(), truth()) << c.label;
        auto rewritten = cached();
        ASSERT_TRUE(rewritten.is_object()) << c.label;
        EXPECT_EQ(rewritten["folder"], folder().string()) << c.label;
        EXPECT_TRUE(rewritten["documents"].contains("a.vdraw.json")) << c.label;
        EXPECT_TRUE(rewritten["documents"]["b.vdraw.json"]["summary"].is_null()) << c.label;
    }
}

TEST_F(SummaryListing, AFileChangedJustNowIsSummarisedButNotCachedYet)
{
    put("a.vdraw.json", document("doc_a", "A", 1));
    struct stat info {};
    ::stat((folder() / "a.vdraw.json").c_str(), &info);
    std::int64_t changed = std::int64_t(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
    EXPECT_EQ(list(changed + 50'000'000), truth());
    EXPECT_FALSE(cached().is_object() && cached()["documents"].contains("a.vdraw.json"));
    EXPECT_EQ(list(changed + 200'000'000), truth());
    EXPECT_TRUE(cached()["documents"].contains("a.vdraw.json"));
}

TEST_F(SummaryListing, WithoutACacheFolderEveryListingReadsTheDocuments)
{
    put("a.vdraw.json", document("doc_a", "A", 4));
    auto listed = list_with_summaries(folder(), std::nullopt, later);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().summary, (DocumentSummary { "doc_a", "A", 4 }));
}

}
}
