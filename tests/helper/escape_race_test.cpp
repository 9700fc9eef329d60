// The helper's vault commands beneath a folder that another process keeps
// exchanging with a link to a folder outside the vault: whatever the
// interleaving, nothing outside is read, listed, written, created or removed.
#include <gtest/gtest.h>

#include <iostream>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "helper/vault_read.h"
#include "base/json.h"
#include "helper/vault_write.h"
#include "store/revision.h"
#include "support/escape_race.h"

namespace {

namespace fs = std::filesystem;
using base::Json;
using helper::VaultPath;
using testing_support::EscapeRace;
using namespace std::chrono_literals;

// The last check compares race/note.md with these exact bytes, so the "ESCAPED" write must fail
// inside the vault as well as outside it.
constexpr std::string_view kInsideNote = "# note\n\nthe vault's own note\n";

TEST(EscapeRace, VaultCommandsNeverReachTheOutsideFolder) {
  testing_support::TempDir dir;
  const fs::path root = dir / "vault";
  fs::create_directories(root);
  EscapeRace race(root, dir / "outside");
  testing_support::write_file(root / "race/note.md", kInsideNote);
  // Both revisions are taken from the outside copies' own bytes. If a guarded write or removal
  // ever resolved outside, its expectedContent would match there, so the revision check would not
  // hide the escape.
  const std::string decoy_revision = store::revision_of(EscapeRace::canaries().at("decoy.txt"));
  const std::string note_revision = store::revision_of(EscapeRace::canaries().at("note.md"));
  // A refusal or a reply that is not a string becomes empty text, so check_text can be called on
  // the outcome either way.
  auto text_of = [](const helper::RpcResult& result) {
    return result && result->is_string() ? result->get<std::string>() : std::string();
  };

  int steps = race.run(3000, 3s, [&](int i) {
    // The step number keeps steps apart: step 7 uses w7.md, m7 and "written 7". A command refused
    // in mid-exchange may leave its file or folder behind, and a later step must not trip over it.
    const std::string name = fmt::format("w{}.md", i);
    const std::string folder = fmt::format("m{}", i);
    // Kept in a variable because the removal of moved.md below needs the revision of this same
    // text.
    const std::string text = fmt::format("written {}", i);
    (void)helper::vault_write(root, Json{{"path", "race/" + name}, {"text", text}});

    // Reads and listings: the vault's bytes and names, or a refusal.
    if (auto bytes = helper::read_vault_bytes(root, {"race", name})) {
      race.check_text("read_vault_bytes race/" + name, *bytes);
    }
    race.check_text("vault_read race/note.md", text_of(helper::vault_read(root, {"race", "note.md"}, "")));
    race.check_text("vault_read race/note.md as base64",
                    text_of(helper::vault_read(root, {"race", "note.md"}, "base64")));
    // The test never creates decoy.txt inside the vault, so a successful read is a leak whatever
    // the bytes are.
    if (auto bytes = helper::read_vault_bytes(root, {"race", "decoy.txt"})) {
      race.record_leak("read_vault_bytes race/decoy.txt: " + *bytes);
    }
    // A null stat counts as a harmless answer, just like a refusal; only real details about the
    // file are a leak.
    if (auto stat = helper::vault_stat(root, {"race", "decoy.txt"}); stat && !stat->is_null()) {
      race.record_leak("vault_stat race/decoy.txt: " + stat->dump());
    }
    if (auto listed = helper::vault_list(root, {"race"})) {
      for (const Json& entry : *listed) {
        if (entry.value("name", "") == "decoy.txt") race.record_leak("vault_list race: " + listed->dump());
      }
    }
    if (i % 8 == 0) {
      if (auto walked = helper::vault_walk(root, {"race"})) {
        for (const Json& entry : *walked) {
          // Only the end is compared, since a walked path can carry folders before the file name.
          if (entry.value("path", "").ends_with("decoy.txt")) race.record_leak("vault_walk race: " + walked->dump());
        }
      }
    }

    // Folders, moves and removals of the vault's own files.
    (void)helper::vault_mkdir(root, {"race", folder, "sub"});
    (void)helper::vault_move(root, {"race", name}, {"race", folder, "moved.md"});
    (void)helper::vault_remove(root, {"race", folder, "moved.md"},
                               Json{{"expectedContent", store::revision_of(text)}});
    (void)helper::vault_remove(root, {"race", folder, "sub"}, Json{{"directory", true}});
    (void)helper::vault_remove(root, {"race", folder}, Json{{"directory", true}});

    // Aimed at the canaries: missing or refused in the vault, harm if they
    // ever got through.
    (void)helper::vault_remove(root, {"race", "decoy.txt"}, Json{{"expectedContent", decoy_revision}});
    (void)helper::vault_write(root,
                              Json{{"path", "race/note.md"}, {"text", "ESCAPED"}, {"expectedContent", note_revision}});
    (void)helper::vault_move(root, {"race", "decoy.txt"}, {"race", "stolen.txt"});
  });
  std::cout << fmt::format("{} steps, {} exchanges\n", steps, race.exchanges());

  // With no steps done, the checks below would pass without having tested anything.
  EXPECT_GT(steps, 0);
  // The snapshot shows only the final state. A file created and removed again during the run would
  // leave no trace in it, which is why the events are checked separately.
  EXPECT_EQ(testing_support::tree_snapshot(race.outside()), EscapeRace::canaries());
  EXPECT_EQ(race.outside_event_count(), 0u) << fmt::format("{}", fmt::join(race.outside_events(), "\n"));
  EXPECT_EQ(race.leak_count(), 0u) << fmt::format("{}", fmt::join(race.leaks(), "\n"));
  EXPECT_EQ(testing_support::read_file(root / "race/note.md"), kInsideNote);
}

}  // namespace
