#pragma once
// The one read model of the daily brief for a vault, gathered from files
// alone on every call: the effective configuration (pinned to on-device
// models), the watchlist, creators and watched pages, the brief archive, the
// scheduler's notices and per-routine health, where the data comes from and
// which scheduler runs it. Building it never fails: every missing or
// malformed input has a fallback, so the worst case is a snapshot of
// defaults. An older stand-alone installation (`orlet` in the home folder)
// is read as a fallback source and never written.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "brief/brief_archive.h"
#include "brief/brief_config.h"
#include "brief/brief_health.h"
#include "brief/brief_routines.h"

namespace brief {

struct OrletCreator {
  std::string name;
  std::string handle;
  std::optional<std::string> channelId;
};

// `id`, `url`, `condition` and every other key of the page object as given.
struct OrletPage {
  std::uint64_t id = 0;
  std::string url;
  std::string condition;
  base::Json extra = base::Json::object();
};

struct OrletSnapshot {
  std::string source;  // "velkin", "legacy" or "empty"
  std::optional<std::filesystem::path> legacyRoot;
  OrletConfig config;
  std::string watchlist;
  std::uint64_t sections = 0;
  std::uint64_t topics = 0;
  std::vector<OrletCreator> creators;
  std::vector<OrletPage> pages;
  std::vector<OrletBrief> briefs;
  std::vector<OrletNotification> notifications;
  std::uint64_t artifactCount = 0;
  bool imported = false;
  std::string scheduler;  // "velkin", "legacy-launchd" or "none"
  std::vector<OrletHealth> health;
};
base::OrderedJson to_json(const OrletSnapshot& snapshot);

// HOME joined with "orlet"; none when HOME is unset or empty.
std::optional<std::filesystem::path> legacy_root();

// The configuration an older installation's folder stands for: the default
// with enabled routines, overlaid with its settings.json and
// config.local.json.
OrletConfig legacy_config(const std::filesystem::path& legacy);

OrletSnapshot snapshot_at(const std::filesystem::path& root, const std::optional<std::filesystem::path>& legacy,
                          const ChatModelSource& models = {});

// snapshot_at without a legacy folder, with the development watchlist table
// in place of the note when it holds one for `root`; scheduler "none".
OrletSnapshot dev_orlet_snapshot(const std::filesystem::path& root, const ChatModelSource& models = {});

}  // namespace brief
