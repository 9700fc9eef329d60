#pragma once
// The two texts that steer the brief: the watchlist note and the brief
// skill (a built-in default with placeholders for the three roots the brief
// agent may write in, replaceable by an installed copy in the Orlet home and
// by a custom text per vault). Also the 30-day refresh of the watchlist.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/json_fwd.h"
#include "base/result.h"
#include "brief/brief_runtime.h"
#include "brief/brief_snapshot.h"

namespace brief {

inline constexpr std::string_view kCustomSkillRel = ".velkin/routines/skill.custom.md";
inline constexpr std::string_view kInstalledSkillRel = ".velkin/orlet/skills/orlet/SKILL.md";

// The compiled-in skill, with "{{ORLET_HOME}}", "{{ORLET_KNOWLEDGE}}" and
// "{{ORLET_STORAGE}}" in place of the roots.
std::string_view builtin_skill_text();

struct OrletBriefSkill {
  std::string text;
  bool isCustom = false;
  std::string defaultText;
};
base::OrderedJson to_json(const OrletBriefSkill& skill);

// The installed skill verbatim when it reads, else the built-in one with the
// vault's paths filled in; the custom skill when it reads. Never fails.
OrletBriefSkill brief_skill_at(const std::filesystem::path& root);

// Writes (text given, possibly empty) or removes (none) the custom skill,
// then answers brief_skill_at. Errors: the system's text when the folder
// cannot be made, the atomic writer's sentences.
base::Result<OrletBriefSkill> write_brief_skill_at(const std::filesystem::path& root,
                                                   const std::optional<std::string>& text);

// Writes the watchlist note: the body without a leading front matter block
// and leading CR/LF bytes, under the note's own front matter when it has one
// (kept byte for byte), else under generated front matter dated today.
// Answers a fresh snapshot (the older installation from HOME).
base::Result<OrletSnapshot> write_watchlist_at(const std::filesystem::path& root, std::string_view markdown,
                                               base::Clock& clock = base::real_clock());

inline constexpr std::string_view kBackfillDone = "The last 30 days are ready in Today’s Briefs.";
inline constexpr std::string_view kBackfillFailed =
    "The 30-day refresh did not produce a brief. Orlet kept the detailed local log private in this vault.";

// The 30-day refresh: the bundled runtime's scheduler with "--backfill" and
// "30" (working folder the Orlet home, the runtime environment, at most
// kBackfillLimit); success is exit code 0 and today's brief note in
// wiki/reference/briefs. Logs "watchlist-backfill" "complete" or "failed".
// Answers {snapshot, status, message}, or kBackfillFailed.
inline constexpr std::chrono::minutes kBackfillLimit{20};
base::Result<base::OrderedJson> backfill_watchlist_at(const std::filesystem::path& root,
                                                      const base::Result<std::filesystem::path>& runtime,
                                                      const brief::routines::ScriptRunner& runner,
                                                      base::Clock& clock = base::real_clock());

}  // namespace brief
