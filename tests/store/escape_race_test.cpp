// The store's note operations beneath a folder that another process keeps
// exchanging with a link to a folder outside the vault: whatever the
// interleaving, nothing outside is read, listed, written, created or removed.
#include <gtest/gtest.h>

#include <iostream>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "note_fixture.h"
#include "store/managed_files.h"
#include "support/escape_race.h"
#include "support/tree_snapshot.h"
#include "store/notes.h"

namespace {

namespace fs = std::filesystem;
using testing_support::EscapeRace;
using namespace std::chrono_literals;

constexpr std::string_view kInsideNote = "---\nid: inside-note\n---\n# note\n\nthe vault's own note\n";

// A listing that shows anything of the outside folder.
void check_listing(EscapeRace& race, const store::Listing& listing) {
  for (const auto& note : listing.notes()) {
    if (note.id == "canary-outside" || note.id.ends_with("decoy.txt")) race.record_leak("list: note " + note.id);
    race.check_text("list: title of " + note.id, note.title);
    race.check_text("list: snippet of " + note.id, note.snippet);
  }
}

TEST(EscapeRace, StoreNotesNeverReachTheOutsideFolder) {
  notes_test::Vault v(false);
  EscapeRace race(v.root(), v.dir / "outside");
  v.write("race/note.md", kInsideNote);
  // Walked once before the exchanges begin, so the vault's note is known at
  // race/note.md; reading it by id later must never give the canary's bytes.
  auto first = v->list();
  ASSERT_TRUE(first) << first.error();
  check_listing(race, *first);
  ASSERT_TRUE(v->notes().read("inside-note"));

  struct Created {
    std::string id;
    int number;
  };
  std::vector<Created> created;
  int steps = race.run(3000, 3s, [&](int i) {
    if (auto made = v->notes().create_with_policy("race", fmt::format("# Race {}\n\nbody {}\n", i, i), false)) {
      created.push_back({made->id, i});
    }
    if (!created.empty()) {
      // The title stays, so the file keeps its name.
      const Created& note = created[static_cast<std::size_t>(i) % created.size()];
      if (auto doc = v->notes().read(note.id)) {
        race.check_text("read " + note.id, doc->body);
        (void)v->notes().write_if_revision_with_body_base(
            note.id, fmt::format("# Race {}\n\nrevised at {}\n", note.number, i), doc->revision, std::nullopt);
      }
      (void)v->notes().write(note.id, fmt::format("# Race {}\n\nrewritten at {}\n", note.number, i));
    }
    if (auto doc = v->notes().read("inside-note")) race.check_text("read inside-note", doc->body);
    if (auto doc = v->notes().read("canary-outside")) race.record_leak("read canary-outside: " + doc->body);
    if (auto stat = v->files().file_stat("race/decoy.txt")) race.record_leak("file_stat race/decoy.txt answered");
    if (i % 16 == 0) {
      if (auto listing = v->list()) check_listing(race, *listing);
    }
    if (i % 4 == 0) (void)v->notes().create_folder(fmt::format("sub{}", i), std::string_view("race"));
    (void)v->files().new_file_bytes("race", fmt::format("f{}.txt", i), "file bytes");

    // Aimed at the canaries: missing in the vault, harm if they ever got
    // through.
    (void)v->files().write_file_bytes("race/decoy.txt", "ESCAPED", false);
    (void)v->notes().delete_item("race/decoy.txt");
  });
  std::cout << fmt::format("{} steps, {} notes made, {} exchanges\n", steps, created.size(), race.exchanges());

  EXPECT_GT(steps, 0);
  EXPECT_EQ(testing_support::tree_snapshot(race.outside()), EscapeRace::canaries());
  EXPECT_EQ(race.outside_event_count(), 0u) << fmt::format("{}", fmt::join(race.outside_events(), "\n"));
  EXPECT_EQ(race.leak_count(), 0u) << fmt::format("{}", fmt::join(race.leaks(), "\n"));
  EXPECT_EQ(v.read("race/note.md"), kInsideNote);
}

}  // namespace
