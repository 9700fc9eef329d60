/*
 * Judges the text of a board and answers the parsed document or one sentence for the rule it
 * breaks. validate_board_json goes from cheap to costly: byte size, strict parse, shape of the
 * top-level members, then one recursive walk by validate_value over the whole tree. The walk
 * carries a shared value counter and the position of each value, which tells it where embedded
 * image text is exempt from the string limit. The first failure ends the check.
 */
#include "store/board_validation.h"
#include "base/json.h"

#include <fmt/format.h>

#include <cmath>

#include "base/strict_json.h"
#include "base/unicode.h"

namespace store::board {
namespace {

// Deep enough that every depth the walk can judge (up to 65) parses and gets
// the walk's own sentence; deeper text stops inside the parser, which never
// recurses, and gets the same sentence.
constexpr int kParseDepth = 80;

// The limits count code points, not bytes: a name of 150 two-byte letters takes 300 bytes yet
// stays within a limit of 256.
bool too_long(const std::string& text, std::size_t max_chars) {
  // A code point takes at least one byte: short texts need no count.
  return text.size() > max_chars && base::code_point_count(text) > max_chars;
}

// The limit is inclusive on both sides: 10000000 and -10000000 pass, 10000000.5 does not. Callers
// test is_number first, because reading a string as a double throws.
bool coordinate_ok(const base::Json& value) {
  double v = value.get<double>();
  return std::isfinite(v) && std::fabs(v) <= kMaxCoordinate;
}

const char* const kCoordinateSentence = "board contains a coordinate outside the supported range";

// Judges by member name alone, wherever in the document the object stands. A value of another kind
// under these names is passed over here and left to the walk.
base::Status check_coordinates(const std::string& name, const base::Json& value) {
  if ((name == "x" || name == "y" || name == "width" || name == "height") && value.is_number()) {
    if (!coordinate_ok(value)) return base::fail(kCoordinateSentence);
  }
  if (name == "points" && value.is_array()) {
    for (const base::Json& point : value) {
      if (!point.is_array()) continue;
      for (const base::Json& n : point) {
        if (n.is_number() && !coordinate_ok(n)) return base::fail(kCoordinateSentence);
      }
    }
  }
  return {};
}

}  // namespace

base::Status validate_value(const base::Json& value, std::uint32_t depth, std::uint64_t& counter, Position position) {
  if (depth > kMaxDepth) return base::fail("board data is nested too deeply");
  // The caller's counter runs on through the whole tree, so many small branches add up: value
  // 200000 passes and the next one is refused.
  if (++counter > kMaxValues) return base::fail("board has too much nested data");
  if (value.is_string()) {
    if (too_long(value.get_ref<const std::string&>(), kMaxStringChars)) {
      return base::fail("board contains a string that is too long");
    }
  } else if (value.is_array()) {
    for (const base::Json& member : value) {
      if (auto status = validate_value(member, depth + 1, counter, Position::Other); !status) return status;
    }
  } else if (value.is_object()) {
    // base::Json keeps members in ascending byte order of their names.
    for (auto it = value.begin(); it != value.end(); ++it) {
      const std::string& name = it.key();
      if (too_long(name, kMaxKeyChars)) return base::fail("board contains an invalid field name");
      if (auto status = check_coordinates(name, *it); !status) return status;
      // Only the root's own files member leads to Files, and only the members of that object to
      // FileEntry; a member called files deeper down stays Other and gets no exemption.
      Position child = Position::Other;
      if (position == Position::Root && name == "files") child = Position::Files;
      if (position == Position::Files) child = Position::FileEntry;
      // Embedded image data may exceed the string limit; it counts as one
      // value and its text is not examined.
      if (position == Position::FileEntry && name == "dataURL" && it->is_string() &&
          it->get_ref<const std::string&>().starts_with("data:image/")) {
        if (++counter > kMaxValues) return base::fail("board has too much nested data");
        continue;
      }
      if (auto status = validate_value(*it, depth + 1, counter, child); !status) return status;
    }
  }
  return {};
}

base::Result<base::Json> validate_board_json(std::string_view text) {
  if (text.size() > kMaxBoardBytes) return base::fail("board exceeds the 8 MB safety limit");
  base::Outcome<base::Json> parsed = base::parse_strict_with_kind(text, {.max_depth = kParseDepth});
  if (!parsed) {
    if (parsed.error().code == base::ErrorCode::limit) return base::fail("board data is nested too deeply");
    return base::fail(fmt::format("invalid board JSON: {}", parsed.error().sentence));
  }
  const base::Json& root = *parsed;
  if (!root.is_object()) return base::fail("board root must be an object");
  auto type = root.find("type");
  if (type == root.end() || !type->is_string() || type->get_ref<const std::string&>() != "excalidraw") {
    return base::fail("board type must be excalidraw");
  }
  auto elements = root.find("elements");
  if (elements == root.end() || !elements->is_array()) return base::fail("board elements must be an array");
  if (elements->size() > kMaxElements) return base::fail("board has too many elements");
  for (const base::Json& element : *elements) {
    if (!element.is_object()) return base::fail("board elements must be objects");
  }
  // appState, files and velkinMeta may be absent and are judged only when present, unlike type and
  // elements.
  if (auto app_state = root.find("appState"); app_state != root.end() && !app_state->is_object()) {
    return base::fail("board appState must be an object");
  }
  if (auto files = root.find("files"); files != root.end()) {
    if (!files->is_object()) return base::fail("board files must be an object");
    if (files->size() > kMaxEmbeddedFiles) return base::fail("board has too many embedded files");
  }
  if (auto meta = root.find("velkinMeta"); meta != root.end()) {
    if (!meta->is_object()) return base::fail("board velkinMeta must be an object");
    for (const char* field : {"description", "tags"}) {
      auto member = meta->find(field);
      if (member != meta->end() && !member->is_string()) {
        return base::fail(fmt::format("board velkinMeta {} must be a string", field));
      }
    }
  }
  std::uint64_t counter = 0;
  // The walk comes last, so files is known to be an object when positions are assigned, and a
  // wrong top-level shape is reported before anything the walk finds.
  if (auto status = validate_value(root, 0, counter, Position::Root); !status) return base::fail(status.error());
  // root refers into parsed, so the document is moved out only once no check needs it.
  return std::move(*parsed);
}

}  // namespace store::board
