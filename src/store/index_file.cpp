#include "store/index_file.h"
#include "base/json.h"

#include <limits>
#include <set>
#include <vector>

#include "base/strict_json.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace store {
namespace {

// Reads the file straight into the map: the cache of tens of thousands of
// notes is read at every open, and building a JSON value first would double
// the work. Like the strict reader used elsewhere, it refuses duplicate keys
// (at the top and among the notes) and anything after the value; the
// parser's own loop is iterative, so deep nesting cannot exhaust the stack.
class IndexReader final : public nlohmann::json_sax<base::Json> {
 public:
  NoteIndex notes;
  std::string error;
  bool complete() const { return have_version_ && have_notes_; }

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t value) override {
    if (slot() != Slot::Version) return scalar();
    if (value > std::numeric_limits<std::uint32_t>::max()) return refuse("index version out of range");
    have_version_ = true;
    return value_done();
  }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }
  bool string(string_t& value) override {
    if (frames_.empty() || frames_.back().role != Role::Notes) return scalar();
    if (!notes.emplace(std::move(frames_.back().key), std::move(value)).second) return refuse("duplicate note id");
    return true;
  }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& value) override {
    Frame& frame = frames_.back();
    if (frame.role == Role::Top && !seen_keys_.insert(value).second) return refuse("duplicate key \"" + value + "\"");
    frame.key = std::move(value);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    return refuse(base::json_error_text(e));
  }

 private:
  enum class Role { Top, Notes, Skip };
  enum class Slot { Root, Version, Notes, Other, Ignored, Bad };
  struct Frame {
    bool object;
    Role role;
    std::string key;
    std::size_t index = 0;
  };

  // What the value now beginning is, given where it stands.
  Slot slot() const {
    if (frames_.empty()) return Slot::Root;
    const Frame& parent = frames_.back();
    if (parent.role == Role::Skip) return Slot::Ignored;
    if (parent.role == Role::Notes) return Slot::Bad;  // note paths are strings
    if (parent.object) {
      return parent.key == "version" ? Slot::Version : parent.key == "notes" ? Slot::Notes : Slot::Other;
    }
    return parent.index == 0 ? Slot::Version : parent.index == 1 ? Slot::Notes : Slot::Bad;
  }

  bool refuse(std::string why) {
    if (error.empty()) error = std::move(why);
    return false;
  }
  // A value completed inside the top-level array moves to the next position.
  bool value_done() {
    if (!frames_.empty() && frames_.back().role == Role::Top) ++frames_.back().index;
    return true;
  }
  bool scalar() {
    Slot s = slot();
    if (s == Slot::Ignored) return true;
    if (s == Slot::Other) return value_done();
    return refuse("the index file has an unexpected shape");
  }
  bool open(bool object) {
    Slot s = slot();
    if (s == Slot::Root) {
      frames_.push_back({object, Role::Top, {}});
    } else if (s == Slot::Notes && object) {
      frames_.push_back({true, Role::Notes, {}});
    } else if (s == Slot::Other || s == Slot::Ignored) {
      frames_.push_back({object, Role::Skip, {}});
    } else {
      return refuse("the index file has an unexpected shape");
    }
    return true;
  }
  bool close() {
    Role role = frames_.back().role;
    frames_.pop_back();
    if (role == Role::Notes) have_notes_ = true;
    return value_done();
  }

  std::vector<Frame> frames_;
  std::set<std::string> seen_keys_;
  bool have_version_ = false;
  bool have_notes_ = false;
};

}  // namespace

base::Result<NoteIndex> parse_index_file(std::string_view text) {
  IndexReader reader;
  bool ok = base::Json::sax_parse(text.begin(), text.end(), &reader, nlohmann::detail::input_format_t::json, true,
                                  false);
  if (!ok) return base::fail(reader.error.empty() ? std::string("invalid index file") : reader.error);
  if (!reader.complete()) return base::fail("missing field `version` or `notes`");
  return std::move(reader.notes);
}

std::uint64_t index_file_hash(std::string_view bytes) {
  const std::uint64_t hash = XXH3_64bits(bytes.data(), bytes.size());
  return hash == 0 ? 1 : hash;
}

std::string render_index_file(const NoteIndex& notes) {
  // Written by hand: an ordered JSON object checks every insertion against
  // all earlier keys, which is quadratic for tens of thousands of notes.
  auto quoted = [](const std::string& text) { return base::compact(base::Json(text)); };
  std::string out = "{\n  \"version\": 1,\n  \"notes\": {";
  bool first = true;
  for (const auto& [id, path] : notes) {
    out += first ? "\n    " : ",\n    ";
    first = false;
    out += quoted(id);
    out += ": ";
    out += quoted(path);
  }
  out += first ? "}\n}" : "\n  }\n}";
  return out;
}

}  // namespace store
