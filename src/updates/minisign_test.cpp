/*
 * Exercises the minisign reader and checker end to end. Keys and signatures made by MinisignKey
 * are passed as text through parse_signature and parse_public_key, then verify_signature. Each
 * failure is compared by its exact error text, so a change of wording in the reader breaks these
 * tests. Signature files are altered one line at a time with with_line, so each case breaks a
 * single part of an otherwise valid file.
 */
#include "updates/minisign.h"

#include "common/base64.h"
#include "updates/update_test_support.h"

#include <gtest/gtest.h>

namespace vd::updates {
namespace {

using test_support::bytes_of;
using test_support::MinisignKey;

// The signature is parsed first. When both inputs are bad, the signature's error is the one
// returned, and the key's error is seen only with a good signature.
Status check(std::vector<std::uint8_t> const& data, std::string const& signature_text, std::string const& key_text)
{
    auto signature = parse_signature(signature_text);
    if (!signature)
        return signature.take_error();
    auto key = parse_public_key(key_text);
    if (!key)
        return key.take_error();
    return verify_signature(data, *signature, *key);
}

// Gives a comparable string: "ok" on success, otherwise the error text itself, so a failed
// EXPECT_EQ shows the message.
std::string error_of(Status const& status) { return status ? "ok" : status.error(); }

// Rebuilds a signature file with one line replaced.
std::string with_line(std::string const& signature_text, std::size_t index, std::string const& line)
{
    // value() assumes valid base64; the callers pass only text made by MinisignKey::sign.
    auto decoded = base64_decode(signature_text).value();
    std::string file(decoded.begin(), decoded.end());
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Keeps only lines that end in a newline. A minisign file ends with one, so its four lines
    // become indexes 0 to 3, and at() throws on any other index.
    for (auto end = file.find('\n'); end != std::string::npos; start = end + 1, end = file.find('\n', start))
        lines.push_back(file.substr(start, end - start));
    lines.at(index) = line;
    std::string rebuilt;
    // Every line, the last included, gets its newline back, so the rebuilt file has as many lines
    // as the original.
    for (auto const& l : lines)
        rebuilt += l + "\n";
    return base64_encode(rebuilt);
}

TEST(Minisign, AcceptsPlainAndPrehashedSignaturesOfTheKey)
{
    MinisignKey key;
    auto data = bytes_of("the package");
    // The prehashed form ("ED") signs the BLAKE2b hash of the data and the plain form ("Ed") signs
    // the bytes themselves. The streamed bool names the failing form.
    for (bool prehashed : { false, true })
        EXPECT_EQ(error_of(check(data, key.sign(data, prehashed), key.public_key_text())), "ok") << prehashed;
    // The bare key, without its file, is accepted too.
    auto file = base64_decode(key.public_key_text()).value();
    std::string text(file.begin(), file.end());
    // Takes the second line of the key file, the base64 of the 42-byte key. pop_back drops its
    // trailing newline, because the bare form is passed without one.
    auto bare = text.substr(text.find('\n') + 1);
    bare.pop_back();
    EXPECT_EQ(error_of(check(data, key.sign(data), bare)), "ok");
}

TEST(Minisign, RefusesWhatTheKeyDidNotSign)
{
    MinisignKey key;
    MinisignKey other;
    // The impostor signs with its own secret key but carries this key's id. It passes the id
    // comparison and must fail at the signature itself, so its expected error is the mismatch, not
    // the id message.
    MinisignKey impostor; // another key claiming this key's id
    impostor.set_id(key.id());
    auto data = bytes_of("the package");
    // Differs from data in the last byte only, so both the plain and the prehashed checks see
    // changed input.
    auto tampered = bytes_of("the packagf");
    auto signature = key.sign(data);

    struct Case {
        char const* what;
        std::vector<std::uint8_t> data;
        std::string signature;
        std::string expected;
    };
    // Index 2 is the trusted comment. Changing it leaves the file signature valid but breaks the
    // global signature, which covers the signature and the comment.
    auto forged_comment = with_line(signature, 2, "trusted comment: timestamp:1700000000\tfile:other");
    // sign defaults to prehashed, so the first case tests the hashed path and the second forces
    // the plain one.
    Case const cases[] = {
        { "tampered data, prehashed", tampered, signature, "パッケージの署名が一致しません" },
        { "tampered data, plain", tampered, key.sign(data, false), "パッケージの署名が一致しません" },
        { "another key", data, other.sign(data),
            "署名の鍵 ID " + key_id_text(other.id()) + " が公開鍵の鍵 ID " + key_id_text(key.id()) + " と一致しません" },
        { "another key with this key's id", data, impostor.sign(data), "パッケージの署名が一致しません" },
        { "trusted comment changed", data, forged_comment, "信頼済みコメントの署名が一致しません" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(error_of(check(c.data, c.signature, key.public_key_text())), c.expected) << c.what;
}

TEST(Minisign, RefusesMalformedSignaturesAndKeys)
{
    MinisignKey key;
    auto signature = key.sign(bytes_of("x"));
    struct Case {
        std::string signature;
        std::string expected;
    };
    // Only error prefixes are compared, since some messages append detail. The 74 bytes are 2 tag
    // plus 8 id plus 64 signature: the right length, so only the unknown "xx" tag can be refused.
    Case const cases[] = {
        { "not base64", "署名を読めません: base64 ではありません: " },
        { base64_encode(std::string("untrusted comment: a\n")), "署名を読めません: 署名ファイルは 4 行です" },
        { with_line(signature, 0, "comment: a"), "署名を読めません: 1 行目が untrusted comment ではありません" },
        { with_line(signature, 2, "comment: a"), "署名を読めません: 3 行目が trusted comment ではありません" },
        { with_line(signature, 1, "RWQ="), "署名を読めません: 署名の長さが正しくありません" },
        { with_line(signature, 1, base64_encode(std::string(74, 'x'))), "署名を読めません: 署名の方式が不明です" },
        { with_line(signature, 3, "AAAA"), "署名を読めません: 信頼済みコメントの署名の長さが正しくありません" },
    };
    for (auto const& c : cases) {
        auto parsed = parse_signature(c.signature);
        ASSERT_FALSE(parsed.ok()) << c.expected;
        EXPECT_TRUE(parsed.error().starts_with(c.expected)) << parsed.error();
    }
    // The three keys fail at different stages: not base64, a key file whose key line is too short,
    // and 42 bytes, a bare key's length, which must be refused for their content rather than their
    // size.
    for (auto text : { std::string("@@"), base64_encode(std::string("untrusted comment: x\nAAAA\n")), base64_encode(std::string(42, 'x')) })
        EXPECT_TRUE(parse_public_key(text).error().starts_with("公開鍵を読めません: ")) << text;
}

}
}
