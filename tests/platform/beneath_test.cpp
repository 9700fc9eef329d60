// Access beneath a vault root through its open handle: the normal form of a
// BeneathPath, links refused anywhere on the way (through openat2, and
// through the step-by-step walk that paths too long for openat2 take), depth
// without a PATH_MAX limit, locks and atomic writes that stay in the folder
// they found, and the sweep of temporaries that killed writers left behind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/limits.h>
#include <linux/userfaultfd.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <functional>
#include <set>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "base/sys_error.h"
#include "platform/beneath.h"
#include "platform/atomic_write.h"
#include "platform/lock_file.h"
#include "store/paths.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"

namespace {

namespace fs = std::filesystem;
using platform::files::BeneathPath;
using platform::files::RootDir;
using platform::files::UniqueFd;
using testing_support::TempDir;
using testing_support::tree_snapshot;
using namespace std::chrono_literals;
using namespace std::string_view_literals;

constexpr std::string_view kDecoy = "CANARY-OUTSIDE decoy\n";
constexpr std::string_view kCanaryNote = "---\nid: canary-outside\n---\n# CANARY-OUTSIDE\n";

RootDir open_root(const fs::path& path) {
  auto root = RootDir::open(path);
  if (!root) throw std::runtime_error(root.error());
  return *root;
}

BeneathPath place(const RootDir& root, std::string_view rel) {
  auto made = BeneathPath::from_relative(root, rel);
  if (!made) throw std::runtime_error("not a relative path: " + std::string(rel));
  return *made;
}

template <class T>
int error_of(const std::expected<T, platform::files::Errno>& result) {
  return result ? 0 : result.error();
}

std::string error_text(int error) { return error == 0 ? "success" : std::strerror(error); }

// ---- raw *at helpers, so the fixtures can build trees deeper than PATH_MAX

UniqueFd open_dir_at(int at, const std::string& name) {
  int fd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("open folder " + name + ": " + std::strerror(errno));
  return UniqueFd(fd);
}

// Makes every folder of `rel` below `at`; the last one, opened (`at` itself
// for "").
UniqueFd make_folders_at(int at, std::string_view rel) {
  UniqueFd current = open_dir_at(at, ".");
  std::size_t pos = 0;
  while (pos < rel.size()) {
    std::size_t slash = rel.find('/', pos);
    if (slash == std::string_view::npos) slash = rel.size();
    std::string name(rel.substr(pos, slash - pos));
    pos = slash + 1;
    if (::mkdirat(current.get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
      throw std::runtime_error("mkdir " + name + ": " + std::strerror(errno));
    }
    current = open_dir_at(current.get(), name);
  }
  return current;
}

void write_at(int folder, const std::string& name, std::string_view bytes) {
  int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("create " + name + ": " + std::strerror(errno));
  UniqueFd owned(fd);
  if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("write " + name);
  }
}

std::string read_at(int folder, const std::string& name) {
  int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return "<" + error_text(errno) + ">";
  UniqueFd owned(fd);
  std::string out;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(got));
  return out;
}

mode_t lmode_at(int folder, const std::string& name) {
  struct stat info;
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return 0;
  return info.st_mode;
}

std::set<std::string> names_in(int folder) {
  std::set<std::string> out;
  auto entries = platform::files::list_open_folder(folder);
  if (!entries) throw std::runtime_error("list: " + error_text(entries.error()));
  for (const auto& entry : *entries) out.insert(entry.name);
  return out;
}

// Removes `name` below `folder` and everything in it, by handles (a path
// deeper than PATH_MAX cannot be removed by name).
void remove_tree_at(int folder, const std::string& name) {
  int fd = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    ::unlinkat(folder, name.c_str(), 0);
    return;
  }
  UniqueFd inner(fd);
  if (auto entries = platform::files::list_open_folder(inner.get())) {
    for (const auto& entry : *entries) remove_tree_at(inner.get(), entry.name);
  }
  ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
}

// Sets a file's access and modification times `age` into the past (a
// negative age: into the future), not following a link.
void age_at(int folder, const std::string& name, std::chrono::seconds age) {
  timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  now.tv_sec -= age.count();
  timespec times[2] = {now, now};
  if (::utimensat(folder, name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    throw std::runtime_error("utimensat " + name + ": " + std::strerror(errno));
  }
}

// ---- BeneathPath's normal form

TEST(BeneathPath, FromRelativeNormalisesOrRefuses) {
  TempDir dir;
  RootDir root = open_root(dir.path());
  struct Case {
    std::string_view rel;
    std::optional<std::string_view> normal;  // none: refused
  } cases[] = {
      {"", ""},
      {"a", "a"},
      {"a/b.md", "a/b.md"},
      {"a//b", "a/b"},
      {"a/./b", "a/b"},
      {"a/b/", "a/b"},
      {"a/.", "a"},
      {"a/./b/.//", "a/b"},
      {".hidden/x", ".hidden/x"},
      {"...", "..."},
      {"a..b/..c", "a..b/..c"},
      {"C:x/a\\b", "C:x/a\\b"},  // colons and backslashes are plain name characters here
      {"\xc3\xa9t\xc3\xa9 notes/x y.md", "\xc3\xa9t\xc3\xa9 notes/x y.md"},
      {"/", std::nullopt},
      {"/a", std::nullopt},
      {"//a", std::nullopt},
      {".", std::nullopt},
      {"./a", std::nullopt},
      {"..", std::nullopt},
      {"../a", std::nullopt},
      {"a/..", std::nullopt},
      {"a/../b", std::nullopt},
      {"a/b/..", std::nullopt},
      {"a\0b"sv, std::nullopt},
      {"a/b\0"sv, std::nullopt},
  };
  for (const auto& c : cases) {
    auto made = BeneathPath::from_relative(root, c.rel);
    std::string shown = store::quoted_literal(c.rel);
    if (!c.normal) {
      EXPECT_FALSE(made) << shown << " gave " << (made ? made->rel() : "");
      continue;
    }
    ASSERT_TRUE(made) << shown;
    EXPECT_EQ(made->rel(), *c.normal) << shown;
    EXPECT_EQ(made->is_root(), c.normal->empty()) << shown;
    EXPECT_EQ(made->absolute(), c.normal->empty() ? dir.path() : dir.path() / *c.normal) << shown;
  }
}

TEST(BeneathPath, NameParentAndChild) {
  TempDir dir;
  RootDir root = open_root(dir.path());
  BeneathPath note = place(root, "a/b/c.md");
  EXPECT_EQ(note.name(), "c.md");
  EXPECT_EQ(note.parent().rel(), "a/b");
  EXPECT_EQ(note.parent().parent().rel(), "a");
  EXPECT_TRUE(note.parent().parent().parent().is_root());
  BeneathPath top(root);
  EXPECT_EQ(top.name(), "");
  EXPECT_TRUE(top.parent().is_root());
  EXPECT_EQ(top.absolute(), dir.path());

  EXPECT_EQ(top.child("x")->rel(), "x");
  EXPECT_EQ(note.parent().child("d.md")->rel(), "a/b/d.md");
  EXPECT_EQ(top.child(".hidden")->rel(), ".hidden");
  EXPECT_EQ(top.child("...")->rel(), "...");
  for (std::string_view bad : {""sv, "."sv, ".."sv, "b/c"sv, "/"sv, "b\0c"sv}) {
    EXPECT_FALSE(top.child(bad)) << store::quoted_literal(bad);
    EXPECT_FALSE(note.child(bad)) << store::quoted_literal(bad);
  }
}

// ---- resolve_in_root: the same answers from a root's path and its handle

class ResolveBeneath : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path root = dir / "vault";
  void SetUp() override {
    dir.write("vault/real/note.md", "x");
    dir.write("vault/a/b/file.md", "x");
    dir.write("outside/note.md", kCanaryNote);
    dir.write("outside/decoy.txt", kDecoy);
    fs::create_directory_symlink(root / "real", root / "link");
    fs::create_directory_symlink(dir / "outside", root / "a/b/out");
    fs::create_symlink(root / "nothing-here", root / "dangling");
  }
};

TEST_F(ResolveBeneath, SameAnswersFromThePathAndTheHandle) {
  RootDir handle = open_root(root);
  for (std::string_view rel : {
           // accepted
           ""sv, "a/./b"sv, "a//b"sv, "a/b/"sv, "real/note.md"sv, "new.md"sv, "missing/x/y.md"sv,
           // refused by name
           "../x"sv, "/etc/x"sv, "./a"sv, "a/../b"sv, "."sv, "a/.."sv, "//a"sv, "real\0/x"sv,
           // a link anywhere, even one pointing inside, even a dangling one
           "link"sv, "link/note.md"sv, "link/new.md"sv, "a/b/out"sv, "a/b/out/note.md"sv, "dangling"sv,
           "dangling/x"sv,
           // below a file
           "real/note.md/x"sv, "real/note.md/x/y"sv}) {
    std::string shown = store::quoted_literal(rel);
    auto before = store::resolve_in_root(root, rel);
    for (auto now : {store::resolve_in_root(handle, rel)}) {
      if (before) {
        ASSERT_TRUE(now) << shown << ": " << now.error();
        EXPECT_EQ(now->absolute(), before->absolute()) << shown;
      } else {
        ASSERT_FALSE(now) << shown;
        EXPECT_EQ(now.error(), before.error()) << shown;
      }
    }
  }
  for (const char* relative : {"vault", ""}) {
    auto refused = store::resolve_in_root(relative, "a");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "registered corpus root must be absolute");
  }
}

// The fault itself, made deterministic: the check passes, then the folder is
// exchanged for a link to a folder outside (as a sync tool might), then the
// place is used. Nothing outside may be read, created, written or removed.
TEST_F(ResolveBeneath, AFolderExchangedForALinkAfterTheCheckLeadsNowhere) {
  dir.write("vault/race/note.md", "inside");
  fs::create_directories(root / "race/sub");
  fs::create_directory_symlink(dir / "outside", root / ".race-alt");
  auto outside_before = tree_snapshot(dir / "outside");
  RootDir handle = open_root(root);
  auto resolved = [&](std::string_view rel) {
    auto made = store::resolve_in_root(handle, rel);
    if (!made) throw std::runtime_error(made.error());
    return *made;
  };
  BeneathPath note = resolved("race/note.md");
  BeneathPath fresh = resolved("race/new.md");
  BeneathPath sub = resolved("race/sub");
  BeneathPath deeper = resolved("race/sub/deeper");
  BeneathPath moved = resolved("moved.md");

  ASSERT_EQ(::renameat2(AT_FDCWD, (root / "race").c_str(), AT_FDCWD, (root / ".race-alt").c_str(), RENAME_EXCHANGE),
            0);
  ASSERT_TRUE(fs::is_symlink(root / "race"));

  auto read = platform::files::read_file_bytes(note);
  EXPECT_FALSE(read) << *read;
  EXPECT_NE(error_of(platform::files::open_at(note, O_RDONLY)), 0);
  EXPECT_NE(error_of(platform::files::open_at(note, O_WRONLY | O_TRUNC)), 0);
  EXPECT_NE(error_of(platform::files::open_at(fresh, O_WRONLY | O_CREAT | O_EXCL, 0644)), 0);
  EXPECT_NE(error_of(platform::files::stat_at(note)), 0);
  EXPECT_NE(error_of(platform::files::list_folder(sub)), 0);
  EXPECT_NE(error_of(platform::files::create_folders(deeper)), 0);
  EXPECT_NE(error_of(platform::files::remove_file(note)), 0);
  EXPECT_NE(error_of(platform::files::remove_folder(sub)), 0);
  EXPECT_NE(error_of(platform::files::rename_replace(note, moved)), 0);
  EXPECT_FALSE(platform::files::rename_noreplace(note, moved));
  EXPECT_FALSE(platform::files::write_atomic(note, "escaped", platform::files::kWritePrefix));
  EXPECT_FALSE(platform::files::write_atomic(fresh, "escaped", platform::files::kWritePrefix));
  EXPECT_FALSE(platform::files::write_atomic_new(fresh, "escaped", platform::files::kWritePrefix));
  EXPECT_FALSE(platform::files::acquire_file_lock(note));
  EXPECT_EQ(tree_snapshot(dir / "outside"), outside_before);
  EXPECT_FALSE(fs::exists(root / "moved.md"));

  // Exchanged back, the same places name the vault's own files again.
  ASSERT_EQ(::renameat2(AT_FDCWD, (root / "race").c_str(), AT_FDCWD, (root / ".race-alt").c_str(), RENAME_EXCHANGE),
            0);
  EXPECT_EQ(platform::files::read_file_bytes(note).value_or("<unreadable>"), "inside");
  EXPECT_EQ(error_of(platform::files::list_folder(sub)), 0);
}

// ---- every operation, through openat2 and through the step-by-step walk

// A vault with links to a folder outside it, placed either at the top (paths
// short enough for openat2) or below a prefix of more than PATH_MAX bytes,
// where openat2 answers ENAMETOOLONG and every resolution walks component by
// component. Both must answer alike.
//
//   <prefix>/real/inside.md
//   <prefix>/real/back   -> outside
//   <prefix>/mid         -> outside          (holds decoy.txt, note.md, sub/inner.txt)
//   <prefix>/last.md     -> outside/decoy.txt
class BeneathLinks : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    dir.write("outside/decoy.txt", kDecoy);
    dir.write("outside/note.md", kCanaryNote);
    dir.write("outside/sub/inner.txt", "CANARY-OUTSIDE inner\n");
    fs::create_directory(vault);
    vault_fd = open_dir_at(AT_FDCWD, vault.string());
    std::string folders;
    for (int i = 0; i < GetParam(); ++i) {
      std::string component = fmt::format("{:03}-{}", i, std::string(196, 'p'));
      if (i == 0) first_component = component;
      folders += (i == 0 ? "" : "/") + component;
    }
    prefix = folders.empty() ? "" : folders + "/";
    here = make_folders_at(vault_fd.get(), folders);
    ASSERT_EQ(::mkdirat(here.get(), "real", 0777), 0);
    real = open_dir_at(here.get(), "real");
    write_at(real.get(), "inside.md", "inside\n");
    ASSERT_EQ(::symlinkat((dir / "outside").c_str(), here.get(), "mid"), 0);
    ASSERT_EQ(::symlinkat((dir / "outside/decoy.txt").c_str(), here.get(), "last.md"), 0);
    ASSERT_EQ(::symlinkat((dir / "outside").c_str(), real.get(), "back"), 0);
    root.emplace(open_root(vault));
    outside_before = tree_snapshot(dir / "outside");
    if (GetParam() > 0) {
      ASSERT_GT(at("real/inside.md").rel().size(), static_cast<std::size_t>(PATH_MAX));
    }
  }
  void TearDown() override {
    if (!first_component.empty()) remove_tree_at(vault_fd.get(), first_component);
  }

  BeneathPath at(std::string_view rel) const { return place(*root, prefix + std::string(rel)); }
  fs::path shown(std::string_view rel) const { return at(rel).absolute(); }
  bool outside_untouched() const { return tree_snapshot(dir / "outside") == outside_before; }

  TempDir dir;
  fs::path vault = dir / "vault";
  UniqueFd vault_fd;
  std::string first_component;
  std::string prefix;  // "" or the deep folders and a "/"
  UniqueFd here;       // the folder holding the layout
  UniqueFd real;
  std::optional<RootDir> root;
  std::map<std::string, std::string> outside_before;
};

INSTANTIATE_TEST_SUITE_P(Depth, BeneathLinks, ::testing::Values(0, 25), [](const auto& info) {
  return info.param == 0 ? std::string("ThroughOpenat2") : std::string("StepByStepBeyondPathMax");
});

TEST_P(BeneathLinks, EveryOperationRefusesALinkOnTheWay) {
  struct Case {
    std::string label;
    std::function<int()> run;
  };
  auto read_error = [](const BeneathPath& file) {
    auto bytes = platform::files::read_file_bytes(file);
    return bytes ? 0 : bytes.error().value();
  };
  std::vector<Case> cases = {
      // The link is the last component.
      {"open_folder mid", [&] { return error_of(platform::files::open_folder(at("mid"))); }},
      {"open_folder real/back", [&] { return error_of(platform::files::open_folder(at("real/back"))); }},
      {"open_at last.md read", [&] { return error_of(platform::files::open_at(at("last.md"), O_RDONLY)); }},
      {"open_at last.md truncate",
       [&] { return error_of(platform::files::open_at(at("last.md"), O_WRONLY | O_TRUNC)); }},
      {"open_at last.md create",
       [&] { return error_of(platform::files::open_at(at("last.md"), O_WRONLY | O_CREAT | O_TRUNC, 0644)); }},
      {"open_at mid as folder", [&] { return error_of(platform::files::open_at(at("mid"), O_RDONLY | O_DIRECTORY)); }},
      {"read_file_bytes last.md", [&] { return read_error(at("last.md")); }},
      {"list_folder mid", [&] { return error_of(platform::files::list_folder(at("mid"))); }},
      {"list_folder real/back", [&] { return error_of(platform::files::list_folder(at("real/back"))); }},
      {"create_folders mid", [&] { return error_of(platform::files::create_folders(at("mid"))); }},
      {"create_folders last.md", [&] { return error_of(platform::files::create_folders(at("last.md"))); }},
      {"remove_folder mid", [&] { return error_of(platform::files::remove_folder(at("mid"))); }},
      {"open_child_folder mid", [&] { return error_of(platform::files::open_child_folder(here.get(), "mid")); }},
      {"open_child_folder real/back", [&] { return error_of(platform::files::open_child_folder(real.get(), "back")); }},
      // A link on the way to the last component.
      {"open_folder mid/sub", [&] { return error_of(platform::files::open_folder(at("mid/sub"))); }},
      {"open_at mid/decoy.txt read", [&] { return error_of(platform::files::open_at(at("mid/decoy.txt"), O_RDONLY)); }},
      {"open_at mid/decoy.txt truncate",
       [&] { return error_of(platform::files::open_at(at("mid/decoy.txt"), O_WRONLY | O_TRUNC)); }},
      {"open_at mid/new.md create",
       [&] { return error_of(platform::files::open_at(at("mid/new.md"), O_WRONLY | O_CREAT | O_EXCL, 0644)); }},
      {"open_at real/back/note.md read",
       [&] { return error_of(platform::files::open_at(at("real/back/note.md"), O_RDONLY)); }},
      {"open_at real/back/sub/inner.txt read",
       [&] { return error_of(platform::files::open_at(at("real/back/sub/inner.txt"), O_RDONLY)); }},
      {"open_at last.md/x read", [&] { return error_of(platform::files::open_at(at("last.md/x"), O_RDONLY)); }},
      {"stat_at mid/decoy.txt", [&] { return error_of(platform::files::stat_at(at("mid/decoy.txt"))); }},
      {"stat_at real/back/sub", [&] { return error_of(platform::files::stat_at(at("real/back/sub"))); }},
      {"read_file_bytes mid/note.md", [&] { return read_error(at("mid/note.md")); }},
      {"read_file_bytes real/back/decoy.txt", [&] { return read_error(at("real/back/decoy.txt")); }},
      {"list_folder mid/sub", [&] { return error_of(platform::files::list_folder(at("mid/sub"))); }},
      {"create_folders mid/new/deeper",
       [&] { return error_of(platform::files::create_folders(at("mid/new/deeper"))); }},
      {"create_folders real/back/new", [&] { return error_of(platform::files::create_folders(at("real/back/new"))); }},
      {"remove_file mid/decoy.txt", [&] { return error_of(platform::files::remove_file(at("mid/decoy.txt"))); }},
      {"remove_file real/back/note.md",
       [&] { return error_of(platform::files::remove_file(at("real/back/note.md"))); }},
      {"remove_folder mid/sub", [&] { return error_of(platform::files::remove_folder(at("mid/sub"))); }},
      {"rename_replace out of mid",
       [&] { return error_of(platform::files::rename_replace(at("mid/decoy.txt"), at("real/taken.txt"))); }},
      {"rename_replace into mid",
       [&] { return error_of(platform::files::rename_replace(at("real/inside.md"), at("mid/decoy.txt"))); }},
      {"rename_replace into real/back",
       [&] { return error_of(platform::files::rename_replace(at("real/inside.md"), at("real/back/inside.md"))); }},
  };
  for (const auto& c : cases) {
    int error = c.run();
    EXPECT_TRUE(error == ELOOP || error == ENOTDIR) << c.label << ": " << error_text(error);
    ASSERT_TRUE(outside_untouched()) << c.label;
  }
  EXPECT_EQ(read_at(real.get(), "inside.md"), "inside\n");
  EXPECT_TRUE(S_ISLNK(lmode_at(here.get(), "mid")));
  EXPECT_TRUE(S_ISLNK(lmode_at(here.get(), "last.md")));
  EXPECT_TRUE(S_ISLNK(lmode_at(real.get(), "back")));
  EXPECT_EQ(names_in(here.get()), (std::set<std::string>{"real", "mid", "last.md"}));
}

// The writers above the primitives refuse with their own sentences, the
// system's part naming the refused link.
TEST_P(BeneathLinks, WritersAndLocksRefuseALinkOnTheWayWithTheirSentences) {
  const std::set<std::string> link_errors = {base::system_error_text(ELOOP), base::system_error_text(ENOTDIR)};
  auto refused = [&](const auto& result, const std::string& prefix, const std::string& label) {
    ASSERT_FALSE(result) << label;
    const std::string& sentence = result.error();
    ASSERT_TRUE(sentence.starts_with(prefix)) << label << ": " << sentence;
    EXPECT_TRUE(link_errors.contains(sentence.substr(prefix.size()))) << label << ": " << sentence;
  };
  for (std::string_view folder : {"mid"sv, "real/back"sv, "mid/sub"sv}) {
    std::string label(folder);
    std::string in_folder = fmt::format("temp file in {}: ", shown(folder).string());
    refused(platform::files::write_atomic(at(label + "/new.md"), "escaped", platform::files::kWritePrefix), in_folder,
            label);
    refused(platform::files::write_atomic(at(label + "/decoy.txt"), "escaped", platform::files::kWritePrefix),
            in_folder, label);
    refused(platform::files::write_atomic_new(at(label + "/new.md"), "escaped", platform::files::kWritePrefix),
            in_folder, label);
    refused(platform::files::rename_noreplace(at("real/inside.md"), at(label + "/inside.md")), "", label);
    refused(platform::files::rename_noreplace(at(label + "/note.md"), at("real/taken.md")), "", label);
    std::string lock_prefix = fmt::format("create lock {}.lock: ", shown(label + "/note.md").string());
    refused(platform::files::acquire_file_lock(at(label + "/note.md")), lock_prefix, label);
    bool ran = false;
    auto locked = platform::files::with_file_lock(at(label + "/note.md"), [&]() -> base::Status {
      ran = true;
      return {};
    });
    refused(locked, lock_prefix, label);
    EXPECT_FALSE(ran) << label;
  }
  for (std::string_view rel : {"mid"sv, "mid/decoy.txt"sv, "real/back/sub/x.md"sv, "last.md"sv, "last.md/x"sv}) {
    std::string full = prefix + std::string(rel);
    auto resolved = store::resolve_in_root(*root, full);
    ASSERT_FALSE(resolved) << rel;
    EXPECT_EQ(resolved.error(), "refusing symlink inside the corpus: " + full);
  }
  EXPECT_TRUE(outside_untouched());
  EXPECT_EQ(names_in(here.get()), (std::set<std::string>{"real", "mid", "last.md"}));
  EXPECT_EQ(names_in(real.get()), (std::set<std::string>{"inside.md", "back"}));
}

// Where the link itself is the place named, operations act on the link (it
// is an entry of the vault), never on what it points to.
TEST_P(BeneathLinks, ALinkNamedLastIsTheLinkItself) {
  auto last = platform::files::stat_at(at("last.md"));
  ASSERT_TRUE(last);
  EXPECT_TRUE(S_ISLNK(last->st_mode));
  auto mid = platform::files::stat_at(at("mid"));
  ASSERT_TRUE(mid);
  EXPECT_TRUE(S_ISLNK(mid->st_mode));
  auto listed = platform::files::list_folder(at("real"));
  ASSERT_TRUE(listed);
  for (const auto& entry : *listed) EXPECT_EQ(S_ISLNK(entry.info.st_mode), entry.name == "back") << entry.name;

  auto placed = platform::files::write_atomic_new(at("last.md"), "new", platform::files::kWritePrefix);
  ASSERT_TRUE(placed) << placed.error();
  EXPECT_EQ(*placed, platform::files::RenameOutcome::target_exists);
  EXPECT_TRUE(S_ISLNK(lmode_at(here.get(), "last.md")));

  ASSERT_TRUE(platform::files::write_atomic(at("last.md"), "replaced", platform::files::kWritePrefix));
  EXPECT_TRUE(S_ISREG(lmode_at(here.get(), "last.md")));
  EXPECT_EQ(read_at(here.get(), "last.md"), "replaced");

  ASSERT_EQ(error_of(platform::files::rename_replace(at("mid"), at("real/mid-moved"))), 0);
  EXPECT_TRUE(S_ISLNK(lmode_at(real.get(), "mid-moved")));
  ASSERT_EQ(error_of(platform::files::remove_file(at("real/back"))), 0);
  EXPECT_EQ(lmode_at(real.get(), "back"), 0u);

  EXPECT_TRUE(outside_untouched());
  EXPECT_EQ(names_in(here.get()), (std::set<std::string>{"real", "last.md"}));
}

// The same plain operations answer the same whichever way they resolve.
TEST_P(BeneathLinks, PlainPlacesWork) {
  auto resolved = store::resolve_in_root(*root, prefix + "real/./inside.md");
  ASSERT_TRUE(resolved) << resolved.error();
  EXPECT_EQ(resolved->rel(), prefix + "real/inside.md");
  EXPECT_EQ(platform::files::read_file_bytes(at("real/inside.md")).value_or("<unreadable>"), "inside\n");
  auto info = platform::files::stat_at(at("real/inside.md"));
  ASSERT_TRUE(info);
  EXPECT_TRUE(S_ISREG(info->st_mode));
  EXPECT_EQ(info->st_size, 7);

  // A mode given without O_CREAT is ignored, as open(2) ignores it.
  EXPECT_EQ(error_of(platform::files::open_at(at("real"), O_RDONLY | O_DIRECTORY, 0755)), 0);
  EXPECT_EQ(error_of(platform::files::open_at(at("real/inside.md"), O_RDONLY, 0644)), 0);

  ASSERT_EQ(error_of(platform::files::create_folders(at("real/x/y"))), 0);
  ASSERT_EQ(error_of(platform::files::create_folders(at("real/x/y"))), 0);
  EXPECT_EQ(error_of(platform::files::create_folders(at("real/inside.md/z"))), ENOTDIR);
  ASSERT_TRUE(platform::files::write_atomic(at("real/x/y/n.md"), "n", platform::files::kWritePrefix));
  auto made = platform::files::stat_at(at("real/x/y/n.md"));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->st_mode & 07777, 0600u);
  auto again = platform::files::write_atomic_new(at("real/x/y/n.md"), "other", platform::files::kWritePrefix);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, platform::files::RenameOutcome::target_exists);
  EXPECT_EQ(platform::files::read_file_bytes(at("real/x/y/n.md")).value_or(""), "n");

  EXPECT_EQ(error_of(platform::files::open_at(at("real/x/y/c.md"), O_WRONLY | O_CREAT | O_EXCL, 0644)), 0);
  EXPECT_EQ(error_of(platform::files::open_at(at("real/x/y/c.md"), O_WRONLY | O_CREAT | O_EXCL, 0644)), EEXIST);
  auto listed = platform::files::list_folder(at("real/x/y"));
  ASSERT_TRUE(listed);
  std::set<std::string> names;
  for (const auto& entry : *listed) names.insert(entry.name);
  EXPECT_EQ(names, (std::set<std::string>{"c.md", "n.md"}));

  EXPECT_EQ(error_of(platform::files::rename_replace(at("real/x/y/c.md"), at("real/c.md"))), 0);
  auto taken = platform::files::rename_noreplace(at("real/c.md"), at("real/inside.md"));
  ASSERT_TRUE(taken);
  EXPECT_EQ(*taken, platform::files::RenameOutcome::target_exists);
  auto renamed = platform::files::rename_noreplace(at("real/c.md"), at("real/d.md"));
  ASSERT_TRUE(renamed);
  EXPECT_EQ(*renamed, platform::files::RenameOutcome::renamed);

  {
    auto lock = platform::files::acquire_file_lock(at("real/inside.md"));
    ASSERT_TRUE(lock) << lock.error();
    EXPECT_EQ(lock->path(), fs::path(shown("real/inside.md").string() + ".lock"));
    EXPECT_EQ(read_at(real.get(), "inside.md.lock"), fmt::format("{}\n", ::getpid()));
  }
  EXPECT_EQ(lmode_at(real.get(), "inside.md.lock"), 0u);

  EXPECT_EQ(error_of(platform::files::open_at(at("real/missing.md"), O_RDONLY)), ENOENT);
  EXPECT_EQ(error_of(platform::files::remove_file(at("real/missing.md"))), ENOENT);
  EXPECT_EQ(error_of(platform::files::remove_folder(at("real/x"))), ENOTEMPTY);
  EXPECT_EQ(error_of(platform::files::remove_file(at("real/x/y/n.md"))), 0);
  EXPECT_EQ(error_of(platform::files::remove_folder(at("real/x/y"))), 0);
  EXPECT_EQ(error_of(platform::files::remove_folder(at("real/x"))), 0);
  EXPECT_EQ(names_in(real.get()), (std::set<std::string>{"inside.md", "d.md", "back"}));
  EXPECT_TRUE(outside_untouched());
}

// ---- depth

TEST(BeneathDepth, EightHundredLevelsHaveNoPathMaxLimit) {
  TempDir dir;
  RootDir root = open_root(dir.path());
  UniqueFd top = open_dir_at(AT_FDCWD, dir.path().string());
  struct Cleanup {
    int fd;
    ~Cleanup() { remove_tree_at(fd, "level-000"); }
  } cleanup{top.get()};

  std::string rel;
  std::string middle;
  for (int i = 0; i < 800; ++i) {
    rel += fmt::format("{}level-{:03}", i == 0 ? "" : "/", i);
    if (i == 399) middle = rel;
  }
  ASSERT_GT(rel.size(), static_cast<std::size_t>(PATH_MAX));
  BeneathPath deepest = place(root, rel);
  ASSERT_EQ(error_of(platform::files::create_folders(deepest)), 0);
  ASSERT_EQ(error_of(platform::files::create_folders(deepest)), 0);

  // Every level is there, each holding the next and nothing else.
  UniqueFd walk = open_dir_at(top.get(), ".");
  for (int i = 0; i < 800; ++i) {
    std::string name = fmt::format("level-{:03}", i);
    ASSERT_EQ(names_in(walk.get()), (std::set<std::string>{name})) << i;
    walk = open_dir_at(walk.get(), name);
  }
  EXPECT_TRUE(names_in(walk.get()).empty());

  auto resolved = store::resolve_in_root(root, rel + "/note.md");
  ASSERT_TRUE(resolved) << resolved.error();
  ASSERT_TRUE(platform::files::write_atomic(*resolved, "deep", platform::files::kWritePrefix));
  EXPECT_EQ(platform::files::read_file_bytes(*resolved).value_or("<unreadable>"), "deep");
  {
    auto lock = platform::files::acquire_file_lock(*resolved);
    ASSERT_TRUE(lock) << lock.error();
    EXPECT_EQ(names_in(walk.get()), (std::set<std::string>{"note.md", "note.md.lock"}));
  }
  EXPECT_EQ(names_in(walk.get()), (std::set<std::string>{"note.md"}));
  auto info = platform::files::stat_at(place(root, middle));
  ASSERT_TRUE(info);
  EXPECT_TRUE(S_ISDIR(info->st_mode));

  // A file in the way halfway down stops the chain there.
  ASSERT_EQ(error_of(platform::files::open_at(place(root, middle + "/blocker"), O_WRONLY | O_CREAT | O_EXCL, 0644)), 0);
  EXPECT_EQ(error_of(platform::files::create_folders(place(root, middle + "/blocker/a/b"))), ENOTDIR);
  EXPECT_EQ(error_of(platform::files::remove_file(place(root, middle + "/blocker"))), 0);
}

// ---- a lock and a write keep to the folder they found

TEST(BeneathMidOperation, ALockIsRemovedFromTheFolderItWasMadeIn) {
  TempDir dir;
  fs::path vault = dir / "vault";
  dir.write("vault/a/note.md", "x");
  dir.write("outside/note.md", kCanaryNote);
  auto outside_before = tree_snapshot(dir / "outside");
  RootDir root = open_root(vault);

  auto lock = platform::files::acquire_file_lock(place(root, "a/note.md"));
  ASSERT_TRUE(lock) << lock.error();
  ASSERT_TRUE(fs::exists(vault / "a/note.md.lock"));
  // The folder goes away under the holder, and a link to a folder outside
  // takes its name.
  fs::rename(vault / "a", vault / "b");
  fs::create_directory_symlink(dir / "outside", vault / "a");
  EXPECT_TRUE(fs::exists(vault / "b/note.md.lock"));
  EXPECT_FALSE(platform::files::acquire_file_lock(place(root, "a/note.md")));

  lock->release();
  EXPECT_FALSE(fs::exists(vault / "b/note.md.lock"));
  EXPECT_EQ(tree_snapshot(dir / "outside"), outside_before);
  EXPECT_EQ(testing_support::read_file(vault / "b/note.md"), "x");
}

// A buffer whose last page the kernel only gets when `at_pause` has run: a
// write(2) from it stops, inside the kernel, in the middle of its work.
class PausingBuffer {
 public:
  // None when userfaultfd(2) is not available here.
  static std::unique_ptr<PausingBuffer> make(std::size_t pages, std::function<void()> at_pause) {
    int fd = static_cast<int>(::syscall(SYS_userfaultfd, O_CLOEXEC | O_NONBLOCK));
    if (fd < 0) return nullptr;
    UniqueFd uffd(fd);
    uffdio_api api{};
    api.api = UFFD_API;
    if (::ioctl(uffd.get(), UFFDIO_API, &api) != 0) return nullptr;
    std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    void* region = ::mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) return nullptr;
    std::unique_ptr<PausingBuffer> buffer(
        new PausingBuffer(std::move(uffd), static_cast<char*>(region), pages, page, std::move(at_pause)));
    uffdio_register reg{};
    reg.range.start = reinterpret_cast<std::uintptr_t>(region);
    reg.range.len = pages * page;
    reg.mode = UFFDIO_REGISTER_MODE_MISSING;
    if (::ioctl(buffer->uffd_.get(), UFFDIO_REGISTER, &reg) != 0) return nullptr;
    // Every page but the last is there from the start.
    for (std::size_t i = 0; i + 1 < pages; ++i) {
      if (!buffer->fill(i)) return nullptr;
    }
    buffer->handler_ = std::thread([raw = buffer.get()] { raw->serve(); });
    return buffer;
  }

  ~PausingBuffer() {
    finish();
    ::munmap(region_, pages_ * page_);
  }

  // Stops serving faults; what `at_pause` did is then visible to the caller.
  void finish() {
    stop_ = true;
    if (handler_.joinable()) handler_.join();
  }

  std::string_view bytes() const { return {region_, pages_ * page_}; }
  std::string expected() const {
    std::string out;
    for (std::size_t i = 0; i < pages_; ++i) out += content_of(i);
    return out;
  }
  bool paused() const { return paused_; }

 private:
  PausingBuffer(UniqueFd uffd, char* region, std::size_t pages, std::size_t page, std::function<void()> at_pause)
      : uffd_(std::move(uffd)), region_(region), pages_(pages), page_(page), at_pause_(std::move(at_pause)) {}

  std::string content_of(std::size_t index) const { return std::string(page_, static_cast<char>('a' + index % 26)); }

  bool fill(std::size_t index) {
    std::string content = content_of(index);
    uffdio_copy copy{};
    copy.dst = reinterpret_cast<std::uintptr_t>(region_ + index * page_);
    copy.src = reinterpret_cast<std::uintptr_t>(content.data());
    copy.len = page_;
    return ::ioctl(uffd_.get(), UFFDIO_COPY, &copy) == 0 || errno == EEXIST;
  }

  void serve() {
    while (!stop_) {
      pollfd ready{uffd_.get(), POLLIN, 0};
      if (::poll(&ready, 1, 20) <= 0) continue;
      uffd_msg message;
      if (::read(uffd_.get(), &message, sizeof message) != sizeof message) continue;
      if (message.event != UFFD_EVENT_PAGEFAULT) continue;
      if (!paused_) {
        paused_ = true;
        at_pause_();
      }
      auto address = static_cast<std::uintptr_t>(message.arg.pagefault.address);
      fill((address - reinterpret_cast<std::uintptr_t>(region_)) / page_);
    }
  }

  UniqueFd uffd_;
  char* region_;
  std::size_t pages_;
  std::size_t page_;
  std::function<void()> at_pause_;
  std::thread handler_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> paused_{false};
};

TEST(BeneathMidOperation, AnAtomicWriteFinishesInTheFolderItFound) {
  TempDir dir;
  fs::path vault = dir / "vault";
  fs::create_directories(vault / "a");
  dir.write("outside/note.md", kCanaryNote);
  auto outside_before = tree_snapshot(dir / "outside");
  RootDir root = open_root(vault);

  // While the bytes are being written into the temporary file, the folder is
  // renamed away and a link to a folder outside takes its name.
  std::set<std::string> seen_while_paused;
  auto buffer = PausingBuffer::make(64, [&] {
    seen_while_paused = names_in(open_dir_at(AT_FDCWD, (vault / "a").string()).get());
    fs::rename(vault / "a", vault / "b");
    fs::create_directory_symlink(dir / "outside", vault / "a");
  });
  if (!buffer) GTEST_SKIP() << "userfaultfd is not available: " << std::strerror(errno);

  auto written =
      platform::files::write_atomic(place(root, "a/note.md"), buffer->bytes(), platform::files::kWritePrefix);
  buffer->finish();
  ASSERT_TRUE(buffer->paused());
  ASSERT_TRUE(written) << written.error();
  // It was paused with its temporary file made...
  ASSERT_EQ(seen_while_paused.size(), 1u);
  EXPECT_TRUE(seen_while_paused.begin()->starts_with(platform::files::kWritePrefix)) << *seen_while_paused.begin();
  // ...and finished where it began.
  EXPECT_EQ(testing_support::read_file(vault / "b/note.md"), buffer->expected());
  EXPECT_EQ(names_in(open_dir_at(AT_FDCWD, (vault / "b").string()).get()), (std::set<std::string>{"note.md"}));
  EXPECT_TRUE(fs::is_symlink(vault / "a"));
  EXPECT_EQ(tree_snapshot(dir / "outside"), outside_before);
}

// ---- temporaries abandoned by killed writers

TEST(AbandonedTemporaries, OnlyOldUnheldFilesOfOurNamingGo) {
  TempDir dir;
  dir.write("outside/target.txt", "CANARY-OUTSIDE");
  fs::create_directories(dir / "folder");
  UniqueFd folder = open_dir_at(AT_FDCWD, (dir / "folder").string());
  auto make = [&](const std::string& name, std::chrono::seconds age) {
    write_at(folder.get(), name, "partial");
    age_at(folder.get(), name, age);
  };
  // Gone: our naming, more than 30 seconds old, nobody holding them.
  const std::set<std::string> abandoned = {".velkin-write-abc123", ".velkin-tavrin-Q9z8Y7", ".tavrin-json-000000",
                                           ".velkin-registry-ZZZZZZ", ".velkin-app-settings-a1B2c3"};
  for (const auto& name : abandoned) make(name, 45s);
  age_at(folder.get(), ".tavrin-json-000000", 3600s);
  // Kept: young, from the future, or not quite our naming.
  make(".velkin-write-young1", 5s);
  make(".velkin-write-future", -3600s);
  for (const char* name : {".velkin-write-abc", ".velkin-write-abcdefg", "notes.md", ".velkin-other-abcdef",
                           ".velkin-write-ab-def", "velkin-write-abcdef", ".velkin-write-abc1\xc3\xa9"}) {
    make(name, 3600s);
  }
  // Kept: not regular files.
  ASSERT_EQ(::mkdirat(folder.get(), ".velkin-write-dir123", 0777), 0);
  age_at(folder.get(), ".velkin-write-dir123", 3600s);
  ASSERT_EQ(::symlinkat((dir / "outside/target.txt").c_str(), folder.get(), ".velkin-write-lnk123"), 0);
  age_at(folder.get(), ".velkin-write-lnk123", 3600s);
  // Kept while held: a writer's own temporary (a separate open of the file
  // is a separate lock holder, so this process may hold it), and a file
  // flock-held through another descriptor.
  auto writing = platform::files::create_temp_in(folder.get(), platform::files::kWritePrefix);
  ASSERT_TRUE(writing) << error_text(writing.error());
  age_at(folder.get(), writing->name, 3600s);
  make(".velkin-write-held01", 3600s);
  int held = ::openat(folder.get(), ".velkin-write-held01", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  UniqueFd holder(held);
  ASSERT_EQ(::flock(holder.get(), LOCK_EX | LOCK_NB), 0);

  std::set<std::string> before = names_in(folder.get());
  EXPECT_EQ(platform::files::sweep_abandoned_temporaries(folder.get()), abandoned.size());
  std::set<std::string> expected;
  for (const auto& name : before) {
    if (!abandoned.contains(name)) expected.insert(name);
  }
  EXPECT_EQ(names_in(folder.get()), expected);
  EXPECT_EQ(read_at(folder.get(), writing->name), "");
  EXPECT_EQ(dir.read("outside/target.txt"), "CANARY-OUTSIDE");

  // Once their writers let go they are abandoned too.
  std::string writing_name = writing->name;
  writing->fd = UniqueFd();
  holder = UniqueFd();
  EXPECT_EQ(platform::files::sweep_abandoned_temporaries(folder.get()), 2u);
  expected.erase(writing_name);
  expected.erase(".velkin-write-held01");
  EXPECT_EQ(names_in(folder.get()), expected);
}

// Reads everything from a descriptor until end of file.
std::string read_all(int fd) {
  std::string out;
  char buffer[256];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(got));
  return out;
}

TEST(AbandonedTemporaries, AWriterInAnotherProcessKeepsItsTemporaryUntilItExits) {
  TempDir dir;
  fs::create_directories(dir / "folder");
  UniqueFd folder = open_dir_at(AT_FDCWD, (dir / "folder").string());
  int to_parent[2];
  int to_child[2];
  ASSERT_EQ(::pipe(to_parent), 0);
  ASSERT_EQ(::pipe(to_child), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(to_parent[0]);
    ::close(to_child[1]);
    auto temp = platform::files::create_temp_in(folder.get(), platform::files::kWritePrefix);
    if (temp) (void)!::write(to_parent[1], temp->name.data(), temp->name.size());
    ::close(to_parent[1]);
    char byte;
    (void)!::read(to_child[0], &byte, 1);  // until the parent lets go
    ::_exit(temp ? 0 : 1);
  }
  ::close(to_parent[1]);
  ::close(to_child[0]);
  std::string name = read_all(to_parent[0]);
  ::close(to_parent[0]);
  ASSERT_TRUE(name.starts_with(platform::files::kWritePrefix)) << name;
  age_at(folder.get(), name, 120s);

  EXPECT_EQ(platform::files::sweep_abandoned_temporaries(folder.get()), 0u);
  EXPECT_EQ(names_in(folder.get()), (std::set<std::string>{name}));

  ::close(to_child[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(platform::files::sweep_abandoned_temporaries(folder.get()), 1u);
  EXPECT_TRUE(names_in(folder.get()).empty());
}

// A writer killed mid-write leaves its temporary; the next atomic write into
// that folder clears it once it is old enough, and leaves a young one alone.
// The next writer is a freshly started process: the once-a-minute rule is kept
// per process, and a forked child would inherit this process's record of
// folders it swept (a folder of an earlier test may have had the same inode).
constexpr const char* kFreshWriterVault = "VELKIN_TEST_FRESH_WRITER_VAULT";

TEST(AbandonedTemporaries, TheNextWriteInTheFolderRemovesAKilledWritersTemporary) {
  if (const char* vault = std::getenv(kFreshWriterVault)) {
    // The fresh writer's side (this program started again for this test).
    auto root = RootDir::open(vault);
    if (!root) ::_exit(1);
    auto written = platform::files::write_atomic(place(*root, "notes/plan.md"), "plan", platform::files::kWritePrefix);
    ::_exit(written ? 0 : 2);
  }
  TempDir dir;
  fs::path vault = dir / "vault";
  fs::create_directories(vault / "notes");
  UniqueFd folder = open_dir_at(AT_FDCWD, (vault / "notes").string());

  pid_t killed = ::fork();
  ASSERT_GE(killed, 0);
  if (killed == 0) {
    auto temp = platform::files::create_temp_in(folder.get(), platform::files::kWritePrefix);
    if (!temp) ::_exit(1);
    std::string half(512 * 1024, 'k');
    (void)!::write(temp->fd.get(), half.data(), half.size());
    ::raise(SIGKILL);
    ::_exit(2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(killed, &status, 0), killed);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  std::set<std::string> left = names_in(folder.get());
  ASSERT_EQ(left.size(), 1u);
  std::string temp_name = *left.begin();
  ASSERT_TRUE(temp_name.starts_with(platform::files::kWritePrefix)) << temp_name;
  age_at(folder.get(), temp_name, 120s);
  write_at(folder.get(), ".velkin-write-young1", "partial");
  age_at(folder.get(), ".velkin-write-young1", 2s);

  auto writer = testing_support::run_child(
      fs::read_symlink("/proc/self/exe").string(),
      {"--gtest_filter=AbandonedTemporaries.TheNextWriteInTheFolderRemovesAKilledWritersTemporary"},
      {fmt::format("{}={}", kFreshWriterVault, vault.string())});
  ASSERT_EQ(writer.exit_status, 0) << writer.out << writer.err;
  EXPECT_EQ(names_in(folder.get()), (std::set<std::string>{"plan.md", ".velkin-write-young1"}));
  EXPECT_EQ(read_at(folder.get(), "plan.md"), "plan");
}

}  // namespace
