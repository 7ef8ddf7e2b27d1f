/*
 * Tests of document summaries and of the cache that keeps them. A table of texts goes through
 * summarize_document whole, then through summarize_stream in pieces of several sizes. Endless and
 * repeating readers check how far a stream reads and how much memory it takes. The SummaryListing
 * fixture runs list_with_summaries over a temporary folder and cache file and compares each
 * listing with truth(), which reads every file afresh. Its tests edit the cache file between
 * listings, so a value that could only come from the cache proves a file was not read again.
 */
#include "storage/storage.h"
#include "storage/summary_cache.h"

#include "common/atomic_file.h"
#include "common/json.h"
#include "lib/folders.h"
#include "lib/folders_test_support.h"
#include "storage/file_times_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>

namespace vd {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnv;
using test_support::TemporaryFolder;
using test_support::modified_of;
using test_support::set_modified;

// Builds a valid document whose artboardOrder holds `artboards` ids a0, a1 and so on; id and name
// are pasted in unescaped, so callers pass plain text. For example, 2 artboards give
// "artboardOrder":["a0","a1"].
std::string document(std::string const& id, std::string const& name, int artboards)
{
    std::string order;
    for (int i = 0; i < artboards; ++i)
        order += (i ? ",\"a" : "\"a") + std::to_string(i) + "\"";
    return "{\"version\":1,\"id\":\"" + id + "\",\"name\":\"" + name + "\",\"artboardOrder\":[" + order + "],\"artboards\":{},\"nodes\":{}}";
}

// Shorthands for expected outcomes. at_fault goes through not_a_document_text, so the tests follow
// whatever text that function forms for a member path.
SummaryOutcome good(std::string id, std::string name, std::uint64_t artboards) { return { DocumentSummary { std::move(id), std::move(name), artboards }, std::nullopt }; }
SummaryOutcome broken(std::string text) { return { std::nullopt, std::move(text) }; }
SummaryOutcome at_fault(std::string const& path) { return broken(not_a_document_text(path)); }
// One shared value for every case whose text is refused as JSON.
SummaryOutcome const not_json = broken(std::string(not_json_text));

// One row of the shared table; the label is printed when a check on the row fails.
struct SummaryCase {
    char const* label;
    std::string text;
    SummaryOutcome expected;
};

// Each outcome is what the page's own read and parse say of the text, in their order: UTF-8,
// JSON, then the top-level members.
std::vector<SummaryCase> summary_cases()
{
    // 65,536 bytes, far longer than the largest piece (4096) in the stream test, so a string made
    // of it spans many reads.
    std::string const picture(1 << 16, 'Q');
    // Four groups: texts that summarise, texts refused as JSON, texts refused as UTF-8, and JSON
    // failing a member check. In "the first fault in the page's order", artboardOrder and name are
    // both wrong, and name is the one reported: the members are checked as version, id, name,
    // note, artboardOrder, not in the order they appear in the text.
    return {
        { "a document", document("doc_1", "ポスター", 2), good("doc_1", "ポスター", 2) },
        { "no artboards", document("doc_1", "x", 0), good("doc_1", "x", 0) },
        { "escaped name", R"({"version":1,"id":"d","name":"\u30dd\"q\"\n\/","artboardOrder":["a"]})", good("d", "ポ\"q\"\n/", 1) },
        { "a surrogate pair and a lone half", R"({"version":1,"id":"d","name":"\ud83d\ude00\ud800x","artboardOrder":["a"]})", good("d", "😀\xEF\xBF\xBDx", 1) },
        { "an escaped member name", R"({"version":1,"\u0069d":"d","name":"n","artboardOrder":[]})", good("d", "n", 0) },
        { "blanks around", " \r\n\t" + document("d", "n", 1) + "\n\n", good("d", "n", 1) },
        { "version written as 1.0 and other values of every kind",
            R"({"version":1.0e0,"id":"d","name":"n","note":"","artboardOrder":["a"],"x":[true,false,null,-0.5e+3,{"y":[]}]})", good("d", "n", 1) },
        { "members inside nodes do not count", R"({"version":1,"id":"d","name":"n","nodes":{"x":{"id":"node","name":"inner","artboardOrder":[1,2,3]}},"artboardOrder":["a"]})",
            good("d", "n", 1) },
        { "the last of a repeated member wins", R"({"version":1,"id":"d","name":"first","name":"second","artboardOrder":["a"]})", good("d", "second", 1) },
        { "a repeated member of another type spoils it", R"({"version":1,"id":"d","name":"n","name":5,"artboardOrder":["a"]})", at_fault("name") },
        { "long pictures", R"({"version":1,"id":"d","name":"n","artboardOrder":["a", ")" + picture + R"("],"assets":{"p":{"data":")" + picture + R"("}}})",
            good("d", "n", 2) },
        { "a long plain name", R"({"version":1,"id":"d","name":")" + picture + R"(","artboardOrder":[],"x":")" + picture + R"("})", good("d", picture, 0) },

        { "empty", "", not_json },
        { "blanks only", " \n\t\r ", not_json },
        { "leading blanks, then text", "  \n\tversion 1", not_json },
        { "leading blanks, then a list", "\n [1,2]", at_fault("") },
        { "a string", "\"x\"", at_fault("") },
        { "a number", " 12.5e3 ", at_fault("") },
        { "null", "null", at_fault("") },
        { "text that starts like JSON", "nothing", not_json },
        { "a list cut short", "[1,2", not_json },
        { "two literals", "true false", not_json },
        { "a byte-order mark", "\xEF\xBB\xBF" + document("d", "n", 1), not_json },
        { "zeros", std::string(5000, '\0'), not_json },
        { "a string of zeros", "{\"a\":\"" + std::string(5000, '\0'), not_json },
        { "cut short", "{\"version\":1,", not_json },
        { "trailing text", document("d", "n", 1) + "x", not_json },
        { "two values", document("d", "n", 1) + "{}", not_json },
        { "a trailing comma", R"({"version":1,"id":"d","name":"n","artboardOrder":[],})", not_json },
        { "a member without a value", R"({"version":1,"id":})", not_json },
        { "a leading zero", R"({"version":01})", not_json },
        { "a bare dot", R"({"version":1.})", not_json },
        { "an exponent without digits", R"({"version":1e})", not_json },
        { "a bad literal", R"({"version":1,"x":tru})", not_json },
        { "a bad escape", R"({"version":1,"x":"\q"})", not_json },
        { "a short unicode escape", R"({"version":1,"x":"\u12"})", not_json },
        { "a raw line break in a string", "{\"version\":1,\"x\":\"a\nb\"}", not_json },
        { "mismatched brackets", R"({"version":1,"x":[}])", not_json },
        { "long pictures in a broken text", R"({"version":1,"id":"d","name":"n","artboardOrder":[],"x":")" + picture + R"(")", not_json },
        { "a byte that is not UTF-8 in a string", "{\"version\":1,\"x\":\"\xC0\x80\"}", broken(std::string(not_utf8_text)) },
        { "an encoded surrogate", "{\"version\":1,\"x\":\"\xED\xA0\x80\"}", broken(std::string(not_utf8_text)) },
        { "a sequence cut short", "{\"version\":1,\"x\":\"\xE3\x81\"}", broken(std::string(not_utf8_text)) },

        { "another version", R"({"version":2,"id":"d","name":"n","artboardOrder":[]})", at_fault("version") },
        { "the version as text", R"({"version":"1","id":"d","name":"n","artboardOrder":[]})", at_fault("version") },
        { "no version", R"({"id":"d","name":"n","artboardOrder":[]})", at_fault("version") },
        { "a numeric id", R"({"version":1,"id":5,"name":"n","artboardOrder":[]})", at_fault("id") },
        { "an empty id", R"({"version":1,"id":"","name":"n","artboardOrder":[]})", at_fault("id") },
        { "no name", R"({"version":1,"id":"d","artboardOrder":[]})", at_fault("name") },
        { "a note that is not text", R"({"version":1,"id":"d","name":"n","note":3,"artboardOrder":[]})", at_fault("note") },
        { "an order that is not a list", R"({"version":1,"id":"d","name":"n","artboardOrder":{}})", at_fault("artboardOrder") },
        { "no order", R"({"version":1,"id":"d","name":"n"})", at_fault("artboardOrder") },
        { "an order holding a list", R"({"version":1,"id":"d","name":"n","artboardOrder":["a",["b","c"],{"d":1}]})", at_fault("artboardOrder.1") },
        { "an order holding an empty id", R"({"version":1,"id":"d","name":"n","artboardOrder":["a","b",""]})", at_fault("artboardOrder.2") },
        { "the first fault in the page's order", R"({"artboardOrder":5,"name":1,"id":"d","version":1})", at_fault("name") },
    };
}

// Whole texts through summarize_document; the label is streamed so a failing row names itself.
TEST(DocumentSummary, SaysWhatThePagesReadAndParseWouldSay)
{
    for (auto const& c : summary_cases())
        EXPECT_EQ(summarize_document(c.text), c.expected) << c.label;
}

// A reader over a text that hands it out `piece` bytes at a time, counting what it gave.
struct PieceReader {
    // The text handed out, the most bytes one call may give, and how many bytes have been given so
    // far (also the offset of the next one).
    std::string_view text;
    std::size_t piece;
    std::uint64_t given { 0 };

    std::ptrdiff_t operator()(char* buffer, std::size_t size)
    {
        // n is the least of the room in the buffer, the piece size and what is left. With 10
        // bytes, pieces of 3 and 9 given, n = 1. At the end n is 0, which a ReadSome reports as
        // the file's end.
        std::size_t const n = std::min({ size, piece, text.size() - static_cast<std::size_t>(given) });
        std::memcpy(buffer, text.data() + given, n);
        given += n;
        return static_cast<std::ptrdiff_t>(n);
    }
};

// Pieces of 1, 2, 3 and 7 bytes split tokens, escapes and multibyte UTF-8 sequences at every
// boundary; each must give the outcome the whole text gives.
TEST(DocumentSummary, AFileReadInPiecesOfAnySizeGivesTheSameOutcome)
{
    for (auto const& c : summary_cases()) {
        for (std::size_t piece : { std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(7), std::size_t(4096) }) {
            PieceReader reader { c.text, piece };
            // A 1 GiB limit is above every text in the table, so over_limit must stay false.
            // std::ref hands summarize_stream this reader itself rather than a copy held inside
            // std::function.
            auto read = summarize_stream(std::ref(reader), 1 << 30);
            EXPECT_EQ(read.outcome, c.expected) << c.label << ", pieces of " << piece;
            EXPECT_FALSE(read.read_failed || read.over_limit) << c.label;
        }
    }
}

// An endless file: `head` and then `fill` bytes for ever; counts what was read.
struct EndlessReader {
    // The bytes handed out first, the byte that follows them for ever, and the count given so far.
    std::string head;
    char fill;
    std::uint64_t given { 0 };

    std::ptrdiff_t operator()(char* buffer, std::size_t size)
    {
        // Every call fills the whole buffer and never returns 0, so only the stream's own decision
        // or the limit stops the reading.
        for (std::size_t i = 0; i < size; ++i, ++given)
            buffer[i] = given < head.size() ? head[given] : fill;
        return static_cast<std::ptrdiff_t>(size);
    }
};

// most_read bounds the bytes the stream may take. "[" followed by zeros breaks the rule against
// leading zeros, so it is not JSON. "[" followed by ones stays valid as one long number, so it is
// JSON that is not an object, at_fault(""). Both stop within 4096 bytes because the first
// non-blank byte opens no object.
TEST(DocumentSummary, AFileThatCannotBeADocumentIsReadOnlyAsFarAsItsFault)
{
    std::uint64_t const limit = std::uint64_t(1) << 30;
    struct Case {
        char const* label;
        std::string head;
        char fill;
        SummaryOutcome expected;
        std::uint64_t most_read;
    };
    Case const cases[] = {
        { "zeros", "", '\0', not_json, 4096 },
        { "blanks, then not an object", std::string(10'000, ' ') + "x", ' ', not_json, 10'001 + (1 << 20) },
        { "a string of zeros", "{\"a\":\"", '\0', not_json, 4096 },
        { "a list of zeros", "[", '0', not_json, 4096 },
        { "a list of one long number", "[", '1', at_fault(""), 4096 },
    };
    for (auto const& c : cases) {
        EndlessReader reader { c.head, c.fill };
        auto read = summarize_stream(std::ref(reader), limit);
        EXPECT_EQ(read.outcome, c.expected) << c.label;
        EXPECT_LE(reader.given, c.most_read) << c.label;
        // The stream counts every byte it took, including those of its last buffer, so its count
        // equals the reader's.
        EXPECT_EQ(read.bytes_read, reader.given) << c.label;
    }
    // A file that goes on being JSON is read up to the limit and no further.
    EndlessReader endless { "{\"a\":\"", 'Q' };
    auto read = summarize_stream(std::ref(endless), 10 << 20);
    EXPECT_TRUE(read.over_limit);
    EXPECT_LE(endless.given, (10u << 20) + (1u << 20));
}

// A file made of pieces, each a text repeated: 1 GB of it is never held in memory by the test.
struct PatternReader {
    // Each part is a text and its repeat count; `part` indexes the current one and `at` is the
    // offset within its expanded length.
    std::vector<std::pair<std::string, std::uint64_t>> parts;
    std::size_t part { 0 };
    std::uint64_t at { 0 };

    std::ptrdiff_t operator()(char* buffer, std::size_t size)
    {
        std::size_t n = 0;
        while (n < size && part < parts.size()) {
            auto const& [text, count] = parts[part];
            std::uint64_t const length = text.size() * count;
            // take is limited by the room in the buffer and by what is left of the part. Since a
            // part's length is a whole multiple of its text, a multibyte character such as 名 is
            // never cut at the part's end.
            std::size_t const take = static_cast<std::size_t>(std::min<std::uint64_t>(size - n, length - at));
            for (std::size_t i = 0; i < take; ++i)
                buffer[n + i] = text[(at + i) % text.size()];
            n += take;
            at += take;
            // A spent part moves on to the next, so one call may cross several parts. Once every
            // part is spent, calls return 0.
            if (at == length)
                ++part, at = 0;
        }
        return static_cast<std::ptrdiff_t>(n);
    }
};

// Peak resident size of the process, which getrusage reports in kilobytes on Linux; it only ever
// rises, so a difference across a call bounds what the call added.
long peak_rss_kb()
{
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(DocumentSummary, ANearlyGigabyteDocumentIsReadWithBoundedMemory)
{
    long const before = peak_rss_kb();
    // 40 Mi copies of a 3-byte character make a 120 MiB name, and 200 Mi copies of a 4-byte text
    // make 800 MiB of data: about 920 MiB in all, above the 900 MiB checked below.
    PatternReader reader { { { R"({"version":1,"id":"d","name":")", 1 }, { "名", 40u << 20 }, { R"(","artboardOrder":["a"],"assets":{"p":{"data":")", 1 },
        { "QUJD", 200u << 20 }, { R"("}}})", 1 } } };
    std::uint64_t total = 0;
    for (auto const& [text, count] : reader.parts)
        total += text.size() * count;
    auto read = summarize_stream(std::ref(reader), std::uint64_t(1) << 30);
    EXPECT_GT(total, 900u << 20);
    // Reading goes on to the end: an over-long name does not settle the outcome, since a later
    // fault in the text would still be reported.
    EXPECT_EQ(read.bytes_read, total);
    // Its name is too long to keep: the page is left to read it.
    EXPECT_EQ(read.outcome, SummaryOutcome {});
    // The peak may grow by at most 64 MiB for a file of about 920 MiB.
    EXPECT_LE(peak_rss_kb() - before, 64 * 1024);
}

TEST(DocumentSummary, AFailedReadIsSaidAndAnOverlongNameLeftToThePage)
{
    // The very first read fails with EIO. The outcome is the read's failure prefix followed by the
    // system's text for that errno.
    auto failed = summarize_stream([](char*, std::size_t) -> std::ptrdiff_t {
        errno = EIO;
        return -1;
    }, 1 << 30);
    EXPECT_TRUE(failed.read_failed);
    EXPECT_EQ(failed.outcome, broken("読み込みに失敗しました: Input/output error"));

    // A name the summary does not keep: neither a summary nor a failure, the page reads it itself.
    std::string const long_name(9 << 20, 'n');
    EXPECT_EQ(summarize_document(R"({"version":1,"id":"d","name":")" + long_name + R"(","artboardOrder":[]})"), SummaryOutcome {});
    // A fault found is still said.
    EXPECT_EQ(summarize_document(R"({"version":2,"id":"d","name":")" + long_name + R"(","artboardOrder":[]})"), at_fault("version"));
}

// An absolute XDG_CACHE_HOME is used; a relative or unset one falls back to HOME/.cache; with
// neither variable there is no cache file.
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
    // 4e9 seconds in nanoseconds, about 4e18, still below the int64 maximum of about 9.2e18. It
    // lies far past any file's change time, so no file counts as just changed.
    static constexpr std::int64_t later = std::int64_t(4'000'000'000) * 1'000'000'000;

    fs::path folder() const { return m_root.path() / "docs"; }
    fs::path cache() const { return m_root.path() / "cache" / "summaries.json"; }
    void SetUp() override { fs::create_directories(folder()); }

    void put(std::string const& name, std::string const& text)
    {
        // Binary mode and truncation write the text byte for byte over any earlier content.
        std::ofstream(folder() / name, std::ios::binary | std::ios::trunc) << text;
    }

    // Runs a listing at clock `now` and maps each file name to its summary and failure, in the
    // shape truth() gives; a failed listing reports its error text.
    std::map<std::string, SummaryOutcome> list(std::int64_t now = later)
    {
        auto listed = list_with_summaries(folder(), cache(), now);
        EXPECT_TRUE(listed) << (listed ? "" : listed.error());
        std::map<std::string, SummaryOutcome> out;
        if (listed)
            for (auto& d : *listed)
                out[d.entry.file_name] = { d.summary, d.failure };
        return out;
    }

    // What a listing must show: each document read afresh.
    std::map<std::string, SummaryOutcome> truth()
    {
        std::map<std::string, SummaryOutcome> out;
        for (auto const& e : fs::directory_iterator(folder())) {
            // A directory gets the read error's text directly; reading it through a stream could
            // not produce that text.
            if (e.is_directory()) {
                out[e.path().filename().string()] = broken("読み込みに失敗しました: Is a directory");
                continue;
            }
            std::ifstream in(e.path(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            out[e.path().filename().string()] = summarize_document(text.str());
        }
        return out;
    }

    // Has the cache say `failure` of a file, as if it had been found so.
    void forge(std::string const& name, std::string const& failure)
    {
        // The entry's key is left alone, so the forged failure still matches the unchanged file.
        // ASSERT stops the forge when the listing did not cache the file.
        auto stored = cached();
        ASSERT_TRUE(stored["documents"].contains(name)) << name;
        stored["documents"][name]["summary"] = nullptr;
        stored["documents"][name]["failure"] = failure;
        std::ofstream(cache(), std::ios::trunc) << stored.dump();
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
    // The file still holds name "A", so seeing "from the cache" in the next listing proves the
    // file was not read again.
    stored["documents"]["a.vdraw.json"]["summary"]["name"] = "from the cache";
    std::ofstream(cache(), std::ios::trunc) << stored.dump();
    EXPECT_EQ(list()["a.vdraw.json"].summary->name, "from the cache");
}

// Each change must alter the file's key. Putting the old modification time back still changes the
// change time, which the key also holds; a rename over the file brings a new inode; the "#" text
// keeps the size and the time, but not the change time.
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
    // Every case starts from a fresh folder with no cache file, so an entry from an earlier case
    // cannot answer.
    for (auto const& c : cases) {
        fs::remove_all(folder());
        fs::create_directories(folder());
        fs::remove(cache());
        put("a.vdraw.json", document("doc_a", "A", 1));
        put("b.vdraw.json", document("doc_b", "B", 2));
        // The cache must hold "a" before the change, so a correct listing afterwards shows the key
        // forced a new read.
        ASSERT_EQ(list(), truth()) << c.label;
        ASSERT_TRUE(cached()["documents"].contains("a.vdraw.json")) << c.label;
        c.change(*this);
        auto after = list();
        EXPECT_EQ(after, truth()) << c.label;
        if (fs::is_directory(folder() / "a.vdraw.json")) {
            EXPECT_EQ(after["a.vdraw.json"], broken("読み込みに失敗しました: Is a directory")) << c.label;
        }
        // And once more from the cache as it is now.
        EXPECT_EQ(list(), truth()) << c.label;
        // keep_only drops names no longer listed, so a deleted document must leave the cache file.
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
    // Each variant spoils one part of a valid cache: a value's type, the folder, the format
    // number, a missing failure member, a key of two numbers.
    auto wrong_name = cached();
    wrong_name["documents"]["a.vdraw.json"]["summary"]["name"] = 7;
    auto other_folder = cached();
    other_folder["folder"] = "/elsewhere";
    auto other_format = cached();
    other_format["format"] = 99;
    auto no_failure = cached();
    no_failure["documents"]["b.vdraw.json"].erase("failure");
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
        { "an entry of the earlier format, without its failure", no_failure.dump() },
        { "a key cut short", short_key.dump() },
    };
    // Whatever the damage, the listing must match truth() and rewrite a whole file: this folder,
    // a's entry, and b's failure stored with a null summary.
    for (auto const& c : cases) {
        std::ofstream(cache(), std::ios::binary | std::ios::trunc) << c.text;
        EXPECT_EQ(list(), truth()) << c.label;
        auto rewritten = cached();
        ASSERT_TRUE(rewritten.is_object()) << c.label;
        EXPECT_EQ(rewritten["folder"], folder().string()) << c.label;
        EXPECT_TRUE(rewritten["documents"].contains("a.vdraw.json")) << c.label;
        EXPECT_TRUE(rewritten["documents"]["b.vdraw.json"]["summary"].is_null()) << c.label;
        EXPECT_EQ(rewritten["documents"]["b.vdraw.json"]["failure"], std::string(not_json_text)) << c.label;
    }
}

// A listing 50 ms after the change time summarises the file but leaves it out of the cache; one at
// 200 ms caches it. The cut-off lies somewhere between the two.
TEST_F(SummaryListing, AFileChangedJustNowIsSummarisedButNotCachedYet)
{
    put("a.vdraw.json", document("doc_a", "A", 1));
    struct stat info {};
    ::stat((folder() / "a.vdraw.json").c_str(), &info);
    std::int64_t changed = std::int64_t(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
    EXPECT_EQ(list(changed + 50'000'000), truth());
    // The is_object check comes first because no cache file may exist yet after the first listing.
    EXPECT_FALSE(cached().is_object() && cached()["documents"].contains("a.vdraw.json"));
    EXPECT_EQ(list(changed + 200'000'000), truth());
    EXPECT_TRUE(cached()["documents"].contains("a.vdraw.json"));
}

// After "a" is rewritten, a listing of that name alone reads it afresh, and both entries stay
// cached. A name that is not in the folder gives an empty list, not an error.
TEST_F(SummaryListing, ListingOneFileAnswersItAloneAndKeepsTheOthersCached)
{
    put("a.vdraw.json", document("doc_a", "A", 1));
    put("b.vdraw.json", document("doc_b", "B", 2));
    auto const all = list();
    put("a.vdraw.json", document("doc_a", "A2", 3));
    auto one = list_with_summaries(folder(), cache(), later, "a.vdraw.json");
    ASSERT_TRUE(one);
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ(one->front().entry.file_name, "a.vdraw.json");
    EXPECT_EQ(one->front().summary, (DocumentSummary { "doc_a", "A2", 3 }));
    EXPECT_TRUE(one->front().stamp.has_value());
    EXPECT_TRUE(cached()["documents"].contains("b.vdraw.json"));
    EXPECT_TRUE(cached()["documents"].contains("a.vdraw.json"));
    auto none = list_with_summaries(folder(), cache(), later, "c.vdraw.json");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(list(), truth());
    // The summary of "b" from the first listing still matches the file, which has not changed.
    EXPECT_EQ(all.at("b.vdraw.json"), truth().at("b.vdraw.json"));
}

TEST_F(SummaryListing, WithoutACacheFolderEveryListingReadsTheDocuments)
{
    put("a.vdraw.json", document("doc_a", "A", 4));
    // Without a cache file, the summary is still made by reading the document.
    auto listed = list_with_summaries(folder(), std::nullopt, later);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().summary, (DocumentSummary { "doc_a", "A", 4 }));
}

// A file of `size` bytes that starts with `head` and holds zeros after it, without taking the disk.
void sparse_file(fs::path const& path, std::string const& head, off_t size)
{
    // ftruncate extends the file past its head, and the added bytes read as zeros.
    int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

TEST_F(SummaryListing, AFailureIsKeptLikeASummaryAndTheFileIsNotReadAgainUntilItChanges)
{
    // 1000 MiB, a size that must be rejected without reading it all.
    off_t const large = off_t(1000) << 20;
    struct Case {
        char const* label;
        std::function<void(fs::path const&)> make;
        SummaryOutcome expected;
    };
    // "over the size limit" is 1 << 30 | 1 = 1,073,741,825 bytes, and the failure text names that
    // size. Its "{" opens an object, so the size alone refuses it.
    Case const cases[] = {
        { "leading blanks, then not an object", [](fs::path const& p) { std::ofstream(p) << " \n\t garbage"; }, not_json },
        { "an empty file", [](fs::path const& p) { std::ofstream { p }; }, not_json },
        { "1,000 MB of zeros", [&](fs::path const& p) { sparse_file(p, "", large); }, not_json },
        { "a string of 1,000 MB of zeros", [&](fs::path const& p) { sparse_file(p, "{\"a\":\"", large); }, not_json },
        { "over the size limit", [&](fs::path const& p) { sparse_file(p, "{", off_t(1) << 30 | 1); }, broken("文書が大きすぎます: 1073741825 バイト") },
        { "a good document", [](fs::path const& p) { std::ofstream(p) << document("doc_a", "A", 2); }, good("doc_a", "A", 2) },
        { "JSON that is not a document", [](fs::path const& p) { std::ofstream(p) << R"({"version":1,"id":"x"})"; }, at_fault("name") },
    };
    for (auto const& c : cases) {
        fs::remove_all(folder());
        fs::create_directories(folder());
        fs::remove(cache());
        auto const path = folder() / "x.vdraw.json";
        c.make(path);
        // The first listing caches each outcome, failures included.
        EXPECT_EQ(list()["x.vdraw.json"], c.expected) << c.label;
        // The cache says something else of the unchanged file: the listing takes it from there.
        forge("x.vdraw.json", "from the cache");
        EXPECT_EQ(list()["x.vdraw.json"], broken("from the cache")) << c.label;
        // A changed key (a new modification time) has the file read again.
        auto was = modified_of(path);
        was.tv_sec += 1;
        set_modified(path, was);
        EXPECT_EQ(list()["x.vdraw.json"], c.expected) << c.label;
    }
}

TEST_F(SummaryListing, AnEntryThatIsNotARegularFileAnswersTheReadsErrorWithoutBlocking)
{
    // Opening a FIFO for reading can block until a writer appears; the listing must return an
    // error without waiting for one.
    ASSERT_EQ(::mkfifo((folder() / "pipe.vdraw.json").c_str(), 0644), 0);
    fs::create_directory(folder() / "dir.vdraw.json");
    // The link's target is never created, so the link dangles; the page is still left to read it.
    fs::create_symlink("elsewhere.json", folder() / "link.vdraw.json");
    auto listed = list();
    EXPECT_EQ(listed["pipe.vdraw.json"], broken("読み込みに失敗しました: " + not_a_regular_file_error().message()));
    EXPECT_EQ(listed["dir.vdraw.json"], broken("読み込みに失敗しました: Is a directory"));
    // A link is left for the page to read, as its target decides.
    EXPECT_EQ(listed["link.vdraw.json"], SummaryOutcome {});
}

}
}
