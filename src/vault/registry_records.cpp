/*
 * Turns strictly parsed JSON into the registry structs, or into one sentence saying why it was
 * refused. Each record reader describes its keys as Field entries whose callbacks write straight
 * into the struct; read_record walks the object and calls them, and read_list does the same work
 * for every element of an array. Errors are passed up unchanged, without the name of the enclosing
 * key or the index of the element. The half-filled struct is local to the list reader or text
 * entry point and is dropped on failure.
 */
#include "vault/registry_records.h"
#include "base/json.h"

#include <fmt/format.h>

#include <functional>
#include <initializer_list>
#include <limits>

#include "base/strict_json.h"

namespace {

using J = base::OrderedJson;

// How a value is named in an error: "integer `-1`", "string \"x\"", "map".
std::string unexpected(const J& v) {
  switch (v.type()) {
    case J::value_t::null:
      return "null";
    case J::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>());
    // The parser stores negative integers as signed and the others as unsigned. Each is fetched as
    // its own type, so large values print correctly, and both are called "integer".
    case J::value_t::number_integer:
      return fmt::format("integer `{}`", v.get<std::int64_t>());
    case J::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case J::value_t::number_float:
      return fmt::format("floating point `{}`", v.dump());
    case J::value_t::string:
      // dump() writes the string as JSON, which supplies the quotes and escapes.
      return fmt::format("string {}", v.dump());
    case J::value_t::array:
      return "sequence";
    default:
      return "map";
  }
}

// Returning the bare std::unexpected lets the same call serve functions that return a Status and
// functions that return a Result of any type.
std::unexpected<std::string> invalid_type(const J& v, std::string_view expected) {
  return base::fail(fmt::format("invalid type: {}, expected {}", unexpected(v), expected));
}

base::Status read_into(const J& v, std::string& out) {
  if (!v.is_string()) return invalid_type(v, "a string");
  out = v.get<std::string>();
  return {};
}

// An explicit null and an absent key end the same way, with no value; any other non-string is an
// error.
base::Status read_into(const J& v, std::optional<std::string>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  if (!v.is_string()) return invalid_type(v, "a string");
  out = v.get<std::string>();
  return {};
}

base::Status read_into(const J& v, bool& out) {
  if (!v.is_boolean()) return invalid_type(v, "a boolean");
  out = v.get<bool>();
  return {};
}

// The unsigned test must come first, because is_number_integer() is also true for unsigned values.
// So 4294967296 and -1 are "invalid value" (right kind, out of range), while 1.0 is a float and
// "invalid type".
base::Status read_into(const J& v, std::uint32_t& out) {
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > std::numeric_limits<std::uint32_t>::max()) {
      return base::fail(fmt::format("invalid value: {}, expected u32", unexpected(v)));
    }
    out = static_cast<std::uint32_t>(n);
    return {};
  }
  if (v.is_number_integer()) return base::fail(fmt::format("invalid value: {}, expected u32", unexpected(v)));
  return invalid_type(v, "u32");
}

base::Status read_into(const J& v, vault::TavrinPerms& out) {
  auto perms = vault::read_tavrin_perms(v);
  if (!perms) return base::fail(perms.error());
  out = *perms;
  return {};
}

// One key of a record. The callback holds a reference to its slot, so a Field must not outlive the
// struct it fills.
struct Field {
  std::string_view key;
  bool required;
  std::function<base::Status(const J&)> read;
};

template <class T>
Field required(std::string_view key, T& slot) {
  // The type of the slot picks the read_into overload, so changing a struct member's type also
  // changes what JSON is accepted for it.
  return {key, true, [&slot](const J& v) { return read_into(v, slot); }};
}

// Optional means the key may be absent, in which case the slot is not touched. A present value is
// still checked: null for a bool slot is an error, while null for an optional string clears it.
template <class T>
Field optional(std::string_view key, T& slot) {
  return {key, false, [&slot](const J& v) { return read_into(v, slot); }};
}

// One record object, by the rules in the header. Optional slots already hold
// their defaults.
base::Status read_record(const J& v, std::string_view record, std::initializer_list<Field> fields) {
  if (!v.is_object()) return invalid_type(v, fmt::format("struct {}", record));
  // Indexed by position in the field list, so it can be matched with the fields again in the
  // second pass.
  std::vector<bool> seen(fields.size(), false);
  for (const auto& [key, value] : v.items()) {
    std::size_t i = 0;
    for (const Field& field : fields) {
      if (field.key == key) break;
      ++i;
    }
    if (i == fields.size()) continue;  // a key this record does not name
    if (seen[i]) return base::fail(fmt::format("duplicate field `{}`", key));
    seen[i] = true;
    // Stops at the first bad value in text order. Missing keys are looked for only afterwards, so
    // an object with a numeric "label" and no "id" is reported for its label.
    if (auto done = (fields.begin() + i)->read(value); !done) return done;
  }
  std::size_t i = 0;
  for (const Field& field : fields) {
    if (field.required && !seen[i]) return base::fail(fmt::format("missing field `{}`", field.key));
    ++i;
  }
  return {};
}

template <class T>
base::Result<std::vector<T>> read_list(const J& v, const std::function<base::Status(const J&, T&)>& read_one) {
  if (!v.is_array()) return invalid_type(v, "a sequence");
  std::vector<T> out;
  out.reserve(v.size());
  for (const J& element : v) {
    // Value-initialised for each element, so optional slots start from the struct's defaults and
    // nothing carries over from the element before.
    T item{};
    if (auto done = read_one(element, item); !done) return base::fail(done.error());
    out.push_back(std::move(item));
  }
  return out;
}

// Adapts a reader that returns a list to the callback form a Field needs; the target is replaced
// only after the whole list was read.
template <class T>
base::Status read_list_into(const J& v, std::vector<T>& out,
                            base::Result<std::vector<T>> (*reader)(const J&)) {
  auto list = reader(v);
  if (!list) return base::fail(list.error());
  out = std::move(*list);
  return {};
}

base::Status read_corpus_root(const J& v, vault::CorpusRoot& r) {
  return read_record(v, "CorpusRoot",
                     {required("id", r.id), required("label", r.label), required("absPath", r.abs_path),
                      optional("adopted", r.adopted)});
}

// Here perms is the enum, so an unknown word fails the record and with it the whole corpus.json.
// The two instance readers below keep perms as plain text and accept any word.
base::Status read_connected_brain(const J& v, vault::ConnectedBrain& b) {
  return read_record(v, "ConnectedBrain",
                     {required("id", b.id), required("label", b.label), required("absPath", b.abs_path),
                      optional("tavrinId", b.tavrin_id), optional("mode", b.mode), required("perms", b.perms)});
}

base::Result<std::vector<vault::ConnectedBrain>> read_connected_brains(const J& v) {
  return read_list<vault::ConnectedBrain>(v, read_connected_brain);
}

base::Status read_instance_entry(const J& v, vault::InstanceEntry& e) {
  return read_record(v, "InstanceEntry",
                     {required("id", e.id), required("label", e.label), required("absPath", e.abs_path),
                      required("role", e.role), optional("tavrinId", e.tavrin_id), optional("mode", e.mode),
                      required("perms", e.perms)});
}

base::Status read_legacy_instance(const J& v, vault::LegacyInstance& e) {
  return read_record(v, "LegacyInstance",
                     {required("id", e.id), required("label", e.label), required("absPath", e.abs_path),
                      optional("tavrinId", e.tavrin_id), optional("mode", e.mode), required("perms", e.perms)});
}

// All three keys are required, so one location without a bookmark makes the whole list fail.
base::Status read_location_ref(const J& v, vault::location::VaultLocationRef& r) {
  return read_record(v, "VaultLocationRef",
                     {required("tavrinId", r.tavrin_id), required("lastPath", r.last_path),
                      required("bookmark", r.bookmark)});
}

}  // namespace

namespace vault {

// These words must stay equal to the ones read_tavrin_perms accepts, or a written registry could
// not be read back.
std::string_view perms_word(TavrinPerms perms) {
  return perms == TavrinPerms::ChatsInbox ? "chats+inbox" : "read-only";
}

base::Result<TavrinPerms> read_tavrin_perms(const base::OrderedJson& value) {
  auto from_word = [](const std::string& word) -> base::Result<TavrinPerms> {
    if (word == "chats+inbox") return TavrinPerms::ChatsInbox;
    if (word == "read-only") return TavrinPerms::ReadOnly;
    return base::fail(fmt::format("unknown variant `{}`, expected `chats+inbox` or `read-only`", word));
  };
  if (value.is_string()) return from_word(value.get<std::string>());
  if (value.is_object()) {
    // {"read-only": null} is accepted; an empty object or one with two keys is refused before any
    // key is looked at.
    if (value.size() != 1) return invalid_type(value, "map with a single key");
    auto entry = value.items().begin();
    auto perms = from_word(entry.key());
    if (!perms) return perms;
    // The word is judged before its value, so {"x": 1} is reported as an unknown variant, not for
    // the 1.
    if (!entry.value().is_null()) return invalid_type(entry.value(), "unit variant");
    return perms;
  }
  return invalid_type(value, "enum TavrinPerms");
}

base::Result<std::vector<InstanceEntry>> read_instance_entries(const base::OrderedJson& value) {
  return read_list<InstanceEntry>(value, read_instance_entry);
}

base::Result<InstanceRegistry> parse_instance_registry(std::string_view text) {
  auto doc = base::parse_strict_ordered(text);
  if (!doc) return base::fail(doc.error());
  InstanceRegistry out;
  if (doc->is_array()) {
    // The array form has no optional places: a registry with no active instance must still hold
    // null in the middle.
    if (doc->size() != 3) {
      return base::fail(fmt::format("invalid length {}, expected struct InstanceRegistry with 3 elements", doc->size()));
    }
    if (auto done = read_into((*doc)[0], out.version); !done) return base::fail(done.error());
    if (auto done = read_into((*doc)[1], out.active_id); !done) return base::fail(done.error());
    if (auto done = read_list_into((*doc)[2], out.instances, read_instance_entries); !done) {
      return base::fail(done.error());
    }
    return out;
  }
  // Built by hand because read_into has no overload for lists. Its place between version and
  // activeId below sets the order in which missing keys are reported: an empty object is faulted
  // for "version".
  Field instances{"instances", true, [&out](const J& v) { return read_list_into(v, out.instances, read_instance_entries); }};
  auto done = read_record(*doc, "InstanceRegistry",
                          {required("version", out.version), instances, optional("activeId", out.active_id)});
  if (!done) return base::fail(done.error());
  return out;
}

base::Result<std::vector<CorpusRoot>> read_corpus_roots(const base::OrderedJson& value) {
  return read_list<CorpusRoot>(value, read_corpus_root);
}

base::Result<std::vector<LegacyInstance>> read_legacy_instances(const base::OrderedJson& value) {
  return read_list<LegacyInstance>(value, read_legacy_instance);
}

// Only the object form is accepted here, unlike the instance registry. The version is stored as
// read and not compared with anything.
base::Result<CorpusConfig> parse_corpus_config(std::string_view text) {
  auto doc = base::parse_strict_ordered(text);
  if (!doc) return base::fail(doc.error());
  CorpusConfig out;
  // A nested record: its own missing or mistyped keys are reported by the inner read_record, and
  // the outer one passes that error on.
  Field corpus_ref{"corpus", true, [&out](const J& v) {
                     CorpusRef& r = out.corpus;
                     return read_record(v, "CorpusRef", {required("absPath", r.abs_path), optional("adopted", r.adopted)});
                   }};
  // Absent lists stay empty, but an explicit null is an error, since read_list insists on an
  // array.
  Field brains{"brains", false, [&out](const J& v) { return read_list_into(v, out.brains, read_connected_brains); }};
  Field folders{"folders", false, [&out](const J& v) { return read_list_into(v, out.folders, read_corpus_roots); }};
  auto done = read_record(*doc, "CorpusConfig",
                          {required("version", out.version), corpus_ref, brains, folders,
                           optional("activeBrainId", out.active_brain_id)});
  if (!done) return base::fail(done.error());
  return out;
}

}  // namespace vault

namespace vault::location {

base::Result<std::vector<VaultLocationRef>> read_vault_location_refs(const base::OrderedJson& value) {
  return read_list<VaultLocationRef>(value, read_location_ref);
}

}  // namespace vault::location
