/*
 * Reads minisign public keys and signatures and checks a package against them with libsodium's
 * Ed25519. A public key is a 42-byte blob of "Ed", an 8-byte key ID and a 32-byte key. It may be
 * given as base64 of the blob itself or as base64 of a two-line key file. A signature is base64 of
 * a four-line file whose second line decodes to 74 bytes and whose fourth line is a 64-byte global
 * signature over the signature and the trusted comment. verify_signature checks the key IDs, then
 * the package, hashed first when the signature says so, and finally that global signature.
 */
#include "updates/minisign.h"

#include "common/base64.h"

#include <cstring>
#include <vector>

#include <sodium.h>

namespace vd::updates {

static constexpr std::string_view untrusted_prefix = "untrusted comment: ";
static constexpr std::string_view trusted_prefix = "trusted comment: ";

// sodium_init is idempotent and thread-safe; it only has to run before the first use.
static bool sodium_ready()
{
    // The static is set on the first call only, so an init failure is remembered and reported on
    // every later call.
    static bool const ready = sodium_init() >= 0;
    return ready;
}

static std::string_view trim(std::string_view text)
{
    // Text that is all whitespace trims to empty.
    auto const space = " \t\r\n";
    auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

// Lines without their "\n" or "\r\n" ending; a final line break adds no empty line.
static std::vector<std::string_view> lines_of(std::string_view text)
{
    // Example: "a\r\n\nb\n" gives "a", "" and "b", and empty text gives no lines at all.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

static Result<std::vector<std::uint8_t>> decode(std::string_view text, char const* what)
{
    auto bytes = base64_decode(text);
    if (!bytes)
        return make_error(std::string(what) + "が base64 ではありません: " + bytes.error());
    return bytes;
}

// Callers check the source length first; copy_into itself only copies N bytes.
template<std::size_t N>
static void copy_into(std::array<std::uint8_t, N>& to, std::uint8_t const* from)
{
    std::memcpy(to.data(), from, N);
}

static Result<PublicKey> public_key_from_bytes(std::vector<std::uint8_t> const& bytes)
{
    // 42 bytes = 2 algorithm bytes + 8 key-ID bytes + 32 key bytes.
    if (bytes.size() != 42)
        return make_error("公開鍵を読めません: 鍵の長さが正しくありません");
    if (bytes[0] != 'E' || bytes[1] != 'd')
        return make_error("公開鍵を読めません: 鍵の方式が Ed25519 ではありません");
    PublicKey key;
    copy_into(key.key_id, bytes.data() + 2);
    copy_into(key.key, bytes.data() + 10);
    return key;
}

Result<PublicKey> parse_public_key(std::string_view text)
{
    auto outer = decode(trim(text), "公開鍵を読めません: 鍵の文字列");
    if (!outer)
        return outer.take_error();
    // Only a decoded value that is already 42 bytes starting with "Ed" counts as the bare key;
    // anything else is read as a key file.
    if (outer->size() == 42 && (*outer)[0] == 'E' && (*outer)[1] == 'd')
        return public_key_from_bytes(*outer);
    std::string_view file(reinterpret_cast<char const*>(outer->data()), outer->size());
    auto lines = lines_of(file);
    // The file must be exactly the untrusted comment line and the key line. A final line break is
    // allowed because lines_of adds no empty line for it.
    if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix))
        return make_error("公開鍵を読めません: 鍵ファイルの形式ではありません");
    auto key = decode(lines[1], "公開鍵を読めません: 鍵の行");
    if (!key)
        return key.take_error();
    return public_key_from_bytes(*key);
}

Result<Signature> parse_signature(std::string_view text)
{
    auto fail = [](std::string reason) -> Result<Signature> { return make_error("署名を読めません: " + reason); };
    // Unlike the public key, the signature text is not trimmed before decoding.
    auto outer = base64_decode(text);
    if (!outer)
        return fail("base64 ではありません: " + outer.error());
    std::string_view file(reinterpret_cast<char const*>(outer->data()), outer->size());
    auto lines = lines_of(file);
    if (lines.size() != 4)
        return fail("署名ファイルは 4 行です");
    if (!lines[0].starts_with(untrusted_prefix))
        return fail("1 行目が untrusted comment ではありません");
    if (!lines[2].starts_with(trusted_prefix))
        return fail("3 行目が trusted comment ではありません");

    auto body = base64_decode(lines[1]);
    if (!body)
        return fail("署名の行が base64 ではありません: " + body.error());
    // 74 bytes = 2 algorithm bytes + 8 key-ID bytes + 64 signature bytes.
    if (body->size() != 74)
        return fail("署名の長さが正しくありません");
    Signature signature;
    // "Ed" means the package itself was signed, and "ED" means its BLAKE2b hash was signed.
    if ((*body)[0] == 'E' && (*body)[1] == 'd')
        signature.prehashed = false;
    else if ((*body)[0] == 'E' && (*body)[1] == 'D')
        signature.prehashed = true;
    else
        return fail("署名の方式が不明です");
    copy_into(signature.key_id, body->data() + 2);
    copy_into(signature.signature, body->data() + 10);

    // The trusted comment is kept byte for byte after its prefix, because the global signature
    // covers exactly these bytes.
    signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    auto global = base64_decode(lines[3]);
    if (!global)
        return fail("信頼済みコメントの署名が base64 ではありません: " + global.error());
    if (global->size() != 64)
        return fail("信頼済みコメントの署名の長さが正しくありません");
    copy_into(signature.global_signature, global->data());
    return signature;
}

// Writes the last byte first, two uppercase hex digits per byte: bytes 0x0A then 0x1B become
// "1B0A".
std::string key_id_text(KeyId const& id)
{
    static char const digits[] = "0123456789ABCDEF";
    std::string text;
    for (auto it = id.rbegin(); it != id.rend(); ++it) {
        text.push_back(digits[*it >> 4]);
        text.push_back(digits[*it & 0xF]);
    }
    return text;
}

Status verify_signature(std::span<std::uint8_t const> data, Signature const& signature, PublicKey const& key)
{
    if (!sodium_ready())
        return make_error("署名を確認できません: libsodium を初期化できませんでした");
    if (signature.key_id != key.key_id)
        return make_error("署名の鍵 ID " + key_id_text(signature.key_id) + " が公開鍵の鍵 ID " + key_id_text(key.key_id) + " と一致しません");

    // crypto_generichash_BYTES_MAX is 64, so a prehashed package is reduced to a 64-byte BLAKE2b
    // digest.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash {};
    std::span<std::uint8_t const> message = data;
    if (signature.prehashed) {
        crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
        message = hash;
    }
    if (crypto_sign_verify_detached(signature.signature.data(), message.data(), message.size(), key.key.data()) != 0)
        return make_error("パッケージの署名が一致しません");

    // The global signature covers the 64 signature bytes followed by the trusted comment, so a
    // changed comment fails even when the package signature holds.
    std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
    global_message.insert(global_message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(), global_message.size(), key.key.data()) != 0)
        return make_error("信頼済みコメントの署名が一致しません");
    return ok_status();
}

}
