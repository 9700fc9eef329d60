/*
 * Parses JSON text into a document while enforcing rules the library's own parser does not: unique
 * keys and a depth cap. The library reads the text and calls StrictBuilder once per value, key or
 * bracket; the builder places each value in the tree and keeps a stack of the open containers. A
 * callback that returns false stops the parse, leaving its sentence and kind in the builder.
 * parse_with turns that into an Outcome, and the public functions choose the key order and whether
 * the kind is kept.
 */
#include "base/strict_json.h"
#include "base/json.h"

#include <fmt/format.h>

#include <set>
#include <vector>

namespace base {
namespace {

// Builds the document on nlohmann's SAX interface, checking each key against
// the keys already seen in its object and each container against the depth cap.
template <class J>
class StrictBuilder {
 public:
  using number_integer_t = typename J::number_integer_t;
  using number_unsigned_t = typename J::number_unsigned_t;
  using number_float_t = typename J::number_float_t;
  using string_t = typename J::string_t;
  using binary_t = typename J::binary_t;

  StrictBuilder(J& root, StrictJsonOptions options) : root_(root), options_(options) {}

  bool null() { return put(J(nullptr)); }
  bool boolean(bool v) { return put(J(v)); }
  bool number_integer(number_integer_t v) { return put(J(v)); }
  bool number_unsigned(number_unsigned_t v) { return put(J(v)); }
  bool number_float(number_float_t v, const string_t&) { return put(J(v)); }
  bool string(string_t& v) { return put(J(std::move(v))); }
  // The library's SAX interface requires this callback, though JSON text has no binary values.
  bool binary(binary_t& v) { return put(J::binary(std::move(v))); }

  bool start_object(std::size_t) { return open(J::object()); }
  bool start_array(std::size_t) { return open(J::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& k) {
    Frame& frame = stack_.back();
    // insert copies the key, so it can still be moved into pending_key below. When duplicates are
    // allowed the set stays empty.
    if (!options_.allow_duplicate_keys && !frame.keys.insert(k).second) {
      error_ = fmt::format("duplicate key \"{}\"", k);
      return false;
    }
    frame.pending_key = std::move(k);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = json_error_text(ex);
    return false;
  }

  const std::string& error() const { return error_; }
  ErrorCode code() const { return code_; }

 private:
  struct Frame {
    // Points into the tree under root_. It stays valid because only the innermost open container
    // grows, so no ancestor's storage moves while a child is open.
    J* node;
    std::set<string_t> keys;
    string_t pending_key;
  };

  // Stores a value where the innermost container expects it and returns its address, which open()
  // needs for the new frame. An empty stack means the value is the document itself.
  J* place(J&& value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Frame& frame = stack_.back();
    if (frame.node->is_array()) {
      frame.node->push_back(std::move(value));
      return &frame.node->back();
    }
    // With duplicates allowed, operator[] finds the earlier member again, so the last value wins.
    J& slot = (*frame.node)[frame.pending_key];
    slot = std::move(value);
    return &slot;
  }

  bool put(J&& value) {
    place(std::move(value));
    return true;
  }

  bool open(J&& container) {
    // Checked before pushing, so max_depth counts open containers: with 1, [1] passes and [[1]]
    // fails; with 0, only scalars pass.
    if (static_cast<int>(stack_.size()) >= options_.max_depth) {
      error_ = fmt::format("nesting deeper than {} levels", options_.max_depth);
      code_ = ErrorCode::limit;
      return false;
    }
    J* node = place(std::move(container));
    stack_.push_back(Frame{node, {}, {}});
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  J& root_;
  StrictJsonOptions options_;
  std::vector<Frame> stack_;
  std::string error_;
  ErrorCode code_ = ErrorCode::invalid;
};

template <class J>
Outcome<J> parse_with(std::string_view text, StrictJsonOptions options) {
  J root;
  StrictBuilder<J> builder(root, options);
  bool ok = false;
  try {
    // The last two arguments refuse text after the document and refuse comments.
    ok = J::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true, false);
  } catch (const std::exception& ex) {
    return fail(ErrorCode::invalid, json_error_text(ex));
  }
  if (!ok) {
    return fail(builder.code(), builder.error().empty() ? std::string("invalid JSON") : builder.error());
  }
  return root;
}

}  // namespace

// Turns "[json.exception.parse_error.101] parse error…" into "parse error…"; text without the tag
// comes back unchanged.
std::string json_error_text(const std::exception& error) {
  std::string_view text = error.what();
  if (text.starts_with("[json.exception.")) {
    auto close = text.find("] ");
    if (close != std::string_view::npos) text.remove_prefix(close + 2);
  }
  return std::string(text);
}

Outcome<Json> parse_strict_with_kind(std::string_view text, StrictJsonOptions options) {
  return parse_with<Json>(text, options);
}

Result<Json> parse_strict(std::string_view text, StrictJsonOptions options) {
  return sentence_only(parse_with<Json>(text, options));
}

Result<OrderedJson> parse_strict_ordered(std::string_view text, StrictJsonOptions options) {
  return sentence_only(parse_with<OrderedJson>(text, options));
}

}  // namespace base
