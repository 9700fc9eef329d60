#include <gtest/gtest.h>

#include <string>

#include "base/json.h"
#include "organizer/fileable_path.h"
#include "store/librarian_rules.h"

namespace {

using Rules = store::librarian_rules::LibrarianRules;
using List = std::vector<std::string>;

std::string utf8_repeat(const char* piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(LibrarianRules, Groups) {
  const List defaults{"Family", "Friends", "Work", "Acquaintances"};
  const std::vector<std::pair<std::string, List>> cases = {
      {R"({"librarianRules":{}})", defaults},
      {R"({"librarianRules":{"people":{}}})", defaults},
      {R"({"librarianRules":{"people":[]}})", defaults},
      {R"({"librarianRules":{"people":{"mode":"full"}}})", defaults},
      {R"({"librarianRules":{"people":{"mode":"simple","groups":["A"]}}})", {}},
      {R"({"librarianRules":{"people":{"groups":"Family"}}})", {}},
      {R"({"librarianRules":{"people":{"groups":[" Family ","family","a/b","_x",".y","a..b","Work"]}}})",
       {"Family", "Work"}},
      {R"({"librarianRules":{"people":{"groups":["a:b","a\\b","line\nbreak","Tab\tbed","Ok"]}}})", {"Ok"}},
      {R"({"librarianRules":{"people":{"groups":[1,null,{},"Club"]}}})", {"Club"}},
      {R"({"librarianRules":"nope"})", defaults},
  };
  for (const auto& [json, expected] : cases) {
    EXPECT_EQ(Rules::from_config(json).groups, expected) << json;
  }
  // The cap of 20 applies before the folder-name check.
  std::string groups = "\"_bad\"";
  for (int i = 0; i < 25; ++i) groups += ",\"G" + std::to_string(i) + "\"";
  List got = Rules::from_config(R"({"librarianRules":{"people":{"groups":[)" + groups + "]}}}").groups;
  EXPECT_EQ(got.size(), 19u);
  EXPECT_EQ(got.back(), "G18");
  // 40 multi-byte letters stay; 41 are dropped.
  std::string forty = utf8_repeat("\u00e9", 40), forty_one = utf8_repeat("\u00e9", 41);
  EXPECT_EQ(Rules::from_config(R"({"librarianRules":{"people":{"groups":[")" + forty + "\",\"" + forty_one + "\"]}}}")
                .groups,
            List{forty});
}

TEST(LibrarianRules, SecureKeywordsAndFilingAreCappedAndCleaned) {
  std::string keywords;
  for (int i = 0; i < 51; ++i) keywords += (i ? ",\"" : "\"") + std::string("kw") + std::to_string(i) + "\"";
  Rules rules = Rules::from_config(R"({"librarianRules":{"secureKeywords":[)" + keywords + "]}}");
  ASSERT_EQ(rules.secure_keywords.size(), 50u);
  EXPECT_EQ(rules.secure_keywords.back(), "kw49");

  const std::string r200(200, 'r'), r201(201, 's');
  rules = Rules::from_config(R"({"librarianRules":{"filing":[")" + r201 + "\",\"" + r200 + "\"]}}");
  EXPECT_EQ(rules.filing, List{r200});
  EXPECT_TRUE(rules.secure_keywords.empty());
  EXPECT_EQ(rules.groups.size(), 4u);
}

TEST(LibrarianRules, SanitizeList) {
  auto run = [](const char* json, std::size_t count, std::size_t chars) {
    base::Json value = base::Json::parse(json);
    return store::librarian_rules::sanitize_list(&value, count, chars);
  };
  EXPECT_EQ(run(R"(["  Tax  ", "TAX", "tax ", "Taxes", "", "   ", 5, null])", 10, 40), (List{"Tax", "Taxes"}));
  // ASCII folding only: other letters compare exactly.
  EXPECT_EQ(run(R"(["\u00c9t\u00e9", "\u00e9t\u00e9"])", 10, 40), (List{"\u00c9t\u00e9", "\u00e9t\u00e9"}));
  EXPECT_EQ(run(R"(["a", 1, 2, "b", "c"])", 2, 40), (List{"a", "b"}));
  EXPECT_EQ(run(R"("a")", 2, 40), List{});
  EXPECT_EQ(store::librarian_rules::sanitize_list(nullptr, 2, 40), List{});
}

TEST(FileablePath, Rules) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"wiki/a.md", true},          {"wiki/Templates.md", true},   {"wiki/templates/a.md", true},
      {"wiki//a.md", true},         {"wiki/x/y/z.md", true},       {"wiki/README.md", false},
      {"wiki/x/_index.md", false},  {"wiki/_index.md", false},     {"wiki/.trash/a.md", false},
      {"wiki/x/.a.md", false},      {"wiki/Templates/a.md", false}, {"notes/a.md", false},
      {"wiki/a.MD", false},         {"wiki/a.txt", false},         {"wiki/", false},
      {"Wiki/a.md", false},         {".md", false},                {"wiki/x/README.md", true},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(organizer::is_fileable_path(path), expected) << path;
  }
}

}  // namespace
