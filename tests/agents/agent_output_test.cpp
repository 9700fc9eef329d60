// What the agent programs' answers mean: Claude's JSON result, Codex's event
// lines, and the error-output tail of a failed run.
#include "agents/agent_output.h"

#include <gtest/gtest.h>

namespace {

struct ParseCase {
  const char* name;
  std::string output;
  bool ok;
  std::string text;  // the answer or the failure sentence
};

void expect_parse(const ParseCase& c, const base::Result<std::string>& got) {
  // Names the case in failure messages, as all the cases share these two checks.
  SCOPED_TRACE(c.name);
  // A failed ASSERT leaves just this helper: the text check is skipped, and the caller's loop goes
  // on with the next case.
  ASSERT_EQ(got.has_value(), c.ok) << (got ? *got : got.error());
  EXPECT_EQ(got ? *got : got.error(), c.text);
}

TEST(AgentOutputTest, ClaudeResultShapes) {
  // Output that is not one object is read line by line, and the last line with a string result
  // wins. A line holding 42 or no result falls back to an earlier one. Results are trimmed, and an
  // empty one is still an answer, but an error left blank gets a general sentence. The text "true"
  // in is_error is no error, and an array is refused even with a result inside.
  const ParseCase cases[] = {
      {"whole object", R"({"type":"result","is_error":false,"result":"  Hello  "})", true, "Hello"},
      {"pretty-printed whole object", "{\n  \"result\": \"multi\\nline\"\n}\n", true, "multi\nline"},
      {"empty result is an answer", R"({"result":""})", true, ""},
      {"error with text", R"({"is_error":true,"result":" rate limited "})", false, "rate limited"},
      {"error without text", R"({"is_error":true,"result":"  "})", false, "claude returned an error"},
      {"last line wins", "{\"result\":\"first\"}\r\n{\"result\":\"second\"}\n\n", true, "second"},
      {"lines without result are passed over", "{\"result\":\"kept\"}\n{\"type\":\"system\"}\nnoise\n", true,
       "kept"},
      {"non-string result is passed over", "{\"result\":\"text\"}\n{\"result\":42}", true, "text"},
      {"is_error only when boolean true", R"({"is_error":"true","result":"fine"})", true, "fine"},
      {"nothing parsable", "Error: not signed in\n", false, "claude returned no parsable result"},
      {"empty output", "", false, "claude returned no parsable result"},
      {"array is not an object", R"([{"result":"x"}])", false, "claude returned no parsable result"},
  };
  for (const ParseCase& c : cases) expect_parse(c, agents::parse_claude_output(c.output));
}

TEST(AgentOutputTest, ClaudeWholeObjectBeatsItsOwnLines) {
  // The whole output is one object whose inner lines would each parse too.
  std::string output = "{\"result\": \"whole\",\n\"x\": {\"result\": \"inner\"}}";
  auto got = agents::parse_claude_output(output);
  ASSERT_TRUE(got);
  // The answer is the top-level result; the one nested under "x" does not replace it.
  EXPECT_EQ(*got, "whole");
}

TEST(AgentOutputTest, CodexEventShapes) {
  const std::string message1 = R"({"type":"item.completed","item":{"type":"agent_message","text":"first"}})";
  const std::string message2 = R"({"type":"item.completed","item":{"type":"agent_message","text":"  second\n"}})";
  // A failure beats a message on either side of it: turn.failed comes after one here and the error
  // event before one. Otherwise the last message wins, trimmed. An item that is a plain string and
  // a line holding an array are passed over, and a blank message counts as none.
  const ParseCase cases[] = {
      {"one message", "{\"type\":\"thread.started\"}\n" + message1 + "\n{\"type\":\"turn.completed\"}\n", true,
       "first"},
      {"later message wins", message1 + "\n" + message2 + "\n", true, "second"},
      {"turn failure after a message", message1 + "\n" + R"({"type":"turn.failed","error":{"message":"quota"}})",
       false, "quota"},
      {"turn failure without message", R"({"type":"turn.failed"})", false, "codex turn failed"},
      {"error event", R"({"type":"error","message":"stream lost"})" "\n" + message1, false, "stream lost"},
      {"error event without message", R"({"type":"error","message":7})", false, "codex error"},
      {"other item types ignored",
       R"({"type":"item.completed","item":{"type":"reasoning","text":"thinking"}})"
       "\n"
       R"({"type":"item.completed","item":"flat"})",
       false, "codex returned no assistant message"},
      {"blank message", R"({"type":"item.completed","item":{"type":"agent_message","text":"   "}})", false,
       "codex returned no assistant message"},
      {"not JSON", "Not logged in\n[1,2]\n", false, "codex returned no assistant message"},
  };
  for (const ParseCase& c : cases) expect_parse(c, agents::parse_codex_output(c.output));
}

TEST(AgentOutputTest, StderrTailTakesTheLastThreeLinesCutAndDeduplicated) {
  EXPECT_EQ(agents::with_stderr_tail("claude returned no parsable result", "first line\nsecond line\n"),
            "claude returned no parsable result — first line · second line");
  // Of four lines the last three stay, and the carriage return after b is removed.
  EXPECT_EQ(agents::with_stderr_tail("msg", "a\nb\r\nc\nd\n"), "msg — b · c · d");
  // Blank lines take up places among the three and are not trimmed: "a", an empty line and two
  // spaces are joined as they are.
  EXPECT_EQ(agents::with_stderr_tail("msg", "a\n\n  \n"), "msg — a ·  ·   ");
  EXPECT_EQ(agents::with_stderr_tail("msg", ""), "msg");
  // Nothing is added when the message already contains the tail.
  EXPECT_EQ(agents::with_stderr_tail("quota exceeded (quota)", "quota"), "quota exceeded (quota)");
  // 480 characters, counted as characters: no code point is split.
  std::string long_line;
  // Each é is two bytes in UTF-8, so this makes 1000 bytes. Keeping 480 characters leaves 960
  // bytes, where a limit of 480 bytes would leave just 240 characters.
  for (int i = 0; i < 500; ++i) long_line += "é";
  std::string got = agents::with_stderr_tail("m", long_line);
  std::string expected_tail;
  for (int i = 0; i < 480; ++i) expected_tail += "é";
  EXPECT_EQ(got, "m — " + expected_tail);
}

}  // namespace
