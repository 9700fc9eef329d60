// The configuration's strict reader and its one written form.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/json.h"
#include "brief/brief_config.h"
#include "brief/brief_routines.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string config_text_default() {
  auto bytes = brief::config_file_bytes(brief::default_config(true), "config.json");
  // A fatal assertion can't be used in a function returning a value. The check is reported, and
  // the next line still needs the bytes to be there.
  EXPECT_TRUE(bytes);
  return *bytes;
}

// The default configuration as JSON, changed by `edit`.
template <class Edit>
std::string config_text_edited(Edit edit) {
  // The ordered type keeps the keys as written, so the text keeps its order and only the edit
  // changes its content.
  base::OrderedJson value = base::OrderedJson::parse(config_text_default());
  edit(value);
  return value.dump(2);
}

TEST(BriefConfigReader, RefusesWhatIsNotExactlyAConfiguration) {
  struct Case {
    const char* what;
    std::string text;
    bool reads;
  };
  const std::string good = config_text_default();
  // Unknown keys and a missing pdfTheme are accepted, but leadOverrides must be there, even if
  // empty, and a given palette must be whole. For the duplicated key, substr(1) drops the opening
  // brace, so "version" stands once in the new start and once in the old text. 4294967296 is 2^32,
  // one more than 32 unsigned bits hold.
  const Case cases[] = {
      {"the default", good, true},
      {"an unknown key", config_text_edited([](auto& v) { v["extra"] = 1; }), true},
      {"no pdfTheme", config_text_edited([](auto& v) { v.erase("pdfTheme"); }), true},
      {"empty leadOverrides", config_text_edited([](auto& v) { v["leadOverrides"] = base::OrderedJson::object(); }), true},
      {"no leadOverrides", config_text_edited([](auto& v) { v.erase("leadOverrides"); }), false},
      {"a duplicated key", "{\"version\": 1, " + good.substr(1), false},
      {"an unknown schedule kind",
       config_text_edited([](auto& v) { v["routines"][3]["schedule"] = {{"kind", "hourly"}, {"secs", 60}}; }), false},
      {"an unknown preset", config_text_edited([](auto& v) { v["pdfTheme"]["preset"] = "neon"; }), false},
      {"a palette without rule", config_text_edited([](auto& v) { v["pdfTheme"]["custom"].erase("rule"); }), false},
      {"a negative integer", config_text_edited([](auto& v) { v["leadMinutes"] = -1; }), false},
      {"a fractional integer", config_text_edited([](auto& v) { v["leadMinutes"] = 1.5; }), false},
      {"an integer above u32", config_text_edited([](auto& v) { v["version"] = 4294967296ULL; }), false},
      {"trailing text", good + "x", false},
      {"surrounding white space", " \t\r\n" + good + "\n\n", true},
      {"invalid UTF-8", [&] {
         // One letter inside a string becomes a byte that is never valid UTF-8, so the JSON
         // structure stays intact and only the encoding is at fault. The default text must contain
         // "America", or replace would throw.
         std::string bad = good;
         bad.replace(bad.find("America"), 1, "\xff");
         return bad;
       }(), false},
  };
  testing_support::TempDir tmp;
  for (const Case& c : cases) {
    // Each case overwrites the same file, so the text is all that differs between the reads.
    fs::path file = tmp.write("config.json", c.text);
    EXPECT_EQ(brief::read_config(file).has_value(), c.reads) << c.what;
  }
}

TEST(BriefConfigReader, SizeLimitAndLinks) {
  testing_support::TempDir tmp;
  std::string text = config_text_default();
  // Padding with blanks brings the file to exactly the limit. Trailing white space is allowed, so
  // one blank more is refused for its size alone.
  text.resize(brief::kBriefFileLimit, ' ');
  fs::path exact = tmp.write("exact.json", text);
  EXPECT_TRUE(brief::read_config(exact));
  fs::path over = tmp.write("over.json", text + " ");
  EXPECT_FALSE(brief::read_config(over));
  EXPECT_FALSE(brief::read_json_file(over));

  fs::path target = tmp.write("real.json", config_text_default());
  fs::create_symlink(target, tmp / "link.json");
  // The target itself reads well, so the two refusals that follow are due to the link.
  EXPECT_TRUE(brief::read_config(target));
  EXPECT_FALSE(brief::read_config(tmp / "link.json"));
  EXPECT_FALSE(brief::read_json_file(tmp / "link.json"));
  fs::create_directory(tmp / "folder.json");
  EXPECT_FALSE(brief::read_config(tmp / "folder.json"));
  EXPECT_FALSE(brief::read_config(tmp / "missing.json"));
  // The general JSON reader refuses duplicate keys as well, not just the configuration reader.
  EXPECT_FALSE(brief::read_json_file(tmp.write("dup.json", R"({"a": 1, "a": 2})")));
}

TEST(BriefConfigWriter, WrittenFormDropsUnknownKeysAndAbsentOptionals) {
  testing_support::TempDir tmp;
  // Three different absences: a key the record doesn't know, a whole optional section, and one
  // optional value inside a section that stays.
  fs::path file = tmp.write("config.json", config_text_edited([](auto& v) {
                              v["extra"] = true;
                              v.erase("pdfTheme");
                              v["modelPolicy"].erase("localHelper");
                            }));
  auto config = brief::read_config(file);
  ASSERT_TRUE(config);
  // A missing section is filled with the velkin preset, an empty palette and no resolved one.
  EXPECT_EQ(config->pdfTheme.preset, brief::OrletPdfPreset::velkin);
  EXPECT_EQ(config->pdfTheme.custom, brief::OrletPdfPalette{});
  EXPECT_FALSE(config->pdfTheme.resolved);
  auto bytes = brief::config_file_bytes(*config, file);
  ASSERT_TRUE(bytes);
  // The written form has a fixed key order and two-space indentation, so equal records give equal
  // bytes.
  EXPECT_TRUE(bytes->starts_with("{\n  \"version\": 1,\n  \"timezone\": "));
  // Exactly one newline ends the file.
  EXPECT_TRUE(bytes->ends_with("}\n") && !bytes->ends_with("\n\n"));
  EXPECT_EQ(bytes->find("extra"), std::string::npos);
  // These optional fields are left out when unset, whereas localHelper, also unset, is written as
  // null. A change to the writer must keep the two treatments apart.
  EXPECT_EQ(bytes->find("travel"), std::string::npos);
  EXPECT_EQ(bytes->find("prompt"), std::string::npos);
  EXPECT_EQ(bytes->find("resolved"), std::string::npos);
  EXPECT_NE(bytes->find("\"localHelper\": null"), std::string::npos);
  EXPECT_NE(bytes->find("\"schedule\": {\n        \"kind\": \"dailyAt\",\n        \"hhmm\": \"07:00\""),
            std::string::npos);
  // What is written reads back as the same record.
  fs::path again = tmp.write("again.json", *bytes);
  auto reread = brief::read_config(again);
  ASSERT_TRUE(reread);
  // Writing, reading and writing again must give the same bytes, so saving an unchanged
  // configuration doesn't alter the file.
  EXPECT_EQ(*brief::config_file_bytes(*reread, again), *bytes);
}

TEST(BriefRoutines, BuiltinsDefaultsAndLocalModels) {
  brief::OrletConfig config = brief::default_config(false);
  ASSERT_EQ(config.routines.size(), 7u);
  // Each routine is packed as id, kind, schedule and number of lanes, so one comparison also fixes
  // their order. The first gives "morning:brief:07:00/60:3": daily at 07:00, 60 lead minutes,
  // three lanes.
  std::string summary;
  for (const brief::OrletRoutine& r : config.routines) {
    EXPECT_FALSE(r.enabled);
    summary += r.id + ":" + r.kind + ":";
    // The schedule holds one of several types, and get_if gives null for the others, so just the
    // matching branch adds text.
    if (auto* d = std::get_if<brief::DailyAt>(&r.schedule)) summary += d->hhmm + "/" + std::to_string(d->leadMinutes);
    if (auto* e = std::get_if<brief::EverySecs>(&r.schedule)) summary += std::to_string(e->secs);
    if (std::holds_alternative<brief::AlwaysOn>(r.schedule)) summary += "on";
    summary += ":" + std::to_string(r.lanes.size()) + " ";
  }
  EXPECT_EQ(summary,
            "morning:brief:07:00/60:3 lunch:brief:12:00/30:3 night:brief:18:00/30:3 creators:creators:3600:1 "
            "watchers:watchers:1800:1 doctor:doctor:1800:2 signal:signal:on:1 ");
  auto all_set = brief::builtin_routines(true, {}, 999, {5, 6, 7});
  // Index 2 is the night routine, which takes the third of the lead values 5, 6 and 7 in place of
  // its usual 30.
  EXPECT_EQ(std::get<brief::DailyAt>(all_set[2].schedule).leadMinutes, 7u);

  config.modelPolicy.primary = "qwen";
  config.modelPolicy.fallbacks = {"remote-a"};
  auto models = [] {
    organizer::chat::ChatModel local{"qwen", "", "mlx", "http://127.0.0.1:8080", "openai"};
    organizer::chat::ChatModel remote{"gemma-3-12b-it-qat-4bit", "", "mlx", "https://example.com", "openai"};
    // The remote model comes first in the list, so the choice can't rest on position. Only qwen
    // has a loopback address.
    return std::optional<std::vector<organizer::chat::ChatModel>>({remote, local});
  };
  brief::OrletConfig pinned = brief::local_only_config(config, models);
  // The brief model and the helper both move to the local model, and the fallbacks are emptied,
  // since remote-a is not among the local ones.
  EXPECT_EQ(pinned.briefModel, "qwen");
  EXPECT_EQ(pinned.modelPolicy.localHelper, "qwen");
  EXPECT_TRUE(pinned.modelPolicy.fallbacks.empty());
  // Without a registry the built-in list serves the default model only.
  config.briefModel = "elsewhere";
  brief::OrletConfig fallback = brief::local_only_config(config, [] { return std::nullopt; });
  // Neither qwen nor elsewhere is in the built-in list, so both names give way to the default
  // model.
  EXPECT_EQ(fallback.modelPolicy.primary, "gemma-3-12b-it-qat-4bit");
  EXPECT_EQ(fallback.briefModel, "gemma-3-12b-it-qat-4bit");
}

}  // namespace
