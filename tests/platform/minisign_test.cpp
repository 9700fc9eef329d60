// Signatures in minisign's format, made in the test with libsodium: what
// verifies and every way a signature or key is refused.
#include "platform/minisign.h"

#include <gtest/gtest.h>

#include "support/minisign_signer.h"

namespace {

using testing_support::base64;
using testing_support::make_minisign_key_pair;
using testing_support::minisign_sign;
using testing_support::minisign_signature_text;
using testing_support::MinisignSignOptions;

const std::string kData = "the new program\n" + std::string(5000, 'x');

TEST(Minisign, HashedAndPlainSignaturesVerify) {
  auto pair = make_minisign_key_pair();
  auto key = platform::parse_minisign_public_key(pair.encoded_public_key());
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(key->key_id, pair.key_id);
  // The default is the hashed form, and each other entry changes one property: the plain form
  // signs the data itself, the "\r" of a CRLF line end must not count as part of the signed
  // comment, and an empty trusted comment is still valid.
  for (const MinisignSignOptions& options :
       {MinisignSignOptions{}, MinisignSignOptions{.prehashed = false}, MinisignSignOptions{.line_end = "\r\n"},
        MinisignSignOptions{.trusted_comment = ""}}) {
    auto verified = platform::verify_minisign(*key, minisign_sign(pair, kData, options), kData);
    EXPECT_TRUE(verified) << verified.error();
  }
  // The empty file can be signed too.
  EXPECT_TRUE(platform::verify_minisign(*key, minisign_sign(pair, ""), ""));
}

TEST(Minisign, RefusesWhatWasNotSignedWithTheKey) {
  auto pair = make_minisign_key_pair();
  auto key = *platform::parse_minisign_public_key(pair.encoded_public_key());
  auto other = make_minisign_key_pair();
  // Another key that claims this key's id.
  auto impostor = other;
  // Only the id is copied while the secret key stays the other one's, so this signature gets past
  // the comparison of ids and has to fail on the signature itself.
  impostor.key_id = pair.key_id;
  std::string good = minisign_signature_text(pair, kData);
  std::string edited_comment = good;
  // The 11 characters of "file:velkin" come from the signer's default trusted comment. Changing
  // them leaves the signature over the data intact, so the refusal must come from the second
  // signature, which covers the comment.
  edited_comment.replace(edited_comment.find("file:velkin"), 11, "file:velkyn");
  std::string bad_line = good;
  // The text after the first newline is the signature line. "@" is outside the Base64 alphabet,
  // and replacing four characters by four keeps the length, so only the decoding can fail.
  bad_line.replace(bad_line.find('\n') + 1, 4, "@@@@");

  struct Case {
    std::string name;
    std::string signature;
    std::string data;
    std::string error;
  };
  // For "three lines" the search starts before the final newline and finds the one ending the
  // third line, which cuts off the last signature line. The outer Base64 is made afresh after each
  // edit, so those cases reach the inner checks.
  const Case cases[] = {
      {"another key", minisign_sign(other, kData), kData, "the signature was made with key " + platform::key_id_text(other.key_id) + " but the key is " + platform::key_id_text(pair.key_id)},
      {"another key with this key's id", minisign_sign(impostor, kData), kData, "the signature does not match the data"},
      {"other data", base64(good), kData + "!", "the signature does not match the data"},
      {"plain form, other data", minisign_sign(pair, kData, {.prehashed = false}), kData.substr(1), "the signature does not match the data"},
      {"edited trusted comment", base64(edited_comment), kData, "the signature's trusted comment does not match"},
      {"not Base64", "not base64!", kData, "invalid minisign signature: not Base64"},
      {"Base64 cut short", base64(good).substr(0, base64(good).size() - 1), kData, "invalid minisign signature: not Base64"},
      {"a signature line that is not Base64", base64(bad_line), kData, "invalid minisign signature: the signature line is not Base64"},
      {"three lines", base64(good.substr(0, good.rfind('\n', good.size() - 2) + 1)), kData, "invalid minisign signature: not a signature file"},
      {"empty", "", kData, "invalid minisign signature: not a signature file"},
  };
  for (const Case& c : cases) {
    auto verified = platform::verify_minisign(key, c.signature, c.data);
    ASSERT_FALSE(verified) << c.name;
    EXPECT_EQ(verified.error(), c.error) << c.name;
  }
}

TEST(Minisign, MalformedPublicKeys) {
  // A key line holds 2 bytes of algorithm, 8 of key id and 32 of key, 42 in all. The key file
  // around it is encoded in Base64 once more.
  std::string line = base64(std::string("Ed") + std::string(8, 'i') + std::string(32, 'k'));
  // The bare key file without its comment line is a key too.
  EXPECT_TRUE(platform::parse_minisign_public_key(base64(line + "\n")));
  // Dropping four characters of the line removes exactly three bytes, so it still decodes but to
  // 39 bytes instead of 42. "Xy" with 40 more bytes has the right length and fails only on the
  // algorithm.
  const std::pair<std::string, std::string> cases[] = {
      {"%%%", "not Base64"},
      {base64("untrusted comment: minisign public key 00\n"), "no key line"},
      {base64("untrusted comment: x\nnot base64!\n"), "the key line is not Base64"},
      {base64("untrusted comment: x\n" + line.substr(4) + "\n"), "the key line has the wrong length"},
      {base64("untrusted comment: x\n" + base64("Xy" + std::string(40, 'k')) + "\n"), "not an Ed25519 key"},
  };
  for (const auto& [encoded, why] : cases) {
    auto key = platform::parse_minisign_public_key(encoded);
    ASSERT_FALSE(key) << encoded;
    EXPECT_EQ(key.error(), "invalid minisign public key: " + why);
  }
}

}  // namespace
