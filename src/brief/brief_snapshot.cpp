/*
 * Merges small JSON and text files from a vault, and from an older installation's folder, into one
 * snapshot value, and turns that value into JSON. The parsers answer none for a malformed file,
 * and snapshot_at takes that as its cue to try the next source, so a list or settings file is used
 * whole or not at all. The configuration is settled first because notices and health are computed
 * from it; the section and topic counts are taken from whichever watchlist text won.
 */
#include "brief/brief_snapshot.h"

#include <cstdlib>
#include <map>

#include "base/unicode.h"
#include "platform/app_dirs.h"
#include "platform/path_ops.h"
#include "brief/brief_files.h"
#include "brief/brief_json.h"
#include "brief/brief_watchlist.h"

namespace brief {

namespace {

constexpr std::string_view kImportReportRel = ".velkin/routines/import-report.json";
constexpr std::string_view kCreatorsRel = ".velkin/routines/creators.json";
constexpr std::string_view kPagesRel = ".velkin/routines/pages.json";
constexpr std::string_view kManagedRel = ".velkin/routines/velkin-managed.json";

// An unopened folder, a path that cannot be placed and a file that does not read all become the
// same none, so callers can hand the result straight to a parser without checks of their own.
std::optional<base::Json> json_at(const std::optional<platform::files::RootDir>& dir, std::string_view rel) {
  if (!dir) return std::nullopt;
  auto at = place(*dir, rel);
  if (!at) return std::nullopt;
  return read_json_file(*at);
}

std::optional<std::string> text_at(const std::optional<platform::files::RootDir>& dir, std::string_view rel) {
  if (!dir) return std::nullopt;
  auto at = place(*dir, rel);
  if (!at) return std::nullopt;
  return read_bounded_text(*at);
}

// One bad element discards the whole list, which lets snapshot_at fall back to the older file. An
// empty array is a valid list and comes back as an empty vector, not as none.
std::optional<std::vector<OrletCreator>> creators_of(const std::optional<base::Json>& value) {
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<OrletCreator> out;
  for (const base::Json& item : *value) {
    if (!item.is_object()) return std::nullopt;
    json::Fields<base::Json> f(item);
    auto name = f.required<std::string>("name");
    auto handle = f.required<std::string>("handle");
    // Two layers come back here: the outer one is empty when the field has the wrong type, the
    // inner one when the id is simply not given. Only the first rejects the list.
    auto channel = f.optional<std::string>("channelId");
    if (!name || !handle || !channel) return std::nullopt;
    out.push_back({std::move(*name), std::move(*handle), std::move(*channel)});
  }
  return out;
}

std::optional<std::vector<OrletPage>> pages_of(const std::optional<base::Json>& value) {
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<OrletPage> out;
  for (const base::Json& item : *value) {
    if (!item.is_object()) return std::nullopt;
    auto id = item.find("id");
    // The parser marks non-negative literals as unsigned, while values built in code may be
    // signed, so both forms are accepted. 7 passes; -1, 7.0 and "7" reject the whole list.
    if (id == item.end() || !(id->is_number_unsigned() || (id->is_number_integer() && id->get<std::int64_t>() >= 0))) {
      return std::nullopt;
    }
    auto url = item.find("url");
    if (url == item.end() || !url->is_string()) return std::nullopt;
    OrletPage page;
    page.id = id->get<std::uint64_t>();
    page.url = url->get<std::string>();
    // A null condition counts as a missing one and leaves the empty string; any other non-string
    // value rejects the list.
    if (auto condition = item.find("condition"); condition != item.end() && !condition->is_null()) {
      if (!condition->is_string()) return std::nullopt;
      page.condition = condition->get<std::string>();
    }
    // Keys without a field of their own are kept here so that to_json can write them back. The
    // three named keys must stay out, or they would be written twice and the later value would
    // win.
    for (auto it = item.begin(); it != item.end(); ++it) {
      if (it.key() != "id" && it.key() != "url" && it.key() != "condition") page.extra[it.key()] = it.value();
    }
    out.push_back(std::move(page));
  }
  return out;
}

// A legacy settings.json: every key optional, null meaning absent; a wrong
// type anywhere makes the whole file count as absent.
struct LegacySettings {
  std::optional<std::string> timezone;
  std::optional<std::uint32_t> leadMinutes;
  // Holds whatever keys the file has. Each value must read as an unsigned 32-bit number, but
  // legacy_config later picks out only "morning", "lunch" and "night".
  std::optional<std::map<std::string, std::uint32_t>> leadOverrides;
  std::optional<OrletDeliveryTimes> deliveryTimes;
  std::optional<std::string> briefModel;
  std::optional<OrletTravel> travel;
};

// Fills a local value and returns it only after the last check, so a bad "travel" entry also drops
// a timezone that had already been read.
std::optional<LegacySettings> legacy_settings(const std::optional<base::Json>& value) {
  if (!value || !value->is_object()) return std::nullopt;
  json::Fields<base::Json> f(*value);
  LegacySettings s;
  auto tz = f.optional<std::string>("timezone");
  auto lead = f.optional<std::uint32_t>("leadMinutes");
  auto model = f.optional<std::string>("briefModel");
  if (!tz || !lead || !model) return std::nullopt;
  s.timezone = *tz;
  s.leadMinutes = *lead;
  s.briefModel = *model;
  // A null or missing object leaves the field unset. An empty object gives an empty map, which
  // still replaces the default overrides in legacy_config with three unset slots.
  if (const base::Json* o = f.find("leadOverrides"); o != nullptr && !o->is_null()) {
    if (!o->is_object()) return std::nullopt;
    std::map<std::string, std::uint32_t> map;
    for (auto it = o->begin(); it != o->end(); ++it) {
      auto n = json::Reader<std::uint32_t>::from_json(it.value());
      if (!n) return std::nullopt;
      map[it.key()] = *n;
    }
    s.leadOverrides = std::move(map);
  }
  // The three times come together or not at all: one missing time rejects the file. Only their
  // type is checked here, not the HH:MM form.
  if (const base::Json* t = f.find("deliveryTimes"); t != nullptr && !t->is_null()) {
    if (!t->is_object()) return std::nullopt;
    json::Fields<base::Json> tf(*t);
    auto m = tf.required<std::string>("morning");
    auto l = tf.required<std::string>("lunch");
    auto n = tf.required<std::string>("night");
    if (!m || !l || !n) return std::nullopt;
    s.deliveryTimes = OrletDeliveryTimes{*m, *l, *n};
  }
  if (const base::Json* t = f.find("travel"); t != nullptr && !t->is_null()) {
    if (!t->is_object()) return std::nullopt;
    json::Fields<base::Json> tf(*t);
    auto a = tf.required<std::string>("start");
    auto b = tf.required<std::string>("end");
    auto z = tf.required<std::string>("tz");
    if (!a || !b || !z) return std::nullopt;
    s.travel = OrletTravel{*a, *b, *z};
  }
  return s;
}

// Both a pointer that does not parse and a path that does not exist throw, and the catch turns
// either into none. A value of another type, such as a number, is none as well.
std::optional<std::string> string_at(const base::Json& value, const std::string& pointer) {
  try {
    const base::Json& found = value.at(base::Json::json_pointer(pointer));
    if (found.is_string()) return found.get<std::string>();
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace

// Only builds the path. Whether the folder exists is checked by snapshot_at.
std::optional<std::filesystem::path> legacy_root() {
  std::optional<std::string> home = platform::home_as_set();
  if (!home || home->empty()) return std::nullopt;
  return std::filesystem::path(*home) / "orlet";
}

// The order matters: the settings are overlaid first, then the values derived from them, namely
// the primary model and the routines, are computed from the result.
OrletConfig legacy_config(const std::filesystem::path& legacy) {
  OrletConfig c = default_config(true);
  std::optional<platform::files::RootDir> dir = open_vault(legacy);
  LegacySettings s = legacy_settings(json_at(dir, "settings.json")).value_or(LegacySettings{});
  // Trimming serves only to detect a blank value, which keeps the default; a usable name is stored
  // with its spaces as given.
  if (s.timezone && !base::trim(*s.timezone).empty()) c.timezone = *s.timezone;
  if (s.deliveryTimes) c.deliveryTimes = *s.deliveryTimes;
  if (s.leadMinutes) c.leadMinutes = *s.leadMinutes;
  if (s.leadOverrides) {
    auto slot = [&](const char* name) -> std::optional<std::uint32_t> {
      auto it = s.leadOverrides->find(name);
      if (it == s.leadOverrides->end()) return std::nullopt;
      return it->second;
    };
    c.leadOverrides = {slot("morning"), slot("lunch"), slot("night")};
  }
  if (s.briefModel && !base::trim(*s.briefModel).empty()) c.briefModel = *s.briefModel;
  c.travel = s.travel;
  // Must follow the overlay of briefModel above, or the policy would keep the default model while
  // the brief model changed.
  c.modelPolicy.primary = c.briefModel;
  if (auto local = json_at(dir, "config.local.json")) {
    std::string provider = string_at(*local, "/llm/provider").value_or("mlx");
    std::optional<std::string> model;
    // A provider name is one pointer token: "~" and "/" are escaped.
    std::string token;
    for (char ch : provider) {
      if (ch == '~') token += "~0";
      else if (ch == '/') token += "~1";
      else token += ch;
    }
    // For the provider "a/b" the token is "a~1b" and the lookup goes to
    // "/llm/providers/a~1b/model". Unescaped, the slash would split the name into two steps of the
    // path. The general "/llm/model" is used only when the provider has no model string.
    model = string_at(*local, "/llm/providers/" + token + "/model");
    if (!model) model = string_at(*local, "/llm/model");
    // Assigned even when neither lookup found a model, so a readable config.local.json without one
    // clears the default helper.
    c.modelPolicy.localHelper = model;
  }
  // Built last because the routines take their schedules from the delivery times and leads settled
  // above.
  c.routines = builtin_routines(true, c.deliveryTimes, c.leadMinutes, c.leadOverrides);
  return c;
}

// Each part chooses its source separately, the vault first and the older folder second, so one
// snapshot can combine the vault's watchlist with the older installation's creators.
OrletSnapshot snapshot_at(const std::filesystem::path& root, const std::optional<std::filesystem::path>& legacy,
                          const ChatModelSource& models) {
  OrletSnapshot snap;
  std::optional<platform::files::RootDir> vault = open_vault(root);
  std::optional<OrletConfig> stored;
  if (vault) {
    if (auto at = place(*vault, kConfigRel)) stored = read_config(*at);
  }
  std::error_code ec;
  // Decides every later use of the older folder: when it is false, no legacy path reaches the
  // configuration, the brief list or the artifact count.
  const bool legacy_exists = legacy && platform::files::is_directory(*legacy, ec);
  std::optional<platform::files::RootDir> old = legacy_exists ? open_vault(*legacy) : std::nullopt;
  OrletConfig config;
  if (stored) {
    snap.source = "velkin";
    config = std::move(*stored);
  } else {
    // A watchlist or an import report marks the vault as in use even without a readable
    // configuration. The source is then "velkin", yet the configuration below still comes from the
    // older folder when there is one.
    if (vault && is_file(*vault, kWatchlistRel)) snap.source = "velkin";
    else if (vault && is_file(*vault, kImportReportRel)) snap.source = "velkin";
    else if (legacy_exists) snap.source = "legacy";
    else snap.source = "empty";
    config = legacy_exists ? legacy_config(*legacy) : default_config(false);
  }
  // Applied to the stored, the legacy and the default configuration alike. Code further down must
  // use snap.config, since the local one has been moved from.
  snap.config = local_only_config(std::move(config), models);

  // Only the vault's note has its front matter removed; the older watchlist.md is taken as it
  // stands.
  if (auto note = text_at(vault, kWatchlistRel)) {
    snap.watchlist = strip_front_matter(*note);
  } else if (auto old_note = text_at(old, "watchlist.md")) {
    snap.watchlist = std::move(*old_note);
  }

  // The fallback runs when the vault's list is missing or malformed. An empty array in the vault
  // is a valid answer and hides the older list.
  auto creators = creators_of(json_at(vault, kCreatorsRel));
  if (!creators) creators = creators_of(json_at(old, "creators.json"));
  snap.creators = creators.value_or(std::vector<OrletCreator>{});
  auto pages = pages_of(json_at(vault, kPagesRel));
  if (!pages) pages = pages_of(json_at(old, "watchers.json"));
  snap.pages = pages.value_or(std::vector<OrletPage>{});

  snap.briefs = brief_list(root, legacy_exists ? legacy : std::nullopt);
  WatchlistCounts counts = watchlist_counts(snap.watchlist);
  snap.sections = counts.sections;
  snap.topics = counts.topics;

  // The vault's marker file is tested first, so a vault that has it reports "velkin" even if a
  // "launchd" folder remains in the older installation.
  if (vault && is_file(*vault, kManagedRel)) snap.scheduler = "velkin";
  else if (old && is_folder(*old, "launchd")) snap.scheduler = "legacy-launchd";
  else snap.scheduler = "none";

  snap.notifications = brief::health::scheduler_notices(root, snap.config);
  snap.health = brief::health::routine_health(root, snap.config);
  if (legacy_exists) snap.legacyRoot = *legacy;
  snap.artifactCount = artifact_count(root, legacy_exists ? legacy : std::nullopt);
  snap.imported = vault && is_file(*vault, kImportReportRel);
  return snap;
}

OrletSnapshot dev_orlet_snapshot(const std::filesystem::path& root, const ChatModelSource& models) {
  OrletSnapshot snap = snapshot_at(root, std::nullopt, models);
  if (auto text = dev_watchlist(root)) {
    snap.watchlist = std::move(*text);
    // snapshot_at counted the text that was just replaced, so the counts have to be taken again to
    // match the new one.
    WatchlistCounts counts = watchlist_counts(snap.watchlist);
    snap.sections = counts.sections;
    snap.topics = counts.topics;
  }
  // Set whether or not a development text was found, overriding what the vault's marker file would
  // say.
  snap.scheduler = "none";
  return snap;
}

base::OrderedJson to_json(const OrletSnapshot& s) {
  base::OrderedJson out = base::OrderedJson::object();
  out["source"] = s.source;
  // Path names may hold bytes that are not UTF-8, and the JSON library throws on those when it
  // serialises a string.
  out["legacyRoot"] = s.legacyRoot ? base::OrderedJson(base::to_valid_utf8(s.legacyRoot->string()))
                                   : base::OrderedJson(nullptr);
  out["config"] = to_json(s.config);
  out["watchlist"] = s.watchlist;
  base::OrderedJson counts = base::OrderedJson::object();
  counts["sections"] = s.sections;
  counts["topics"] = s.topics;
  counts["creators"] = s.creators.size();
  counts["pages"] = s.pages.size();
  out["counts"] = std::move(counts);
  base::OrderedJson creators = base::OrderedJson::array();
  for (const OrletCreator& c : s.creators) {
    base::OrderedJson one = base::OrderedJson::object();
    one["name"] = c.name;
    one["handle"] = c.handle;
    one["channelId"] = base::value_or_null(c.channelId);
    creators.push_back(std::move(one));
  }
  out["creators"] = std::move(creators);
  base::OrderedJson pages = base::OrderedJson::array();
  for (const OrletPage& p : s.pages) {
    base::OrderedJson one = base::OrderedJson::object();
    // The named keys go first and the extra ones after them. pages_of keeps these three names out
    // of extra, so the loop below cannot overwrite them.
    one["id"] = p.id;
    one["url"] = p.url;
    one["condition"] = p.condition;
    // base::Json keeps its keys in ascending byte order.
    for (auto it = p.extra.begin(); it != p.extra.end(); ++it) one[it.key()] = base::OrderedJson::parse(it.value().dump());
    pages.push_back(std::move(one));
  }
  out["pages"] = std::move(pages);
  base::OrderedJson briefs = base::OrderedJson::array();
  for (const OrletBrief& b : s.briefs) briefs.push_back(to_json(b));
  out["briefs"] = std::move(briefs);
  base::OrderedJson notices = base::OrderedJson::array();
  for (const OrletNotification& n : s.notifications) notices.push_back(to_json(n));
  out["notifications"] = std::move(notices);
  out["artifactCount"] = s.artifactCount;
  out["imported"] = s.imported;
  out["scheduler"] = s.scheduler;
  base::OrderedJson health = base::OrderedJson::array();
  for (const OrletHealth& h : s.health) health.push_back(to_json(h));
  out["health"] = std::move(health);
  return out;
}

}  // namespace brief
