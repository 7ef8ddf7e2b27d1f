#pragma once

// Minisign public keys and signatures, and the check of a file against them. Both arrive as
// base64 of the text minisign writes: a comment line, then the base64 key or signature line
// (and for a signature a trusted comment with its own signature).

#include "common/result.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vd::updates {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
    KeyId key_id {};
    std::array<std::uint8_t, 32> key {};
};

struct Signature {
    bool prehashed { false }; // "ED": the signature covers the BLAKE2b-512 hash of the file
    KeyId key_id {};
    std::array<std::uint8_t, 64> signature {};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature {}; // covers `signature` and the trusted comment
};

/** Reads a public key: base64 of the key file, or of the bare 42-byte key. */
Result<PublicKey> parse_public_key(std::string_view text);

/** Reads a signature: base64 of the signature file. */
Result<Signature> parse_signature(std::string_view text);

/** Checks the key id, the file's signature and the trusted comment's global signature. */
Status verify_signature(std::span<std::uint8_t const> data, Signature const& signature, PublicKey const& key);

/** Minisign's way of showing a key id: the 64-bit little-endian value in uppercase hex. */
std::string key_id_text(KeyId const& id);

}
