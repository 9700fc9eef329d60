#include "workspace/cli_args.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

using Args = std::vector<std::string>;

TEST(CliArgs, OptionLookupRules) {
  struct Case {
    Args args;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {{"notes", "list", "--root", "a"}, "a"},
      {{"--root", "a", "notes"}, "a"},                       // anywhere, even before the verb's sub-verb
      {{"notes", "--root", "a", "--root", "b"}, "a"},        // first occurrence wins
      {{"notes", "--root", "-x"}, "-x"},                     // a value may begin with "-"
      {{"notes", "--root", "--limit", "5"}, "--limit"},      // whatever follows is the value
      {{"notes", "list", "--root"}, std::nullopt},           // last element: absent
      {{"notes", "--root", "a", "x", "--root"}, "a"},
      {{"notes", "--Root", "a"}, std::nullopt},              // exact, case-sensitive
      {{"notes", "--root=a"}, std::nullopt},                 // no joined form
      {{"notes", "--ro", "a"}, std::nullopt},                // no abbreviation
      {{"notes", "--root", ""}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(workspace::option_value(c.args, "--root"), c.expected) << testing::PrintToString(c.args);
  }
  // The first occurrence decides even when it is the last element.
  Args tail{"x", "--root"};
  EXPECT_FALSE(workspace::option_value(tail, "--root"));
}

TEST(CliArgs, RequiredOptionNamesTheOption) {
  Args args{"notes", "create", "--title"};
  auto title = workspace::required_option(args, "--title");
  ASSERT_FALSE(title);
  EXPECT_EQ(title.error(), "--title is required");
  Args given{"notes", "create", "--title", "--body"};
  EXPECT_EQ(workspace::required_option(given, "--title"), "--body");
}

TEST(CliArgs, FlagsAndPositionals) {
  Args args{"folders", "create", "--name", "x", "--disk"};
  EXPECT_TRUE(workspace::has_flag(args, "--disk"));
  EXPECT_FALSE(workspace::has_flag(args, "--stdin"));

  Args search{"notes", "search", "-term"};
  EXPECT_FALSE(workspace::positional(search, 2));  // beginning with "-" counts as missing
  Args empty_query{"notes", "search", ""};
  EXPECT_EQ(workspace::positional(empty_query, 2), "");  // empty is present
  Args short_list{"notes", "search"};
  EXPECT_FALSE(workspace::positional(short_list, 2));
  Args normal{"notes", "read", "01J"};
  EXPECT_EQ(workspace::positional(normal, 2), "01J");
}

TEST(CliArgs, LimitParsing) {
  struct Case {
    Args tail;
    std::optional<std::size_t> expected;  // nullopt: the limit sentence
  };
  const std::vector<Case> cases = {
      {{}, 100},
      {{"--limit"}, 100},  // last element: the default
      {{"--limit", "5"}, 5},
      {{"--limit", "+5"}, 5},
      {{"--limit", "0"}, 0},
      {{"--limit", "007"}, 7},
      {{"--limit", "18446744073709551615"}, 18446744073709551615ull},
      {{"--limit", "18446744073709551616"}, std::nullopt},
      {{"--limit", "5x"}, std::nullopt},
      {{"--limit", "-1"}, std::nullopt},
      {{"--limit", ""}, std::nullopt},
      {{"--limit", "+"}, std::nullopt},
      {{"--limit", "-"}, std::nullopt},
      {{"--limit", "++5"}, std::nullopt},
      {{"--limit", " 5"}, std::nullopt},
      {{"--limit", "5 "}, std::nullopt},
      {{"--limit", "٣"}, std::nullopt},  // only ASCII digits
      {{"--limit", "7", "--limit", "x"}, 7},
  };
  for (const auto& c : cases) {
    Args args{"notes", "list"};
    args.insert(args.end(), c.tail.begin(), c.tail.end());
    auto limit = workspace::parse_limit(args, 100);
    if (c.expected) {
      ASSERT_TRUE(limit) << testing::PrintToString(c.tail) << ": " << limit.error();
      EXPECT_EQ(*limit, *c.expected);
    } else {
      ASSERT_FALSE(limit) << testing::PrintToString(c.tail);
      EXPECT_EQ(limit.error(), "--limit must be an integer");
    }
  }
}

class TextInput : public ::testing::Test {
 protected:
  workspace::StdinReader stdin_reader(std::string text) {
    return [this, text] {
      ++stdin_reads_;
      return base::Result<std::string>(text);
    };
  }
  testing_support::TempDir dir_;
  int stdin_reads_ = 0;
};

TEST_F(TextInput, FirstSourceWins) {
  std::string file = dir_.write("body.md", "from file").string();
  Args all{"notes", "create", "--stdin", "--body-file", file, "--body", "inline"};
  EXPECT_EQ(workspace::read_text_input(all, "--body", stdin_reader("piped")), "inline");
  Args file_and_stdin{"notes", "create", "--stdin", "--body-file", file};
  EXPECT_EQ(workspace::read_text_input(file_and_stdin, "--body", stdin_reader("piped")), "from file");
  EXPECT_EQ(stdin_reads_, 0);
  Args only_stdin{"notes", "create", "--stdin"};
  EXPECT_EQ(workspace::read_text_input(only_stdin, "--body", stdin_reader("piped")), "piped");
  Args none{"notes", "create", "--body"};  // --body as the last element is absent
  EXPECT_EQ(workspace::read_text_input(none, "--body", stdin_reader("piped")), "");
  Args actions{"boards", "apply", "x", "--actions-file", file};
  EXPECT_EQ(workspace::read_text_input(actions, "--actions", stdin_reader("")), "from file");
}

TEST_F(TextInput, UnreadableFilesNameThePathAsPassed) {
  std::string missing = (dir_ / "nope.md").string();
  Args args{"notes", "create", "--body-file", missing};
  auto text = workspace::read_text_input(args, "--body", stdin_reader(""));
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "read " + missing + ": No such file or directory (os error 2)");

  Args folder{"notes", "create", "--body-file", dir_.path().string()};
  text = workspace::read_text_input(folder, "--body", stdin_reader(""));
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "read " + dir_.path().string() + ": Is a directory (os error 21)");

  std::string binary = dir_.write("bin", "ok \xff\xfe").string();
  Args bad{"notes", "create", "--body-file", binary};
  text = workspace::read_text_input(bad, "--body", stdin_reader(""));
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "read " + binary + ": stream did not contain valid UTF-8");
}

}  // namespace
