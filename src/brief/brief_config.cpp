/*
 * Turns the configuration between JSON and its record, and does the bounded file reads that the
 * other brief code shares. A read goes from a path or a place beneath a root to an open
 * descriptor, then to checked text, to a strict JSON value and finally to the record. The value
 * readers stop at the first problem and return its cause, while the file readers reduce any
 * failure to an empty optional. The readers are templates, so that plain and ordered JSON obey the
 * same rules. Writing builds ordered objects member by member, which makes the order of the
 * assignments the order of the keys in the file.
 */
#include "brief/brief_config.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <limits>

#include "base/strict_json.h"
#include "base/unicode.h"
#include "platform/descriptor_calls.h"
#include "platform/path_ops.h"
#include "brief/brief_json.h"

namespace brief {

namespace {

// Indexed by the numeric value of OrletPdfPreset, both when reading and in preset_name, so the
// order must match the enum. A new preset needs a place in the enum, in this array and in the list
// of the unknown-variant message in read_theme.
constexpr std::array<std::string_view, 6> kPresetNames = {"velkin", "charcoal", "warmLight",
                                                          "warmDark", "paper",    "custom"};

template <class J>
base::Result<OrletPdfPalette> read_palette(const J& v) {
  if (!v.is_object()) return base::fail(json::invalid_type(v, "struct OrletPdfPalette"));
  OrletPdfPalette p;
  json::Fields<J> f(v);
  // Moves one required text into its member, or hands the failure up for the loop below to return.
  auto take = [&](std::string_view key, std::string& out) -> base::Status {
    auto s = f.template required<std::string>(key);
    if (!s) return base::fail(std::move(s.error()));
    out = std::move(*s);
    return {};
  };
  // All six colours are required. The defaults in OrletPdfPalette apply only when no palette is
  // read at all; a partial one is refused rather than filled up. Whether a text is a colour is not
  // checked here.
  for (auto [key, out] : std::array<std::pair<std::string_view, std::string*>, 6>{
           {{"background", &p.background},
            {"surface", &p.surface},
            {"text", &p.text},
            {"muted", &p.muted},
            {"accent", &p.accent},
            {"rule", &p.rule}}}) {
    if (auto s = take(key, *out); !s) return base::fail(std::move(s.error()));
  }
  return p;
}

template <class J>
base::Result<OrletPdfTheme> read_theme(const J& v) {
  if (!v.is_object()) return base::fail(json::invalid_type(v, "struct OrletPdfTheme"));
  // Starts with the default preset and colours, so an empty object is a valid theme.
  OrletPdfTheme theme;
  json::Fields<J> f(v);
  if (const J* preset = f.find("preset")) {
    if (!preset->is_string()) return base::fail(json::invalid_type(*preset, "a string"));
    const std::string name = preset->template get<std::string>();
    bool found = false;
    for (std::size_t i = 0; i < kPresetNames.size(); ++i) {
      if (kPresetNames[i] == name) {
        // The position is the enum value: "warmDark" stands at index 3 and becomes
        // OrletPdfPreset::warmDark, the fourth enumerator. The comparison is exact, including
        // case.
        theme.preset = static_cast<OrletPdfPreset>(i);
        found = true;
      }
    }
    if (!found) {
      return base::fail(json::unknown_variant(
          name, {"velkin", "charcoal", "warmLight", "warmDark", "paper", "custom"}));
    }
  }
  // A null here goes to read_palette and fails as a wrong type, whereas a null `resolved` below
  // counts as not given.
  if (const J* custom = f.find("custom")) {
    auto p = read_palette(*custom);
    if (!p) return base::fail(std::move(p.error()));
    theme.custom = std::move(*p);
  }
  if (const J* resolved = f.find("resolved"); resolved != nullptr && !resolved->is_null()) {
    auto p = read_palette(*resolved);
    if (!p) return base::fail(std::move(p.error()));
    theme.resolved = std::move(*p);
  }
  return theme;
}

// Reads an object whose `kind` selects the variant and thereby which other keys are required.
// {"kind": "everySecs", "secs": 900} becomes EverySecs{900}; without `secs` the same object fails.
template <class J>
base::Result<OrletSchedule> read_schedule(const J& v) {
  if (!v.is_object()) return base::fail(json::invalid_type(v, "internally tagged enum OrletSchedule"));
  json::Fields<J> f(v);
  const J* tag = f.find("kind");
  if (tag == nullptr) return base::fail(std::string("missing field `kind`"));
  if (!tag->is_string()) return base::fail(json::invalid_type(*tag, "a string"));
  const std::string kind = tag->template get<std::string>();
  if (kind == "dailyAt") {
    auto hhmm = f.template required<std::string>("hhmm");
    if (!hhmm) return base::fail(std::move(hhmm.error()));
    auto lead = f.template required<std::uint32_t>("leadMinutes");
    if (!lead) return base::fail(std::move(lead.error()));
    // `hhmm` is taken as any text; its form as a time of day is not checked here.
    return OrletSchedule{DailyAt{std::move(*hhmm), *lead}};
  }
  if (kind == "everySecs") {
    auto secs = f.template required<std::uint32_t>("secs");
    if (!secs) return base::fail(std::move(secs.error()));
    return OrletSchedule{EverySecs{*secs}};
  }
  if (kind == "alwaysOn") return OrletSchedule{AlwaysOn{}};
  return base::fail(json::unknown_variant(kind, {"dailyAt", "everySecs", "alwaysOn"}));
}

// Collects each member in a local first and fills the record only after all of them have been
// read. The order of the reads decides which cause is reported when several members are wrong.
template <class J>
base::Result<OrletRoutine> read_routine(const J& v) {
  if (!v.is_object()) return base::fail(json::invalid_type(v, "struct OrletRoutine"));
  json::Fields<J> f(v);
  OrletRoutine r;
  auto id = f.template required<std::string>("id");
  if (!id) return base::fail(std::move(id.error()));
  auto label = f.template required<std::string>("label");
  if (!label) return base::fail(std::move(label.error()));
  auto kind = f.template required<std::string>("kind");
  if (!kind) return base::fail(std::move(kind.error()));
  auto enabled = f.template required<bool>("enabled");
  if (!enabled) return base::fail(std::move(enabled.error()));
  const J* schedule = f.find("schedule");
  if (schedule == nullptr) return base::fail(std::string("missing field `schedule`"));
  auto sched = read_schedule(*schedule);
  if (!sched) return base::fail(std::move(sched.error()));
  auto lanes = f.template required<std::vector<std::string>>("lanes");
  if (!lanes) return base::fail(std::move(lanes.error()));
  auto prompt = f.template optional<std::string>("prompt");
  if (!prompt) return base::fail(std::move(prompt.error()));
  r.id = std::move(*id);
  r.label = std::move(*label);
  r.kind = std::move(*kind);
  r.enabled = *enabled;
  r.schedule = std::move(*sched);
  r.lanes = std::move(*lanes);
  r.prompt = std::move(*prompt);
  return r;
}

// Reads the whole record or fails; no partly filled configuration gets out. The nested objects
// each get their own Fields reader, and errors from the theme and routine readers are passed up as
// they are.
template <class J>
base::Result<OrletConfig> read_config_value(const J& v) {
  if (!v.is_object()) return base::fail(json::invalid_type(v, "struct OrletConfig"));
  json::Fields<J> f(v);
  OrletConfig c;
  auto version = f.template required<std::uint32_t>("version");
  if (!version) return base::fail(std::move(version.error()));
  c.version = *version;
  auto timezone = f.template required<std::string>("timezone");
  if (!timezone) return base::fail(std::move(timezone.error()));
  c.timezone = std::move(*timezone);

  const J* times = f.find("deliveryTimes");
  if (times == nullptr) return base::fail(std::string("missing field `deliveryTimes`"));
  if (!times->is_object()) return base::fail(json::invalid_type(*times, "struct OrletDeliveryTimes"));
  // Fields over the inner object, so the three keys are looked up in `deliveryTimes` and not at
  // the top level.
  json::Fields<J> tf(*times);
  // Each entry pairs a key with the address of the member it fills. The keys are required, so the
  // times preset in OrletDeliveryTimes do not stand in for a missing one.
  for (auto [key, out] : std::array<std::pair<std::string_view, std::string*>, 3>{
           {{"morning", &c.deliveryTimes.morning}, {"lunch", &c.deliveryTimes.lunch}, {"night", &c.deliveryTimes.night}}}) {
    auto s = tf.template required<std::string>(key);
    if (!s) return base::fail(std::move(s.error()));
    *out = std::move(*s);
  }

  auto lead = f.template required<std::uint32_t>("leadMinutes");
  if (!lead) return base::fail(std::move(lead.error()));
  c.leadMinutes = *lead;

  // The object itself is required although its slots are optional: to_json writes {} when no
  // override is set, and that has to read back.
  const J* overrides = f.find("leadOverrides");
  if (overrides == nullptr) return base::fail(std::string("missing field `leadOverrides`"));
  if (!overrides->is_object()) return base::fail(json::invalid_type(*overrides, "struct OrletLeadOverrides"));
  json::Fields<J> of(*overrides);
  // The targets are optionals and are assigned as such, which keeps "no override" distinct from an
  // override of 0 minutes.
  for (auto [key, out] : std::array<std::pair<std::string_view, std::optional<std::uint32_t>*>, 3>{
           {{"morning", &c.leadOverrides.morning},
            {"lunch", &c.leadOverrides.lunch},
            {"night", &c.leadOverrides.night}}}) {
    auto n = of.template optional<std::uint32_t>(key);
    if (!n) return base::fail(std::move(n.error()));
    *out = *n;
  }

  auto model = f.template required<std::string>("briefModel");
  if (!model) return base::fail(std::move(model.error()));
  c.briefModel = std::move(*model);

  const J* policy = f.find("modelPolicy");
  if (policy == nullptr) return base::fail(std::string("missing field `modelPolicy`"));
  if (!policy->is_object()) return base::fail(json::invalid_type(*policy, "struct OrletModelPolicy"));
  json::Fields<J> pf(*policy);
  auto primary = pf.template required<std::string>("primary");
  if (!primary) return base::fail(std::move(primary.error()));
  auto fallbacks = pf.template required<std::vector<std::string>>("fallbacks");
  if (!fallbacks) return base::fail(std::move(fallbacks.error()));
  auto helper = pf.template optional<std::string>("localHelper");
  if (!helper) return base::fail(std::move(helper.error()));
  // Filled by position, so the order here must follow the declaration of OrletModelPolicy.
  // Swapping members of the struct needs the same swap here.
  c.modelPolicy = {std::move(*primary), std::move(*fallbacks), std::move(*helper)};

  // Without this key the default theme of the record stays in place. A null is not treated as
  // missing; read_theme refuses it.
  if (const J* theme = f.find("pdfTheme")) {
    auto t = read_theme(*theme);
    if (!t) return base::fail(std::move(t.error()));
    c.pdfTheme = std::move(*t);
  }

  const J* routines = f.find("routines");
  if (routines == nullptr) return base::fail(std::string("missing field `routines`"));
  if (!routines->is_array()) return base::fail(json::invalid_type(*routines, "a sequence"));
  // One bad routine refuses the whole configuration. An empty array is fine, and repeated ids are
  // not checked here.
  for (const J& item : *routines) {
    auto r = read_routine(item);
    if (!r) return base::fail(std::move(r.error()));
    c.routines.push_back(std::move(*r));
  }

  // Both a missing key and null mean no travel, but once an object is given, all three of its
  // texts are required.
  if (const J* travel = f.find("travel"); travel != nullptr && !travel->is_null()) {
    if (!travel->is_object()) return base::fail(json::invalid_type(*travel, "struct OrletTravel"));
    json::Fields<J> trf(*travel);
    OrletTravel t;
    for (auto [key, out] : std::array<std::pair<std::string_view, std::string*>, 3>{
             {{"start", &t.start}, {"end", &t.end}, {"tz", &t.tz}}}) {
      auto s = trf.template required<std::string>(key);
      if (!s) return base::fail(std::move(s.error()));
      *out = std::move(*s);
    }
    c.travel = std::move(t);
  }
  return c;
}

// Takes over the descriptor, so it is closed on every way out. The checks are made on the open
// file itself, which ties the type and size to the bytes that are then read, whatever happens to
// the name meanwhile.
std::optional<std::string> read_open_file(platform::files::UniqueFd fd) {
  struct stat info {};
  if (platform::files::stat_fd(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  // A size of exactly 2,097,152 bytes passes and 2,097,153 does not. The cast to an unsigned type
  // would turn a negative size into a huge one, which is refused too.
  if (static_cast<std::uintmax_t>(info.st_size) > kBriefFileLimit) return std::nullopt;
  auto bytes = platform::files::read_descriptor(fd.get(), static_cast<std::size_t>(info.st_size));
  // A file that grew after the size was taken is judged by what was read.
  if (!bytes || bytes->size() > kBriefFileLimit) return std::nullopt;
  // Checked on the whole text before any parsing, so callers only receive valid UTF-8.
  if (!base::is_valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace

base::Result<OrletConfig> config_from_json(const base::Json& value) { return read_config_value(value); }
base::Result<OrletConfig> config_from_json(const base::OrderedJson& value) { return read_config_value(value); }
base::Result<OrletPdfPalette> palette_from_json(const base::Json& value) { return read_palette(value); }
base::Result<OrletPdfPalette> palette_from_json(const base::OrderedJson& value) { return read_palette(value); }

std::optional<std::string> read_bounded_text(const platform::files::BeneathPath& place) {
  // This first look turns away missing, special and oversized files before anything is opened. It
  // does not settle the matter: read_open_file repeats the type and size checks on the descriptor.
  auto info = platform::files::stat_at(place);
  if (!info || !S_ISREG(info->st_mode) || static_cast<std::uintmax_t>(info->st_size) > kBriefFileLimit) {
    return std::nullopt;
  }
  // open_regular refuses a link or a non-regular file swapped in after the
  // look above, and never blocks on a planted FIFO.
  auto fd = platform::files::open_regular(place);
  if (!fd) return std::nullopt;
  return read_open_file(std::move(*fd));
}

// Opens the parent folder as a root and reads the last component beneath it, so both overloads end
// in the same checks.
std::optional<std::string> read_bounded_text(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path absolute = platform::files::absolute(path, ec);
  // A path ending in a separator has no filename and is refused, since there would be no child to
  // open.
  if (ec || !absolute.has_filename()) return std::nullopt;
  auto root = platform::files::RootDir::open(absolute.parent_path());
  if (!root) return std::nullopt;
  auto place = platform::files::BeneathPath(std::move(*root)).child(absolute.filename().string());
  if (!place) return std::nullopt;
  return read_bounded_text(*place);
}

namespace {

// Passes "no text" through and drops the parser's cause, so a missing file and a malformed one
// look the same to the caller.
std::optional<base::Json> parse_file_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto value = base::parse_strict(*text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

// Adds the shape check on top of parse_file_text; read_json_file stops before it and accepts any
// JSON value.
std::optional<OrletConfig> config_of(const std::optional<std::string>& text) {
  auto value = parse_file_text(text);
  if (!value) return std::nullopt;
  auto config = config_from_json(*value);
  if (!config) return std::nullopt;
  return std::move(*config);
}

}  // namespace

std::optional<OrletConfig> read_config(const std::filesystem::path& path) { return config_of(read_bounded_text(path)); }
std::optional<OrletConfig> read_config(const platform::files::BeneathPath& place) {
  return config_of(read_bounded_text(place));
}
std::optional<base::Json> read_json_file(const std::filesystem::path& path) {
  return parse_file_text(read_bounded_text(path));
}
std::optional<base::Json> read_json_file(const platform::files::BeneathPath& place) {
  return parse_file_text(read_bounded_text(place));
}

// Does no range check: the value must be one of the declared enumerators.
std::string_view preset_name(OrletPdfPreset preset) { return kPresetNames[static_cast<std::size_t>(preset)]; }

base::OrderedJson to_json(const OrletPdfPalette& p) {
  base::OrderedJson out = base::OrderedJson::object();
  out["background"] = p.background;
  out["surface"] = p.surface;
  out["text"] = p.text;
  out["muted"] = p.muted;
  out["accent"] = p.accent;
  out["rule"] = p.rule;
  return out;
}

base::OrderedJson to_json(const OrletPdfTheme& theme) {
  base::OrderedJson out = base::OrderedJson::object();
  out["preset"] = preset_name(theme.preset);
  out["custom"] = to_json(theme.custom);
  // `resolved` is left out when unset, while `preset` and `custom` are written even if they hold
  // the defaults.
  if (theme.resolved) out["resolved"] = to_json(*theme.resolved);
  return out;
}

base::OrderedJson to_json(const OrletRoutine& r) {
  base::OrderedJson schedule = base::OrderedJson::object();
  // Mirrors read_schedule: the `kind` texts and the member names must stay the same in both, or a
  // written file is refused at the next read. The last branch stands for AlwaysOn, so a new
  // alternative in the variant needs its own branch before it.
  if (const auto* daily = std::get_if<DailyAt>(&r.schedule)) {
    schedule["kind"] = "dailyAt";
    schedule["hhmm"] = daily->hhmm;
    schedule["leadMinutes"] = daily->leadMinutes;
  } else if (const auto* every = std::get_if<EverySecs>(&r.schedule)) {
    schedule["kind"] = "everySecs";
    schedule["secs"] = every->secs;
  } else {
    schedule["kind"] = "alwaysOn";
  }
  base::OrderedJson out = base::OrderedJson::object();
  out["id"] = r.id;
  out["label"] = r.label;
  out["kind"] = r.kind;
  out["enabled"] = r.enabled;
  out["schedule"] = std::move(schedule);
  out["lanes"] = r.lanes;
  if (r.prompt) out["prompt"] = *r.prompt;
  return out;
}

base::OrderedJson to_json(const OrletConfig& c) {
  base::OrderedJson out = base::OrderedJson::object();
  out["version"] = c.version;
  out["timezone"] = c.timezone;
  out["deliveryTimes"] = base::OrderedJson::object();
  out["deliveryTimes"]["morning"] = c.deliveryTimes.morning;
  out["deliveryTimes"]["lunch"] = c.deliveryTimes.lunch;
  out["deliveryTimes"]["night"] = c.deliveryTimes.night;
  out["leadMinutes"] = c.leadMinutes;
  base::OrderedJson overrides = base::OrderedJson::object();
  // Unset slots are omitted. With only `lunch` set to 20 the object is {"lunch": 20}, and an
  // override of 0 is still written because the optional is tested, not the number.
  if (c.leadOverrides.morning) overrides["morning"] = *c.leadOverrides.morning;
  if (c.leadOverrides.lunch) overrides["lunch"] = *c.leadOverrides.lunch;
  if (c.leadOverrides.night) overrides["night"] = *c.leadOverrides.night;
  out["leadOverrides"] = std::move(overrides);
  out["briefModel"] = c.briefModel;
  base::OrderedJson policy = base::OrderedJson::object();
  policy["primary"] = c.modelPolicy.primary;
  policy["fallbacks"] = c.modelPolicy.fallbacks;
  // Keeps its key even without a value, unlike the overrides above and `travel` below, which are
  // omitted when unset.
  policy["localHelper"] = base::value_or_null(c.modelPolicy.localHelper);
  out["modelPolicy"] = std::move(policy);
  out["pdfTheme"] = to_json(c.pdfTheme);
  base::OrderedJson routines = base::OrderedJson::array();
  for (const OrletRoutine& r : c.routines) routines.push_back(to_json(r));
  out["routines"] = std::move(routines);
  if (c.travel) {
    base::OrderedJson travel = base::OrderedJson::object();
    travel["start"] = c.travel->start;
    travel["end"] = c.travel->end;
    travel["tz"] = c.travel->tz;
    out["travel"] = std::move(travel);
  }
  return out;
}

// Only builds the bytes and writes nothing; the path serves the error sentence alone.
base::Result<std::string> config_file_bytes(const OrletConfig& config, const std::filesystem::path& for_sentence) {
  return json::pretty_bytes(to_json(config), for_sentence);
}

}  // namespace brief
