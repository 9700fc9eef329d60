/*
 * Resolves references to vault items, decides what a remote reader may have, and edits the Main
 * tree. resolve_item opens a root and yields an id local to it; the reading and visibility
 * functions take such local ids, and qualify_id turns them back into ids that name their root. The
 * visibility test for notes is the remote read itself, so the two cannot disagree. place_in_main
 * reads, changes and writes the manifest under one file lock.
 */
#include "workspace/agent_interim.h"

#include <fmt/format.h>

#include <system_error>

#include "base/strict_json.h"
#include "base/unicode.h"
#include "organizer/librarian_rules.h"
#include "shell/reply_records.h"
#include "store/front_matter.h"
#include "store/lock_file.h"
#include "store/paths.h"
#include "store/readers.h"
#include "store/secret_shape.h"
#include "store/secure_keywords.h"
#include "store/titles.h"
#include "store/vault_zones.h"
#include "workspace/records_tree.h"

namespace workspace::interim {
namespace {

constexpr std::string_view kMainRootId = "main:";

// Matches the C0 controls, DEL and the C1 controls. Decoding to code points matters: "À" is the
// bytes C3 80, and a bytewise test would take the 80 for a control character.
bool holds_control_character(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp = base::next_code_point(text, pos);
    if (cp < 0x20 || (cp >= 0x7f && cp <= 0x9f)) return true;
  }
  return false;
}

// Only a whole segment counts: "a/../b" matches, while "a..b/c" does not.
bool has_dotdot_segment(std::string_view id) {
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = id.find('/', start);
    std::string_view segment = id.substr(start, slash == std::string_view::npos ? id.npos : slash - start);
    if (segment == "..") return true;
    if (slash == std::string_view::npos) return false;
    start = slash + 1;
  }
}

// Works on single bytes of UTF-8, so "é" becomes two escapes, %C3%A9. The slash and the colon are
// escaped as well, which keeps an id in one query value.
bool percent_encoded(unsigned char c) {
  if (c < 0x20 || c >= 0x7f) return true;
  return std::string_view(" \"#%&+/:<=>?\\").find(static_cast<char>(c)) != std::string_view::npos;
}

// The top level ends in a colon and takes no slash: "main:" and "Work" give "main:Work", and below
// that "Plans" gives "main:Work/Plans".
std::string child_folder_id(std::string_view list_id, std::string_view name) {
  if (list_id == kMainRootId) return fmt::format("{}{}", kMainRootId, name);
  return fmt::format("{}/{}", list_id, name);
}

// Exact text comparison at the leaves; folder names are never compared, and an empty folder
// contains nothing.
bool tree_contains(const ReferenceNode& node, std::string_view reference) {
  if (const auto* leaf = std::get_if<ReferenceLeaf>(&node.value)) return leaf->note == reference;
  for (const auto& child : std::get<ReferenceFolder>(node.value).children) {
    if (tree_contains(child, reference)) return true;
  }
  return false;
}

// Depth first, pre-order: the first folder whose id matches takes the node.
bool insert_into_folder(std::vector<ReferenceNode>& nodes, std::string_view folder_id, const ReferenceNode& node,
                        std::string_view list_id) {
  for (auto& candidate : nodes) {
    auto* folder = std::get_if<ReferenceFolder>(&candidate.value);
    if (!folder) continue;
    // The manifest stores only folder names, so each id is rebuilt from the path walked so far.
    std::string id = child_folder_id(list_id, folder->folder);
    if (id == folder_id) {
      folder->children.push_back(node);
      return true;
    }
    if (insert_into_folder(folder->children, folder_id, node, id)) return true;
  }
  return false;
}

// Top-level nodes start at depth 1, so a node at depth 65 is refused. This bounds the recursion on
// deeply nested input.
base::Result<ReferenceNode> node_from_json(const base::Json& value, int depth) {
  constexpr std::string_view kNoVariant = "data did not match any variant of untagged enum ReferenceNode";
  if (!value.is_object() || depth > 64) return base::fail(std::string(kNoVariant));
  auto folder = value.find("folder");
  auto children = value.find("children");
  // The folder form is tried first, so an object with valid "folder" and "children" is a folder
  // even if it also has a "note". If either is absent or of the wrong type, the note form is tried
  // next.
  if (folder != value.end() && children != value.end() && folder->is_string() && children->is_array()) {
    ReferenceFolder result{.folder = folder->get<std::string>(), .children = {}};
    for (const auto& child : *children) {
      auto node = node_from_json(child, depth + 1);
      // One bad child fails the whole tree, so a partly understood manifest is never returned and
      // then written back.
      if (!node) return base::fail(node.error());
      result.children.push_back(std::move(*node));
    }
    return ReferenceNode{std::move(result)};
  }
  auto note = value.find("note");
  if (note != value.end() && note->is_string()) return ReferenceNode::leaf(note->get<std::string>());
  return base::fail(std::string(kNoVariant));
}

base::Result<ReferenceManifest> parse_main(std::string_view text) {
  std::string_view trimmed = base::trim(text);
  // An empty or "{}" file is a default manifest, not an error; any other object must have both
  // fields.
  if (trimmed.empty() || trimmed == "{}") return ReferenceManifest{};
  auto fail = [](std::string_view why) { return base::fail(fmt::format("invalid Main manifest: {}", why)); };
  auto value = base::parse_strict(text);
  if (!value) return fail(value.error());
  if (!value->is_object()) return fail("expected a Main manifest object");
  auto version = value->find("version");
  auto tree = value->find("tree");
  if (version == value->end()) return fail("missing field `version`");
  if (tree == value->end()) return fail("missing field `tree`");
  // The range is checked before narrowing to eight bits. Without it 257 would wrap to 1 and pass
  // the version test in place_in_main.
  if (!version->is_number_unsigned() || version->get<std::uint64_t>() > 255) return fail("invalid `version`");
  if (!tree->is_array()) return fail("invalid `tree`");
  ReferenceManifest manifest{.version = static_cast<std::uint8_t>(version->get<std::uint64_t>()), .tree = {}};
  for (const auto& child : *tree) {
    auto node = node_from_json(child, 1);
    if (!node) return fail(node.error());
    manifest.tree.push_back(std::move(*node));
  }
  return manifest;
}

}  // namespace

base::Result<OpenRoot> open_root_entry(const HeadlessRoot& entry) {
  // With the error code overload a failed lookup does not throw; it reads as "not a directory" and
  // gives the same message as a missing path.
  std::error_code ec;
  if (!std::filesystem::is_directory(entry.path, ec)) {
    return base::fail(fmt::format("Velkin root is unavailable: {}", entry.path.string()));
  }
  auto store = corpus::CorpusStore::open(entry.path, entry.read_only);
  if (!store) return base::fail(store.error());
  return OpenRoot{.entry = entry, .store = std::move(*store)};
}

base::Result<ResolvedItem> resolve_item(const std::vector<HeadlessRoot>& roots, std::string_view reference,
                                        const std::optional<std::string>& root_id) {
  // Shared ending of all branches: finds the entry by id, opens it and pairs it with the local id.
  // Opening happens only once the root is settled.
  auto open = [&](std::string_view id, std::string local) -> base::Result<ResolvedItem> {
    auto entry = find_root(roots, id);
    if (!entry) return base::fail(entry.error());
    auto root = open_root_entry(*entry);
    if (!root) return base::fail(root.error());
    return ResolvedItem{.root = std::move(*root), .id = std::move(local)};
  };
  std::size_t colon = reference.find(':');
  if (root_id) {
    auto entry = find_root(roots, *root_id);
    if (!entry) return base::fail(entry.error());
    std::string local(reference);
    // With root "work", "work:a.md" becomes "a.md", and "a.md" stays as it is. A prefix naming
    // some other root is not stripped and remains part of the local id.
    if (!entry->is_default) {
      std::string prefix = entry->id + ":";
      if (reference.starts_with(prefix)) local = std::string(reference.substr(prefix.size()));
    } else if (colon != std::string_view::npos) {
      std::string_view prefix = reference.substr(0, colon);
      // Only prefixes of configured non-default roots are refused here. Another colon, as in
      // "main:Work", belongs to the id and is kept.
      for (const auto& other : roots) {
        if (!other.is_default && other.id == prefix) {
          return base::fail(fmt::format("{} belongs to root {}, not default", reference, other.id));
        }
      }
    }
    return open(*root_id, std::move(local));
  }
  // "main" is tested before the configured roots, so without an explicit root id that prefix
  // always means the default root's Main.
  if (colon == std::string_view::npos || reference.substr(0, colon) == "main") {
    return open("default", std::string(reference));
  }
  std::string_view prefix = reference.substr(0, colon);
  for (const auto& entry : roots) {
    if (entry.id == prefix) return open(entry.id, std::string(reference.substr(colon + 1)));
  }
  // An unknown prefix is taken as part of the id, so the reference is passed on whole, colon
  // included.
  return open("default", std::string(reference));
}

std::vector<std::string> secure_keywords(const corpus::CorpusStore& store) {
  if (store.unrestricted()) return {};
  // Settings that cannot be read are treated as empty text, so the rules come from whatever
  // from_config gives for that.
  auto settings = store.dot_read("settings");
  return librarian_rules::LibrarianRules::from_config(settings ? *settings : std::string()).secure_keywords;
}

base::Result<std::string> read_for_remote_ai(corpus::CorpusStore& store, std::string_view reference) {
  return read_for_remote_ai(store, reference, secure_keywords(store));
}

// The tests run from cheap to costly: the reference and its zone are settled before the file is
// opened, and the keywords are matched last. Any one sign of a secure note is enough to refuse it.
base::Result<std::string> read_for_remote_ai(corpus::CorpusStore& store, std::string_view reference,
                                             const std::vector<std::string>& keywords) {
  auto rel = store.resolve_note_rel(reference);
  if (!rel) return base::fail(rel.error());
  // An unrestricted store skips the zone test, which is why the classification can be called with
  // false.
  if (!store.unrestricted() && corpus::classify_vault_path(false, *rel) == corpus::VaultZone::Other) {
    return base::fail(fmt::format("not available to AI: {}", *rel));
  }
  auto path = corpus::resolve_in_root(store.root(), *rel);
  if (!path) return base::fail(path.error());
  auto text = corpus::read_existing_text(*path);
  if (!text) return base::fail(text.error());
  // The read has two layers: an outer error for a failed read, and an empty inner value for a file
  // that is not there, reported here as ENOENT.
  if (!*text) return base::fail(shell::io_error_to_string(ENOENT));
  const std::string& content = **text;
  auto parsed = corpus::parse_frontmatter(content);
  bool secure = secret::contains_secret_shape(parsed.body);
  if (parsed.frontmatter) {
    const auto& lines = parsed.frontmatter->lines;
    secure = secure || corpus::frontmatter_flag(lines, corpus::frontmatter_secure) ||
             corpus::frontmatter_flag(lines, corpus::frontmatter_secure_context);
  }
  if (!secure && !store.unrestricted() && !keywords.empty()) {
    std::string_view body = parsed.body;
    // At most one line break is dropped from the start of the body, in either style, before the
    // title is derived. "\r\n" is tested first because it must go as a pair.
    if (body.starts_with("\r\n")) body.remove_prefix(2);
    else if (body.starts_with("\n")) body.remove_prefix(1);
    secure = corpus::name_matches_secure_keywords(corpus::derive_title(body), *rel, keywords);
  }
  if (secure) return base::fail("This note is secure and can never be sent to a remote model.");
  return content;
}

// Every failure on the way, such as a bad reference or an unreadable file, counts as not visible.
bool item_visible_to_agents(corpus::CorpusStore& store, std::string_view reference) {
  auto rel = store.resolve_note_rel(reference);
  if (!rel) return false;
  // The full read is done and its text discarded. The overload without keywords also loads the
  // settings for each restricted note, so a pass over many notes should use the overload that
  // takes them.
  if (rel->ends_with(".md")) return read_for_remote_ai(store, reference).has_value();
  if (rel->ends_with(".excalidraw")) {
    if (!in_app_zone(corpus::classify_vault_path(store.unrestricted(), *rel))) return false;
    auto path = corpus::resolve_in_root(store.root(), *rel);
    if (!path) return false;
    auto text = corpus::read_existing_text(*path);
    // A failed read, an absent file and secret-shaped text all hide the board.
    return text && *text && !secret::contains_secret_shape(**text);
  }
  return in_app_zone(corpus::classify_vault_path(store.unrestricted(), *rel));
}

std::optional<std::string> deep_link(bool available, std::string_view id, std::string_view kind) {
  if (!available) return std::nullopt;
  // These tests look at the raw id; after encoding, a backslash or control character would be
  // hidden behind its escape.
  if (id.find('\\') != std::string_view::npos || has_dotdot_segment(id) || holds_control_character(id)) {
    return std::nullopt;
  }
  std::string encoded;
  // The bytes are taken as unsigned so that those above 0x7f compare as large values and are
  // escaped. "main:a b" becomes "main%3Aa%20b".
  for (unsigned char c : id) {
    if (percent_encoded(c)) {
      encoded += fmt::format("%{:02X}", c);
    } else {
      encoded += static_cast<char>(c);
    }
  }
  return fmt::format("velkin://open?id={}&kind={}", encoded, kind);
}

std::string qualify_id(const OpenRoot& root, std::string_view id) {
  if (root.is_default() || id.empty()) return std::string(id);
  return fmt::format("{}:{}", root.id(), id);
}

base::Status place_in_main(const OpenRoot& root, std::string_view reference, std::string_view parent) {
  if (!root.is_default()) return base::fail("Main belongs to the default Velkin root");
  auto path = corpus::resolve_in_root(root.store.root(), ".velkin/main.json");
  if (!path) return base::fail(path.error());
  // The lock spans reading, changing and writing. Taken only around the write, it would let two
  // callers start from the same text and the later one drop the earlier one's leaf.
  return fsutil::with_file_lock(*path, [&]() -> base::Status {
    auto text = root.store.dot_read("main");
    if (!text) return base::fail(text.error());
    auto manifest = parse_main(*text);
    if (!manifest) return base::fail(manifest.error());
    bool present = false;
    for (const auto& node : manifest->tree) present = present || tree_contains(node, reference);
    if (!present) {
      ReferenceNode leaf = ReferenceNode::leaf(std::string(reference));
      // insert_into_folder copies the leaf and leaves it untouched when no folder matches, so it
      // can still be moved to the top level.
      if (parent == kMainRootId || !insert_into_folder(manifest->tree, parent, leaf, kMainRootId)) {
        manifest->tree.push_back(std::move(leaf));
      }
    }
    // A manifest of another version can be parsed but is never written. The test comes before the
    // mark and the write, and applies even if the reference was already present.
    if (manifest->version != 1) {
      return base::fail(fmt::format("Main format v{} is not writable by this Velkin build", manifest->version));
    }
    auto out = shell::reference_manifest_to_json(*manifest);
    if (!out) return base::fail(out.error());
    // The mark is set before the write, so it is already in place when the file changes.
    root.store.suppress()->mark(*path);
    return root.store.dot_write("main", *out + "\n");
  });
}

}  // namespace workspace::interim
