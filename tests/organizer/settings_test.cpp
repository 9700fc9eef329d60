/*
 * Checks how settings text becomes organizer settings, and how the Librarian's on/off switch is
 * read from the same kind of text. For each bad text tried here, parse_settings returns a plain
 * value instead of an error, and a bad key costs only its own default. The quiet period is held as
 * whole seconds plus nanoseconds, so its conversions are tested at the rounding and overflow
 * edges. The switch treats a failed read as off but malformed content as on.
 */
#include <gtest/gtest.h>

#include <string>

#include "organizer/librarian_enabled.h"
#include "organizer/settings.h"

namespace {

using organizer::TrustLevel;

TEST(OrganizerSettings, DefaultsForMissingOrMalformedFiles) {
  // Empty text, broken JSON, a non-object root and a repeated key must all give the same defaults
  // as an empty object.
  for (const char* text : {"", "{}", "not json", "[1,2]", "{\"a\":1,\"a\":2}"}) {
    organizer::OrganizerSettings s = organizer::parse_settings(text);
    EXPECT_TRUE(s.brain_enabled) << text;
    // Trust has no default here: an empty value lets the caller tell "not chosen yet" from an
    // explicit level.
    EXPECT_FALSE(s.trust.has_value()) << text;
    EXPECT_EQ(s.threshold, 0.8) << text;
    EXPECT_EQ(s.quiet_period, (organizer::QuietPeriod{300, 0})) << text;
    EXPECT_FALSE(s.provider.has_value()) << text;
    EXPECT_EQ(s.rules, store::librarian_rules::LibrarianRules{}) << text;
  }
  EXPECT_EQ(store::librarian_rules::LibrarianRules{}.groups,
            (std::vector<std::string>{"Family", "Friends", "Work", "Acquaintances"}));
}

TEST(OrganizerSettings, EachKeyFallsBackOnItsOwn) {
  struct Case {
    std::string json;
    // Only a JSON false switches this off; the string "false" leaves it on.
    bool brain;
    // A missing or non-string value stays empty, but a string that matches no level exactly, such
    // as "Tidy" or "", becomes Organize.
    std::optional<TrustLevel> trust;
    // The range is 0 to 1 with both ends allowed; 1.5, -0.1 and the string "0.5" fall back to 0.8
    // and are not clamped or converted.
    double threshold;
    // Zero is a valid period and fractions are kept, so 2.5 gives {2, 500000000}. Negative,
    // non-numeric and unrepresentably large values give the default 300 s.
    organizer::QuietPeriod quiet;
    // The name is trimmed and lower-cased before it is matched, so "  Codex " gives "codex"; an
    // unknown name gives no provider.
    std::optional<std::string> provider;
  };
  const organizer::QuietPeriod q300{300, 0};
  const std::vector<Case> cases = {
      {R"({"brainEnabled":false})", false, std::nullopt, 0.8, q300, std::nullopt},
      {R"({"brainEnabled":"false"})", true, std::nullopt, 0.8, q300, std::nullopt},
      {R"({"organizerTrust":"off"})", true, TrustLevel::Off, 0.8, q300, std::nullopt},
      {R"({"organizerTrust":"suggest"})", true, TrustLevel::Suggest, 0.8, q300, std::nullopt},
      {R"({"organizerTrust":"tidy"})", true, TrustLevel::Tidy, 0.8, q300, std::nullopt},
      {R"({"organizerTrust":"Tidy"})", true, TrustLevel::Organize, 0.8, q300, std::nullopt},
      {R"({"organizerTrust":""})", true, TrustLevel::Organize, 0.8, q300, std::nullopt},
      {R"({"organizerTrust":2})", true, std::nullopt, 0.8, q300, std::nullopt},
      {R"({"organizerThreshold":1.5})", true, std::nullopt, 0.8, q300, std::nullopt},
      {R"({"organizerThreshold":-0.1})", true, std::nullopt, 0.8, q300, std::nullopt},
      {R"({"organizerThreshold":0})", true, std::nullopt, 0.0, q300, std::nullopt},
      {R"({"organizerThreshold":1})", true, std::nullopt, 1.0, q300, std::nullopt},
      {R"({"organizerThreshold":"0.5"})", true, std::nullopt, 0.8, q300, std::nullopt},
      {R"({"organizerQuietSecs":-5})", true, std::nullopt, 0.8, q300, std::nullopt},
      {R"({"organizerQuietSecs":0})", true, std::nullopt, 0.8, {0, 0}, std::nullopt},
      {R"({"organizerQuietSecs":2.5})", true, std::nullopt, 0.8, {2, 500000000}, std::nullopt},
      {R"({"organizerQuietSecs":"60"})", true, std::nullopt, 0.8, q300, std::nullopt},
      {R"({"organizerQuietSecs":1e30})", true, std::nullopt, 0.8, q300, std::nullopt},
      {R"({"organizerModel":"  Codex "})", true, std::nullopt, 0.8, q300, "codex"},
      {R"({"organizerModel":"ANTIGRAVITY"})", true, std::nullopt, 0.8, q300, "antigravity"},
      {R"({"organizerModel":"cursor"})", true, std::nullopt, 0.8, q300, std::nullopt},
      {R"({"organizerModel":""})", true, std::nullopt, 0.8, q300, std::nullopt},
      {R"({"organizerModel":true})", true, std::nullopt, 0.8, q300, std::nullopt},
      {R"({"brainEnabled":false,"organizerThreshold":"x","organizerTrust":"suggest","organizerModel":"claude"})", false,
       TrustLevel::Suggest, 0.8, q300, "claude"},
  };
  for (const Case& c : cases) {
    organizer::OrganizerSettings s = organizer::parse_settings(c.json);
    EXPECT_EQ(s.brain_enabled, c.brain) << c.json;
    EXPECT_EQ(s.trust, c.trust) << c.json;
    EXPECT_EQ(s.threshold, c.threshold) << c.json;
    EXPECT_EQ(s.quiet_period, c.quiet) << c.json;
    EXPECT_EQ(s.provider, c.provider) << c.json;
  }
}

TEST(OrganizerSettings, QuietPeriodRounding) {
  EXPECT_EQ(organizer::quiet_period_from_secs(0.1), (organizer::QuietPeriod{0, 100000000}));
  // 1e-10 s is a tenth of a nanosecond and rounds down to nothing.
  EXPECT_EQ(organizer::quiet_period_from_secs(1e-10), (organizer::QuietPeriod{0, 0}));
  // 999999999.9 ns rounds up to a full second, which must carry into the seconds and not leave
  // 1000000000 in the nanosecond part.
  EXPECT_EQ(organizer::quiet_period_from_secs(0.9999999999), (organizer::QuietPeriod{1, 0}));
  // This is 2^64, one more than the unsigned 64-bit seconds can hold, so there is no result.
  EXPECT_FALSE(organizer::quiet_period_from_secs(18446744073709551616.0));
  // The largest period saturates, because its nanosecond count would overflow the signed type.
  EXPECT_EQ(organizer::QuietPeriod({18446744073709551615ULL, 0}).as_nanoseconds(), std::chrono::nanoseconds::max());
  EXPECT_EQ(organizer::QuietPeriod({2, 5}).as_nanoseconds(), std::chrono::nanoseconds(2000000005));
}

TEST(OrganizerSettings, TrustNames) {
  for (TrustLevel level : {TrustLevel::Off, TrustLevel::Suggest, TrustLevel::Tidy, TrustLevel::Organize}) {
    EXPECT_EQ(organizer::trust_from_name(organizer::trust_name(level)), level);
  }
  // The lookup itself is case-sensitive and returns nothing for an unknown name; turning that into
  // Organize happens in parse_settings.
  EXPECT_FALSE(organizer::trust_from_name("Off"));
  EXPECT_EQ(organizer::kInitialTrust, TrustLevel::Organize);
}

TEST(LibrarianEnabled, OnUnlessSwitchedOffOrUnreadable) {
  const std::string off = "This vault's Librarian is off \u2014 nothing files or enriches it.";
  EXPECT_TRUE(organizer::librarian_enabled(std::string("{}")));
  EXPECT_TRUE(organizer::librarian_enabled(std::string(R"({"brainEnabled": "no"})")));
  EXPECT_TRUE(organizer::librarian_enabled(std::string("{not json")));
  EXPECT_TRUE(organizer::librarian_enabled(std::string("[false]")));
  EXPECT_TRUE(organizer::librarian_enabled(std::string(R"({"brainEnabled": true})")));
  EXPECT_EQ(organizer::librarian_enabled(std::string(R"({"brainEnabled": false})")).error(), off);
  // A file that could not be read gives the same message as an explicit false, so the read error
  // does not reach the caller.
  EXPECT_EQ(organizer::librarian_enabled(base::Result<std::string>(base::fail("read settings.json: Permission denied")))
                .error(),
            off);
}

}  // namespace
