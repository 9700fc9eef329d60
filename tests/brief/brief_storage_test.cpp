// Saving the configuration and the PDF palette, the watchlist and the skill:
// validated before anything is written, nothing half-written, the stored
// resolved palette kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "brief/brief_delivery.h"
#include "brief/brief_palette.h"
#include "brief/brief_routines.h"
#include "brief/brief_runtime.h"
#include "brief/brief_skill.h"
#include "brief/brief_storage.h"
#include "brief/brief_validation.h"
#include "platform/secret_store_fake.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Gives six valid colours in the order of the palette's fields, so a change to that order needs a
// change here. The default configuration has no resolved palette, so finding these values after a
// save shows that they were stored or kept.
brief::OrletPdfPalette paper_palette() {
  return {"#fafaf9", "#ffffff", "#161616", "#6b6b68", "#8f4e37", "#e6e6e3"};
}

// Goes through four saves against the same file: a good one, a refused one, one that has to
// inherit the stored palette, and one over a file that cannot be parsed. Each step relies on what
// the step before left on disk.
TEST(BriefStorage, SavingValidatesFirstAndKeepsTheResolvedPalette) {
  testing_support::TempDir vault;
  testing_support::ScopedEnv env;
  // HOME is unset so that the home folder of the machine running the test cannot influence the
  // result.
  env.set("HOME", std::nullopt);
  brief::OrletConfig config = brief::default_config(true);
  config.pdfTheme.resolved = paper_palette();
  auto first = brief::store_config(vault.path(), config);
  ASSERT_TRUE(first) << first.error();
  const std::string stored = vault.read(std::string(brief::kConfigRel));
  // The file ends with the closing brace and exactly one newline.
  EXPECT_TRUE(stored.ends_with("}\n") && !stored.ends_with("\n\n"));

  // A configuration the scheduler would refuse is not stored.
  brief::OrletConfig broken = brief::default_config(true);
  // The last routine is signal, a built-in one that a configuration must contain, hence the
  // sentence expected below.
  broken.routines.pop_back();
  auto refused = brief::store_config(vault.path(), broken);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Orlet config is missing the built-in routine: signal");
  // Comparing the bytes shows that the refusal came before the file was touched. The lock beside
  // it must be gone as well, or it could stand in the way of the next save.
  EXPECT_EQ(vault.read(std::string(brief::kConfigRel)), stored);
  EXPECT_FALSE(fs::exists(vault / (std::string(brief::kConfigRel) + ".lock")));

  // Without its own resolved palette the stored one is kept.
  brief::OrletConfig plain = brief::default_config(false);
  // This default configuration brings no resolved palette, so the one read back below can come
  // just from the file stored earlier.
  auto second = brief::store_config(vault.path(), plain);
  ASSERT_TRUE(second);
  EXPECT_EQ(brief::read_config(vault / std::string(brief::kConfigRel))->pdfTheme.resolved, paper_palette());

  // An unreadable stored file does not block a save.
  vault.write(std::string(brief::kConfigRel), "not json");
  ASSERT_TRUE(brief::store_config(vault.path(), plain));
  // The unparsable text had no palette to carry over, so the new file has none either.
  EXPECT_FALSE(brief::read_config(vault / std::string(brief::kConfigRel))->pdfTheme.resolved);

  // Looks for temporary files left behind in the folder: neither the saves nor the refusal may
  // leave one.
  for (const auto& entry : fs::directory_iterator(vault / ".velkin/routines")) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".velkin-orlet-"));
  }
}

// Setting the palette edits a configuration that exists and never creates one, unlike
// store_config, which writes the file when it is missing.
TEST(BriefStorage, PaletteNeedsAReadableConfiguration) {
  testing_support::TempDir vault;
  auto none = brief::pdf::write_pdf_palette_at(vault.path(), paper_palette());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), brief::pdf::kNoReadableConfig);
  // The failed call must not even leave the folder behind.
  EXPECT_FALSE(fs::exists(vault / ".velkin/routines"));

  vault.write(std::string(brief::kConfigRel), "{ broken");
  EXPECT_FALSE(brief::pdf::write_pdf_palette_at(vault.path(), paper_palette()));
  // Broken content is left byte for byte as it was, whereas store_config replaces it.
  EXPECT_EQ(vault.read(std::string(brief::kConfigRel)), "{ broken");

  ASSERT_TRUE(brief::store_config(vault.path(), brief::default_config(true)));
  auto added = brief::pdf::write_pdf_palette_at(vault.path(), paper_palette());
  ASSERT_TRUE(added);
  // The value inside the result tells whether the file changed; failure is the result itself being
  // an error. A caller has to check both.
  EXPECT_TRUE(*added);
  auto config = brief::read_config(vault / std::string(brief::kConfigRel));
  EXPECT_EQ(config->pdfTheme.resolved, paper_palette());
  // The resolved colours are stored beside the chosen preset, which keeps its value.
  EXPECT_EQ(config->pdfTheme.preset, brief::OrletPdfPreset::velkin);

  const std::string before = vault.read(std::string(brief::kConfigRel));
  // Taken before the second, identical call, which must report no change and skip the write,
  // leaving the file's time alone.
  const auto mtime = fs::last_write_time(vault / std::string(brief::kConfigRel));
  auto same = brief::pdf::write_pdf_palette_at(vault.path(), paper_palette());
  ASSERT_TRUE(same);
  EXPECT_FALSE(*same);
  EXPECT_EQ(fs::last_write_time(vault / std::string(brief::kConfigRel)), mtime);

  // The colours have three digits, no hash, and eight digits. The accepted form is a hash and
  // exactly six hexadecimal digits.
  for (const char* bad : {"#fff", "ffffff", "#ffffff00"}) {
    brief::OrletPdfPalette palette = paper_palette();
    palette.accent = bad;
    auto refused = brief::pdf::write_pdf_palette_at(vault.path(), palette);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error(), brief::kBadColours);
  }
  brief::OrletPdfPalette upper = paper_palette();
  upper.accent = "#ABCDEF";
  // Upper-case digits are valid. The fallback to false makes an error fail this check just like an
  // unchanged file.
  EXPECT_TRUE(brief::pdf::write_pdf_palette_at(vault.path(), upper).value_or(false));
  EXPECT_NE(vault.read(std::string(brief::kConfigRel)), before);
}

TEST(BriefStorage, WatchlistKeepsItsOwnFrontMatter) {
  testing_support::TempDir vault;
  testing_support::ScopedEnv env;
  env.set("HOME", std::nullopt);
  base::FakeClock clock(base::WallTime(std::chrono::seconds(1'767'337'200)));
  // The blank lines in front of the text are dropped, and a note that does not exist yet gets a
  // generated front matter dated from the clock.
  ASSERT_TRUE(brief::write_watchlist_at(vault.path(), "\n\n# Topics\n", clock));
  EXPECT_EQ(vault.read("wiki/reference/watchlist.md"),
            "---\nsummary: Orlet watchlist topics and lenses\ntags: [orlet, watchlist]\nupdated: 2026-01-02\n---\n"
            "# Topics\n");
  // An existing front matter is the user's and is kept as it stands, including the old updated
  // date. The front matter in the new text is thrown away, so just its body is stored.
  vault.write("wiki/reference/watchlist.md", "---\nupdated: 1999-01-01\nmine: yes\n---\nold\n");
  auto snap = brief::write_watchlist_at(vault.path(), "---\nfm: drop\n---\n## New\n", clock);
  ASSERT_TRUE(snap);
  EXPECT_EQ(vault.read("wiki/reference/watchlist.md"), "---\nupdated: 1999-01-01\nmine: yes\n---\n## New\n");
  // The call returns counts taken from the new text: one second-level heading, one section.
  EXPECT_EQ(snap->sections, 1u);
  // A block with nothing between its fences counts as no front matter, so the generated one is
  // written in its place.
  vault.write("wiki/reference/watchlist.md", "---\n---\nempty block\n");
  ASSERT_TRUE(brief::write_watchlist_at(vault.path(), "x\r\n", clock));
  EXPECT_TRUE(vault.read("wiki/reference/watchlist.md").starts_with("---\nsummary: Orlet watchlist"));
  EXPECT_FALSE(fs::exists(vault / "wiki/reference/watchlist.md.lock"));
}

TEST(BriefStorage, SkillDefaultCustomAndRemoval) {
  testing_support::TempDir vault;
  // With no file in the vault the default text is returned, its placeholders filled with this
  // vault's paths. The built-in text still carries them, which the last check of this group
  // confirms.
  brief::OrletBriefSkill skill = brief::brief_skill_at(vault.path());
  EXPECT_FALSE(skill.isCustom);
  EXPECT_EQ(skill.text, skill.defaultText);
  EXPECT_EQ(skill.text.find("{{"), std::string::npos);
  EXPECT_NE(skill.text.find((vault / "storage").string()), std::string::npos);
  EXPECT_NE(brief::builtin_skill_text().find("{{ORLET_HOME}}"), std::string_view::npos);

  // Empty text and no value mean different things: an empty string is stored as a custom skill
  // with no content, while nullopt removes the custom skill and brings the default back.
  auto empty = brief::write_brief_skill_at(vault.path(), std::string());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->isCustom);
  EXPECT_EQ(empty->text, "");
  auto removed = brief::write_brief_skill_at(vault.path(), std::nullopt);
  ASSERT_TRUE(removed);
  EXPECT_FALSE(removed->isCustom);
  // Removing a skill that is already gone succeeds, so a caller need not check first.
  EXPECT_TRUE(brief::write_brief_skill_at(vault.path(), std::nullopt));

  // An installed skill file replaces the built-in default and is returned verbatim: its
  // placeholder is not filled in.
  vault.write(".velkin/orlet/skills/orlet/SKILL.md", "installed {{ORLET_HOME}}");
  EXPECT_EQ(brief::brief_skill_at(vault.path()).defaultText, "installed {{ORLET_HOME}}");
}

TEST(BriefRuntime, EnvironmentRuntimeFolderAndMirror) {
  testing_support::TempDir tmp;
  testing_support::ScopedEnv env;
  // With both variables unset the search path below is fully predictable: the home entries start
  // at the root, as in /.bun/bin, and the list ends with a colon where PATH would follow.
  env.set("HOME", std::nullopt);
  env.set("PATH", std::nullopt);
  // The space and the accented letter must arrive unchanged, without quoting or escaping.
  auto pairs = brief::routines::env::orlet_runtime_env("/vaults/My Vault é");
  ASSERT_EQ(pairs.size(), 5u);
  EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"VELKIN_ORLET_HOME", "/vaults/My Vault é/.velkin/orlet"}));
  EXPECT_EQ(pairs[3].second, "/vaults/My Vault é/storage");
  EXPECT_EQ(pairs[4].second, "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/.bun/bin:/.claude/local:/.local/bin:");

  // The resource folder is passed as a result, so a failed lookup travels through and gains a
  // prefix that says what was being resolved.
  EXPECT_EQ(brief::routines::source_root(base::fail(std::string("no bundle"))).error(),
            "resolve Velkin resources: no bundle");
  // A folder with the script's name is not enough; the runtime counts as present when the script
  // is a regular file. The folder must be removed before a file can take its name.
  fs::create_directories(tmp / "res/orlet-runtime/scripts/velkin-scheduler.ts");
  EXPECT_EQ(brief::routines::source_root(tmp / "res").error(), brief::routines::kRuntimeMissing);
  fs::remove(tmp / "res/orlet-runtime/scripts/velkin-scheduler.ts");
  tmp.write("res/orlet-runtime/scripts/velkin-scheduler.ts", "");
  EXPECT_EQ(brief::routines::source_root(tmp / "res").value(), tmp / "res/orlet-runtime");
  // The runtime is valid by now, but the render script is looked up separately and is still
  // missing. An error passed in place of the folder also comes out as a failure.
  EXPECT_FALSE(brief::routines::render_document_script(tmp / "res/orlet-runtime"));
  EXPECT_FALSE(brief::routines::render_document_script(base::fail(std::string(brief::routines::kRuntimeMissing))));
  tmp.write("res/orlet-runtime/scripts/render-document.ts", "");
  EXPECT_EQ(brief::routines::render_document_script(tmp / "res/orlet-runtime").value(),
            tmp / "res/orlet-runtime/scripts/render-document.ts");

  tmp.write("config.json", "{}\n");
  // The data folder does not exist yet, so the call has to create it and its subfolder.
  brief::routines::mirror_shared_default_into(tmp / "data", "config.json", tmp / "config.json");
  EXPECT_EQ(tmp.read("data/orlet-shared-defaults/config.json"), "{}\n");
  tmp.write("blocked", "a file where the data folder should be");
  // A file in the folder's place makes the copy impossible. The function returns nothing to check,
  // so the test is that it comes back without throwing.
  brief::routines::mirror_shared_default_into(tmp / "blocked", "config.json", tmp / "config.json");  // silent
}

TEST(BriefRuntime, RunnerHasATimeLimit) {
  testing_support::TempDir tmp;
  brief::routines::ScriptRun run;
  // Using the shell as the interpreter lets the runner be tested with small scripts and without
  // bun installed.
  run.bun = "/bin/sh";
  run.script = tmp.write("slow.sh", "sleep 30\n");
  run.limit = std::chrono::milliseconds(200);
  auto outcome = brief::routines::real_script_runner()(run);
  // Running out of time is not an error result: the run succeeds as a call and sets timed_out, so
  // callers must look at the flag too.
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->timed_out);

  // The run object is reused, so the limit of 200 milliseconds holds for this script as well. Its
  // printf adds no newline, which is why the expected output ends right after /h.
  run.script = tmp.write("where.sh", "pwd; printf %s \"$VELKIN_ORLET_HOME\"\n");
  run.working_dir = tmp.path();
  run.env = {{"VELKIN_ORLET_HOME", "/h"}};
  run.capture_out = true;
  outcome = brief::routines::real_script_runner()(run);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->exit_code, 0);
  EXPECT_EQ(outcome->out, tmp.path().string() + "\n/h");
}

}  // namespace

namespace {

// A runner that exits cleanly is not proof of success: the backfill must also find a brief for the
// clock's day, 2026-01-02.
TEST(BriefBackfill, SuccessNeedsTodaysBrief) {
  testing_support::TempDir vault;
  testing_support::ScopedEnv env;
  env.set("HOME", std::nullopt);
  base::FakeClock clock(base::WallTime(std::chrono::seconds(1'767'337'200)));
  int starts = 0;
  bool writes_brief = false;
  // The fake captures by reference, so changing writes_brief between calls changes what the next
  // run does. It reports exit code 0 and no timeout in either case, which leaves the brief as the
  // sole difference.
  brief::routines::ScriptRunner runner =
      [&](const brief::routines::ScriptRun& run) -> base::Result<platform::BoundedRunResult> {
    ++starts;
    EXPECT_EQ(run.script, fs::path("/bundle/scripts/velkin-scheduler.ts"));
    if (writes_brief) vault.write("wiki/reference/briefs/2026-01-02.md", "# Brief\n");
    return platform::BoundedRunResult{0, false, ""};
  };
  auto missing = brief::backfill_watchlist_at(vault.path(), base::fail(std::string("missing")), runner, clock);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), brief::kBackfillFailed);
  // Without a runtime folder the script must not be started at all.
  EXPECT_EQ(starts, 0);
  auto empty = brief::backfill_watchlist_at(vault.path(), fs::path("/bundle"), runner, clock);
  ASSERT_FALSE(empty);
  writes_brief = true;
  auto done = brief::backfill_watchlist_at(vault.path(), fs::path("/bundle"), runner, clock);
  ASSERT_TRUE(done);
  EXPECT_EQ((*done)["status"], "complete");
  // The snapshot is taken after the run, so it already lists the new brief.
  EXPECT_EQ((*done)["snapshot"]["briefs"].size(), 1u);
  // Three attempts leave three lines: even the one that never started the script is logged as
  // failed.
  EXPECT_EQ(vault.read(".velkin/orlet/logs/velkin-scheduler.log"),
            "2026-01-02T07:00:00Z [watchlist-backfill] failed\n2026-01-02T07:00:00Z [watchlist-backfill] failed\n"
            "2026-01-02T07:00:00Z [watchlist-backfill] complete\n");
}

}  // namespace

namespace {

// A vault's folder swapped for a link leads neither reads nor writes out.
TEST(BriefStorage, LinksInsideTheVaultAreNotFollowed) {
  testing_support::TempDir vault;
  testing_support::TempDir outside;
  testing_support::ScopedEnv env;
  env.set("HOME", std::nullopt);
  brief::OrletConfig config = brief::default_config(true);
  config.timezone = "Outside/Zone";
  // A valid configuration with a recognisable zone waits outside. If the link were followed, that
  // zone would show up in the snapshot.
  outside.write("routines/config.json", *brief::config_file_bytes(config, "config.json"));
  // The link replaces the whole .velkin folder, so the usual path routines/config.json below it
  // would lead to the file just written outside.
  fs::create_symlink(outside.path(), vault / ".velkin");

  EXPECT_EQ(brief::snapshot_at(vault.path(), std::nullopt).config.timezone, "America/New_York");
  // Each of these writers has to refuse by itself, since they store different files:
  // configuration, palette, delivery settings and skill.
  EXPECT_FALSE(brief::store_config(vault.path(), brief::default_config(true)));
  EXPECT_FALSE(brief::pdf::write_pdf_palette_at(vault.path(), paper_palette()));
  platform::FakeSecretStore keys;
  brief::OrletDeliverySettings settings{"", {}, "", "", "", false};
  EXPECT_FALSE(brief::write_delivery_settings_at(vault.path(), settings, keys, nullptr));
  EXPECT_FALSE(brief::write_brief_skill_at(vault.path(), std::string("x")));
  // The outside folder is checked directly, because a returned error alone would not show that
  // nothing was written there.
  EXPECT_EQ(brief::read_config(outside / "routines/config.json")->timezone, "Outside/Zone");
  EXPECT_FALSE(fs::exists(outside / "orlet"));
  EXPECT_FALSE(fs::exists(outside / "routines/skill.custom.md"));
}

}  // namespace
