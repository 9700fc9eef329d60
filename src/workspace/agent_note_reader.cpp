#include "workspace/agent_note_reader.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/sys_error.h"
#include "base/unicode.h"
#include "organizer/librarian_rules.h"
#include "store/front_matter.h"
#include "store/paths.h"
#include "store/revision.h"
#include "store/secret_shape.h"
#include "store/secure_keywords.h"
#include "store/shelves.h"
#include "store/stamps.h"
#include "store/titles.h"
#include "store/vault_zones.h"

namespace workspace {
namespace {

constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

// Reads a whole file; O_NOFOLLOW keeps a symbolic link swapped in after the
// path was checked from being followed out of the vault.
std::expected<std::string, int> read_no_follow(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::unexpected(errno);
  std::string out;
  char buffer[65536];
  while (true) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      return std::unexpected(error);
    }
    if (got == 0) break;
    out.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return out;
}

std::string_view drop_one_line_break(std::string_view body) {
  if (body.starts_with("\r\n")) return body.substr(2);
  if (body.starts_with('\n')) return body.substr(1);
  return body;
}

}  // namespace

std::vector<std::string> secure_keywords_of(const corpus::CorpusStore& store) {
  if (store.unrestricted()) return {};
  auto settings = store.dot_read("settings");
  if (!settings) return {};
  return librarian_rules::LibrarianRules::from_config(*settings).secure_keywords;
}

bool note_is_secure(const corpus::CorpusStore& store, const std::vector<std::string>& frontmatter_lines,
                    std::string_view body, std::string_view title, std::string_view rel,
                    const std::vector<std::string>& keywords) {
  if (corpus::frontmatter_flag(frontmatter_lines, corpus::frontmatter_secure)) return true;
  if (corpus::frontmatter_flag(frontmatter_lines, corpus::frontmatter_secure_context)) return true;
  if (secret::contains_secret_shape(body)) return true;
  return !store.unrestricted() && corpus::name_matches_secure_keywords(title, rel, keywords);
}

base::Result<std::string> read_note_bytes(const corpus::CorpusStore& store, std::string_view rel) {
  auto path = corpus::resolve_in_root(store.root(), rel);
  if (!path) return base::fail(path.error());
  auto bytes = read_no_follow(*path);
  if (!bytes) return base::fail(fmt::format("read {}: {}", rel, base::system_error_text(bytes.error())));
  return std::move(*bytes);
}

base::Result<std::string> read_note_for_agent(corpus::CorpusStore& store, std::string_view reference) {
  return read_note_for_agent(store, reference, secure_keywords_of(store));
}

base::Result<std::string> read_note_for_agent(corpus::CorpusStore& store, std::string_view reference,
                                              const std::vector<std::string>& keywords) {
  auto rel = store.resolve_note_rel(reference);
  if (!rel) return base::fail(rel.error());
  if (corpus::classify_vault_path(store.unrestricted(), *rel) == corpus::VaultZone::Other) {
    return base::fail(fmt::format("not available to AI: {}", *rel));
  }
  auto path = corpus::resolve_in_root(store.root(), *rel);
  if (!path) return base::fail(path.error());
  auto text = read_no_follow(*path);
  if (!text) return base::fail(base::system_error_text(text.error()));
  if (!base::is_valid_utf8(*text)) return base::fail(std::string(kNotUtf8));

  corpus::ParsedNote parsed = corpus::parse_frontmatter(*text);
  static const std::vector<std::string> kNoLines;
  const auto& lines = parsed.frontmatter ? parsed.frontmatter->lines : kNoLines;
  std::string title = corpus::derive_title(drop_one_line_break(parsed.body));
  if (note_is_secure(store, lines, parsed.body, title, *rel, keywords)) {
    return base::fail(std::string(kSecureNoteRemoteRefusal));
  }
  return std::move(*text);
}

NoteFileRecord note_file_record(const corpus::CorpusStore& store, std::string_view rel, std::string_view bytes) {
  NoteFileRecord record;
  corpus::ParsedNote parsed = corpus::parse_frontmatter(bytes);
  record.body = std::string(parsed.frontmatter ? drop_one_line_break(parsed.body) : parsed.body);
  record.revision = corpus::revision_of(bytes);
  record.disk_folder_id = std::string(corpus::folder_of_rel(rel));

  static const std::vector<std::string> kNoLines;
  const auto& lines = parsed.frontmatter ? parsed.frontmatter->lines : kNoLines;
  record.folder_id = corpus::display_folder(store.unrestricted(), record.disk_folder_id, lines);

  std::optional<std::int64_t> created, updated;
  if (parsed.frontmatter) {
    const auto& fm = *parsed.frontmatter;
    if (fm.created) created = corpus::parse_stamp_ms(*fm.created);
    if (fm.updated) updated = corpus::parse_stamp_ms(*fm.updated);
    record.pinned = fm.pinned.value_or(false);
    if (corpus::in_lifecycle_sink(record.disk_folder_id)) record.origin = fm.origin;
  }
  if (!created || !updated) {
    auto path = corpus::resolve_in_root(store.root(), rel);
    auto [file_created, file_modified] =
        path ? corpus::file_modified_ms(*path, store.clock()) : std::pair{corpus::now_ms(store.clock()),
                                                                          corpus::now_ms(store.clock())};
    if (!created) created = file_created;
    if (!updated) updated = file_modified;
  }
  record.created_at = *created;
  record.updated_at = *updated;
  return record;
}

}  // namespace workspace
