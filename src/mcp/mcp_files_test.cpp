/*
 * Tests the token and settings parsers with tables of input texts, checks the exact settings text,
 * and drives start-up and the commands through a BridgeFixture. Start-up must create the private
 * folder and a 48-digit token, keep a usable token file untouched, and read the pause flag. An
 * unusable folder must leave every command without state. set_paused must write the file before it
 * emits status, and must keep the old flag when the write fails. Token rotation must change the
 * file and the state only on an instance that serves.
 */
#include "mcp/mcp_files.h"

#include "mcp/mcp.h"
#include "mcp/mcp_test_support.h"

#include <fstream>
#include <regex>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace vd {
namespace {

namespace fs = std::filesystem;
using mcp_test::BridgeFixture;
using json = Json;

// Forty-eight hex digits: the same shape new_mcp_token draws, and long enough to pass
// min_token_bytes.
std::string const hex48 = "0123456789abcdef0123456789abcdef0123456789abcdef";

struct TokenCase {
    char const* label;
    std::string text;
    std::optional<std::string> token;
};

// gtest calls this overload for a failing row, so the row is named by its label instead of a dump
// of the struct's bytes.
void PrintTo(TokenCase const& c, std::ostream* out) { *out << c.label; }

class McpTokenText : public ::testing::TestWithParam<TokenCase> { };

TEST_P(McpTokenText, TrimsAndAcceptsOnlyUsableTokens)
{
    EXPECT_EQ(token_from_text(GetParam().text), GetParam().token);
}

// The rows cover trimming of ASCII and multi-byte white space, the byte floor counted after
// trimming, invalid UTF-8, and bytes outside tab plus printable ASCII. In not_utf8, the final 0xFF
// lead is above 0xF4, so 40 good bytes before it do not save the text.
INSTANTIATE_TEST_SUITE_P(Table, McpTokenText,
    ::testing::Values(
        TokenCase { "hex_with_line_break", hex48 + "\n", hex48 },
        TokenCase { "unicode_white_space_around", "\xE3\x80\x80 \t" + hex48 + "\r\n\xC2\xA0", hex48 },
        TokenCase { "thirty_two_of_any_kind", "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~\tA", "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~\tA" },
        TokenCase { "thirty_one", std::string(31, 'a'), std::nullopt },
        TokenCase { "thirty_one_padded_with_spaces", "  " + std::string(31, 'a') + "  ", std::nullopt },
        TokenCase { "only_white_space", std::string(40, ' '), std::nullopt },
        TokenCase { "not_utf8", std::string(40, 'a') + "\xFF", std::nullopt },
        TokenCase { "control_byte_inside", std::string(20, 'a') + "\x01" + std::string(20, 'a'), std::nullopt },
        TokenCase { "non_ascii_inside", std::string(20, 'a') + "\xC3\xA9" + std::string(20, 'a'), std::nullopt }));

struct SettingsCase {
    char const* label;
    std::string text;
    std::optional<bool> paused;
};

void PrintTo(SettingsCase const& c, std::ostream* out) { *out << c.label; }

class McpSettingsText : public ::testing::TestWithParam<SettingsCase> { };

TEST_P(McpSettingsText, ReadsOnlyABooleanPausedKey)
{
    EXPECT_EQ(paused_from_text(GetParam().text), GetParam().paused);
}

// text_after_the_object shows that trailing characters fail the whole parse; a valid object at the
// start of the text is not read on its own.
INSTANTIATE_TEST_SUITE_P(Table, McpSettingsText,
    ::testing::Values(
        SettingsCase { "unknown_keys_ignored", R"({"paused": true, "other": 1})", true },
        SettingsCase { "written_form", "{\n  \"paused\": false\n}", false },
        SettingsCase { "key_case_matters", R"({"Paused": true})", std::nullopt },
        SettingsCase { "empty", "", std::nullopt },
        SettingsCase { "text_after_the_object", R"({"paused": true} x)", std::nullopt },
        SettingsCase { "not_a_boolean", R"({"paused": "true"})", std::nullopt },
        SettingsCase { "not_an_object", "[true]", std::nullopt }));

TEST(McpSettingsFile, IsThreeLinesWithoutAFinalLineBreak)
{
    // These exact bytes are also what WritesTheFileBeforeTheStatusShowsIt compares against the
    // written file.
    EXPECT_EQ(settings_text(true), "{\n  \"paused\": true\n}");
    EXPECT_EQ(settings_text(false), "{\n  \"paused\": false\n}");
}

std::string read_all(fs::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    // Reads every byte. A missing file gives an empty string rather than an error.
    return std::string(std::istreambuf_iterator<char>(file), {});
}

void write_all(fs::path const& path, std::string const& text)
{
    // Creates the folder first, so a test can seed a file before the bridge has made its
    // configuration folder.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

mode_t mode_of(fs::path const& path)
{
    // If stat fails, info stays zeroed, the mode reads as 0, and the comparison in the test fails.
    struct stat info {};
    ::stat(path.c_str(), &info);
    // 07777 keeps the permission bits plus setuid, setgid and sticky, and drops the file-type
    // bits.
    return info.st_mode & 07777;
}

// Starts the bridge on a port nobody listens on, then stops its server again.
class StartedBridge {
public:
    explicit StartedBridge(BridgeFixture& fixture)
        : m_result(start_mcp_with(fixture.app(), McpOptions { .port = 1 }))
    {
    }
    ~StartedBridge()
    {
        // Only a successful start has a state with a server to stop.
        if (m_result)
            (*m_result)->stop_server();
    }
    Result<std::shared_ptr<McpState>>& result() { return m_result; }

private:
    Result<std::shared_ptr<McpState>> m_result;
};

TEST(McpStart, MakesThePrivateFolderAndA48DigitTokenWithoutLineBreak)
{
    BridgeFixture fixture;
    // The folder does not exist beforehand, so the 0700 checked later is the mode the bridge gave
    // it.
    ASSERT_FALSE(fs::exists(fixture.config()));
    StartedBridge bridge(fixture);
    ASSERT_TRUE(bridge.result().ok()) << bridge.result().error();

    auto token = read_all(fixture.config() / "mcp-token");
    // regex_match must match the whole string, so a trailing line break in the file would fail
    // this check.
    EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{48}"))) << token;
    EXPECT_EQ((*bridge.result())->token(), token);
    EXPECT_EQ(mode_of(fixture.config()), 0700u);
    EXPECT_EQ(mode_of(fixture.config() / "mcp-token"), 0600u);
    EXPECT_FALSE((*bridge.result())->paused());
}

TEST(McpStart, KeepsAUsableTokenAndReplacesAShortOne)
{
    struct Case {
        std::string file;
        bool kept;
    };
    // The first file has a trailing line break, which trimming accepts. The second is one byte
    // short of min_token_bytes, so start-up draws a fresh token.
    for (auto const& c : { Case { hex48 + "\n", true }, Case { std::string(31, 'x'), false } }) {
        BridgeFixture fixture;
        write_all(fixture.config() / "mcp-token", c.file);
        StartedBridge bridge(fixture);
        ASSERT_TRUE(bridge.result().ok());
        auto token = (*bridge.result())->token();
        if (c.kept) {
            EXPECT_EQ(token, hex48);
            // Comparing with c.file, line break included, shows that the file is still byte for
            // byte what was seeded.
            EXPECT_EQ(read_all(fixture.config() / "mcp-token"), c.file) << "a kept token's file is not rewritten";
        } else {
            EXPECT_EQ(token.size(), 48u);
            // The fresh token is written without a line break, so the file equals the token
            // exactly.
            EXPECT_EQ(read_all(fixture.config() / "mcp-token"), token);
        }
    }
}

TEST(McpStart, ReadsThePauseSetting)
{
    BridgeFixture fixture;
    write_all(fixture.config() / "mcp-settings.json", R"({"paused": true, "other": 1})");
    StartedBridge bridge(fixture);
    ASSERT_TRUE(bridge.result().ok());
    EXPECT_TRUE((*bridge.result())->paused());
}

TEST(McpStart, ARelativeFolderFailsAndTheCommandsFindNoState)
{
    BridgeFixture fixture;
    test_support::ScopedEnv relative(config_dir_variable, "relative/config");
    auto started = start_mcp(fixture.app());
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), "VANTREL_DRAW_CONFIG_DIR must be an absolute path");
    for (char const* name : { "mcp_status", "mcp_set_paused", "mcp_rotate_token", "mcp_respond", "mcp_register_tools" }) {
        // One argument object carrying every key goes to all five commands, so no refusal can come
        // from a missing argument.
        auto answer = fixture.invoke(name, json { { "paused", true }, { "id", 1 }, { "result", nullptr }, { "tools", json::array() } });
        ASSERT_FALSE(answer.ok()) << name;
        EXPECT_EQ(answer.error(), missing_state_text("state", name));
    }
}

TEST(McpSetPaused, WritesTheFileBeforeTheStatusShowsIt)
{
    BridgeFixture fixture;
    auto state = fixture.make_state();
    auto answer = fixture.invoke("mcp_set_paused", { { "paused", true } });
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ((*answer)["paused"], true);
    // The file must hold settings_text's exact form, not just any JSON with the flag.
    EXPECT_EQ(read_all(fixture.config() / "mcp-settings.json"), "{\n  \"paused\": true\n}");
    // Exactly one status event is emitted, and it carries the new flag.
    ASSERT_EQ(fixture.shell().count("mcp-status"), 1u);
    EXPECT_EQ(fixture.shell().events("mcp-status")[0]["paused"], true);
}

TEST(McpSetPaused, AFailedWriteKeepsTheFlag)
{
    BridgeFixture fixture;
    auto state = fixture.make_state();
    // A folder where the file should be: the rename fails, also for root.
    fs::create_directories(fixture.config() / "mcp-settings.json" / "occupied");
    auto answer = fixture.invoke("mcp_set_paused", { { "paused", true } });
    ASSERT_FALSE(answer.ok());
    // The flag is unchanged and no status was emitted: the state changes only after the file has
    // been written.
    EXPECT_FALSE(state->paused());
    EXPECT_EQ(fixture.shell().count("mcp-status"), 0u);
}

TEST(McpRotateToken, SwapsTheTokenAndForgetsSessionsButNotCalls)
{
    BridgeFixture fixture;
    auto state = fixture.make_state();
    // A session and a call are recorded first, and the shell is cleared, so the only status event
    // counted is the rotation's own.
    state->track_session("session-one", false);
    state->record_call("get_document", std::nullopt, CallOutcome::Ok);
    fixture.shell().clear();

    auto answer = fixture.invoke("mcp_rotate_token");
    ASSERT_TRUE(answer.ok()) << answer.error();
    auto token = (*answer)["token"].get<std::string>();
    EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{48}")));
    // The new token must differ from the one the fixture started the state with.
    EXPECT_NE(token, mcp_test::test_token);
    EXPECT_EQ(state->token(), token);
    EXPECT_EQ(read_all(fixture.config() / "mcp-token"), token);
    // Rotation drops every session but keeps the one recorded call.
    EXPECT_EQ((*answer)["sessions"], json::array());
    EXPECT_EQ((*answer)["recent"].size(), 1u);
    EXPECT_EQ(fixture.shell().count("mcp-status"), 1u);
}

// A second window whose port is taken serves nothing: the token is the serving instance's to change.
TEST(McpRotateToken, AWindowThatDoesNotServeRefusesAndShowsTheTokenInForce)
{
    BridgeFixture fixture;
    auto state = fixture.make_state();
    // Giving the state a server error makes it an instance that does not serve, and the rotation
    // must refuse on such an instance.
    state->set_server_error("ポート 47821 は別のプログラムが使っています");
    auto const file = fixture.config() / "mcp-token";
    std::string const serving_token(48, 'a');
    fs::create_directories(fixture.config());
    { std::ofstream(file, std::ios::binary) << serving_token; }
    // The write time is kept so the test can show the refusal did not even rewrite the same bytes.
    auto const written = fs::last_write_time(file);
    fixture.shell().clear();

    auto answer = fixture.invoke("mcp_rotate_token");
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), not_serving_text);
    EXPECT_EQ(read_all(file), serving_token);
    EXPECT_EQ(fs::last_write_time(file), written);
    EXPECT_EQ(fixture.shell().count("mcp-status"), 0u);
    // Every status it shows carries the file's token, which the serving instance may have made anew.
    EXPECT_EQ(fixture.invoke("mcp_status").value()["token"], serving_token);
    std::string const rotated(48, 'b');
    { std::ofstream(file, std::ios::binary) << rotated; }
    // The snapshot reads the file again each time, so a token another instance wrote appears at
    // once.
    EXPECT_EQ(state->status_snapshot()["token"], rotated);
}

}
}
