#pragma once
// Test keys and signatures in minisign's format (platform/minisign.h), made
// with libsodium as a release would be signed.
#include <array>
#include <string>
#include <string_view>

namespace testing_support {

struct MinisignKeyPair {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> public_key{};
  std::array<unsigned char, 64> secret_key{};
  // The Base64 of the public key file's text, as the updater setting holds it.
  std::string encoded_public_key() const;
};

MinisignKeyPair make_minisign_key_pair();

struct MinisignSignOptions {
  bool prehashed = true;  // "ED" (hash signed) or "Ed" (data signed)
  std::string trusted_comment = "timestamp:1767225600\tfile:velkin";
  std::string line_end = "\n";
};

// The Base64 of a signature file's text for `data`.
std::string minisign_sign(const MinisignKeyPair& key, std::string_view data, const MinisignSignOptions& options = {});

// The signature file's text itself, and its Base64 form, for tests that edit it.
std::string minisign_signature_text(const MinisignKeyPair& key, std::string_view data,
                                    const MinisignSignOptions& options = {});
std::string base64(std::string_view bytes);

}  // namespace testing_support
