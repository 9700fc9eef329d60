/*
 * Reads minisign public keys and checks signatures with libsodium. Both inputs arrive as Base64 of
 * a whole minisign text file, whose key and signature lines are Base64 again, so each is decoded
 * twice. verify_minisign checks the layout and key id first, then the signature over the data,
 * then a second signature over the trusted comment; success needs all of them.
 */
#include "platform/minisign.h"

#include <sodium.h>

#include <fmt/format.h>

#include <cstring>
#include <optional>
#include <vector>

namespace platform {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Two bytes of algorithm, eight of key id, then the key: 2 + 8 + 32 = 42. A signature line
// likewise has 2 + 8 + 64 = 74.
constexpr std::size_t kKeyLineBytes = 2 + 8 + crypto_sign_PUBLICKEYBYTES;
constexpr std::size_t kSignatureLineBytes = 2 + 8 + crypto_sign_BYTES;

bool sodium_ready() {
  // sodium_init returns 1 when the library is already initialised, so only a negative result is a
  // failure. The static runs it once, even with several threads calling.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Strict standard Base64: the alphabet with "+" and "/", exact "=" padding,
// no spaces, and no stray bits after the last byte.
std::optional<std::string> decode_base64(std::string_view text) {
  // Three bytes for each four characters, with three to spare: the 56 characters of a key line get
  // 59 - 14 = 45 bytes for its 42. The resize below cuts the rest.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  // With no end pointer given, libsodium fails on characters left over after the Base64 instead of
  // stopping there quietly.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// The text's lines without their line ends ("\n" or "\r\n"); a final line
// end adds no empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // The last line may lack a line feed; `text` then becomes empty and ends the loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

std::string key_id_text(const std::array<unsigned char, 8>& key_id) {
  // minisign stores the id little-endian and prints it as one number.
  std::string text;
  // Runs from the last byte to the first: bytes 01 02 03 04 05 06 07 08 print as
  // "0807060504030201".
  for (std::size_t i = key_id.size(); i-- > 0;) text += fmt::format("{:02X}", key_id[i]);
  return text;
}

base::Result<MinisignPublicKey> parse_minisign_public_key(std::string_view encoded) {
  auto invalid = [](std::string_view why) { return base::fail(fmt::format("invalid minisign public key: {}", why)); };
  if (!sodium_ready()) return invalid("the signature library could not start");
  auto text = decode_base64(encoded);
  if (!text) return invalid("not Base64");
  std::optional<std::string_view> key_line;
  // The first line without the untrusted prefix is taken as the key and later lines are ignored,
  // so a key without a comment line is accepted too.
  for (std::string_view line : lines_of(*text)) {
    if (line.starts_with(kUntrustedPrefix)) continue;
    key_line = line;
    break;
  }
  if (!key_line) return invalid("no key line");
  auto bytes = decode_base64(*key_line);
  if (!bytes) return invalid("the key line is not Base64");
  // The copies below rely on this exact length: the id is bytes 2 to 9 and the key bytes 10 to 41.
  if (bytes->size() != kKeyLineBytes) return invalid("the key line has the wrong length");
  if (bytes->compare(0, 2, "Ed") != 0) return invalid("not an Ed25519 key");
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), bytes->data() + 2, key.key_id.size());
  std::memcpy(key.key.data(), bytes->data() + 10, key.key.size());
  return key;
}

base::Status verify_minisign(const MinisignPublicKey& key, std::string_view signature, std::string_view data) {
  auto invalid = [](std::string_view why) { return base::fail(fmt::format("invalid minisign signature: {}", why)); };
  if (!sodium_ready()) return invalid("the signature library could not start");
  auto text = decode_base64(signature);
  if (!text) return invalid("not Base64");
  std::vector<std::string_view> lines = lines_of(*text);
  // The four lines are the untrusted comment, the signature, the trusted comment and the signature
  // over that comment.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) {
    return invalid("not a signature file");
  }
  auto signature_line = decode_base64(lines[1]);
  if (!signature_line) return invalid("the signature line is not Base64");
  if (signature_line->size() != kSignatureLineBytes) return invalid("the signature line has the wrong length");
  std::string_view algorithm = std::string_view(*signature_line).substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") return invalid("not an Ed25519 signature");
  auto global = decode_base64(lines[3]);
  if (!global) return invalid("the trusted comment's signature is not Base64");
  if (global->size() != crypto_sign_BYTES) return invalid("the trusted comment's signature has the wrong length");

  std::array<unsigned char, 8> key_id{};
  std::memcpy(key_id.data(), signature_line->data() + 2, key_id.size());
  // Compared before any signature check, so that a wrong key is reported with both ids and not as
  // damaged data.
  if (key_id != key.key_id) {
    return base::fail(
        fmt::format("the signature was made with key {} but the key is {}", key_id_text(key_id), key_id_text(key.key_id)));
  }
  std::string_view raw_signature = std::string_view(*signature_line).substr(10);

  // "ED" signs the hash of the data, so large files need not be signed whole.
  std::string prehashed;
  std::string_view message = data;
  // The hash is unkeyed BLAKE2b at its full 64 bytes, and the signature is then checked against
  // those bytes. With "Ed" the data itself is the message.
  if (algorithm == "ED") {
    prehashed.resize(crypto_generichash_BYTES_MAX);
    crypto_generichash(reinterpret_cast<unsigned char*>(prehashed.data()), prehashed.size(), bytes_of(data),
                       data.size(), nullptr, 0);
    message = prehashed;
  }
  if (crypto_sign_verify_detached(bytes_of(raw_signature), bytes_of(message), message.size(), key.key.data()) != 0) {
    return base::fail("the signature does not match the data");
  }
  // The second signature covers the 64 raw signature bytes followed by the comment text without
  // its prefix. This ties the comment to this signature, so one copied from another signature file
  // fails.
  std::string trusted(raw_signature);
  trusted += lines[2].substr(kTrustedPrefix.size());
  if (crypto_sign_verify_detached(bytes_of(*global), bytes_of(trusted), trusted.size(), key.key.data()) != 0) {
    return base::fail("the signature's trusted comment does not match");
  }
  return {};
}

}  // namespace platform
