#pragma once
// Records read from the vault registry files (corpus.json, the legacy
// corpus-roots.json and tavrin-instances.json) and from vault-locations.json.
//
// Reading rules, the same for every record: keys are visited in the order of
// the text; a key the record does not name is skipped with its value; a value
// of the wrong JSON type is an error; after the object, the first required
// key that was not seen (in the record's field order) is an error naming it,
// and optional keys take their defaults. A list fails at its first bad
// element. No partly read record is ever returned.
//
// Documents must be parsed with base::parse_strict_ordered (the text entry
// points here do that), so a key given twice is refused before any record is
// read and the key order of the text is kept for the first-error rule.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "base/result.h"

namespace vault {

// The write permission of a linked contract vault.
enum class TavrinPerms { ChatsInbox, ReadOnly };

// "chats+inbox" or "read-only".
std::string_view perms_word(TavrinPerms perms);

// A JSON string holding one of the two words, or an object whose only key is
// one of them with the value null.
base::Result<TavrinPerms> read_tavrin_perms(const base::OrderedJson& value);

// An instance of tavrin-instances.json as contract-vault detection reads it.
struct InstanceEntry {
  std::string id;
  std::string label;
  std::string abs_path;
  std::string role;
  std::optional<std::string> tavrin_id;
  std::optional<std::string> mode;
  std::string perms;  // any text
};

base::Result<std::vector<InstanceEntry>> read_instance_entries(const base::OrderedJson& value);

// tavrin-instances.json: {"version", "instances", "activeId"?}, or the
// three-element array [version, activeId, instances].
struct InstanceRegistry {
  std::uint32_t version = 0;
  std::vector<InstanceEntry> instances;
  std::optional<std::string> active_id;
};

base::Result<InstanceRegistry> parse_instance_registry(std::string_view text);

// The active vault's entry.
struct CorpusRef {
  std::string abs_path;
  bool adopted = false;
};

// A linked folder; also an entry of the legacy root list.
struct CorpusRoot {
  std::string id;
  std::string label;
  std::string abs_path;
  bool adopted = false;
};

// A linked contract vault.
struct ConnectedBrain {
  std::string id;
  std::string label;
  std::string abs_path;
  std::optional<std::string> tavrin_id;
  std::optional<std::string> mode;
  vault::TavrinPerms perms = vault::TavrinPerms::ReadOnly;
};

struct CorpusConfig {
  std::uint32_t version = 0;
  CorpusRef corpus;
  std::vector<ConnectedBrain> brains;
  std::vector<CorpusRoot> folders;
  std::optional<std::string> active_brain_id;
};

// An instance of tavrin-instances.json as the registry migration reads it.
struct LegacyInstance {
  std::string id;
  std::string label;
  std::string abs_path;
  std::optional<std::string> tavrin_id;
  std::optional<std::string> mode;
  std::string perms;  // any text
};

// The whole text must be one CorpusConfig object, only white space after it.
base::Result<CorpusConfig> parse_corpus_config(std::string_view text);

base::Result<std::vector<CorpusRoot>> read_corpus_roots(const base::OrderedJson& value);
base::Result<std::vector<LegacyInstance>> read_legacy_instances(const base::OrderedJson& value);

}  // namespace vault

namespace vault::location {

// A remembered vault folder.
struct VaultLocationRef {
  std::string tavrin_id;
  std::string last_path;
  std::string bookmark;  // the encoded bookmark record
};

base::Result<std::vector<VaultLocationRef>> read_vault_location_refs(const base::OrderedJson& value);

}  // namespace vault::location
