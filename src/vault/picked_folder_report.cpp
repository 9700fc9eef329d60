/*
 * Surveys a folder and condenses it into a kind, a source, counts and warnings. inspect_vault_path
 * resolves the path, lists the top level to decide emptiness, and lets count_tree walk everything
 * below from the same root handle. Marker checks then outrank both emptiness and traces of other
 * editors. read_vault_brain_enabled stands apart and reads one flag from a vault's settings.
 */
#include "vault/picked_folder_report.h"

#include <sys/stat.h>

#include <system_error>

#include <fmt/format.h>

#include "base/json.h"
#include "base/sys_error.h"
#include "base/unicode.h"
#include "platform/beneath.h"
#include "platform/path_ops.h"
#include "platform/readers.h"
#include "vault/vault_marker.h"

namespace vault::inspect {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFinderMetadata = ".DS_Store";

std::string read_error(const fs::path& folder, int error) {
  return fmt::format("read {}: {}", base::to_valid_utf8(folder.native()), base::system_error_text(error));
}

// A root such as "/" has no filename and gets the fallback, as does a name that is not valid
// UTF-8.
std::string folder_label(const fs::path& canonical) {
  std::string name = canonical.filename().native();
  if (name.empty() || !base::is_valid_utf8(name)) return "Notes";
  return name;
}

bool is_markdown_name(std::string_view name) {
  // The extension is what follows the last dot of a name that does not
  // begin with it; only the lower-case "md" counts.
  std::size_t dot = name.rfind('.');
  // "a.b.md" counts; "README" has no dot and "draft." has an empty extension, so neither does.
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "md";
}

bool holds_folder(const fs::path& root, std::string_view name) {
  std::error_code ec;
  return platform::files::is_directory(root / name, ec);
}

struct Counts {
  std::uint64_t markdown = 0;
  std::uint64_t other = 0;
  std::uint64_t folders = 0;
  std::uint64_t links = 0;
};

// Walks with an explicit stack of paths relative to the root, where "" is the root itself, so deep
// trees do not deepen the call stack. With a/b.md, "" is popped and "a" pushed, then "a" is popped
// and b.md counted: one folder, one Markdown file.
base::Result<Counts> count_tree(const platform::files::RootDir& root) {
  Counts counts;
  std::vector<std::string> stack{""};
  while (!stack.empty()) {
    std::string rel = std::move(stack.back());
    stack.pop_back();
    // Used for error messages only; the folder is opened through the root handle.
    const fs::path folder_path = rel.empty() ? root.path() : root.path() / rel;
    auto place = rel.empty() ? std::optional(platform::files::BeneathPath(root))
                             : platform::files::BeneathPath::from_relative(root, rel);
    auto folder = platform::files::open_folder(*place);
    if (!folder) return base::fail(read_error(folder_path, folder.error()));
    auto entries = platform::files::list_open_folder(folder->get());
    if (!entries) return base::fail(read_error(folder_path, entries.error()));
    for (const platform::files::FolderEntry& entry : *entries) {
      // This comes before the type switch, so a hidden link is missing from the link warning too.
      if (entry.name.starts_with('.')) continue;
      switch (entry.info.st_mode & S_IFMT) {
        case S_IFDIR:
          ++counts.folders;
          stack.push_back(rel.empty() ? entry.name : rel + "/" + entry.name);
          break;
        case S_IFREG:
          ++(is_markdown_name(entry.name) ? counts.markdown : counts.other);
          break;
        // A link to a folder lands here and is not pushed, so links that form a cycle cannot keep
        // the walk going.
        case S_IFLNK:
          ++counts.links;
          break;
        default:
          break;
      }
    }
  }
  return counts;
}

}  // namespace

base::OrderedJson to_json(const InspectReport& report) {
  base::OrderedJson out = base::OrderedJson::object();
  out["path"] = report.path;
  out["label"] = report.label;
  out["kind"] = report.kind;
  out["source"] = report.source;
  out["markdownFiles"] = report.markdown_files;
  out["otherFiles"] = report.other_files;
  out["folders"] = report.folders;
  out["warnings"] = report.warnings;
  return out;
}

base::Result<InspectReport> inspect_vault_path(const fs::path& path) {
  std::error_code ec;
  if (!platform::files::is_directory(path, ec)) return base::fail(std::string(kChooseExistingFolder));
  const fs::path canonical = platform::files::canonical(path, ec);
  if (ec) {
    return base::fail(fmt::format("open {}: {}", base::to_valid_utf8(path.native()), base::system_error_text(ec)));
  }
  auto root = platform::files::RootDir::open(canonical);
  if (!root) return base::fail(root.error());

  auto top = platform::files::list_open_folder(root->fd());
  if (!top) return base::fail(read_error(canonical, top.error()));
  bool empty = true;
  for (const platform::files::FolderEntry& entry : *top) {
    // Hidden names count here, unlike in the tree counts: a folder holding only .git is not empty,
    // has zero counts, and gets the no-Markdown warning.
    if (entry.name != kFinderMetadata) empty = false;
  }

  auto counts = count_tree(*root);
  if (!counts) return base::fail(counts.error());

  InspectReport report;
  report.path = base::to_valid_utf8(canonical.native());
  report.label = folder_label(canonical);
  report.markdown_files = counts->markdown;
  report.other_files = counts->other;
  report.folders = counts->folders;
  // A restorable marker is enough, so a vault whose tavrin.json was lost is still recognised, even
  // if it also holds .obsidian.
  if (vault::inspect::is_tavrin_vault(canonical) || vault::inspect::has_tavrin_marker(canonical)) {
    report.kind = "tavrin";
    report.source = "Velkin vault";
  } else {
    // The first match wins: a folder with both .obsidian and .zen is reported as an Obsidian
    // vault.
    if (holds_folder(canonical, ".obsidian")) {
      report.source = "Obsidian vault";
    } else if (holds_folder(canonical, ".zennotes") || holds_folder(canonical, ".zen")) {
      report.source = "ZenNotes vault";
    } else {
      report.source = "Markdown folder";
    }
    // An empty folder keeps the source "Markdown folder", since an editor's folder would have made
    // it non-empty.
    report.kind = empty ? "empty" : "markdown";
  }
  if (empty) {
    report.warnings.emplace_back(kEmptyFolderWarning);
  } else if (report.markdown_files == 0) {
    // Reached only for a non-empty folder, so the two warnings never appear together.
    report.warnings.emplace_back(kNoMarkdownWarning);
  }
  if (counts->links != 0) {
    report.warnings.push_back(
        fmt::format("{} symbolic link{} will not be followed.", counts->links, counts->links == 1 ? "" : "s"));
  }
  return report;
}

bool read_vault_brain_enabled(const fs::path& root) {
  auto bytes = platform::files::read_file_bytes_no_follow(root / ".velkin" / "settings.json");
  // A missing .velkin folder gives the same error as a missing file, so a folder without settings
  // reads as enabled.
  if (!bytes) return bytes.error() == std::errc::no_such_file_or_directory;
  base::Json settings = base::Json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
  if (settings.is_discarded() || !settings.is_object()) return true;
  auto it = settings.find("brainEnabled");
  // The type is checked before get<bool>(), which would throw on another type; "false" as a string
  // or 0 therefore reads as true.
  if (it == settings.end() || !it->is_boolean()) return true;
  return it->get<bool>();
}

}  // namespace vault::inspect
