/*
 * Checks the switch that decides from the argument list whether the program runs one command
 * without its desktop. When the argument right after the program is a known verb, the runner
 * receives the arguments from that verb on, and its answer becomes an exit status plus text on one
 * stream: 0 with JSON or nothing at all, 1 with an error line. Otherwise the result is empty and
 * neither the runner nor the streams are used. Recorder plays the runner and remembers its
 * arguments, while Streams captures both outputs in memory.
 */
#include "shell/headless_switch.h"
#include "base/json.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Captures what the switch writes on its two streams.
struct Streams {
  // The pointers and sizes have to stand before the streams. Members are initialised in
  // declaration order, and open_memstream is given the addresses of these fields to keep up to
  // date.
  char* out_data = nullptr;
  size_t out_size = 0;
  char* err_data = nullptr;
  size_t err_size = 0;
  std::FILE* out = open_memstream(&out_data, &out_size);
  std::FILE* err = open_memstream(&err_data, &err_size);
  // Closing comes before freeing, because fclose may still write into the buffer and updates the
  // pointer a last time.
  ~Streams() {
    std::fclose(out);
    std::fclose(err);
    std::free(out_data);
    std::free(err_data);
  }
  // The pointer and the size are only current after a flush, so reading them without it could miss
  // text.
  std::string out_text() {
    std::fflush(out);
    return std::string(out_data, out_size);
  }
  std::string err_text() {
    std::fflush(err);
    return std::string(err_data, err_size);
  }
};

struct Recorder {
  std::vector<std::string> seen;
  bool called = false;
  base::Result<base::Json> answer = base::Json(nullptr);
  // The runner refers back to this Recorder, so the Recorder must outlive it. The answer is read
  // when the runner is called, so a test may set it at any time before the run.
  shell::HeadlessRunner runner() {
    return [this](std::span<const std::string> args) {
      called = true;
      seen.assign(args.begin(), args.end());
      return answer;
    };
  }
};

TEST(HeadlessSwitch, OnlyTheFourteenVerbsInSecondPositionSwitch) {
  for (auto verb : shell::kHeadlessVerbs) EXPECT_TRUE(shell::is_headless_verb(verb)) << verb;
  for (const char* other : {"Notes", "NOTES", "note", "notes ", " notes", "--version", "--root", "", "-H", "helper"}) {
    EXPECT_FALSE(shell::is_headless_verb(other)) << other;
  }

  const std::vector<std::vector<std::string>> desktop = {
      {},
      {"velkin"},
      {"velkin", "Notes", "list"},
      {"velkin", "--root", "X", "notes", "list"},
      {"velkin", "--version"},
      // A link the desktop hands over, even one naming a verb.
      {"velkin", "velkin://open?id=notes&kind=note"},
      {"velkin", "velkin://open", "notes"},
      // The automation switch of a WebDriver launch.
      {"velkin", "--automation"},
      {"velkin", "--automation", "notes"},
  };
  // The expected result is an empty optional, not status 0: the caller goes on to start the
  // desktop. A verb in third place, as after a link, does not count.
  for (const auto& args : desktop) {
    Streams streams;
    Recorder recorder;
    EXPECT_FALSE(shell::run_headless_if_requested(args, recorder.runner(), streams.out, streams.err));
    EXPECT_FALSE(recorder.called);
    EXPECT_EQ(streams.out_text(), "");
    EXPECT_EQ(streams.err_text(), "");
  }
}

// Unlike a verb, this argument may stand anywhere after the program path, for example behind a
// link. It has to match in full, so "--automation=1" does not count.
TEST(HeadlessSwitch, AutomationIsAskedForOnlyByTheExactArgumentAfterTheProgram) {
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{"velkin", "--automation"}, true},
      {{"velkin", "velkin://open?id=a", "--automation"}, true},
      {{"velkin"}, false},
      {{}, false},
      {{"--automation"}, false},  // the program path itself
      {{"velkin", "--Automation"}, false},
      {{"velkin", "--automation=1"}, false},
      {{"velkin", "-automation"}, false},
      {{"velkin", " --automation"}, false},
  };
  for (const auto& [args, want] : cases) {
    EXPECT_EQ(shell::automation_requested(args), want) << (args.empty() ? "" : args.back());
  }
}

TEST(HeadlessSwitch, HandsTheArgumentsFromTheVerbOn) {
  Streams streams;
  Recorder recorder;
  auto status = shell::run_headless_if_requested({"/usr/bin/velkin", "notes", "list", "--limit", "3"},
                                                 recorder.runner(), streams.out, streams.err);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(recorder.seen, (std::vector<std::string>{"notes", "list", "--limit", "3"}));
}

TEST(HeadlessSwitch, NullPrintsNothingAtAll) {
  Streams streams;
  Recorder recorder;
  EXPECT_EQ(shell::run_headless_if_requested({"velkin", "open", "x"}, recorder.runner(), streams.out, streams.err), 0);
  EXPECT_EQ(streams.out_text(), "");
  EXPECT_EQ(streams.err_text(), "");
}

TEST(HeadlessSwitch, ValuesArePrettyWithSortedKeysAndOneLineFeed) {
  Streams streams;
  Recorder recorder;
  base::Json value = base::Json::object();
  // The keys are assigned in the order b, a, c, d, so sorted output cannot be mistaken for
  // insertion order.
  value["b"] = base::Json::array({1, "ü"});
  value["a"] = base::Json::object();
  value["c"] = base::Json::array();
  value["d"] = base::Json{{"z", true}, {"y", nullptr}};
  recorder.answer = value;
  EXPECT_EQ(shell::run_headless_if_requested({"velkin", "roots"}, recorder.runner(), streams.out, streams.err), 0);
  EXPECT_EQ(streams.out_text(),
            "{\n"
            "  \"a\": {},\n"
            "  \"b\": [\n"
            "    1,\n"
            "    \"ü\"\n"
            "  ],\n"
            "  \"c\": [],\n"
            "  \"d\": {\n"
            "    \"y\": null,\n"
            "    \"z\": true\n"
            "  }\n"
            "}\n");
  EXPECT_EQ(streams.err_text(), "");
}

TEST(HeadlessSwitch, FailureIsOneCompactLineOnStandardError) {
  Streams streams;
  Recorder recorder;
  // The line feed inside the message must come out escaped; otherwise a reader that takes one line
  // would get half of the object.
  recorder.answer = base::fail("bad \"quote\"\nnext line\tand ü");
  EXPECT_EQ(shell::run_headless_if_requested({"velkin", "notes"}, recorder.runner(), streams.out, streams.err), 1);
  EXPECT_EQ(streams.err_text(), "{\"error\":\"bad \\\"quote\\\"\\nnext line\\tand ü\",\"ok\":false}\n");
  EXPECT_EQ(streams.out_text(), "");
}

TEST(HeadlessSwitch, InvalidBytesInASentenceStillGiveOneValidLine) {
  // The byte FF never occurs in UTF-8. It is replaced by U+FFFD, whose UTF-8 form is the three
  // bytes EF BF BD.
  std::string line = shell::headless_error_line("bad \xff byte");
  EXPECT_EQ(line, "{\"error\":\"bad \xEF\xBF\xBD byte\",\"ok\":false}\n");
}

}  // namespace
