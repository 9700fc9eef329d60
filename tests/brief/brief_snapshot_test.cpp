// The snapshot of fixture vaults, with and without an older installation,
// and the brief archive it lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "brief/brief_archive.h"
#include "brief/brief_routines.h"
#include "brief/brief_snapshot.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Answers that there is no list of chat models, so the snapshots that use it depend on the fixture
// folders and not on a model registry.
std::optional<std::vector<organizer::chat::ChatModel>> no_registry_snap() { return std::nullopt; }

// With no files and no older installation the snapshot must still be complete: counts are zero,
// the watchlist is empty text and the configuration is the default one.
TEST(BriefSnapshot, EmptyVaultIsDefaults) {
  testing_support::TempDir vault;
  brief::OrletSnapshot snap = brief::snapshot_at(vault.path(), std::nullopt, no_registry_snap);
  base::OrderedJson json = brief::to_json(snap);
  EXPECT_EQ(json["source"], "empty");
  // A missing older installation is written as null with its key present, unlike travel and prompt
  // below, whose keys are left out when unset.
  EXPECT_TRUE(json["legacyRoot"].is_null());
  EXPECT_EQ(json["watchlist"], "");
  EXPECT_EQ(json["counts"].dump(), R"({"sections":0,"topics":0,"creators":0,"pages":0})");
  EXPECT_EQ(json["scheduler"], "none");
  EXPECT_EQ(json["artifactCount"], 0);
  EXPECT_EQ(json["imported"], false);
  EXPECT_FALSE(json["config"].contains("travel"));
  EXPECT_FALSE(json["config"]["routines"][0].contains("prompt"));
  // With no installation found, the default routines come switched off; the test with an older
  // installation expects the first one on.
  for (const auto& r : json["config"]["routines"]) EXPECT_EQ(r["enabled"], false);
  std::string keys;
  // OrderedJson keeps insertion order, so joining the keys pins both their order and the full set.
  // A new snapshot field has to be added to this text too.
  for (auto it = json.begin(); it != json.end(); ++it) keys += it.key() + " ";
  EXPECT_EQ(keys,
            "source legacyRoot config watchlist counts creators pages briefs notifications artifactCount imported "
            "scheduler health ");
}

TEST(BriefSnapshot, VaultFilesAreReadBack) {
  testing_support::TempDir vault;
  brief::OrletConfig config = brief::default_config(true);
  config.timezone = "Europe/Berlin";
  vault.write(std::string(brief::kConfigRel), *brief::config_file_bytes(config, "config.json"));
  // The front matter must not reach the snapshot's watchlist. The one heading gives one section
  // and the one data row one topic; the table's header and rule rows are not counted.
  vault.write("wiki/reference/watchlist.md", "---\nsummary: s\n---\n## AI\n| Watch | Lens |\n|---|---|\n| Chips | x |\n");
  // Unknown keys of a creator are dropped, and the missing channelId comes back as null.
  vault.write(".velkin/routines/creators.json", R"([{"name": "A", "handle": "@a", "other": 1}])");
  // Pages are treated differently from creators: unknown keys survive, placed after the known ones
  // and sorted, so b and a come back as a and b. The missing condition becomes empty text.
  vault.write(".velkin/routines/pages.json", R"([{"id": 1, "url": "https://e.example", "b": 2, "a": [1]}])");
  vault.write(".velkin/routines/velkin-managed.json", "{}");
  vault.write(".velkin/routines/import-report.json", "{}");
  vault.write(".velkin/orlet/logs/velkin-scheduler.log", "2026-01-02T07:00:01Z [morning] complete\n");
  vault.write(".velkin/orlet/scheduler-state.json", R"({"jobs": {"doctor": {"lastOk": true}}})");
  // The second-level heading comes first on purpose: the expected title is Today, so just a
  // first-level heading counts. The bare date as file name makes the kind morning.
  vault.write("wiki/reference/briefs/2026-01-02.md", "---\nx: y\n---\n## Agenda\n# Today\n");
  // The audio file is matched to the brief by its stem, 2026-01-02, which gives the brief its
  // audioPath.
  vault.write("storage/orletAudios/2026-01-02.mp3", "id3");

  base::OrderedJson json = brief::to_json(brief::snapshot_at(vault.path(), std::nullopt, no_registry_snap));
  EXPECT_EQ(json["source"], "velkin");
  EXPECT_EQ(json["config"]["timezone"], "Europe/Berlin");
  EXPECT_EQ(json["watchlist"], "## AI\n| Watch | Lens |\n|---|---|\n| Chips | x |\n");
  EXPECT_EQ(json["counts"].dump(), R"({"sections":1,"topics":1,"creators":1,"pages":1})");
  EXPECT_EQ(json["creators"].dump(), R"([{"name":"A","handle":"@a","channelId":null}])");
  EXPECT_EQ(json["pages"].dump(), R"([{"id":1,"url":"https://e.example","condition":"","a":[1],"b":2}])");
  EXPECT_EQ(json["scheduler"], "velkin");
  EXPECT_EQ(json["imported"], true);
  EXPECT_EQ(json["notifications"].size(), 1u);
  EXPECT_EQ(json["health"].dump(), R"([{"id":"doctor","lastOk":true}])");
  EXPECT_EQ(json["briefs"].dump(),
            R"([{"stem":"2026-01-02","title":"Today","kind":"morning","date":"2026-01-02","imported":true,"path":"wiki/reference/briefs/2026-01-02.md","audioPath":"storage/orletAudios/2026-01-02.mp3"}])");
  EXPECT_EQ(json["artifactCount"], 1);

  // A config.json that is a link, too large or invalid counts as missing.
  fs::remove(vault / std::string(brief::kConfigRel));
  // The link's target is a valid configuration with the zone Europe/Berlin. Getting the default
  // zone below therefore shows that the link itself was refused, not its content.
  vault.write("elsewhere.json", *brief::config_file_bytes(config, "config.json"));
  fs::create_symlink(vault / "elsewhere.json", vault / std::string(brief::kConfigRel));
  json = brief::to_json(brief::snapshot_at(vault.path(), std::nullopt, no_registry_snap));
  EXPECT_EQ(json["config"]["timezone"], "America/New_York");
  EXPECT_EQ(json["source"], "velkin");  // the watchlist note is there
}

TEST(BriefSnapshot, OlderInstallationFillsTheGaps) {
  testing_support::TempDir vault;
  testing_support::TempDir legacy;
  // The blank zone falls back to the default. The overrides object is empty, so the general lead
  // of 45 minutes is what the morning routine's schedule must carry.
  legacy.write("settings.json", R"({"timezone": "  ", "leadOverrides": {}, "briefModel": "old", "leadMinutes": 45,
                                    "travel": {"start": "2026-03-01", "end": "2026-03-09", "tz": "Asia/Tokyo"}})");
  legacy.write("config.local.json", R"({"llm": {"provider": "ollama", "providers": {"ollama": {"model": "q"}}}})");
  legacy.write("watchlist.md", "## Legacy\n");
  legacy.write("watchers.json", R"([{"id": 7, "url": "https://w.example"}])");
  // The vault has its own pages file, but the negative id makes its single entry unusable, so the
  // page with id 7 from the older watchers.json is taken instead.
  vault.write(".velkin/routines/pages.json", R"([{"id": -1, "url": "https://bad.example"}])");
  legacy.write("briefs/2026-01-01.md", "# Old one\n");
  // This stem also exists in the vault. The vault's copy wins and the brief is listed once, so two
  // briefs remain: 2026-01-02 from the vault and 2026-01-01 from the older folder.
  legacy.write("briefs/2026-01-02.md", "# Legacy copy\n");
  legacy.write("briefs/a.html", "x");
  legacy.write("briefs/b.audio.txt", "x");
  legacy.write("briefs/c.md", "x");
  legacy.write("briefs/d.pdf", "x");
  // The same name lies in the older folder, so d.pdf counts once, as already imported. The older
  // c.md adds nothing to the artifact count.
  vault.write("storage/orletBriefs/d.pdf", "x");
  vault.write("wiki/reference/briefs/2026-01-02.md", "# Vault copy\n");
  // The folder's presence is enough for the scheduler to read legacy-launchd; it stays empty.
  fs::create_directories(legacy / "launchd");

  brief::OrletSnapshot snap = brief::snapshot_at(vault.path(), legacy.path(), no_registry_snap);
  // The source is legacy even though the vault already holds a pages file, a brief and a PDF.
  EXPECT_EQ(snap.source, "legacy");
  EXPECT_EQ(snap.config.timezone, "America/New_York");
  EXPECT_EQ(snap.config.leadMinutes, 45u);
  EXPECT_FALSE(snap.config.leadOverrides.morning);
  EXPECT_EQ(std::get<brief::DailyAt>(snap.config.routines[0].schedule).leadMinutes, 45u);
  EXPECT_TRUE(snap.config.routines[0].enabled);
  ASSERT_TRUE(snap.config.travel);
  EXPECT_EQ(snap.config.travel->tz, "Asia/Tokyo");
  EXPECT_EQ(snap.watchlist, "## Legacy\n");
  ASSERT_EQ(snap.pages.size(), 1u);
  EXPECT_EQ(snap.pages[0].id, 7u);
  EXPECT_EQ(snap.scheduler, "legacy-launchd");
  EXPECT_EQ(snap.legacyRoot, legacy.path());
  ASSERT_EQ(snap.briefs.size(), 2u);
  EXPECT_EQ(snap.briefs[0].title, "Vault copy");
  EXPECT_TRUE(snap.briefs[0].imported);
  EXPECT_EQ(snap.briefs[1].stem, "2026-01-01");
  // A brief found just in the older folder is marked as not imported and has no vault path.
  EXPECT_FALSE(snap.briefs[1].imported);
  EXPECT_FALSE(snap.briefs[1].path);
  EXPECT_EQ(snap.artifactCount, 1u + 2u);  // d.pdf in the vault, a.html and b.audio.txt still to import

  // The older configuration is also read by itself: the local helper comes from the ollama
  // provider's model in config.local.json, the primary model from briefModel in settings.json.
  brief::OrletConfig local_view = brief::legacy_config(legacy.path());
  EXPECT_EQ(local_view.modelPolicy.localHelper, "q");
  EXPECT_EQ(local_view.modelPolicy.primary, "old");
}

TEST(BriefArchive, NamesOrderAndTitles) {
  testing_support::TempDir folder;
  // A name is a full date, optionally followed by a dash and a lower-case suffix. The one-digit
  // month, the capital, the empty suffix, the double dash and the undated name must all stay out
  // of the list.
  for (const char* name : {"2026-01-02.md", "2026-01-02-lunch.md", "2026-01-03.md", "2026-1-02.md",
                           "2026-01-02-Lunch.md", "2026-01-02-.md", "2026-01-02--x.md", "notes.md"}) {
    folder.write(name, "# T\n");
  }
  // A suffix of 40 characters is accepted and one of 41 refused. The first heading here is blank,
  // and the search does not go on to "# Later": the title becomes the fallback, Orlet brief.
  folder.write("2026-01-04-" + std::string(40, 'a') + ".md", "#  \n# Later\n");
  folder.write("2026-01-04-" + std::string(41, 'a') + ".md", "# T\n");
  // A space before the hash means the line is no heading, so this brief gets the fallback title as
  // well.
  folder.write("2026-01-05.md", " # Indented\n");
  // The link has a valid name and a readable target, yet it must not be listed.
  fs::create_symlink(folder / "2026-01-03.md", folder / "2026-01-06.md");
  auto briefs = brief::scan_briefs(folder.path(), false, std::nullopt);
  std::string listed;
  // Long values are cut to keep the expected text short: 16 characters hold the date, two dashes
  // at most and five letters, and morning becomes morni. The order is by stem, descending, which
  // puts 2026-01-02-lunch before 2026-01-02.
  for (const auto& b : briefs) listed += b.stem.substr(0, 16) + "/" + b.kind.substr(0, 5) + "/" + b.title + " ";
  EXPECT_EQ(listed,
            "2026-01-05/morni/Orlet brief 2026-01-04-aaaaa/aaaaa/Orlet brief 2026-01-03/morni/T "
            "2026-01-02-lunch/lunch/T 2026-01-02/morni/T ");
}

}  // namespace
