#pragma once
// The daily brief's configuration: the record kept per vault in
// `.velkin/routines/config.json`, its strict reader and its one written form.
//
// Reading is strict and quiet. A file counts only when it is a regular file
// (a symbolic link is never followed), at most kBriefFileLimit bytes, valid
// UTF-8 and one JSON value of the expected shape; a key given twice anywhere,
// a wrong type, a missing required key, an unknown preset or schedule kind,
// or an integer that is negative, fractional or above 2^32-1 makes the whole
// file count as absent. Unknown keys are ignored when read and dropped on the
// next write. String contents are not judged here (brief_validation.h).
//
// Written form: two-space indented JSON, keys in declaration order, one final
// line feed; the same members compact inside replies (the brief snapshot).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json_fwd.h"
#include "base/result.h"
#include "platform/beneath.h"

namespace brief {

namespace pdf {

// The six colours of the PDF edition; the defaults are the default palette.
struct OrletPdfPalette {
  std::string background = "#161616";
  std::string surface = "#1f1e1c";
  std::string text = "#e9e7e2";
  std::string muted = "#a8a49c";
  std::string accent = "#d9a868";
  std::string rule = "#2e2c29";
  bool operator==(const OrletPdfPalette&) const = default;
};

}  // namespace pdf

using pdf::OrletPdfPalette;

enum class OrletPdfPreset { velkin, charcoal, warmLight, warmDark, paper, custom };

struct OrletPdfTheme {
  OrletPdfPreset preset = OrletPdfPreset::velkin;
  OrletPdfPalette custom;
  std::optional<OrletPdfPalette> resolved;
};

struct OrletDeliveryTimes {
  std::string morning = "07:00";
  std::string lunch = "12:00";
  std::string night = "18:00";
};

// An unset slot means the configuration's leadMinutes.
struct OrletLeadOverrides {
  std::optional<std::uint32_t> morning;
  std::optional<std::uint32_t> lunch;
  std::optional<std::uint32_t> night;
};

struct OrletModelPolicy {
  std::string primary;
  std::vector<std::string> fallbacks;
  std::optional<std::string> localHelper;
};

struct OrletTravel {
  std::string start;
  std::string end;
  std::string tz;
};

struct DailyAt {
  std::string hhmm;
  std::uint32_t leadMinutes = 0;
};
struct EverySecs {
  std::uint32_t secs = 0;
};
struct AlwaysOn {};
using OrletSchedule = std::variant<DailyAt, EverySecs, AlwaysOn>;

struct OrletRoutine {
  std::string id;
  std::string label;
  std::string kind;
  bool enabled = false;
  OrletSchedule schedule;
  std::vector<std::string> lanes;
  std::optional<std::string> prompt;
};

struct OrletConfig {
  std::uint32_t version = 1;
  std::string timezone;
  OrletDeliveryTimes deliveryTimes;
  std::uint32_t leadMinutes = 0;
  OrletLeadOverrides leadOverrides;
  std::string briefModel;
  OrletModelPolicy modelPolicy;
  OrletPdfTheme pdfTheme;
  std::vector<OrletRoutine> routines;
  std::optional<OrletTravel> travel;
};

// Bound of every brief file read: 2 MiB, inclusive.
inline constexpr std::uintmax_t kBriefFileLimit = 2'097'152;

// The vault-relative place of the configuration.
inline constexpr std::string_view kConfigRel = ".velkin/routines/config.json";

// ---- reading

// The record from a parsed JSON value. Failures are the JSON reader's causes,
// as an argument error carries them: "missing field `rule`", "duplicate field
// `rule`", "invalid type: string \"x\", expected u32", "unknown variant `x`,
// expected one of `velkin`, …".
base::Result<OrletConfig> config_from_json(const base::Json& value);
base::Result<OrletConfig> config_from_json(const base::OrderedJson& value);
base::Result<OrletPdfPalette> palette_from_json(const base::Json& value);
base::Result<OrletPdfPalette> palette_from_json(const base::OrderedJson& value);

// A bounded read (see the top of this file) of a file by path: the folders
// on the way are the caller's, the last component is never followed.
std::optional<std::string> read_bounded_text(const std::filesystem::path& path);
// The same beneath a root: no link anywhere on the way.
std::optional<std::string> read_bounded_text(const platform::files::BeneathPath& place);

// The configuration at `path`, or nothing (no message, no log).
std::optional<OrletConfig> read_config(const std::filesystem::path& path);
std::optional<OrletConfig> read_config(const platform::files::BeneathPath& place);
// Any one JSON value (duplicate keys refused), or nothing.
std::optional<base::Json> read_json_file(const std::filesystem::path& path);
std::optional<base::Json> read_json_file(const platform::files::BeneathPath& place);

// ---- writing

std::string_view preset_name(OrletPdfPreset preset);
base::OrderedJson to_json(const OrletPdfPalette& palette);
base::OrderedJson to_json(const OrletPdfTheme& theme);
base::OrderedJson to_json(const OrletRoutine& routine);
base::OrderedJson to_json(const OrletConfig& config);

// The bytes of config.json: indented, one final line feed. "encode {}: {}"
// (the path given for the sentence) when a text cannot be encoded.
base::Result<std::string> config_file_bytes(const OrletConfig& config, const std::filesystem::path& for_sentence);

}  // namespace brief
