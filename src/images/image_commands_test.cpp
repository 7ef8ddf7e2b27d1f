/*
 * Drives the two image commands end to end through the dispatcher, with a scripted shell whose
 * open dialog answers from a queue and a temporary home holding the four readable folders plus one
 * outside folder. Helpers build real PNG and JPEG bytes through the encoders, and hand-made PNG
 * headers stating any size, so reads can be checked by content, header size, decoded-byte limit
 * and file size. Path cases cover relative, missing, escaping, linked, non-regular and overlong
 * paths; each answer is flattened to one string by text_of and compared whole or by prefix.
 */
#include "images/image_commands.h"

#include "common/base64.h"
#include "common/long_input_test_support.h"
#include "images/image.h"
#include "images/image_folders.h"
#include "lib/app.h"
#include "lib/dispatcher.h"
#include "lib/folders_test_support.h"
#include "testing/fake_shell.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>

#include <sys/stat.h>
#include <zlib.h>

namespace vd {
namespace {

namespace fs = std::filesystem;
using test_support::TemporaryFolder;

// A shell whose open dialog takes queued answers (none queued: cancelled) and records its
// filters; folders, events and the main loop are the fake shell's.
class ScriptedShell final : public Shell, public Dialogs {
public:
    // Supplies known folders, events and the main loop; only the dialog behaviour is replaced.
    testing::FakeShell base;
    // Consumed front first by open_file; an empty queue reads as a cancelled dialog.
    std::deque<std::optional<fs::path>> answers;
    // One entry per open_file call, holding the filters it was asked with.
    std::vector<std::vector<FileFilter>> asked;

    Result<fs::path> known_folder(KnownFolder folder) const override { return base.known_folder(folder); }
    void emit(std::string const& event, Json const& payload) override { base.emit(event, payload); }
    void post_to_main(std::function<void()> task) override { base.post_to_main(std::move(task)); }
    Dialogs& dialogs() override { return *this; }

    std::future<std::optional<fs::path>> open_file(std::string, std::vector<FileFilter> filters) override
    {
        asked.push_back(std::move(filters));
        // The promise is fulfilled before its future is returned, so the command's get() never
        // waits.
        std::promise<std::optional<fs::path>> promise;
        if (answers.empty()) {
            promise.set_value(std::nullopt);
        } else {
            promise.set_value(answers.front());
            answers.pop_front();
        }
        return promise.get_future();
    }
    std::future<std::optional<fs::path>> save_file(std::string, std::string, std::vector<FileFilter>) override { return base.save_file({}, {}, {}); }
    std::future<std::optional<fs::path>> pick_folder(std::string) override { return base.pick_folder({}); }
    std::future<bool> ask(AskRequest request) override { return base.ask(std::move(request)); }
};

// Big-endian bytes, the order PNG uses for chunk lengths, sizes and CRCs.
std::vector<std::uint8_t> be32(std::uint32_t v) { return { std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v) }; }

// A PNG of signature, IHDR, a token IDAT and IEND: enough for a header read, any size stated.
std::string png_header(std::uint32_t width, std::uint32_t height)
{
    std::string out = "\x89PNG\r\n\x1a\n";
    // Each chunk is length, type, data, then a CRC over type and data together; the length counts
    // the data only.
    auto chunk = [&](std::string const& type, std::vector<std::uint8_t> data) {
        for (auto b : be32(static_cast<std::uint32_t>(data.size())))
            out += char(b);
        std::vector<std::uint8_t> body(type.begin(), type.end());
        body.insert(body.end(), data.begin(), data.end());
        out.append(body.begin(), body.end());
        for (auto b : be32(static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size())))))
            out += char(b);
    };
    auto header = be32(width);
    auto h = be32(height);
    header.insert(header.end(), h.begin(), h.end());
    // Bit depth 8, colour type 6 (RGBA), then compression, filter and interlace methods all 0.
    header.insert(header.end(), { 8, 6, 0, 0, 0 });
    chunk("IHDR", header);
    // A small fixed IDAT body; the cases using this header rely only on the header being read.
    chunk("IDAT", { 0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01 });
    chunk("IEND", {});
    return out;
}

std::string small_png()
{
    // A 3 by 2 RGBA image: each row is 3 × 4 = 12 bytes, all 0x80.
    auto png = encode_png(3, 2, PngColor::Rgba, [](std::uint32_t, std::uint8_t* row) { std::fill(row, row + 12, 0x80); });
    return std::string(png->begin(), png->end());
}

std::string small_jpeg()
{
    // A 2 by 3 RGB image: each row is 2 × 3 = 6 bytes; the swapped width and height let the PNG
    // and JPEG answers be told apart by size.
    auto jpeg = encode_jpeg(2, 3, 90, [](std::uint32_t, std::uint8_t* row) { std::fill(row, row + 6, 0x40); });
    return std::string(jpeg->begin(), jpeg->end());
}

// The JPEG with the height of its first frame header set to 0.
std::string jpeg_with_zero_height()
{
    auto jpeg = small_jpeg();
    // After the SOF0 marker come a two-byte length and a one-byte precision, so the height is the
    // two bytes at offsets 5 and 6.
    auto at = jpeg.find("\xFF\xC0");
    jpeg[at + 5] = 0;
    jpeg[at + 6] = 0;
    return jpeg;
}

void write_file(fs::path const& path, std::string const& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file of exactly `size` bytes that starts with `head` (the rest zeros, stored sparsely).
void write_sized_file(fs::path const& path, std::string const& head, std::uintmax_t size)
{
    write_file(path, head);
    // Growing the file pads it with zero bytes, so only `head` is real content.
    fs::resize_file(path, size);
}

struct ImageCommands : ::testing::Test {
    TemporaryFolder root;
    ScriptedShell shell;
    Runtime runtime;
    App app { shell, runtime };
    fs::path home, downloads, desktop, pictures, documents, outside;

    void SetUp() override
    {
        // Canonical so the expected paths equal what the command resolves, even when the temporary
        // folder sits behind a link.
        home = fs::canonical(root.path()) / "home";
        downloads = home / "Downloads";
        desktop = home / "Desktop";
        pictures = home / "Pictures";
        documents = home / "Documents";
        outside = fs::canonical(root.path()) / "outside";
        for (auto const& folder : { downloads, desktop, pictures, documents, outside })
            fs::create_directories(folder);
        // Home is a known folder too, but readable_image_folders is expected to leave it out.
        shell.base.folders = {
            { KnownFolder::Home, home },
            { KnownFolder::Download, downloads },
            { KnownFolder::Desktop, desktop },
            { KnownFolder::Pictures, pictures },
            { KnownFolder::Documents, documents },
        };
    }

    Result<Json> call(std::string const& name, Json args = Json::object())
    {
        std::optional<Result<Json>> answer;
        // The callback keeps the answer; right after the call the test drops its own reference to
        // the reply.
        auto reply = std::make_shared<Reply>([&](Result<Json> r) { answer.emplace(std::move(r)); });
        EXPECT_TRUE(invoke_handler(app, InvokeMessage { name, std::move(args), reply }));
        reply.reset();
        // Pumps the main loop in 100 ms slices for up to 60 seconds until the reply has run; a
        // timeout becomes the "<no answer>" error.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!answer && std::chrono::steady_clock::now() < deadline)
            shell.base.run_main(1, std::chrono::milliseconds(100));
        if (!answer)
            return make_error("<no answer>");
        return std::move(*answer);
    }

    Result<Json> read_allowed(fs::path const& path) { return call("image_read_allowed", { { "path", path.string() } }); }

    std::string outside_text() const
    {
        // The refusal lists the four readable folders in the order readable_image_folders returns
        // them, joined by a comma and space.
        return "読めるのは次のフォルダの中だけです: " + downloads.string() + ", " + desktop.string() + ", " + pictures.string() + ", " + documents.string();
    }
};

// Flattens a result to one comparable string: ok plus the JSON text, or err plus the message.
std::string text_of(Result<Json> const& result) { return result ? "ok " + result->dump() : "err " + result.error(); }

TEST_F(ImageCommands, ReadsByContentAndAnswersEveryHeaderFault)
{
    auto const png = small_png();
    auto const jpeg = small_jpeg();
    auto const not_an_image = std::string("PNG か JPEG の画像だけ配置できます");
    auto const no_size = std::string("画像の大きさを読めません: ");
    struct Case {
        std::string name;
        std::string bytes;
        std::string mime; // empty: refused
        std::uint32_t width, height;
        std::string error; // exact text, or a prefix when it ends in ": "
    };
    // Names never decide the type: photo.png holds JPEG bytes and comes back as image/jpeg with
    // the JPEG's 2 by 3 size. Two JPEG start bytes, or seven of the eight PNG signature bytes, are
    // not recognised at all, while three JPEG bytes or the full signature are recognised but give
    // no size. At 16384 × 8192 × 4 = 536,870,912 bytes the picture is exactly 512 MiB and
    // accepted; one more row adds 65,536 bytes and is refused. A 1,000,001 by 1 picture needs only
    // 4,000,004 bytes, so width alone is not limited.
    std::vector<Case> const cases = {
        { "real.png", png, "image/png", 3, 2, "" },
        { "photo.png", jpeg, "image/jpeg", 2, 3, "" },
        { "anim.png", "GIF89a\x01\x00\x01\x00\x80\x00\x00", "", 0, 0, not_an_image },
        { "empty.png", "", "", 0, 0, not_an_image },
        { "two.jpg", "\xFF\xD8", "", 0, 0, not_an_image },
        { "three.jpg", "\xFF\xD8\xFF", "", 0, 0, no_size },
        { "seven-png.png", png.substr(0, 7), "", 0, 0, not_an_image },
        { "seven-jpeg.png", "\xFF\xD8\xFF\xE0\x00\x10J", "", 0, 0, no_size },
        { "signature-only.png", png.substr(0, 8), "", 0, 0, no_size },
        { "zero-width.png", png_header(0, 10), "", 0, 0, no_size },
        { "zero-height.jpg", jpeg_with_zero_height(), "", 0, 0, no_size },
        { "at-decoded-limit.png", png_header(16384, 8192), "image/png", 16384, 8192, "" },
        { "past-decoded-limit.png", png_header(16384, 8193), "", 0, 0, "画像を読み込めません: 画像が大きすぎます（展開後 512 MiB まで）" },
        { "no-pixel-count-limit.png", png_header(1'000'001, 1), "image/png", 1'000'001, 1, "" },
    };
    // Every case file is written into Pictures, a readable folder, so the path check passes and
    // the content decides the answer.
    for (auto const& c : cases) {
        write_file(pictures / c.name, c.bytes);
        auto result = read_allowed(pictures / c.name);
        if (c.mime.empty()) {
            ASSERT_FALSE(result) << c.name << " " << text_of(result);
            // A prefix ending in ": " also requires some reason after it, so a message with an
            // empty reason fails.
            if (c.error.ends_with(": "))
                EXPECT_TRUE(result.error().starts_with(c.error) && result.error().size() > c.error.size()) << c.name << ": " << result.error();
            else
                EXPECT_EQ(result.error(), c.error) << c.name;
            continue;
        }
        ASSERT_TRUE(result) << c.name << " " << text_of(result);
        EXPECT_EQ((*result)["mime"], c.mime) << c.name;
        EXPECT_EQ((*result)["pixelWidth"], c.width) << c.name;
        EXPECT_EQ((*result)["pixelHeight"], c.height) << c.name;
        EXPECT_EQ((*result)["fileName"], c.name);
        // The payload carries the file's bytes unchanged, base64 encoded.
        auto data = base64_decode((*result)["data"].get<std::string>());
        ASSERT_TRUE(data);
        EXPECT_EQ(std::string(data->begin(), data->end()), c.bytes) << c.name;
    }
}

TEST_F(ImageCommands, PayloadKeysComeInTheirOrder)
{
    // Keys are compared in iteration order, so the JSON object must keep insertion order rather
    // than sort its keys.
    write_file(documents / "a.png", small_png());
    auto result = read_allowed(documents / "a.png");
    ASSERT_TRUE(result) << result.error();
    std::vector<std::string> keys;
    for (auto const& item : result->items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string> { "mime", "data", "pixelWidth", "pixelHeight", "fileName" }));
}

TEST_F(ImageCommands, SizeLimitIsTestedOnTheFileBeforeItsContent)
{
    // 30 × 1024 × 1024 bytes; a file of exactly this size is accepted.
    auto const limit = std::uintmax_t { 31'457'280 };
    write_sized_file(downloads / "limit.png", small_png(), limit);
    auto at_limit = read_allowed(downloads / "limit.png");
    ASSERT_TRUE(at_limit) << at_limit.error();
    // 31,457,280 divides by 3, so the base64 text is exactly 31,457,280 / 3 × 4 = 41,943,040
    // characters, with no padding.
    EXPECT_EQ((*at_limit)["data"].get_ref<std::string const&>().size(), limit / 3 * 4);

    // Not an image either: the size is what it is refused for.
    write_sized_file(downloads / "over.png", "GIF89a", limit + 1);
    EXPECT_EQ(text_of(read_allowed(downloads / "over.png")), "err 画像が大きすぎます（30MB まで）");
}

TEST_F(ImageCommands, PathsMustBeAbsoluteExistingAndInsideTheFolders)
{
    write_file(outside / "a.png", small_png());
    // A file link and a folder link inside Downloads, both resolving into the outside folder.
    fs::create_symlink(outside / "a.png", downloads / "leads-out.png");
    fs::create_directory_symlink(outside, downloads / "junction");
    fs::create_directory(desktop / "folder.png");
    // A FIFO: a path that exists but is not a regular file, like the folder named folder.png.
    ASSERT_EQ(::mkfifo((pictures / "pipe.png").c_str(), 0600), 0);

    struct Case {
        std::string path;
        std::string expected;
    };
    // Relative paths are refused before anything is looked up. Pictures-not shares a textual
    // prefix with Pictures but does not exist, and is reported as missing rather than outside, so
    // existence is checked before folder membership. A NUL inside the path is kept: the lookup
    // fails with Invalid argument and the whole nine-character tail appears in the message.
    std::vector<Case> const cases = {
        { "", "err path は絶対パスで指定してください" },
        { "Downloads/a.png", "err path は絶対パスで指定してください" },
        { "./home/Downloads/leads-out.png", "err path は絶対パスで指定してください" },
        { (pictures / "missing.png").string(), "err " + (pictures / "missing.png").string() + " が見つかりません: No such file or directory" },
        { (outside / "a.png").string(), "err " + outside_text() },
        { (downloads / "leads-out.png").string(), "err " + outside_text() },
        { (downloads / "junction" / "a.png").string(), "err " + outside_text() },
        { (pictures / ".." / ".." / "outside" / "a.png").string(), "err " + outside_text() },
        { home.string() + "/Pictures-not/x.png", "err " + home.string() + "/Pictures-not/x.png が見つかりません: No such file or directory" },
        { (desktop / "folder.png").string(), "err " + (desktop / "folder.png").string() + " はファイルではありません" },
        { (pictures / "pipe.png").string(), "err " + (pictures / "pipe.png").string() + " はファイルではありません" },
        { pictures.string() + std::string("/a.png\0/x", 9), "err " + pictures.string() + std::string("/a.png\0/x", 9) + " が見つかりません: Invalid argument" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(text_of(call("image_read_allowed", { { "path", c.path } })), c.expected) << c.path;
}

TEST_F(ImageCommands, LongPathsAreQuotedCut)
{
    using test_support::long_input;
    using test_support::quoted_long_input;
    // A folder whose path is longer than a quote, inside a readable folder (ASCII, so cut by bytes here).
    auto const deep = pictures / std::string(250, 'd') / "folder.png";
    fs::create_directories(deep);
    auto const deep_text = deep.string();
    // The message quotes only the first 200 bytes followed by an ellipsis, so the path must be
    // longer than that.
    ASSERT_GT(deep_text.size(), 200u);
    auto const deep_quoted = deep_text.substr(0, 200) + "…";

    struct Case {
        std::string path;
        std::string expected;
    };
    // A megabyte of x and ten thousand multibyte characters both fail as too long at the lookup,
    // and their echoes are cut the way quoted_long_input cuts them.
    std::vector<Case> const cases = {
        { long_input("/", "x", 1 << 20), "err " + quoted_long_input("/", "x") + " が見つかりません: File name too long" },
        { long_input("/", "画", 10'000), "err " + quoted_long_input("/", "画") + " が見つかりません: File name too long" },
        { deep_text, "err " + deep_quoted + " はファイルではありません" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(text_of(call("image_read_allowed", { { "path", c.path } })), c.expected) << c.path.substr(0, 40);

    // The read itself, as a picked file takes it.
    auto read = read_image_payload(long_input("/", "画", 10'000), LinkPolicy::Follow);
    ASSERT_FALSE(read);
    // Read errors use a different wording from lookup errors but the same cut quote.
    EXPECT_EQ(read.error(), quoted_long_input("/", "画") + " を読めません: File name too long");
}

TEST_F(ImageCommands, AnOutsideLinkIntoAFolderReadsTheTargetUnderItsName)
{
    write_file(pictures / "target-name.png", small_png());
    fs::create_symlink(pictures / "target-name.png", outside / "link.png");
    // The link sits outside the folders but resolves into Pictures, so it is allowed, and the
    // reported name is the resolved target's, not the link's.
    auto result = read_allowed(outside / "link.png");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ((*result)["fileName"], "target-name.png");
}

TEST_F(ImageCommands, ACheckedPathReadRefusesLinksFoundWhileOpening)
{
    fs::create_directory(pictures / "real");
    write_file(pictures / "real" / "a.png", small_png());
    // Stand-ins for links swapped in after the canonical check: in a folder and at the file.
    fs::create_directory_symlink(pictures / "real", pictures / "swapped");
    fs::create_symlink(pictures / "real" / "a.png", pictures / "swapped.png");
    // Under Refuse, a link in a parent folder or at the file itself fails with the read-error
    // prefix; Follow reads both paths.
    for (auto const& path : { pictures / "swapped" / "a.png", pictures / "swapped.png" }) {
        auto refused = read_image_payload(path, LinkPolicy::Refuse);
        ASSERT_FALSE(refused) << path;
        EXPECT_TRUE(refused.error().starts_with(path.string() + " を読めません: ")) << refused.error();
        EXPECT_TRUE(read_image_payload(path, LinkPolicy::Follow)) << path;
    }
    // The same file by a link-free path reads under Refuse, so only the links caused the refusals.
    EXPECT_TRUE(read_image_payload(pictures / "real" / "a.png", LinkPolicy::Refuse));
}

TEST_F(ImageCommands, ReadableFoldersAreCanonicalAndNeverHomeOrRoot)
{
    // Home is left out even though it is a known folder.
    EXPECT_EQ(readable_image_folders(shell), (std::vector<fs::path> { downloads, desktop, pictures, documents }));

    fs::create_directory(outside / "docs");
    fs::create_directory_symlink(outside / "docs", home / "docs-link");
    // Downloads/.. resolves to home and / is the root, so both are dropped, as is the missing
    // Pictures; the Documents link is replaced by its canonical target outside home.
    shell.base.folders[KnownFolder::Download] = home / "Downloads" / "..";
    shell.base.folders[KnownFolder::Desktop] = "/";
    shell.base.folders[KnownFolder::Pictures] = home / "no-such-folder";
    shell.base.folders[KnownFolder::Documents] = home / "docs-link";
    EXPECT_EQ(readable_image_folders(shell), (std::vector<fs::path> { outside / "docs" }));

    // With no known folders at all, every path is refused with the no-readable-folder message,
    // even one naming a real PNG.
    shell.base.folders.clear();
    EXPECT_TRUE(readable_image_folders(shell).empty());
    write_file(outside / "a.png", small_png());
    EXPECT_EQ(text_of(read_allowed(outside / "a.png")), "err 読めるフォルダがありません（ダウンロード・デスクトップ・ピクチャ・書類フォルダのどれも見つかりませんでした）");
}

TEST_F(ImageCommands, PickAsksWithTheImageFilterAndReadsAnyChosenFile)
{
    write_file(outside / "photo.JPEG", small_jpeg());
    std::string const odd_name = "\xFF\xFE.png";
    write_file(outside / odd_name, small_png());
    fs::create_directory(outside / "folder");
    // One queued answer per pick: cancelled, a JPEG with an upper-case extension, a file whose
    // name is not valid UTF-8, and a folder.
    shell.answers = { std::nullopt, outside / "photo.JPEG", outside / odd_name, outside / "folder" };

    EXPECT_EQ(text_of(call("image_pick")), "ok null");
    // The filter is recorded even for the cancelled dialog, and it is the single image_file_filter
    // entry.
    ASSERT_EQ(shell.asked.size(), 1u);
    ASSERT_EQ(shell.asked[0].size(), 1u);
    EXPECT_EQ(shell.asked[0][0].name, "画像（PNG / JPEG）");
    EXPECT_EQ(shell.asked[0][0].extensions, (std::vector<std::string> { "png", "jpg", "jpeg" }));

    auto jpeg = call("image_pick");
    ASSERT_TRUE(jpeg) << jpeg.error();
    EXPECT_EQ((*jpeg)["mime"], "image/jpeg");
    // Picked files skip the folder check and are typed by content, so the upper-case .JPEG outside
    // the folders is read.
    EXPECT_EQ((*jpeg)["fileName"], "photo.JPEG");

    auto odd = call("image_pick");
    ASSERT_TRUE(odd) << odd.error();
    // Each of the two invalid name bytes is replaced by the same three-byte sequence, so the reply
    // stays valid JSON text.
    EXPECT_EQ((*odd)["fileName"], "\xEF\xBF\xBD\xEF\xBF\xBD.png");
    EXPECT_NO_THROW((void)odd->dump()) << "the answer is valid JSON text";

    // A picked folder is refused by the read as not a file.
    EXPECT_EQ(text_of(call("image_pick")), "err " + (outside / "folder").string() + " はファイルではありません");
    EXPECT_EQ(text_of(call("image_pick")), "ok null") << "no answer queued: cancelled";
}

}
}
