#include "vault/contract_note.h"

#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/strict_json.h"
#include "base/unicode.h"
#include "platform/atomic_write.h"
#include "platform/lock_file.h"
#include "platform/path_ops.h"
#include "store/gitignore.h"
#include "store/note_files.h"
#include "store/paths.h"
#include "vault/chats.h"
#include "vault/contract_io.h"

namespace vault {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoteCreateLock = ".velkin-note-create";
constexpr int kMaxNumberedNames = 10000;

// Lines split at "\n" with one "\r" before it dropped.
std::vector<std::string_view> note_lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return lines;
}

// "{stem}.md" for n = 1, "{stem} ({n}).md" from 2.
std::string numbered_name(std::string_view stem, int n) {
  return n == 1 ? fmt::format("{}.md", stem) : fmt::format("{} ({}).md", stem, n);
}

}  // namespace

std::string_view lane_folder(NoteLane lane) {
  switch (lane) {
    case NoteLane::Secure: return "wiki/_secure";
    case NoteLane::Inbox: return "wiki/_inbox";
    case NoteLane::Wiki: break;
  }
  return "wiki";
}

bool note_is_secure(std::string_view contents) {
  std::size_t start;
  if (contents.starts_with("---\n")) {
    start = 4;
  } else if (contents.starts_with("---\r\n")) {
    start = 5;
  } else {
    return false;
  }
  std::size_t close = contents.find("\n---", start);
  if (close == std::string_view::npos) return false;
  for (std::string_view line : note_lines_of(contents.substr(start, close - start))) {
    if (base::trim(line) == "secure: true") return true;
  }
  return false;
}

base::Result<NoteLane> choose_note_lane(const platform::files::RootDir& root, std::string_view contents) {
  if (note_is_secure(contents)) return NoteLane::Secure;
  auto settings = read_vault_file(*platform::files::BeneathPath::from_relative(root, ".velkin/settings.json"));
  if (!settings) return base::fail(fmt::format("read Librarian setting before note creation: {}", settings.error()));
  if (!*settings) return NoteLane::Inbox;
  auto doc = base::parse_strict(**settings);
  if (!doc || !doc->is_object()) return NoteLane::Inbox;
  auto enabled = doc->find("brainEnabled");
  if (enabled != doc->end() && enabled->is_boolean() && !enabled->get<bool>()) return NoteLane::Wiki;
  return NoteLane::Inbox;
}

base::Result<std::string> tavrin_write_note(const ContractEnv& env, const OpenRootLookup& open_root,
                                            const WriteNoteArgs& args) {
  auto writable = writable_root(env, args.root);
  if (!writable) return base::fail(std::move(writable.error()));
  std::error_code ec;
  const fs::path root = platform::files::canonical(*writable, ec);
  if (ec) return base::fail(fmt::format("canonicalize corpus root {}: {}", writable->string(), ec.message()));

  std::shared_ptr<store::SuppressSet> suppress;
  if (open_root) {
    auto found = open_root(root);
    if (!found) return base::fail(std::move(found.error()));
    suppress = std::move(*found);
  }
  if (!suppress) return base::fail(fmt::format("corpus root unavailable: {}", root.string()));

  if (auto ok = validate_slug(args.stem); !ok) return base::fail(std::move(ok.error()));

  // One handle on the root for the whole creation: every place below is found
  // from it again at the moment of use, so a folder swapped for a link after
  // it was checked is refused instead of followed out of the vault.
  auto dir = platform::files::RootDir::open(root);
  if (!dir) return base::fail(std::move(dir.error()));
  auto lane = choose_note_lane(*dir, args.contents);
  if (!lane) return base::fail(std::move(lane.error()));
  const std::string_view folder_rel = lane_folder(*lane);
  auto folder = store::resolve_in_root(*dir, folder_rel);
  if (!folder) return base::fail(std::move(folder.error()));
  if (auto made = create_folder(*folder); !made) return base::fail(std::move(made.error()));
  // Once more now that it exists, so a lane folder that is a link is refused.
  folder = store::resolve_in_root(*dir, folder_rel);
  if (!folder) return base::fail(std::move(folder.error()));

  return platform::files::with_file_lock(
      *folder->child(kNoteCreateLock),
      [&]() -> base::Result<std::string> {
        // The first name under which nothing is in the folder (a link, even a
        // dangling one, counts as taken). The write itself refuses a name
        // taken meanwhile by a writer that skips the lock, and moves on.
        for (int n = 1; n <= kMaxNumberedNames; ++n) {
          const std::string name = numbered_name(args.stem, n);
          auto at = folder->child(name);
          if (!at || metadata_readable(*at)) continue;
          const std::string rel = fmt::format("{}/{}", folder_rel, name);
          if (*lane == NoteLane::Wiki) {
            std::string_view rest = std::string_view(rel).substr(std::min<std::size_t>(rel.size(), 5));
            if (!rel.starts_with("wiki/") || rest.find('/') != std::string_view::npos || !rel.ends_with(".md")) {
              return base::fail(fmt::format("raw-vault note creation escaped the wiki root: {}", rel));
            }
          } else if (auto allowed = check_writable_rel(rel); !allowed) {
            return base::fail(std::move(allowed.error()));
          }
          auto target = store::resolve_in_root(*dir, rel);
          if (!target) return base::fail(std::move(target.error()));

          if (*lane == NoteLane::Secure) {
            // The store owns .gitignore: it escapes the path into a pattern
            // that matches only this file and holds the ignore file's lock.
            auto ignored = store::gitignore_add(*dir, rel, *env.clock);
            if (!ignored) return base::fail(std::move(ignored.error()));
          }
          suppress->mark(target->absolute());
          auto written = store::create_note_file(*target, args.contents, platform::files::kTavrinPrefix);
          if (!written) return base::fail(std::move(written.error()));
          if (*written == platform::files::RenameOutcome::target_exists) continue;
          return base::to_valid_utf8(target->absolute().string());
        }
        return base::fail(fmt::format("no free name for {}.md", args.stem));
      },
      *env.clock);
}

}  // namespace vault
