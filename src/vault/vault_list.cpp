/*
 * Builds the reply that lists the active vault, the connected vaults and the linked folders.
 * Entries come from the loaded registry, while the Librarian switch of each vault and the marker
 * of the active one are read from disk on every call. The order in which keys are assigned is the
 * order of the reply.
 */
#include "vault/vault_list.h"

#include <system_error>

#include "base/json.h"
#include "base/strict_json.h"
#include "platform/readers.h"
#include "vault/folder_detection.h"

namespace vault {

bool read_vault_brain_enabled(const std::filesystem::path& folder) {
  auto bytes = platform::files::read_file_bytes(folder / ".velkin" / "settings.json");
  if (!bytes) return bytes.error() == std::errc::no_such_file_or_directory;
  auto parsed = base::parse_strict(*bytes);
  if (!parsed || !parsed->is_object()) return true;
  auto it = parsed->find("brainEnabled");
  // The type is checked before the value is taken, so a 0 or the text "false" counts as on; in a
  // readable file only a real false turns it off.
  if (it == parsed->end() || !it->is_boolean()) return true;
  return it->get<bool>();
}

namespace {

base::OrderedJson text_or_null(const std::optional<std::string>& text) {
  return text ? base::OrderedJson(*text) : base::OrderedJson(nullptr);
}

}  // namespace

base::OrderedJson vault_list_record(const AppFolders& folders, std::ostream& diagnostics) {
  CorpusConfig config = load_or_migrate_config(folders, diagnostics);

  base::OrderedJson vault = base::OrderedJson::object();
  const std::filesystem::path vault_folder(config.corpus.abs_path);
  // The pair holds the vault's id and whether it is read-only; without a marker, "tavrinId" and
  // "perms" become null together.
  auto marker = vault::read_contract_marker(vault_folder);
  vault["absPath"] = config.corpus.abs_path;
  vault["isTavrin"] = marker.has_value();
  vault["tavrinId"] = marker ? base::OrderedJson(marker->first) : base::OrderedJson(nullptr);
  if (marker) {
    vault["perms"] = marker->second ? "read-only" : "chats+inbox";
  } else {
    vault["perms"] = nullptr;
  }
  vault["brainEnabled"] = read_vault_brain_enabled(vault_folder);

  base::OrderedJson brains = base::OrderedJson::array();
  for (const ConnectedBrain& brain : config.brains) {
    base::OrderedJson entry = base::OrderedJson::object();
    entry["id"] = brain.id;
    entry["label"] = brain.label;
    entry["absPath"] = brain.abs_path;
    entry["tavrinId"] = text_or_null(brain.tavrin_id);
    entry["mode"] = text_or_null(brain.mode);
    // Comes from the registry entry, not from the folder's marker, so it shows what was recorded
    // even if the marker has changed since.
    entry["perms"] = std::string(vault::perms_word(brain.perms));
    // A missing settings file counts as on, so true here does not prove that the vault's folder
    // still exists.
    entry["brainEnabled"] = read_vault_brain_enabled(brain.abs_path);
    brains.push_back(std::move(entry));
  }

  base::OrderedJson linked = base::OrderedJson::array();
  for (const CorpusRoot& folder : config.folders) {
    base::OrderedJson entry = base::OrderedJson::object();
    entry["id"] = folder.id;
    entry["label"] = folder.label;
    entry["absPath"] = folder.abs_path;
    entry["adopted"] = folder.adopted;
    linked.push_back(std::move(entry));
  }

  base::OrderedJson out = base::OrderedJson::object();
  out["corpus"] = std::move(vault);
  out["brains"] = std::move(brains);
  out["folders"] = std::move(linked);
  out["activeBrainId"] = text_or_null(config.active_brain_id);
  out["developmentReadOnly"] = false;
  return out;
}

}  // namespace vault
