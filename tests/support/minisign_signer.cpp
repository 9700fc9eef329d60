/*
 * Creates minisign key pairs and signs data with them through libsodium, producing the text forms
 * that a verifier reads. A key pair carries a random id, which is written into both the public key
 * and each signature so the two can be matched. Signing makes two signatures, one over the data or
 * its hash and one over the first signature plus the trusted comment. The public key and the
 * signature file are each base64-encoded once more as a whole. Making a key pair also initialises
 * libsodium, so it comes before signing.
 */
#include "support/minisign_signer.h"

#include <sodium.h>

#include <cstdio>
#include <stdexcept>

namespace testing_support {
namespace {

const unsigned char* as_bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

std::string key_id_hex(const std::array<unsigned char, 8>& id) {
  std::string text;
  char digits[3];
  // Prints the last byte first, so an id of bytes 01 to 08 reads 0807060504030201. The test
  // precedes the decrement, which lets the unsigned index stop after 0.
  for (std::size_t i = id.size(); i-- > 0;) {
    std::snprintf(digits, sizeof digits, "%02X", id[i]);
    text += digits;
  }
  return text;
}

}  // namespace

std::string base64(std::string_view bytes) {
  // The encoded length counts a terminating NUL: 3 input bytes need 5, and the string is cut back
  // to 4.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), as_bytes(bytes), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::string MinisignKeyPair::encoded_public_key() const {
  // The binary line is a 2-byte tag, the 8-byte id and the 32-byte key, 42 bytes in all, which
  // encode to 56 characters.
  std::string line = "Ed";
  line.append(reinterpret_cast<const char*>(key_id.data()), key_id.size());
  line.append(reinterpret_cast<const char*>(public_key.data()), public_key.size());
  return base64("untrusted comment: minisign public key " + key_id_hex(key_id) + "\n" + base64(line) + "\n");
}

MinisignKeyPair make_minisign_key_pair() {
  // A repeated sodium_init() returns 1, so only a negative result is a failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  MinisignKeyPair pair;
  crypto_sign_keypair(pair.public_key.data(), pair.secret_key.data());
  randombytes_buf(pair.key_id.data(), pair.key_id.size());
  return pair;
}

std::string minisign_signature_text(const MinisignKeyPair& key, std::string_view data,
                                    const MinisignSignOptions& options) {
  std::string message(data);
  if (options.prehashed) {
    // Resizes message to hold the 64-byte hash. The hash reads from data, since message no longer
    // holds the input.
    message.assign(crypto_generichash_BYTES_MAX, '\0');
    crypto_generichash(reinterpret_cast<unsigned char*>(message.data()), message.size(), as_bytes(data), data.size(),
                       nullptr, 0);
  }
  std::string signature(crypto_sign_BYTES, '\0');
  crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr, as_bytes(message), message.size(),
                       key.secret_key.data());
  // The tag tells a verifier whether to hash the data before checking: "ED" for prehashed, "Ed"
  // for the raw bytes.
  std::string line = options.prehashed ? "ED" : "Ed";
  line.append(reinterpret_cast<const char*>(key.key_id.data()), key.key_id.size());
  line += signature;
  // Covers the raw signature and the comment's text, without the "trusted comment: " label or the
  // line end, so changing either part breaks the second signature.
  std::string trusted = signature + options.trusted_comment;
  std::string global(crypto_sign_BYTES, '\0');
  crypto_sign_detached(reinterpret_cast<unsigned char*>(global.data()), nullptr, as_bytes(trusted), trusted.size(),
                       key.secret_key.data());
  const std::string& end = options.line_end;
  return "untrusted comment: signature from minisign secret key" + end + base64(line) + end +
         "trusted comment: " + options.trusted_comment + end + base64(global) + end;
}

std::string minisign_sign(const MinisignKeyPair& key, std::string_view data, const MinisignSignOptions& options) {
  return base64(minisign_signature_text(key, data, options));
}

}  // namespace testing_support
