/*
 * Feeds small generated boards to the board check and compares its answer, word for word, with the
 * expected refusal. The helpers build the JSON as raw text rather than through a JSON library, so
 * that malformed, duplicated and oversized input can be expressed too. Most limits are tested as a
 * pair: the largest value that passes and the next one, which fails. The texts are answers users
 * of the check see, so a reworded message fails here as well.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/json.h"
#include "store/board_validation.h"

namespace {

// Both arguments are pasted in unescaped: `extra` is one or more complete members without a
// leading comma, and `elements` is the whole array. With `"files":[]` as `extra` the text ends in
// `"elements":[],"files":[]}`.
std::string board(const std::string& extra = "", const std::string& elements = "[]") {
  return R"({"type":"excalidraw","elements":)" + elements + (extra.empty() ? "" : "," + extra) + "}";
}

// Folds success and failure into one string, so a case table needs a single expected column.
std::string verdict(const std::string& text) {
  auto result = store::board::validate_board_json(text);
  return result ? "ok" : result.error();
}

std::string repeat(const std::string& piece, std::size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

std::string list(const std::string& item, std::size_t n) {
  std::string out = "[";
  for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + item;
  return out + "]";
}

TEST(BoardValidation, ShapeOfTheDocument) {
  // Some rows also fix the order of the checks: with a numeric description and numeric tags
  // together, the description is the one reported. The type is compared with its case, so
  // "Excalidraw" is refused.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {board(), "ok"},
      {R"({"type":"excalidraw"})", "board elements must be an array"},
      {"[]", "board root must be an object"},
      {R"({"type":"Excalidraw","elements":[]})", "board type must be excalidraw"},
      {R"({"type":1,"elements":[]})", "board type must be excalidraw"},
      {R"({"elements":[]})", "board type must be excalidraw"},
      {R"({"type":"excalidraw","elements":{}})", "board elements must be an array"},
      {board("", "[1]"), "board elements must be objects"},
      {board("", "[{},[]]"), "board elements must be objects"},
      {board(R"("appState":[])"), "board appState must be an object"},
      {board(R"("appState":{},"files":[])"), "board files must be an object"},
      {board(R"("velkinMeta":"x")"), "board velkinMeta must be an object"},
      {board(R"("velkinMeta":{"description":"d","tags":3})"), "board velkinMeta tags must be a string"},
      {board(R"("velkinMeta":{"description":1,"tags":3})"), "board velkinMeta description must be a string"},
      {board(R"("velkinMeta":{"description":"d","tags":"a, b"})"), "ok"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(verdict(text), expected) << text;
}

TEST(BoardValidation, SyntaxErrorsCarryTheReadersMessage) {
  for (const std::string& text : std::vector<std::string>{"", board() + " x", "{\"type\":"}) {
    std::string got = verdict(text);
    EXPECT_TRUE(got.starts_with("invalid board JSON: ")) << got;
    // Longer than the prefix alone means that the reader's own reason follows it.
    EXPECT_GT(got.size(), std::string("invalid board JSON: ").size());
  }
  // Two copies of a member would let two readers see two different boards.
  EXPECT_EQ(verdict(R"({"type":"excalidraw","type":"excalidraw","elements":[]})"),
            "invalid board JSON: duplicate key \"type\"");
}

TEST(BoardValidation, SizeLimit) {
  std::string base_text = board();
  // The padding goes before the closing brace. The bare board has 35 bytes, so 34 + 7,999,965
  // spaces + 1 brace make exactly 8,000,000.
  std::string exact = base_text.substr(0, base_text.size() - 1) + std::string(8'000'000 - base_text.size(), ' ') + "}";
  ASSERT_EQ(exact.size(), 8'000'000u);
  EXPECT_EQ(verdict(exact), "ok");
  EXPECT_EQ(verdict(exact + " "), "board exceeds the 8 MB safety limit");
  // This text is not JSON either, yet the size is what gets reported: the length is checked before
  // parsing.
  EXPECT_EQ(verdict(std::string(8'000'001, '!')), "board exceeds the 8 MB safety limit");
}

TEST(BoardValidation, CountLimits) {
  EXPECT_EQ(verdict(board("", list("{}", 10'000))), "ok");
  EXPECT_EQ(verdict(board("", list("{}", 10'001))), "board has too many elements");
  // The names f0, f1 and so on must differ, because a repeated key is refused as a syntax error
  // before the files are counted.
  auto files = [](std::size_t n) {
    std::string out = "{";
    for (std::size_t i = 0; i < n; ++i) out += (i ? ",\"f" : "\"f") + std::to_string(i) + "\":{}";
    return "\"files\":" + out + "}";
  };
  EXPECT_EQ(verdict(board(files(1'000))), "ok");
  EXPECT_EQ(verdict(board(files(1'001))), "board has too many embedded files");
  // Root, type, elements, appState and its array are five values.
  EXPECT_EQ(verdict(board(R"("appState":{"a":)" + list("0", 199'995) + "}")), "ok");
  // 5 + 199,995 is exactly 200,000 values, the most allowed; one more zero makes 200,001. Keys are
  // not counted.
  EXPECT_EQ(verdict(board(R"("appState":{"a":)" + list("0", 199'996) + "}")), "board has too much nested data");
}

TEST(BoardValidation, DepthLimit) {
  // appState sits at depth 1, its arrays from depth 2 on.
  auto nested = [](std::size_t levels) {
    return board(R"("appState":{"a":)" + repeat("[", levels) + repeat("]", levels) + "}");
  };
  // With 63 arrays the innermost one is at depth 64, the deepest allowed; the 64th array would be
  // at 65.
  EXPECT_EQ(verdict(nested(63)), "ok");
  EXPECT_EQ(verdict(nested(64)), "board data is nested too deeply");
  EXPECT_EQ(verdict(nested(100)), "board data is nested too deeply");
  // The brackets are never closed, but the answer is about depth and not syntax, so the limit has
  // to act while the text is still being read.
  EXPECT_EQ(verdict(repeat("[", 200'000)), "board data is nested too deeply");
  base::Json deep = base::Json::array();
  std::uint64_t counter = 0;
  // The depth is the caller's to pass in, so an empty array is enough to test the edge without
  // building 64 levels.
  EXPECT_TRUE(store::board::validate_value(deep, 64, counter, store::board::Position::Other));
  EXPECT_FALSE(store::board::validate_value(deep, 65, counter, store::board::Position::Other));
}

TEST(BoardValidation, Coordinates) {
  // The range is 10,000,000 either way, ends included. Values that are not numbers pass, and a
  // coordinate is found inside `points` and in objects nested below an element.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"([{"x":10000000,"y":-10000000,"width":0.5,"height":1e7}])", "ok"},
      {R"([{"x":10000001}])", "board contains a coordinate outside the supported range"},
      {R"([{"y":-10000001}])", "board contains a coordinate outside the supported range"},
      {R"([{"x":"far away","width":null}])", "ok"},
      {R"([{"points":[[0,0],[5,10000001]]}])", "board contains a coordinate outside the supported range"},
      {R"([{"points":[[0,"x",null],7,"y",{"x":1}]}])", "ok"},
      {R"([{"nested":{"deeper":[{"height":-1e8}]}}])", "board contains a coordinate outside the supported range"},
  };
  for (const auto& [elements, expected] : cases) EXPECT_EQ(verdict(board("", elements)), expected) << elements;
}

TEST(BoardValidation, StringAndKeyLengthsAndImageData) {
  const std::string too_long = "board contains a string that is too long";
  auto text = [](const std::string& s) { return board(R"("appState":{"s":")" + s + "\"}"); };
  // The letter takes two bytes in UTF-8, so 200,000 bytes pass here: the limit counts characters,
  // not bytes.
  EXPECT_EQ(verdict(text(repeat("\u00e9", 100'000))), "ok");
  EXPECT_EQ(verdict(text(repeat("\u00e9", 100'001))), too_long);
  EXPECT_EQ(verdict(board(R"("appState":{")" + std::string(256, 'k') + "\":1}")), "ok");
  EXPECT_EQ(verdict(board(R"("appState":{")" + std::string(257, 'k') + "\":1}")), "board contains an invalid field name");

  const std::string image = "data:image/png;base64," + std::string(3'000'000, 'A');
  // The image has 3,000,022 characters and passes only when three things hold together: it is
  // under `files`, its key is `dataURL`, and it starts as image data. The next three checks each
  // break one of them.
  EXPECT_EQ(verdict(board(R"("files":{"f1":{"dataURL":")" + image + "\"}}")), "ok");
  EXPECT_EQ(verdict(board(R"("files":{"f1":{"other":")" + image + "\"}}")), too_long);
  EXPECT_EQ(verdict(board(R"("files":{"f1":{"dataURL":"data:text/plain,)" + std::string(100'000, 'A') + "\"}}")),
            too_long);
  EXPECT_EQ(verdict(board(R"("appState":{"dataURL":")" + image + "\"}")), too_long);
}

}  // namespace
