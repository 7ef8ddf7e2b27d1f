/*
 * Tests, through the storage calls that the home screen uses, that a kept thumbnail is shown only
 * while the document file is the one it was drawn from. Each test fills a temporary documents
 * folder, keeps thumbnails with put_thumbnail, then changes the document or its cache file and
 * checks what list_thumbnails hands back. A kept thumbnail needs the current stamp and a clock
 * late enough to count the file as settled. The tests also check that ThumbnailCache parses only
 * the header line and that listing drops cache files of documents that are gone.
 */
#include "storage/storage.h"
#include "storage/thumbnail_cache.h"

#include "common/json.h"
#include "lib/folders_test_support.h"
#include "storage/file_times_test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/stat.h>

namespace vd {
namespace {

namespace fs = std::filesystem;
using test_support::TemporaryFolder;
using test_support::modified_of;
using test_support::set_modified;

// A documents folder and a thumbnail cache beside it. Puts run with a clock far ahead, so every
// file counts as settled unless a test says otherwise.
class ThumbnailListing : public ::testing::Test {
public:
    // 4,000,000,000 seconds in nanoseconds is 4e18, which still fits below the int64 limit of
    // about 9.22e18 and is far past any file time made in the test.
    static constexpr std::int64_t later = std::int64_t(4'000'000'000) * 1'000'000'000;

    // The documents folder and the cache root are siblings under one temporary folder, so the
    // cache can never be listed as a document.
    fs::path folder() const { return m_root.path() / "docs"; }
    fs::path root() const { return m_root.path() / "cache" / "thumbnails"; }
    void SetUp() override { fs::create_directories(folder()); }

    // Truncating on each put lets a case rewrite a file in place, which keeps its inode.
    void put(std::string const& name, std::string const& text) { std::ofstream(folder() / name, std::ios::binary | std::ios::trunc) << text; }

    // An empty text stands for "no stamp", which the tests pass to show that a missing stamp is
    // refused.
    std::string stamp(std::string const& name) { return stamp_of(folder() / name).value_or(""); }

    // The call itself must succeed; its value says whether the thumbnail was actually kept. So
    // refusals show up as false without failing this check.
    bool keep(std::string const& name, std::string const& stamp, std::string const& thumbnail, std::int64_t now = later)
    {
        auto kept = put_thumbnail(folder(), root(), name, stamp, thumbnail, now);
        EXPECT_TRUE(kept) << (kept ? "" : kept.error());
        return kept && *kept;
    }

    std::map<std::string, std::string> shown()
    {
        // Listing also checks the stamp handed to the page. Each stamp must equal the one read
        // from the file now.
        auto listed = list_thumbnails(folder(), root());
        EXPECT_TRUE(listed) << (listed ? "" : listed.error());
        std::map<std::string, std::string> out;
        if (listed)
            for (auto& t : *listed) {
                EXPECT_EQ(t.stamp, stamp(t.file_name)) << t.file_name;
                out[t.file_name] = t.thumbnail;
            }
        return out;
    }

    // The one cache file that holds a's thumbnail.
    fs::path cache_file_of_a()
    {
        // Only one documents folder is cached, so the root holds one hashed slot folder, and the
        // first entry is that slot. An empty path comes back when nothing was kept yet.
        for (auto const& slot : fs::directory_iterator(root()))
            return slot.path() / "a.vdraw.json";
        return {};
    }

    TemporaryFolder m_root;
};

constexpr char const* picture_a = "data:image/png;base64,QUFB";
constexpr char const* picture_b = "data:image/png;base64,QkJC";

TEST_F(ThumbnailListing, AKeptThumbnailIsShownOnlyWhileItsFileIsTheOneItWasDrawnFrom)
{
    // Each case sets up a and b afresh, applies its change to a or to a's cache file, and expects
    // only b's thumbnail to survive. The unchanged case is the exception.
    struct Case {
        char const* label;
        std::function<void(ThumbnailListing&)> change;
    };
    auto const path = [](ThumbnailListing& t) { return t.folder() / "a.vdraw.json"; };
    Case const cases[] = {
        { "unchanged", [](ThumbnailListing&) {} },
        { "rewritten in place, same size, a new time", [&](ThumbnailListing& t) {
             auto was = modified_of(path(t));
             t.put("a.vdraw.json", "BBBB");
             // Moving the time on by a second keeps the size of four bytes but changes the key.
             was.tv_sec += 1;
             set_modified(path(t), was);
         } },
        { "rewritten in place, same size, its old time put back", [&](ThumbnailListing& t) {
             auto was = modified_of(path(t));
             t.put("a.vdraw.json", "BBBB");
             // Size and modification time now match the drawn version. The thumbnail must still
             // vanish, so something else in the key must differ, such as the change time that
             // FileKey carries.
             set_modified(path(t), was);
         } },
        { "replaced by another file renamed over it", [&](ThumbnailListing& t) {
             // A rename gives the same contents and size under a new inode, which is part of the
             // key.
             std::ofstream(t.folder() / "other.tmp") << "AAAA";
             fs::rename(t.folder() / "other.tmp", path(t));
         } },
        { "deleted", [&](ThumbnailListing& t) { fs::remove(path(t)); } },
        { "made a folder", [&](ThumbnailListing& t) {
             fs::remove(path(t));
             fs::create_directory(path(t));
         } },
        { "cache file damaged", [&](ThumbnailListing& t) { std::ofstream(t.cache_file_of_a(), std::ios::trunc) << "{\"format\":1,\"fol"; } },
        { "cache file of another folder", [&](ThumbnailListing& t) {
             // Only the folder field is altered, so the format and key still match. The folder
             // check alone must reject the file.
             std::ifstream in(t.cache_file_of_a());
             std::string header, thumbnail;
             std::getline(in, header);
             std::getline(in, thumbnail, '\0');
             auto stored = Json::parse(header);
             stored["folder"] = "/elsewhere";
             std::ofstream(t.cache_file_of_a(), std::ios::trunc) << stored.dump() << '\n' << thumbnail;
         } },
        { "cache file in the earlier layout, one JSON object", [&](ThumbnailListing& t) {
             std::ifstream in(t.cache_file_of_a());
             std::string header;
             std::getline(in, header);
             auto stored = Json::parse(header);
             stored["format"] = 1;
             stored["thumbnail"] = picture_a;
             std::ofstream(t.cache_file_of_a(), std::ios::trunc) << stored.dump();
         } },
        { "cache file made a folder", [&](ThumbnailListing& t) {
             fs::remove(t.cache_file_of_a());
             fs::create_directory(t.cache_file_of_a());
         } },
    };
    for (auto const& c : cases) {
        // The reset keeps one case's cache files from leaking into the next.
        fs::remove_all(folder());
        fs::remove_all(root());
        fs::create_directories(folder());
        put("a.vdraw.json", "AAAA");
        put("b.vdraw.json", "BB");
        ASSERT_TRUE(keep("a.vdraw.json", stamp("a.vdraw.json"), picture_a)) << c.label;
        ASSERT_TRUE(keep("b.vdraw.json", stamp("b.vdraw.json"), picture_b)) << c.label;
        c.change(*this);
        std::map<std::string, std::string> expected { { "b.vdraw.json", picture_b } };
        if (std::string(c.label) == "unchanged")
            expected["a.vdraw.json"] = picture_a;
        // After any change, b must still be shown. A damaged or foreign cache file for a must not
        // affect its neighbour.
        EXPECT_EQ(shown(), expected) << c.label;
        // A thumbnail drawn from the file as it is now is kept again, over whatever was there.
        if (fs::is_regular_file(folder() / "a.vdraw.json") && !fs::is_directory(cache_file_of_a())) {
            EXPECT_TRUE(keep("a.vdraw.json", stamp("a.vdraw.json"), picture_b)) << c.label;
            EXPECT_EQ(shown()["a.vdraw.json"], picture_b) << c.label;
        }
    }
}

TEST_F(ThumbnailListing, AThumbnailDrawnFromAnotherVersionIsNotKept)
{
    put("a.vdraw.json", "AAAA");
    std::string const old_stamp = stamp("a.vdraw.json");
    auto was = modified_of(folder() / "a.vdraw.json");
    put("a.vdraw.json", "BBBB");
    was.tv_sec += 1;
    set_modified(folder() / "a.vdraw.json", was);
    struct Case {
        char const* label;
        std::string name, stamp, thumbnail;
        std::int64_t now;
    };
    // This is the new modification time in nanoseconds, used to place a clock just after it.
    std::int64_t const changed = std::int64_t(was.tv_sec) * 1'000'000'000 + was.tv_nsec;
    Case const cases[] = {
        { "an old stamp", "a.vdraw.json", old_stamp, picture_a, later },
        { "a stamp of nothing", "a.vdraw.json", "", picture_a, later },
        { "a file that is not there", "z.vdraw.json", old_stamp, picture_a, later },
        { "not an image", "a.vdraw.json", stamp("a.vdraw.json"), "javascript:alert(1)", later },
        { "too large", "a.vdraw.json", stamp("a.vdraw.json"), "data:image/png;base64," + std::string(max_thumbnail_bytes, 'A'), later },
    };
    for (auto const& c : cases) {
        EXPECT_FALSE(keep(c.name, c.stamp, c.thumbnail, c.now)) << c.label;
        EXPECT_EQ(shown(), (std::map<std::string, std::string> {})) << c.label;
    }
    // The modification time was set, but the change time is now: not settled yet, so not kept.
    struct stat info {};
    ::stat((folder() / "a.vdraw.json").c_str(), &info);
    std::int64_t const ctime = std::int64_t(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
    // With a clock 50 ms after the later of the two times the file is refused as unsettled, and at
    // 200 ms it is kept. So the settling window lies between those two.
    EXPECT_FALSE(keep("a.vdraw.json", stamp("a.vdraw.json"), picture_a, std::max(ctime, changed) + 50'000'000));
    EXPECT_TRUE(keep("a.vdraw.json", stamp("a.vdraw.json"), picture_a, std::max(ctime, changed) + 200'000'000));
    EXPECT_EQ(shown(), (std::map<std::string, std::string> { { "a.vdraw.json", picture_a } }));
    // A name reaching outside the folder is an error result, not the plain false value that the
    // cases above get.
    auto refused = put_thumbnail(folder(), root(), "../a.vdraw.json", stamp("a.vdraw.json"), picture_a, later);
    EXPECT_FALSE(refused.ok());
}

TEST_F(ThumbnailListing, AKeptThumbnailComesBackByteForByte)
{
    put("a.vdraw.json", "AAAA");
    // Line breaks, quotes, backslashes and text that looks like the cache's own header line.
    std::string const thumbnail = "data:image/svg+xml;utf8,<svg a=\"1\">\n{\"format\":2}\r\n\\ \xe6\x96\x87</svg>\n\n";
    // The thumbnail holds line breaks, quotes, a backslash, non-ASCII bytes and a line that looks
    // like a header. Only the first line of a cache file is parsed, so everything after it comes
    // back unchanged.
    ASSERT_TRUE(keep("a.vdraw.json", stamp("a.vdraw.json"), thumbnail));
    EXPECT_EQ(shown(), (std::map<std::string, std::string> { { "a.vdraw.json", thumbnail } }));
}

TEST_F(ThumbnailListing, ThumbnailsOfDocumentsNoLongerListedLeaveTheCache)
{
    put("a.vdraw.json", "AAAA");
    put("b.vdraw.json", "BB");
    ASSERT_TRUE(keep("a.vdraw.json", stamp("a.vdraw.json"), picture_a));
    ASSERT_TRUE(keep("b.vdraw.json", stamp("b.vdraw.json"), picture_b));
    fs::path const kept = cache_file_of_a();
    ASSERT_TRUE(fs::exists(kept));
    fs::remove(folder() / "a.vdraw.json");
    EXPECT_EQ(shown(), (std::map<std::string, std::string> { { "b.vdraw.json", picture_b } }));
    // Listing alone removes the cache file of a document that is gone.
    EXPECT_FALSE(fs::exists(kept));
    // A document of that name made afresh starts without one.
    put("a.vdraw.json", "AAAA");
    // The cache file was deleted, so a new document of the same name cannot inherit the old
    // thumbnail, even with the same contents.
    EXPECT_EQ(shown().count("a.vdraw.json"), 0u);
}

// A document kept elsewhere and linked into the folder is listed as its target: the summary and
// stamp are the target's, and its thumbnail follows the target's changes.
TEST_F(ThumbnailListing, ALinkedDocumentIsListedAsItsTarget)
{
    fs::path const elsewhere = folder().parent_path() / "elsewhere";
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere / "real.vdraw.json", std::ios::binary) << R"({"version":1,"id":"doc_l","name":"リンク先","artboardOrder":["a"]})";
    fs::create_symlink(elsewhere / "real.vdraw.json", folder() / "a.vdraw.json");
    fs::create_symlink(elsewhere / "missing.vdraw.json", folder() / "b.vdraw.json");

    // Summaries are listed without a cache root, so nothing here comes from an earlier cached
    // read.
    auto listed = list_with_summaries(folder(), std::nullopt, later);
    ASSERT_TRUE(listed) << listed.error();
    ASSERT_EQ(listed->size(), 2u);
    std::map<std::string, ListedDocument> by_name;
    for (auto& entry : *listed)
        by_name.emplace(entry.entry.file_name, entry);
    auto const& linked = by_name.at("a.vdraw.json");
    ASSERT_TRUE(linked.summary);
    EXPECT_EQ(linked.summary->name, "リンク先");
    EXPECT_EQ(linked.stamp, stamp_of(elsewhere / "real.vdraw.json"));
    // A dangling link has nothing to summarise: the page's own read tells what is wrong.
    EXPECT_FALSE(by_name.at("b.vdraw.json").summary);
    EXPECT_FALSE(by_name.at("b.vdraw.json").stamp);

    EXPECT_TRUE(keep("a.vdraw.json", stamp("a.vdraw.json"), "data:image/png;base64,TElOSw=="));
    EXPECT_EQ(shown(), (std::map<std::string, std::string> { { "a.vdraw.json", "data:image/png;base64,TElOSw==" } }));
    // The target changes behind the link: its thumbnail is no longer the one shown.
    std::ofstream(elsewhere / "real.vdraw.json", std::ios::binary | std::ios::app) << " ";
    EXPECT_EQ(shown(), (std::map<std::string, std::string> {}));
}

TEST_F(ThumbnailListing, WithoutACacheFolderNothingIsKept)
{
    put("a.vdraw.json", "AAAA");
    // With no root, ThumbnailCache has no files folder. The call succeeds, but its value is false
    // and nothing is written.
    auto kept = put_thumbnail(folder(), std::nullopt, "a.vdraw.json", stamp("a.vdraw.json"), picture_a, later);
    ASSERT_TRUE(kept);
    EXPECT_FALSE(*kept);
    auto listed = list_thumbnails(folder(), std::nullopt);
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->empty());
}

}
}
