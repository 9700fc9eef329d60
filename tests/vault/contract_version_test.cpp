/*
 * Fixes how contract version texts are parsed and which versions count as supported. Parsing gives
 * a major and minor number or nothing, and the support check accepts versions from 3.4 to 3.8,
 * with unparsable or absent text refused.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "vault/contract_version.h"

namespace {

// White space is dropped around the whole text but not inside it, so " 3.6 " parses and "3 .5"
// does not. Each number must fit 32 unsigned bits: 4294967295 is accepted, and one more is refused
// instead of wrapping to 0.
TEST(ContractVersion, ParsesMajorAndMinor) {
  struct Case {
    std::string text;
    std::optional<vault::ContractVersion> want;
  } cases[] = {
      {"3.8", vault::ContractVersion{3, 8}},
      {"3", vault::ContractVersion{3, 0}},
      {"+3.+5", vault::ContractVersion{3, 5}},
      {" 3.6 ", vault::ContractVersion{3, 6}},
      {"\u00a03.6\u2003", vault::ContractVersion{3, 6}},  // Unicode white space
      {"3.8.1", vault::ContractVersion{3, 8}},
      {"3.8.x", vault::ContractVersion{3, 8}},  // pieces after the second are not examined
      {"4294967295.0", vault::ContractVersion{4294967295u, 0}},
      {"4294967296.0", std::nullopt},
      {"3.", std::nullopt},
      {".8", std::nullopt},
      {"+", std::nullopt},
      {"-3.5", std::nullopt},
      {"3.-5", std::nullopt},
      {"3 .5", std::nullopt},
      {"x", std::nullopt},
      {"three", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vault::parse_contract_version(c.text), c.want) << '"' << c.text << '"';
  }
}

TEST(ContractVersion, SupportsThreeFourThroughThreeEight) {
  struct Case {
    std::optional<std::string> contract;
    bool supported;
  } cases[] = {
      {"3.4", true},  {"3.8", true},   {"3.5", true},    {" 3.6 ", true}, {"+3.5", true},
      {"3.5.9", true}, {"3.3", false}, {"3.9", false},   {"3.10", false}, {"4.0", false},
      {"3", false},   {"4", false},    {"3.", false},    {"x", false},    {"three", false},
      {std::nullopt, false},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> view;
    // The view borrows the text held in the case, and an absent contract stays distinct from an
    // empty one.
    if (c.contract) view = *c.contract;
    EXPECT_EQ(vault::contract_supported(view), c.supported) << c.contract.value_or("<absent>");
  }
  // Both ends of the range are inclusive.
  EXPECT_TRUE(vault::contract_supported(vault::MIN_CONTRACT));
  EXPECT_TRUE(vault::contract_supported(vault::CONTRACT_VERSION));
}

}  // namespace
