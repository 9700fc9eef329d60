/*
 * Reads and writes the brief skill's text, rewrites the watchlist note and runs the watchlist
 * backfill. The skill has two layers: a default, from the installed file or else the built-in text
 * with its folder names filled in, and a custom file that replaces it when readable. Writing the
 * skill or the watchlist ends by reading the vault again, so the answer shows what is stored and
 * not what was passed in. The backfill starts the scheduler script through the given runner,
 * judges it by its exit code and today's note, and logs the outcome.
 */
#include "brief/brief_skill.h"

#include <fmt/format.h>

#include "base/sys_error.h"
#include "base/unicode.h"
#include "brief/brief_files.h"
#include "brief/brief_health.h"
#include "brief/brief_watchlist.h"
#include "platform/atomic_write.h"
#include "store/note_files.h"

namespace brief {

namespace {

// The three names in double braces are filled in by brief_skill_at, while builtin_skill_text hands
// them out unfilled. Each must stay spelled as in the matching replace_all call, or it would reach
// the reader literally.
constexpr std::string_view kBuiltinSkill = R"(---
name: orlet
description: Research, write and file the daily brief and topic briefs for this vault, following its watchlist.
argument-hint: "[daily | topic <subject> | watchlist]"
---
# Orlet brief

You write the daily brief for the person who owns this vault. Work carefully,
cite what you read, and keep the brief short enough to read in five minutes.

## Where you may write

You may create and change files only inside these three folders:

- the Orlet home, {{ORLET_HOME}}: your own working files, logs and drafts;
- the vault, {{ORLET_KNOWLEDGE}}: brief notes in `wiki/reference/briefs` and
  the watchlist note `wiki/reference/watchlist.md`;
- the vault's storage folder, {{ORLET_STORAGE}}: rendered PDFs, audio and
  other artefacts, each in its own `orlet…` folder.

Never write, move or delete anything outside them, and never read secrets,
keys or notes marked `secure: true`.

## PDF appearance

The PDF edition's colours are chosen in the application and stored in the
configuration. Write Markdown only; do not style, colour or lay out the PDF.

## Daily brief mode

1. Read the watchlist note and its brief preferences.
2. For each topic, look for what changed since the last brief; skip topics
   with nothing new.
3. Write the brief as one note named by today's date (and the routine's slot
   for the lunch and night editions) with a single level-one heading, a short
   summary, then one section per topic with links to the sources.
4. Keep facts and your judgement apart; say plainly when a source is weak.

## Topic brief mode

Given one subject, research it in depth, write one note with a level-one
heading naming the subject, the key findings first, open questions last, and
every source linked.

## Watchlist maintenance

When asked to maintain the watchlist, keep its table of topics and lenses
tidy: one row per topic, the first column the topic, no duplicate rows. Add
a topic only when the owner asked for it; suggest removals instead of making
them.
)";

void replace_all(std::string& text, std::string_view from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement that contains `from` is not
  // expanded again: "ab" replaced by "xab" gives "xab", and the next search starts at 3. `from`
  // must not be empty, since it would match at every position and the loop would not end.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// An unopened vault, a path that cannot be placed and an unreadable file all answer nothing, which
// lets brief_skill_at fall back to the next text instead of failing.
std::optional<std::string> vault_text(const std::optional<platform::files::RootDir>& vault, std::string_view rel) {
  if (!vault) return std::nullopt;
  auto at = place(*vault, rel);
  if (!at) return std::nullopt;
  return read_bounded_text(*at);
}

}  // namespace

std::string_view builtin_skill_text() { return kBuiltinSkill; }

base::OrderedJson to_json(const OrletBriefSkill& skill) {
  base::OrderedJson out = base::OrderedJson::object();
  out["text"] = skill.text;
  out["isCustom"] = skill.isCustom;
  out["defaultText"] = skill.defaultText;
  return out;
}

OrletBriefSkill brief_skill_at(const std::filesystem::path& root) {
  std::optional<platform::files::RootDir> vault = open_vault(root);
  OrletBriefSkill skill;
  // An installed text is used as it stands; folder names are filled in only for the built-in one.
  if (auto installed = vault_text(vault, kInstalledSkillRel)) {
    skill.defaultText = std::move(*installed);
  } else {
    std::string text(kBuiltinSkill);
    // Paths may hold bytes that are not UTF-8, and this text goes on into JSON through to_json, so
    // they are converted first.
    replace_all(text, "{{ORLET_HOME}}", base::to_valid_utf8(orlet_home(root).string()));
    replace_all(text, "{{ORLET_KNOWLEDGE}}", base::to_valid_utf8(root.string()));
    replace_all(text, "{{ORLET_STORAGE}}", base::to_valid_utf8((root / "storage").string()));
    skill.defaultText = std::move(text);
  }
  if (auto custom = vault_text(vault, kCustomSkillRel)) {
    skill.text = std::move(*custom);
    // Set only when the custom file could be read; one that exists but cannot be read shows the
    // default with isCustom false.
    skill.isCustom = true;
  } else {
    skill.text = skill.defaultText;
  }
  return skill;
}

base::Result<OrletBriefSkill> write_brief_skill_at(const std::filesystem::path& root,
                                                   const std::optional<std::string>& text) {
  auto vault = platform::files::RootDir::open(root);
  if (!vault) return base::fail(std::move(vault.error()));
  auto target = place(*vault, kCustomSkillRel);
  if (!target) return base::fail("invalid path: " + std::string(kCustomSkillRel));
  // A given text, even an empty one, is stored as the custom skill. No text means going back to
  // the default by removing the custom file; the removal's result is ignored, so this also
  // succeeds when there was none.
  if (text) {
    // A vault that never had a custom skill may lack the folder, and the write needs it to be
    // there.
    if (auto made = platform::files::create_folders(target->parent()); !made) {
      return base::fail(base::system_error_text(made.error()));
    }
    if (auto wrote = platform::files::write_atomic(*target, *text, platform::files::kSkillPrefix); !wrote) {
      return base::fail(std::move(wrote.error()));
    }
  } else {
    (void)platform::files::remove_file(*target);
  }
  // Reading back also shows a removal that did not work: the custom file is then still found and
  // isCustom stays true.
  return brief_skill_at(root);
}

base::Result<OrletSnapshot> write_watchlist_at(const std::filesystem::path& root, std::string_view markdown,
                                               base::Clock& clock) {
  std::string body = strip_front_matter(markdown);
  // Drops the line breaks left in front of the text, but not spaces. With nothing but line breaks
  // the search answers npos, and min turns that into the full length, so the body becomes empty.
  body.erase(0, std::min(body.size(), body.find_first_not_of("\r\n")));
  auto vault = platform::files::RootDir::open(root);
  if (!vault) return base::fail(std::move(vault.error()));
  // The watchlist is a note of the vault: it is changed the way every shared
  // note is, under its lock file, so an editor saving it at the same moment
  // is not overwritten unseen.
  auto written = store::set_body_keeping_block(
      *vault, kWatchlistRel, body, [&] { return watchlist_with_front_matter(now_date(clock), body); },
      [](const platform::files::BeneathPath& at) { return read_bounded_text(at); }, clock,
      platform::files::kOrletPrefix);
  if (!written) return base::fail(std::move(written.error()));
  return snapshot_at(root, legacy_root());
}

base::Result<base::OrderedJson> backfill_watchlist_at(const std::filesystem::path& root,
                                                      const base::Result<std::filesystem::path>& runtime,
                                                      const brief::routines::ScriptRunner& runner, base::Clock& clock) {
  // Taken once before the script runs: a run started just before midnight is checked against the
  // note of the day it began.
  const std::string today = now_date(clock);
  bool produced = false;
  // Without a runtime nothing is started, but the attempt is still logged as failed and answered
  // with kBackfillFailed; the runtime's own error is not passed on.
  if (runtime) {
    brief::routines::ScriptRun run;
    run.bun = brief::routines::find_bun();
    run.script = *runtime / "scripts" / "velkin-scheduler.ts";
    run.args = {"--backfill", "30"};
    run.env = brief::routines::env::orlet_runtime_env(root);
    if (auto vault = open_vault(root)) {
      // The script is started inside this folder, so it is created first. A failure here is
      // ignored and left to show in the run's outcome.
      if (auto home = place(*vault, kOrletHomeRel)) (void)platform::files::create_folders(*home);
    }
    run.working_dir = orlet_home(root);
    run.limit = kBackfillLimit;
    auto outcome = runner(run);
    // A zero exit code alone is not enough: the brief note named by today's date must also be in
    // the vault, or the run counts as failed.
    if (outcome && outcome->exit_code == 0) {
      auto vault = open_vault(root);
      produced = vault && is_file(*vault, fmt::format("{}/{}.md", kBriefsRel, today));
    }
  }
  if (!produced) {
    (void)append_scheduler_event(root, "watchlist-backfill", "failed", clock);
    // The result of logging is dropped on this path, so the caller gets the backfill's failure and
    // not a logging error.
    return base::fail(std::string(kBackfillFailed));
  }
  // Here a logging failure does become the answer, even though today's note has been written.
  if (auto logged = append_scheduler_event(root, "watchlist-backfill", "complete", clock); !logged) {
    return base::fail(std::move(logged.error()));
  }
  base::OrderedJson out = base::OrderedJson::object();
  // Taken after the event is logged, so the snapshot describes the vault with both the new note
  // and the log entry in place.
  out["snapshot"] = to_json(snapshot_at(root, legacy_root()));
  out["status"] = "complete";
  out["message"] = kBackfillDone;
  return out;
}

}  // namespace brief
