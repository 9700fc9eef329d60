// The workspace query language: tokens, clauses and their sentences, field
// values of a note, clause evaluation, and the query over a real root.
#include "workspace/query_language.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "workspace/query_notes.h"

namespace {

using workspace::QueryClause;
using Tokens = std::vector<std::string>;

TEST(QueryTokens, QuotesBackslashesAndWhiteSpace) {
  struct Case {
    std::string query;
    Tokens tokens;
  };
  const Case cases[] = {
      {"area:projects tags:payments", {"area:projects", "tags:payments"}},
      {"  title:\"weekly review\"  ", {"title:weekly review"}},
      {"'weekly review'", {"weekly review"}},
      {"a\\ b c", {"a b", "c"}},
      {"x\\", {"x\\"}},
      {"\"\" a", {"a"}},
      {"\"it's\" 'say \"hi\"'", {"it's", "say \"hi\""}},
      {"a\\\"b", {"a\"b"}},
      {"one\u3000two", {"one", "two"}},  // ideographic space is white space
  };
  for (const auto& c : cases) {
    auto tokens = workspace::tokenize_query(c.query);
    ASSERT_TRUE(tokens) << c.query << ": " << tokens.error();
    EXPECT_EQ(*tokens, c.tokens) << c.query;
  }
}

TEST(QueryTokens, EmptyAndUnterminated) {
  for (std::string query : {"", "   ", "\"\"", "'' \"\""}) {
    auto tokens = workspace::tokenize_query(query);
    ASSERT_FALSE(tokens) << query;
    EXPECT_EQ(tokens.error(), "query must contain at least one clause");
  }
  EXPECT_EQ(workspace::tokenize_query("title:\"open").error(), "unterminated quote in query");
}

TEST(QueryClauses, FieldsOperatorsAndValues) {
  struct Case {
    std::string token;
    QueryClause clause;
  };
  const Case cases[] = {
      {"tag:x", {"tags", "=", "x"}},
      {"TAGS:x", {"tags", "=", "x"}},
      {"Alias:~Bob", {"aliases", "~", "Bob"}},
      {"view:Work", {"view_tag", "=", "Work"}},
      {"file:!=plan", {"filename", "!=", "plan"}},
      {"updated:>=2026-07-01", {"updated", ">=", "2026-07-01"}},
      {"created:<2026-01-31", {"created", "<", "2026-01-31"}},
      {"created:2026-02-31", {"created", "=", "2026-02-31"}},  // no calendar test
      {"text=Weekly", {"text", "~", "text=Weekly"}},  // no ":": a phrase
      {"text:=Weekly", {"text", "~", "Weekly"}},
      {"weekly", {"text", "~", "weekly"}},
      {"locked: true", {"locked", "=", "true"}},
  };
  for (const auto& c : cases) {
    auto clause = workspace::parse_query_clause(c.token);
    ASSERT_TRUE(clause) << c.token << ": " << clause.error();
    EXPECT_EQ(clause->field, c.clause.field) << c.token;
    EXPECT_EQ(clause->op, c.clause.op) << c.token;
    EXPECT_EQ(clause->value, c.clause.value) << c.token;
  }
}

TEST(QueryClauses, EverySentence) {
  struct Case {
    std::string query;
    std::string error;
  };
  const Case cases[] = {
      {"owner:", "query field owner needs a value"},
      {"OWNER:   ", "query field owner needs a value"},
      {":x", "a query field must not be empty"},
      {"colour:red", "unknown query field: colour"},
      {"Colour:red", "unknown query field: colour"},
      {"title:=~x", "invalid query operator for title"},
      {"Title:==x", "invalid query operator for title"},
      {"tags:!x", "invalid query operator for tags"},
      {"title:>a", "ordering is supported only for created and updated"},
      {"pinned:<=true", "ordering is supported only for created and updated"},
      {"updated:>=2026-7-1", "updated needs an ISO YYYY-MM-DD value"},
      {"created:2026-13-01", "created needs an ISO YYYY-MM-DD value"},
      {"created:2026-12-00", "created needs an ISO YYYY-MM-DD value"},
      {"created:2026/12/01", "created needs an ISO YYYY-MM-DD value"},
      // The first failing token decides.
      {"area:x colour:red owner:", "unknown query field: colour"},
      {"title:\"a", "unterminated quote in query"},
  };
  for (const auto& c : cases) {
    auto clauses = workspace::parse_query(c.query);
    ASSERT_FALSE(clauses) << c.query;
    EXPECT_EQ(clauses.error(), c.error) << c.query;
  }
}

TEST(QueryFields, FrontMatterAndComputedValues) {
  workspace::QueryNote note{.listing_id = "L1",
                            .title = "Weekly Review",
                            .rel = "Inbox/weekly.review.md",
                            .text = "---\n"
                                    "id: 01ID\n"
                                    "created: 2026-07-02T10:00:00Z\n"
                                    "pinned: true\n"
                                    "tags: [ 'payments', \"eu\" ,, ]\n"
                                    "area: \"Projects\"\n"
                                    " indented: no\n"
                                    "spaced : no\n"
                                    "- item: no\n"
                                    "summary:\n"
                                    "area: Later\n"
                                    "title: ignored\n"
                                    "---\n"
                                    "# Weekly Review\nBody text\n"};
  auto values = workspace::note_field_values(note);
  using V = std::vector<std::string>;
  EXPECT_EQ(values["id"], V{"01ID"});
  EXPECT_EQ(values["created"], V{"2026-07-02"});
  EXPECT_EQ(values.count("updated"), 0u);
  EXPECT_EQ(values["pinned"], V{"true"});
  EXPECT_EQ(values["tags"], (V{"payments", "eu"}));
  EXPECT_EQ(values["area"], V{"Later"});  // a later line replaces
  EXPECT_EQ(values["summary"], V{});
  EXPECT_EQ(values.count("indented"), 0u);
  EXPECT_EQ(values.count("spaced "), 0u);
  EXPECT_EQ(values["title"], V{"Weekly Review"});
  EXPECT_EQ(values["path"], V{"Inbox/weekly.review.md"});
  EXPECT_EQ(values["filename"], V{"weekly.review"});
  EXPECT_EQ(values["text"], (V{"Weekly Review", "# Weekly Review\nBody text\n", "Later\npayments\neu"}));

  auto plain = workspace::note_field_values({.listing_id = "L2", .title = "T", .rel = "a.md", .text = "just text"});
  EXPECT_EQ(plain["id"], V{"L2"});
  EXPECT_EQ(plain["pinned"], V{"false"});
  EXPECT_EQ(plain["text"], (V{"T", "just text", ""}));
}

TEST(QueryFields, FrontMatterValueText) {
  using V = std::vector<std::string>;
  const std::pair<std::string_view, V> cases[] = {
      {"[a, 'b' ,, \" c \"]", {"a", "b", "c"}},
      {"['\"q\"', x'y]", {"q", "x'y"}},
      {"[]", {}},
      {"[ , ]", {}},
      {"plain, list", {"plain, list"}},  // only a bracketed list splits
      {"' quoted '", {"quoted"}},
      {"\"\"", {""}},
      {"[a", {"[a"}},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(workspace::front_matter_values(value), expected) << value;
}

TEST(QueryFields, ClauseEvaluation) {
  workspace::FieldValues values{{"tags", {"Payments-EU", "Ops"}},
                                {"updated", {"2026-07-01"}},
                                {"area", {"Projects"}},
                                {"text", {"T", "the weekly REVIEW"}}};
  auto holds = [&](std::string query) {
    auto clauses = workspace::parse_query(query);
    EXPECT_TRUE(clauses) << query;
    return workspace::clause_matches(clauses->front(), values);
  };
  EXPECT_TRUE(holds("area:projects"));
  EXPECT_FALSE(holds("tags:payments"));
  EXPECT_TRUE(holds("tags:~payments"));
  EXPECT_TRUE(holds("tags:ops"));
  EXPECT_TRUE(holds("'Weekly review'"));
  EXPECT_TRUE(holds("updated:>=2026-07-01"));
  EXPECT_FALSE(holds("updated:>2026-07-01"));
  EXPECT_TRUE(holds("updated:<2026-07-02"));
  EXPECT_FALSE(holds("created:<2026-07-02"));  // absent: ordering is false
  EXPECT_TRUE(holds("locked:!=true"));          // absent: != holds
  EXPECT_FALSE(holds("locked:true"));
}

class QueryRoot : public ::testing::Test {
 protected:
  void note(const std::string& rel, const std::string& frontmatter, const std::string& body) {
    dir_.write(rel, "---\n" + frontmatter + "---\n" + body);
  }
  workspace::OpenRoot open(std::string id = "default") {
    workspace::HeadlessRoot entry{.id = id, .label = "Notes", .path = dir_.path(), .read_only = false,
                                  .is_default = id == "default"};
    auto root = workspace::open_root_entry(entry);
    EXPECT_TRUE(root) << root.error();
    return std::move(*root);
  }
  testing_support::TempDir dir_;
};

TEST_F(QueryRoot, MatchesVisibleNotesOnly) {
  note("Inbox/a.md", "id: A1\nupdated: 2026-07-03T00:00:00Z\narea: projects\ntags: [payments]\n", "# Plan A\n");
  note("Inbox/b.md", "id: B1\nupdated: 2026-06-03T00:00:00Z\narea: projects\ntags: [payments-eu]\n", "# Plan B\n");
  note("Inbox/s.md", "id: S1\nsecure: true\narea: projects\ntags: [payments]\n", "# Plan S\n");
  note("Inbox/k.md", "id: K1\narea: projects\ntags: [payments]\n",
       "# Plan K\n-----BEGIN RSA PRIVATE KEY-----\nMIIB\n-----END RSA PRIVATE KEY-----\n");
  dir_.write("Board/plan.excalidraw", R"({"type":"excalidraw","elements":[]})");
  auto root = open();
  auto result = workspace::query_notes(root, "area:projects tags:payments", 50);
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->count, 1u);
  const auto& row = result->notes[0];
  EXPECT_EQ(row.id, "A1");
  EXPECT_EQ(row.title, "Plan A");
  EXPECT_EQ(row.path, "Inbox/a.md");
  EXPECT_EQ(row.filename, "a");
  EXPECT_EQ(row.deep_link, "velkin://open?id=A1&kind=note");
  EXPECT_EQ(row.metadata.count("text"), 0u);
  EXPECT_EQ(row.metadata.at("updated"), std::vector<std::string>{"2026-07-03"});

  auto dated = workspace::query_notes(root, "updated:>=2026-07-01", 50);
  ASSERT_TRUE(dated);
  EXPECT_EQ(dated->count, 1u);
  // The secure note's title would match, yet it never becomes a row.
  auto secure = workspace::query_notes(root, "'Plan S'", 50);
  ASSERT_TRUE(secure);
  EXPECT_EQ(secure->count, 0u);
  auto bad = workspace::query_notes(root, "title:>a", 50);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "ordering is supported only for created and updated");
}

TEST_F(QueryRoot, LimitsAndConnectedRoots) {
  for (int i = 0; i < 150; ++i) note("Inbox/n" + std::to_string(i) + ".md", "area: x\n", "# N\n");
  auto root = open();
  auto capped = workspace::query_notes(root, "area:x", 500);
  ASSERT_TRUE(capped);
  EXPECT_EQ(capped->count, 100u);
  auto zero = workspace::query_notes(root, "area:x", 0);
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->count, 1u);

  auto work = open("work");
  auto linked = workspace::query_notes(work, "area:x", 1);
  ASSERT_TRUE(linked);
  ASSERT_EQ(linked->count, 1u);
  EXPECT_TRUE(linked->notes[0].id.starts_with("work:"));
  EXPECT_FALSE(linked->notes[0].deep_link);
}

TEST_F(QueryRoot, ContractVaultKeywordsAndZones) {
  dir_.write("tavrin.json", R"({"id":"qv_t","contract":"3.8"})");
  dir_.write(".velkin/settings.json", R"({"librarianRules":{"secureKeywords":["bank pin"]}})");
  note("wiki/_inbox/pin.md", "area: money\n", "# Bank PIN 2024\n");
  note("wiki/_inbox/budget.md", "area: money\n", "# Budget\n");
  auto root = open();
  auto result = workspace::query_notes(root, "area:money", 50);
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->count, 1u);
  EXPECT_EQ(result->notes[0].title, "Budget");
  EXPECT_EQ(result->notes[0].path, "wiki/_inbox/budget.md");
}

}  // namespace
