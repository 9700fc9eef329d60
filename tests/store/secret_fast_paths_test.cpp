// The remote gate's fast paths (sixteen-byte ASCII scanning, table-driven
// lower-casing, the digit skip of the card scan, the Bloom summary of the
// store) must answer exactly as the plain reading of the rules does.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/unicode.h"
#include "store/secret_card.h"
#include "store/secret_fingerprints.h"
#include "store/secret_remote.h"
#include "store/secret_shape.h"
#include "store/secret_tokens.h"

namespace {

// Lower-case the whole text with the full mapping, cut it into tokens with
// the plain code-point-by-code-point tokenizer, hash every five-token window
// of at least 24 code points.
std::vector<std::uint64_t> plain_fingerprints(const std::string& text) {
  std::vector<std::string> tokens = store::secret::word_tokens(base::to_lower(base::to_valid_utf8(text)));
  std::vector<std::uint64_t> out;
  for (std::size_t i = 0; i + 5 <= tokens.size(); ++i) {
    std::string joined;
    for (std::size_t k = i; k < i + 5; ++k) joined += (k > i ? " " : "") + tokens[k];
    if (base::code_point_count(joined) >= 24) out.push_back(store::secret::window_fingerprint(joined));
  }
  return out;
}

bool plain_blocked(const std::string& text, const store::secret::SecureFingerprints& store) {
  if (store::secret::contains_secret_shape(text)) return true;
  if (store::secret::carries_secure_marker(base::to_valid_utf8(text))) return true;
  return store.contains_any(plain_fingerprints(text));
}

// Scripts side by side and mixed inside words, ASCII runs longer and shorter
// than sixteen bytes, marks and apostrophes at run edges, supplementary
// letters, and the two capitals that need whole-text lower-casing kept apart
// (sigma and dotted I each get their own text).
const std::vector<std::string>& fixture() {
  static const std::vector<std::string> texts = {
      "# tar\n\n> Archiving utility.\n- Create an archive from files: `tar cf {{target.tar}} {{file1 file2}}`\n",
      "- Extraire une archive dans le r\u00e9pertoire courant : `tar xvf {{source.tar}}` \u00c9T\u00c9 \u00c0 L'\u00c9COLE",
      "- \u0421\u043e\u0437\u0434\u0430\u0442\u044c \u0430\u0440\u0445\u0438\u0432 \u0438\u0437 \u0444\u0430\u0439\u043b\u043e\u0432: "
      "`tar cf {{\u0446\u0435\u043b\u044c.tar}}` \u041f\u0420\u0418\u0412\u0415\u0422abcDEF\u0416\u0416 tar-\u0444\u0430\u0439\u043b",
      "- \u30a2\u30fc\u30ab\u30a4\u30d6\u3092\u4f5c\u6210\u3059\u308b: `tar cf {{target.tar}}` \u4e2d\u6587ABC\u5b57\u7b26 "
      "\ud55c\uad6d\uc5b4 \ud14d\uc2a4\ud2b8 \u0939\u093f\u0928\u094d\u0926\u0940 \u092a\u093e\u0920",
      "\u0627\u0644\u0639\u0631\u0628\u064a\u0629 \u0645\u0639 ASCII-\u0643\u0644\u0645\u0627\u062a \u05e2\u05d1\u05e8\u05d9\u05ea "
      "\u0e20\u0e32\u0e29\u0e32\u0e44\u0e17\u0e22 \u10e5\u10d0\u10e0\u10d7\u10e3\u10da\u10d8 \u0540\u0531\u0545\u0535\u0550\u0535\u0546",
      "don\u2019t it's X-RAY --flag -ab 'quoted' rock'n'roll \u2019tis o'CLOCK well-known-LONG-hyphenated-word-here",
      "\U00010400\U00010401\U00010402 \U0001D400\U0001D401\U0001D402 ABC\U00010428\U00010429 \u212Aelvin \u2160\u2161\u2162 "
      "\u01C4\u01C5\u01C6 \u1E9E STRASSE \u13A0\u13A1\u13A2",
      "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\u00e9BBBBBBBBBBBBBBB CCCCCCCCCCCCCCCC DDDDDDDDDDDDDDD eeee ffff gggg",
      "0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 12ab 3 cd 45 ef 6789 gh'-' ij-'",
      "\u039f\u0394\u03a5\u03a3\u03a3\u0395\u0391\u03a3 \u03a3\u03a4\u039f \u03a0\u039b\u039f\u0399\u039f \u03a3\u039f\u03a5 "
      "\u039a\u0391\u0399 \u039c\u0395\u03a4\u0391 \u03a3\u03a3\u03a3",
      "\u0130STANBUL \u0130ZM\u0130R ANKARA BURSA ANTALYA KONYA \u0131\u0131\u0131 I\u0307stanbul",
      "tab\tsep\rcarriage\nnew\x01ctl\x7f del\x1f unit  sep~tilde^caret|pipe{brace}[bracket]back\\slash",
      "bad \xff bytes \xc3 inside \xe2\x82 text that \xf0\x9f still has enough words to fingerprint",
  };
  return texts;
}

TEST(SecretFastPaths, FingerprintsAgreeWithThePlainPathOnEveryPrefix) {
  for (const std::string& text : fixture()) {
    // Every prefix ends the text at another place relative to the
    // sixteen-byte blocks and to token edges.
    for (std::size_t end = 0; end <= text.size(); ++end) {
      const std::string prefix = text.substr(0, end);
      ASSERT_EQ(store::secret::token_fingerprints(prefix), plain_fingerprints(prefix)) << prefix;
    }
  }
  std::string all;
  for (const std::string& text : fixture()) all += text + "\n";
  EXPECT_EQ(store::secret::token_fingerprints(all), plain_fingerprints(all));
  EXPECT_FALSE(plain_fingerprints(all).empty());
}

TEST(SecretFastPaths, EveryAsciiCharacterSplitsOrJoinsTokensAsThePlainPathDoes) {
  std::string text;
  for (int c = 1; c < 128; ++c) {
    text += "Ab";
    text += static_cast<char>(c);
    text += "cD Efg" + std::string(static_cast<std::size_t>(c % 17), 'h') + " ";
  }
  EXPECT_EQ(store::secret::token_fingerprints(text), plain_fingerprints(text));
  for (int c = 1; c < 128; ++c) {
    std::string one = "Quick";
    one += static_cast<char>(c);
    one += "brown fox jumps over lazy dogs";
    EXPECT_EQ(store::secret::token_fingerprints(one), plain_fingerprints(one)) << c;
  }
}

TEST(SecretFastPaths, GateAgreesWithThePlainPathWithAndWithoutRememberedPassages) {
  store::secret::SecureFingerprints store;
  const std::vector<std::string> secure = {
      "The safe combination is written inside the old atlas on the third shelf",
      "\u041a\u043b\u044e\u0447 \u043e\u0442 \u0441\u0435\u0439\u0444\u0430 \u043b\u0435\u0436\u0438\u0442 "
      "\u043f\u043e\u0434 \u0441\u0438\u043d\u0435\u0439 \u043b\u0430\u043c\u043f\u043e\u0439 \u0432 \u0441\u043f\u0430\u043b\u044c\u043d\u0435",
      "\u91d1\u5eab\u306e\u6697\u8a3c\u756a\u53f7 \u306f\u53e4\u3044\u5730\u56f3 \u306e\u4e2d\u306b\u3042\u308b "
      "\u4e09\u756a\u76ee\u306e\u68da \u306b\u96a0\u3057\u3066\u3042\u308b",
      "\u039f \u039a\u03a9\u0394\u0399\u039a\u039f\u03a3 \u03b5\u03af\u03bd\u03b1\u03b9 \u03ba\u03ac\u03c4\u03c9 "
      "\u03b1\u03c0\u03cc \u03c4\u03bf \u03bc\u03c0\u03bb\u03b5 \u03c7\u03b1\u03bb\u03af \u03c4\u03bf\u03c5 \u03c3\u03b1\u03bb\u03bf\u03bd\u03b9\u03bf\u03cd",
  };
  for (const std::string& text : secure) store::secret::remember_secure_text(text, store);
  std::vector<std::uint64_t> noise;
  for (std::uint64_t i = 0; i < 20000; ++i) noise.push_back(0x9e3779b97f4a7c15ULL * (i + 7));
  store.add(noise);

  std::vector<std::pair<std::string, bool>> cases = {
      {"reminder: THE SAFE COMBINATION IS WRITTEN INSIDE the atlas", true},
      {"the safe combination was written beside the new atlas", false},
      {"\u043a\u043b\u044e\u0447 \u041e\u0422 \u0421\u0415\u0419\u0424\u0410 \u041b\u0415\u0416\u0418\u0422 "
       "\u041f\u041e\u0414 \u0441\u0438\u043d\u0435\u0439",
       true},
      {"\u043a\u043b\u044e\u0447 \u043e\u0442 \u0434\u0432\u0435\u0440\u0438 \u043b\u0435\u0436\u0438\u0442 "
       "\u043f\u043e\u0434 \u0441\u0438\u043d\u0435\u0439",
       false},
      {"\u306f\u53e4\u3044\u5730\u56f3 \u306e\u4e2d\u306b\u3042\u308b \u4e09\u756a\u76ee\u306e\u68da "
       "\u306b\u96a0\u3057\u3066\u3042\u308b \u91d1\u5eab\u306e\u6697\u8a3c\u756a\u53f7",
       false},
      {"\u03ba\u03c9\u03b4\u03b9\u03ba\u03bf\u03c2 \u0395\u038a\u039d\u0391\u0399 \u039a\u0386\u03a4\u03a9 "
       "\u0391\u03a0\u038c \u03a4\u039f \u039c\u03a0\u039b\u0395",
       true},
      {"nothing secure here, just a long ordinary sentence about gardening and tomatoes", false},
      {"secure: true", true},
      {"pay 4111 1111 1111 1111 soon", true},
  };
  for (const std::string& text : fixture()) cases.emplace_back(text, false);
  for (const std::string& text : secure) cases.emplace_back(text, true);
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(plain_blocked(text, store), expected) << text;
    EXPECT_EQ(store::secret::blocked_for_remote(text, store), expected) << text;
  }
}

TEST(SecretFastPaths, CardNumbersAreFoundAtEveryAlignment) {
  for (std::size_t pad = 0; pad < 20; ++pad) {
    const std::string before = std::string(pad, 'x') + " ";
    EXPECT_TRUE(store::secret::contains_card_number(before + "4111111111111111")) << pad;
    EXPECT_TRUE(store::secret::contains_card_number(before + "378282246310005 and more text after it")) << pad;
    EXPECT_FALSE(store::secret::contains_card_number(before + "4111111111111112 and more text after it")) << pad;
    EXPECT_FALSE(store::secret::contains_card_number(std::string(pad + 1, 'x') + "4111111111111111")) << pad;
    EXPECT_FALSE(store::secret::contains_card_number(before + "41111111111111111")) << pad;
  }
  // Bytes next to the digits in the byte order that x-or with '0' brings
  // near the digit range.
  for (int c = 0; c < 256; ++c) {
    if (c >= '0' && c <= '9') continue;
    const std::string noise(9, static_cast<char>(c));
    EXPECT_FALSE(store::secret::contains_card_number(base::to_valid_utf8(noise + noise))) << c;
  }
}

TEST(SecretFastPaths, StoreSummaryNeverHidesAHeldFingerprint) {
  store::secret::SecureFingerprints store;
  std::vector<std::uint64_t> held;
  for (std::uint64_t i = 0; i < store::secret::kMaxSecureFingerprints + 5000; ++i) {
    held.push_back(store::secret::window_fingerprint("window " + std::to_string(i)));
  }
  store.add(held);
  // The oldest 5000 went; every other one is still found one by one.
  for (std::size_t i = 0; i < held.size(); ++i) {
    const std::uint64_t one[] = {held[i]};
    ASSERT_EQ(store.contains_any(one), i >= 5000) << i;
  }
}

}  // namespace
