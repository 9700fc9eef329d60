// Root ids and wire ids, the vault registry and its lock, and how wire ids
// are routed to roots.
#include "store/corpus_state.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "store/wire_ids.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using store::CorpusState;
using store::CorpusStore;
using testing_support::TempDir;

// Throws on failure, so that a test stops there with the store's message instead of going on with
// an empty result.
CorpusStore open_plain(const fs::path& root) {
  auto store = CorpusStore::open(root, store::RootProfile{});
  if (!store) throw std::runtime_error(store.error());
  return std::move(*store);
}

TEST(WireIds, SplitAndCompose) {
  // The first colon divides, so later ones stay in the item. No colon means the default root,
  // while a leading colon gives an empty root name, which is not the same.
  const std::vector<std::tuple<std::string, std::string, std::string>> splits = {
      {"01HX", "default", "01HX"}, {"lib:01HX", "lib", "01HX"}, {":x", "", "x"},
      {"a:b:c", "a", "b:c"},       {"", "default", ""},
  };
  for (const auto& [wire, root, item] : splits) {
    EXPECT_EQ(store::split_root_id(wire), std::make_pair(root, item)) << wire;
  }
  EXPECT_EQ(store::compose_root_id("default", "a:b.md"), "a:b.md");  // the wire format stays
  EXPECT_EQ(store::compose_root_id("lib", "x/y.png"), "lib:x/y.png");
  // The default root gets no prefix, so its items survive the round trip only without a colon:
  // "a:b.md" would split into root "a" and item "b.md". That is why the default row here uses a
  // plain id.
  for (const auto& [root, item] : std::vector<std::pair<std::string, std::string>>{
           {"lib", "01HX"}, {"lib", "a:b"}, {"default", "01HX"}, {"lib", ""}}) {
    EXPECT_EQ(store::split_root_id(store::compose_root_id(root, item)), std::make_pair(root, item));
  }
}

TEST(WireIds, LinkedRootId) {
  EXPECT_EQ(store::linked_root_id({}, "My Vault!"), "my-vault");
  // Nothing usable is left of this name, so a fixed one takes its place.
  EXPECT_EQ(store::linked_root_id({}, "?!  --"), "brain");
  // "default" counts as taken even with an empty list, because that id belongs to the active
  // vault.
  EXPECT_EQ(store::linked_root_id({}, "Default"), "default-2");
  EXPECT_EQ(store::linked_root_id({"my-vault", "my-vault-2"}, "My Vault"), "my-vault-3");
  // The accented letter and the space after it collapse into one dash. The 2 comes from the name
  // and is no counter.
  EXPECT_EQ(store::linked_root_id({}, "Café Notes 2"), "caf-notes-2");
}

TEST(Registry, InsertRefusesBadAndDuplicateIds) {
  TempDir dir;
  CorpusState state;
  ASSERT_TRUE(state.insert("default", open_plain(dir / "a")));
  auto twice = state.insert("default", open_plain(dir / "b"));
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), "duplicate corpus root id: default");
  // A wire id is split at its first colon, so a root named "a:b" could not be reached through one.
  auto colon = state.insert("a:b", open_plain(dir / "c"));
  ASSERT_FALSE(colon);
  EXPECT_EQ(colon.error(), "invalid corpus root id: \"a:b\"");
  EXPECT_EQ(state.insert("", open_plain(dir / "d")).error(), "invalid corpus root id: \"\"");
  EXPECT_EQ(state.has_root("default").value(), true);
  EXPECT_EQ(state.has_root("a:b").value(), false);
  EXPECT_EQ(state.default_root_id().value(), "default");
  // Still the first folder: the refused duplicate did not replace the registered store.
  EXPECT_EQ(state.default_root_path().value(), dir / "a");
}

TEST(Registry, LookupsByPath) {
  TempDir dir;
  CorpusState state;
  EXPECT_EQ(state.default_root_path().error(), "corpus root unavailable: default");
  ASSERT_TRUE(state.insert("default", open_plain(dir / "a")));
  ASSERT_TRUE(state.insert("lib", open_plain(dir / "b")));
  fs::create_directory_symlink(dir / "b", dir / "b-link");
  // Both sides are compared with links resolved; the next line does the same for a trailing slash.
  EXPECT_EQ(state.root_id_for_path(dir / "b-link").value(), std::optional<std::string>("lib"));
  EXPECT_EQ(state.root_id_for_path(dir / "a/").value(), std::optional<std::string>("default"));
  // An unknown folder is a successful answer with no id in it, not an error.
  EXPECT_EQ(state.root_id_for_path(dir / "elsewhere").value(), std::nullopt);
}

TEST(Registry, ReplaceRootKeepsSuppressAndReadOnly) {
  TempDir dir;
  CorpusState state;
  CorpusStore first = open_plain(dir / "a");
  first.set_read_only(true);
  first.suppress()->bump_generation();
  // Taken before the store is moved into the registry, to compare the pointer after the
  // replacement.
  auto shared = first.suppress();
  ASSERT_TRUE(state.insert("default", std::move(first)));

  // A replacement must be for the same folder; otherwise the id would silently point to another
  // vault.
  auto other = state.replace_root("default", open_plain(dir / "b"));
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), "the refreshed vault does not match the selected vault");
  EXPECT_EQ(state.replace_root("gone", open_plain(dir / "a")).error(), "the selected vault is unavailable");

  // The new store is opened writable and with its own suppress object, so both values seen below
  // must have been carried over from the old one.
  ASSERT_TRUE(state.replace_root("default", open_plain(dir / "a")));
  auto read_only = state.with_root("default", [&](CorpusStore& store) -> base::Result<bool> {
    EXPECT_EQ(store.suppress(), shared);
    EXPECT_FALSE(store.cache());
    return store.read_only();
  });
  EXPECT_EQ(read_only.value(), true);
}

TEST(Registry, PoisonedByAFailingHolder) {
  TempDir dir;
  CorpusState state;
  ASSERT_TRUE(state.insert("default", open_plain(dir / "a")));
  // The exception still reaches the caller, but the registry stays marked: the holder may have
  // left a store half changed, so later calls get an error instead of that state.
  EXPECT_THROW(state.with_root("default", [](CorpusStore&) -> base::Status { throw std::runtime_error("half-way"); }),
               std::runtime_error);
  EXPECT_EQ(state.has_root("default").error(), "corpus lock poisoned");
  EXPECT_EQ(state.default_root_path().error(), "corpus lock poisoned");
  EXPECT_EQ(state.insert("x", open_plain(dir / "x")).error(), "corpus lock poisoned");
  EXPECT_EQ(state.replace_root("default", open_plain(dir / "a")).error(), "corpus lock poisoned");
  EXPECT_EQ(state.root_id_for_path(dir / "a").error(), "corpus lock poisoned");
  EXPECT_EQ(state.lock().error(), "corpus lock poisoned");
}

// A file named "a:b.md" in the active vault looks like the wire id of "b.md"
// in a root named "a". It must stay in the active vault unless such a root is
// registered and actually holds the item.
TEST(Registry, ColonInDefaultRootItemsRoutesHome) {
  TempDir dir;
  dir.write("home/a:b.md", "---\nid: a:b.md\n---\n# colon note\n");
  dir.write("home/x:y.png", "png");
  // The home file's name equals the wire id of both.png in "lib", and both files exist, which
  // makes this the truly ambiguous case.
  dir.write("home/lib:both.png", "home copy");
  dir.write("linked/b2.md", "---\nid: B2\n---\n# linked\n");
  dir.write("linked/both.png", "linked copy");
  CorpusState state;
  ASSERT_TRUE(state.insert("default", open_plain(dir / "home")));
  ASSERT_TRUE(state.insert("lib", open_plain(dir / "linked")));
  ASSERT_TRUE(state.insert("a", open_plain(dir / "a-root")));

  auto route = [&](std::string_view wire) {
    // The guard holds the lock until the route has been returned by value; it is free again before
    // the next call.
    auto guard = state.lock();
    return (*guard)->route_wire_id(wire);
  };
  using Route = std::pair<std::string, std::string>;
  EXPECT_EQ(route("a:b.md"), Route("default", "a:b.md"));    // "a" exists but lacks b.md
  EXPECT_EQ(route("x:y.png"), Route("default", "x:y.png"));  // no root "x"
  EXPECT_EQ(route("lib:B2"), Route("lib", "B2"));
  EXPECT_EQ(route("lib:both.png"), Route("lib", "both.png"));  // both hold it: the wire form wins
  // Neither vault holds this item, so the prefix decides and the error will come from the root it
  // names.
  EXPECT_EQ(route("lib:missing"), Route("lib", "missing"));
  // Ids of the default root are written without a prefix, so this one is not stripped: the item
  // keeps its whole text.
  EXPECT_EQ(route("default:x"), Route("default", "default:x"));
  EXPECT_EQ(route(":x"), Route("default", ":x"));
  EXPECT_EQ(route("PLAIN"), Route("default", "PLAIN"));

  auto found = state.with_item(
      "a:b.md", [](CorpusStore& store, const std::string& item) { return store.resolve_note_rel(item); });
  EXPECT_EQ(found.value(), "a:b.md");
  auto root_of_composed =
      state.with_item(store::compose_root_id("lib", "B2"),
                      [&](CorpusStore& store, const std::string& item) { return store.rel_for_id(item); });
  // The id B2 differs from the file name b2.md, so this answer proves a lookup by id in the linked
  // vault.
  EXPECT_EQ(root_of_composed.value(), "b2.md");
}

}  // namespace
