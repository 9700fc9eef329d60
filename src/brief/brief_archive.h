#pragma once
// The brief archive: the delivered briefs of `wiki/reference/briefs` (one
// note per brief, named by its date and an optional slug) merged with those
// of an older installation's `briefs` folder, and the count of brief
// artefacts on disk. Only reads; nothing here fails.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"

namespace brief {

inline constexpr std::string_view kBriefsRel = "wiki/reference/briefs";

struct OrletBrief {
  std::string stem;
  std::string title;
  std::string kind;
  std::string date;
  bool imported = false;
  std::optional<std::string> path;
  std::optional<std::string> audioPath;
};
base::OrderedJson to_json(const OrletBrief& brief);

// "YYYY-MM-DD" optionally followed by "-" and a slug of 1 to 40 of a-z, 0-9
// and "-" that does not begin with "-".
bool is_brief_stem(std::string_view stem);

// The briefs of `folder`, greatest stem first. `imported` fills `path`;
// `root` (the vault) lets `audioPath` be looked up.
std::vector<OrletBrief> scan_briefs(const std::filesystem::path& folder, bool imported,
                                    const std::optional<std::filesystem::path>& root);

// The vault's briefs and, once each, the older installation's others.
std::vector<OrletBrief> brief_list(const std::filesystem::path& root, const std::optional<std::filesystem::path>& legacy);

// Regular files in storage/orletPDFs, orletAudios, orletViews and
// orletBriefs, plus the legacy artefacts an import would still copy.
std::uint64_t artifact_count(const std::filesystem::path& root, const std::optional<std::filesystem::path>& legacy);

}  // namespace brief
