#pragma once
// Ed25519 signatures in minisign's format, as release files are signed. A
// public key travels as the Base64 of its key file's text:
//
//   untrusted comment: minisign public key <16 hex digits>
//   <Base64 of "Ed", the 8-byte key id and the 32-byte Ed25519 key>
//
// and a signature as the Base64 of its signature file's text:
//
//   untrusted comment: <anything>
//   <Base64 of "Ed" or "ED", the 8-byte key id and the 64-byte signature>
//   trusted comment: <text>
//   <Base64 of the 64-byte signature of that signature and the text>
//
// "Ed" signs the data itself, "ED" its BLAKE2b-512 hash. A signature is good
// only when its key id is the key's, the data's signature verifies and the
// trusted comment's signature verifies too, so neither the data nor the
// comment can be changed. Every Base64 text is strict standard Base64 with
// "=" padding; lines may end in "\r\n".
#include <array>
#include <string>
#include <string_view>

#include "base/result.h"

namespace platform {

struct MinisignPublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

// The key id as minisign prints it: 16 upper-case hexadecimal digits.
std::string key_id_text(const std::array<unsigned char, 8>& key_id);

// Reads a key from the Base64 of its key file's text; "untrusted comment:"
// lines before the key line are skipped. Error: "invalid minisign public key:
// {}" with the reason.
base::Result<MinisignPublicKey> parse_minisign_public_key(std::string_view encoded);

// Checks `signature` (the Base64 of a signature file's text) of `data`.
// Errors: "invalid minisign signature: {}" for a signature that cannot be
// read, "the signature was made with key {} but the key is {}", "the
// signature does not match the data", "the signature's trusted comment does
// not match".
base::Status verify_minisign(const MinisignPublicKey& key, std::string_view signature, std::string_view data);

}  // namespace platform
