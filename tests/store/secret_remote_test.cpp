#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "store/secret_fingerprints.h"
#include "store/secret_remote.h"
#include "store/secret_siphash.h"
#include "store/secret_tokens.h"
#include "base/unicode.h"

namespace {

TEST(SecretRemote, SecureMarkerLines) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"secure: true", true},
      {"chat line\n  secure: true  \nmore", true},
      {"a\r\nsecure: true\r\nb", true},
      {"\u3000secure: true\u00a0", true},
      {"secure:true", false},
      {"Secure: true", false},
      {"secure: true!", false},
      {"x secure: true", false},
      {"local_ai_allowed: false", true},
      {"  local_ai_allowed:", true},
      {"local_ai_allowed = true", false},
      {"secureContext:    true   ", true},
      {"secureContext:true", true},
      {"secureContext: yes", false},
      {"secureContext: true false", false},
      {"nothing to see", false},
      {"", false},
  };
  store::secret::SecureFingerprints empty;
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(store::secret::carries_secure_marker(text), expected) << text;
    EXPECT_EQ(store::secret::blocked_for_remote(text, empty), expected) << text;
  }
}

TEST(SecretRemote, SecretShapesAreBlocked) {
  store::secret::SecureFingerprints empty;
  EXPECT_TRUE(store::secret::blocked_for_remote("my card 4111 1111 1111 1111", empty));
  EXPECT_TRUE(store::secret::blocked_for_remote("https://x.test/?t=ghp_Ab1xxxxxxxxxxxxxxxxx", empty));
  EXPECT_FALSE(store::secret::blocked_for_remote("https://x.test/?t=ghp_short", empty));
}

TEST(SecretTokens, WordTokens) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"a bc def", {"def"}},
      {"it's don\u2019t x-ray 12ab", {"it's", "don\u2019t", "x-ray", "12ab"}},
      {"-ab 'xyz --q-r --s-", {"xyz", "q-r"}},  // a token starts at a letter or number
      {"a1' b2-", {"a1'", "b2-"}},
      {"\u00e9t\u00e9 \u0645\u0631\u062d\u0628\u0627 \u4e2d\u6587\u5b57", {"\u00e9t\u00e9", "\u0645\u0631\u062d\u0628\u0627", "\u4e2d\u6587\u5b57"}},
      {"foo_bar", {"foo", "bar"}},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(store::secret::word_tokens(text), expected) << text;
  }
}

TEST(SecretTokens, FingerprintsAreSipHash13OfTheJoinedWindow) {
  // Reference values: SipHash-1-3, zero key, over the bytes and 0xFF.
  EXPECT_EQ(store::secret::window_fingerprint(""), 0x30406ea523c53defULL);
  EXPECT_EQ(store::secret::window_fingerprint("a"), 0x719b50b9a4f0e9f3ULL);
  EXPECT_EQ(store::secret::window_fingerprint("hello world this is five"), 0x5191ae6b2b30e87dULL);
  EXPECT_EQ(store::secret::window_fingerprint(
                "\u00fcn\u00efc\u00f6d\u00e9 w\u00f6rds \u00e4r\u00eb f\u00efn\u00eb h\u00ebr\u00eb"),
            0x1fc933de9a19bce1ULL);

  EXPECT_EQ(store::secret::token_fingerprints("The QUICK brown fox jumps"),
            std::vector<std::uint64_t>{0x051ed35b49f2ab82ULL});
  // Short words are not tokens and do not break up a window.
  EXPECT_EQ(store::secret::token_fingerprints("the a quick of brown I fox to jumps"),
            std::vector<std::uint64_t>{0x051ed35b49f2ab82ULL});
  EXPECT_TRUE(store::secret::token_fingerprints("four tokens only here").empty());
  EXPECT_TRUE(store::secret::token_fingerprints("aaa bbb ccc ddd eee").empty());  // 19 code points
  // Only the last of three windows reaches 24 code points.
  EXPECT_EQ(store::secret::token_fingerprints("one two three four five six seven"),
            std::vector<std::uint64_t>{store::secret::window_fingerprint("three four five six seven")});
}

TEST(SecretFingerprints, PassagesOfSecureNotesAreRecognised) {
  store::secret::SecureFingerprints store;
  store::secret::remember_secure_text("tiny", store);
  EXPECT_TRUE(store.empty());

  store::secret::remember_secure_text("Vault code: the spare key hides beneath the blue ceramic lamp.", store);
  EXPECT_FALSE(store.empty());
  EXPECT_TRUE(store::secret::blocked_for_remote("can you remind me: SPARE KEY HIDES BENEATH THE", store));
  EXPECT_FALSE(store::secret::blocked_for_remote("spare key hides beneath a", store));
  EXPECT_FALSE(store::secret::blocked_for_remote("spare key sits beneath the", store));
  EXPECT_FALSE(store::secret::blocked_for_remote("spare key hides beneath", store));

  // Full Unicode lower-casing: final sigma and all.
  store::secret::remember_secure_text(
      "\u039f\u03b4\u03c5\u03c3\u03c3\u03ad\u03b1\u03c2 \u03c4\u03b1\u03be\u03af\u03b4\u03b5\u03c8\u03b5 "
      "\u03c3\u03c4\u03b7\u03bd \u0399\u03b8\u03ac\u03ba\u03b7 \u03bc\u03b5\u03c4\u03ac",
      store);
  EXPECT_TRUE(store::secret::blocked_for_remote(
      "\u039f\u0394\u03a5\u03a3\u03a3\u0388\u0391\u03a3 \u03a4\u0391\u039e\u038a\u0394\u0395\u03a8\u0395 "
      "\u03a3\u03a4\u0397\u039d \u0399\u0398\u0386\u039a\u0397 \u039c\u0395\u03a4\u0386",
      store));
}

TEST(SecretFingerprints, OldestAreEvictedFirstAndRepeatsKeepTheirPlace) {
  store::secret::SecureFingerprints small(3);
  const std::uint64_t first[] = {1, 2, 3};
  small.add(first);
  const std::uint64_t again[] = {1};
  small.add(again);
  const std::uint64_t fourth[] = {4};
  small.add(fourth);
  const std::uint64_t one[] = {1}, two[] = {2};
  EXPECT_FALSE(small.contains_any(one));
  EXPECT_TRUE(small.contains_any(two));
  EXPECT_EQ(small.size(), 3u);

  store::secret::SecureFingerprints store;
  const std::string passage = "the heirloom ring sits inside the piano bench";
  store::secret::remember_secure_text(passage, store);
  ASSERT_TRUE(store::secret::blocked_for_remote(passage, store));
  std::vector<std::uint64_t> others;
  for (std::uint64_t i = 0; i < store::secret::kMaxSecureFingerprints; ++i)
    others.push_back(0x9e3779b97f4a7c15ULL * (i + 1));
  store.add(others);
  EXPECT_EQ(store.size(), store::secret::kMaxSecureFingerprints);
  EXPECT_FALSE(store::secret::blocked_for_remote(passage, store));
}

TEST(SecretFingerprints, ProcessStoreIsShared) {
  const std::string passage = "grandmother's recipe calls for smoked paprika and saffron threads";
  EXPECT_FALSE(store::secret::blocked_for_remote("Smoked paprika and saffron threads"));
  store::secret::remember_secure_text(passage);
  EXPECT_TRUE(store::secret::blocked_for_remote("calls for SMOKED PAPRIKA AND SAFFRON threads"));
}

}  // namespace

namespace {

// The plain reading of the fingerprint rule: lower-case the whole text, cut
// it into tokens, hash every five-token window of at least 24 code points.
std::vector<std::uint64_t> reference_fingerprints(const std::string& text) {
  std::vector<std::string> tokens = store::secret::word_tokens(base::to_lower(text));
  std::vector<std::uint64_t> out;
  for (std::size_t i = 0; i + 5 <= tokens.size(); ++i) {
    std::string joined;
    for (std::size_t k = i; k < i + 5; ++k) joined += (k > i ? " " : "") + tokens[k];
    if (base::code_point_count(joined) >= 24) out.push_back(store::secret::window_fingerprint(joined));
  }
  return out;
}

TEST(SecretTokens, FingerprintsMatchWholeTextLowerCasingInEveryScript) {
  const std::vector<std::string> texts = {
      "The Kelvin sign \u212A stays a letter: \u212Aelvin scale readings near absolute zero",
      "\u03a3\u038a\u03a3\u03a5\u03a6\u039f\u03a3 \u039a\u0391\u0399 \u039f\u0394\u03a5\u03a3\u03a3\u0395\u0391\u03a3 "
      "\u03a3\u03a4\u039f \u03a0\u039b\u039f\u0399\u039f \u03a3\u039f\u03a5 \u0391\u03a3.\u0392",
      "\u0130STANBUL \u0130ZM\u0130R ANKARA BURSA ANTALYA \u0130NEG\u00d6L KONYA",
      "\u216B \u2169\u2161 roman numerals \u216Bth \u2160\u2161\u2162 clocks show four",
      "\u13A3\u13B3\u13A9\u13AC\u13AD \u13A0\u13A1\u13A2\u13AE \u13A3\u13A4\u13A5 \u13A6\u13A7\u13A8 \u13A9\u13AA\u13AB syllabary",
      "\u1C90\u1C91\u1C92\u1C9A\u1C9B \u10D0\u10D1\u10D2\u10DA \u1C93\u1C94\u1C95\u1C96 \u10D3\u10D4\u10D5 \u1C97\u1C98\u1C99 mtavruli",
      "\U00010400\U00010401\U00010402 \U00010403\U00010404\U00010405 deseret \U00010406\U00010407\U00010408 words",
      "\u01C4EMAL \u01C5ungla STRASSE \u1E9E\u1E9E\u1E9E GROSSE \u00C0\u00C9\u00CE\u00D5\u00DC \u0531\u0532\u0533\u0534",
      "\u041F\u0420\u0418\u0412\u0415\u0422 \u041C\u0418\u0420 \u042D\u0422\u041E \u0422\u0415\u0421\u0422 "
      "\u0414\u041B\u042F \u0412\u0421\u0415\u0425 don\u2019T it'S X-RAY",
      "\u4E2D\u6587\u6587\u672C \u65E5\u672C\u8A9E\u306E\u6587 \uD55C\uAD6D\uC5B4 \u0939\u093F\u0928\u094D\u0926\u0940 "
      "\u0627\u0644\u0639\u0631\u0628\u064A\u0629 MIXED",
  };
  for (const std::string& text : texts) {
    std::vector<std::uint64_t> expected = reference_fingerprints(text);
    EXPECT_FALSE(expected.empty()) << text;
    EXPECT_EQ(store::secret::token_fingerprints(text), expected) << text;
  }
}

TEST(SecretRemote, TheGateWaitsWhileSecureNotesAreStillBeingRead) {
  store::secret::SecureFingerprints store;
  store.begin_warming();
  store.begin_warming();
  std::atomic<bool> passed{false};
  std::thread gate([&] {
    store.wait_until_warm();
    passed = true;
  });
  store.end_warming();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(passed) << "one walk is still under way";
  store.end_warming();
  gate.join();
  EXPECT_TRUE(passed);
  store.end_warming();  // an extra end leaves the gate open
  store.wait_until_warm();
}

}  // namespace
