// The helper's command line: options, values, refusals and origins.
#include <gtest/gtest.h>

#include "helper/options.h"

namespace {

using helper::parse_options;

// Builds the full refusal text: the sentence, a line feed and the usage line, as parse_options
// returns it.
std::string usage_after(const std::string& sentence) {
  return sentence + "\n" + std::string(helper::kUsageLine);
}

TEST(HelperOptions, DefaultsAndValues) {
  auto none = parse_options({});
  ASSERT_TRUE(none);
  EXPECT_EQ(none->port, 43111);
  EXPECT_EQ(none->allowed_origins, helper::builtin_origins());
  EXPECT_FALSE(none->print_code || none->reset_token || none->help || none->vault_folder);

  // A repeated option takes its last value, so 9000 replaces +8080, whose plus sign is accepted.
  // The second --vault consumes the first --print-code as its folder, and only the next
  // --print-code sets the flag.
  auto all = parse_options({"--port", "+8080", "--origin", "  HTTPS://Example.COM//  ", "--port", "9000",
                            "--vault", "a", "--vault", "--print-code", "--print-code", "--reset-token"});
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(all->port, 9000);
  EXPECT_EQ(all->vault_folder, "--print-code");  // a value option takes the next argument as it is
  EXPECT_TRUE(all->print_code);
  EXPECT_TRUE(all->reset_token);
  // The four built-in origins stay in front and the given one is appended in its normalised form.
  ASSERT_EQ(all->allowed_origins.size(), 5u);
  EXPECT_EQ(all->allowed_origins.back(), "https://example.com");
  EXPECT_EQ(std::vector(all->allowed_origins.begin(), all->allowed_origins.begin() + 4),
            helper::builtin_origins());
}

TEST(HelperOptions, BuiltInOriginsAreNormalised) {
  auto origins = helper::builtin_origins();
  ASSERT_EQ(origins.size(), 4u);
  EXPECT_EQ(origins[2], "http://localhost:1437");
  EXPECT_EQ(origins[3], "http://127.0.0.1:1437");
  // Normalising a built-in origin again must leave it unchanged, so the list can be compared
  // directly with normalised input.
  for (const std::string& origin : origins) EXPECT_EQ(helper::normalize_origin(origin), origin);
  EXPECT_TRUE(origins[0].starts_with("https://"));
  EXPECT_TRUE(origins[1].starts_with("https://"));
}

TEST(HelperOptions, Refusals) {
  struct Case {
    std::vector<std::string> args;
    std::string sentence;
  };
  const std::string bad_port = usage_after("--port must be a TCP port number");
  // 65536 is one above the highest port, and the twenty nines would overflow even 64 bits. "--port
  // --vault" fails on its value, because the next argument is taken as it is. "--bogus" is refused
  // before the -h after it is reached.
  std::vector<Case> cases = {
      {{"--port", "65536"}, bad_port},
      {{"--port", "-1"}, bad_port},
      {{"--port", "+"}, bad_port},
      {{"--port", "80x"}, bad_port},
      {{"--port", ""}, bad_port},
      {{"--port", " 80"}, bad_port},
      {{"--port", "99999999999999999999"}, bad_port},
      {{"--port", "--vault"}, bad_port},
      {{"--port"}, usage_after("--port needs a value")},
      {{"--print-code", "--origin"}, usage_after("--origin needs a value")},
      {{"--vault"}, usage_after("--vault needs a value")},
      {{"serve"}, usage_after("unknown option \"serve\"")},
      {{"--bogus", "-h"}, usage_after("unknown option \"--bogus\"")},
      {{"--PORT", "1"}, usage_after("unknown option \"--PORT\"")},
  };
  for (const Case& c : cases) {
    auto parsed = parse_options(c.args);
    // Must stop the test here, since error() may only be read when parsing has failed.
    ASSERT_FALSE(parsed) << c.args[0];
    EXPECT_EQ(parsed.error(), c.sentence);
  }
}

TEST(HelperOptions, HelpStopsParsingAtOnce) {
  // What follows the help option would be refused if it were parsed: an unknown option in one
  // case, a --port without a value in the other.
  for (auto args : std::vector<std::vector<std::string>>{{"-h"}, {"--help", "--bogus"}, {"--port", "1", "-h", "--port"}}) {
    auto parsed = parse_options(args);
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->help);
  }
  // Both ends of the port range are accepted, including 0.
  EXPECT_EQ(parse_options({"--port", "0"})->port, 0);
  EXPECT_EQ(parse_options({"--port", "65535"})->port, 65535);
}

TEST(HelperOptions, NormalizeOrigin) {
  // The trimming covers the no-break space and the line feed as well as plain spaces, and all
  // trailing slashes go, not just one.
  EXPECT_EQ(helper::normalize_origin("\u00a0 HTTP://LOCALHOST:1437/// \n"), "http://localhost:1437");
  // Only ASCII letters are lowered: the T becomes t while both É keep their case.
  EXPECT_EQ(helper::normalize_origin("https://ÉTÉ.example/"), "https://ÉtÉ.example");
  EXPECT_EQ(helper::normalize_origin("///"), "");
  EXPECT_EQ(helper::normalize_origin("NULL"), "null");
}

}  // namespace
