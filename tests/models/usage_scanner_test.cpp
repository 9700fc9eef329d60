// The session-log walk and the per-file parse cache: which files are found,
// the depth, file and line caps, unchanged files reused, grown files read on,
// and every problem counted rather than failing the scan.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>
#include <set>

#include "models/usage_scanner.h"
#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;

// The real file system, except for chosen folders that cannot be listed,
// files that cannot be opened, and one synthetic folder of many logs.
class ScanTreeReader final : public platform::TreeReader {
 public:
  std::optional<std::vector<platform::TreeEntry>> list(const std::filesystem::path& folder) override {
    if (unlistable.contains(folder)) return std::nullopt;
    if (folder == many_folder) {
      std::vector<platform::TreeEntry> entries;
      for (std::size_t i = 0; i < many_count; ++i) entries.push_back({fmt::format("{}.jsonl", i), platform::EntryKind::regular});
      return entries;
    }
    return real().list(folder);
  }
  std::optional<platform::FileFacts> facts(const std::filesystem::path& path) override {
    if (!many_folder.empty() && path.parent_path() == many_folder) {
      return platform::FileFacts{platform::EntryKind::regular, 1'800'000'000, 0, 0};
    }
    return real().facts(path);
  }
  int open_at(const std::filesystem::path& path, std::uint64_t offset) override {
    opened.push_back({path, offset});
    if (unopenable.contains(path)) return -1;
    return real().open_at(path, offset);
  }
  ssize_t read(int fd, char* buffer, std::size_t size) override { return real().read(fd, buffer, size); }
  void close(int fd) override { real().close(fd); }

  std::set<std::filesystem::path> unlistable;
  std::set<std::filesystem::path> unopenable;
  std::filesystem::path many_folder;
  std::size_t many_count = 0;
  std::vector<std::pair<std::filesystem::path, std::uint64_t>> opened;

 private:
  static platform::TreeReader& real() { return platform::real_tree_reader(); }
};

class UsageScannerTest : public ::testing::Test {
 protected:
  models::usage::ScanPlace place() { return {&cache_, &reader_}; }

  models::usage::SourceScan scan(std::string_view provider = "codex", std::uint64_t cutoff = 0) {
    return models::usage::scan_source(provider, root_, cutoff, place());
  }

  std::filesystem::path log(std::string_view rel, std::string_view text) { return tmp_.write(rel, text); }

  static void set_mtime(const std::filesystem::path& path, std::int64_t sec, long nsec) {
    timespec times[2] = {{sec, nsec}, {sec, nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }

  static std::vector<models::usage::UsageRecord> flat(const models::usage::SourceScan& scan) {
    std::vector<models::usage::UsageRecord> out;
    for (const auto& file : scan.records) out.insert(out.end(), file->begin(), file->end());
    return out;
  }

  TempDir tmp_;
  std::filesystem::path root_ = tmp_.path();
  models::usage::ParseCache cache_;
  ScanTreeReader reader_;
};

std::string context_line(std::string_view model) {
  return fmt::format(R"({{"timestamp":"2025-06-01T12:00:00Z","type":"turn_context","payload":{{"model":"{}"}}}})",
                     model) + "\n";
}
std::string count_line(int output, std::string_view at = "2025-06-01T12:01:00Z") {
  return fmt::format(R"({{"timestamp":"{}","type":"event_msg","payload":{{"type":"token_count","info":)"
                     R"({{"last_token_usage":{{"input_tokens":5,"output_tokens":{}}}}}}}}})",
                     at, output) + "\n";
}

TEST_F(UsageScannerTest, FindsOnlyLogFilesWithinDepthAndCutOff) {
  log("a.jsonl", context_line("gpt-5") + count_line(1));
  for (std::string name : {".jsonl", "a.JSONL", "a.jsonl.bak", "notes.txt"}) log(name, count_line(1));
  std::filesystem::create_symlink(root_ / "a.jsonl", root_ / "b.jsonl");
  std::string deep;
  for (int level = 1; level <= 13; ++level) {
    deep += fmt::format("d{}/", level);
    log(deep + fmt::format("level{}.jsonl", level), "");
  }
  log(".hidden/c.jsonl", "");
  auto at_cutoff = log("old/at.jsonl", "");
  auto before = log("old/before.jsonl", "");
  set_mtime(at_cutoff, 1'700'000'000, 5'000'000);
  set_mtime(before, 1'700'000'000, 4'999'999);

  std::vector<models::usage::UsageFile> files;
  models::usage::SourceScanStats stats;
  models::usage::collect_session_files(root_, 0, 1'700'000'000'005, files, stats, place());
  std::set<std::string> found;
  for (const auto& file : files) found.insert(std::filesystem::relative(file.path, root_).string());
  std::set<std::string> want = {"a.jsonl", ".hidden/c.jsonl", "old/at.jsonl"};
  deep.clear();
  for (int level = 1; level <= 12; ++level) {
    deep += fmt::format("d{}/", level);
    want.insert(deep + fmt::format("level{}.jsonl", level));
  }
  EXPECT_EQ(found, want);
  EXPECT_EQ(stats.skipped_files, 1u);  // the log older than the cut-off
  EXPECT_EQ(stats.unreadable, 0u);
  EXPECT_FALSE(stats.file_limit_reached);
}

TEST_F(UsageScannerTest, TheFileLimitIsSetOnlyByAnEntryBeyondIt) {
  reader_.many_folder = root_ / "many";
  std::filesystem::create_directory(reader_.many_folder);
  reader_.many_count = models::usage::kMaxSourceFiles;
  std::vector<models::usage::UsageFile> files;
  models::usage::SourceScanStats stats;
  models::usage::collect_session_files(root_, 0, 0, files, stats, place());
  EXPECT_EQ(files.size(), models::usage::kMaxSourceFiles);
  EXPECT_FALSE(stats.file_limit_reached);

  log("z/after.jsonl", "");
  files.clear();
  stats = {};
  models::usage::collect_session_files(root_, 0, 0, files, stats, place());
  EXPECT_EQ(files.size(), models::usage::kMaxSourceFiles);
  EXPECT_TRUE(stats.file_limit_reached);
}

TEST_F(UsageScannerTest, UnchangedFilesAreReusedWithTheirMalformedCount) {
  auto path = log("s.jsonl", context_line("gpt-5") + count_line(1) + "{\"token_count\"\n");
  models::usage::SourceScan first = scan();
  EXPECT_EQ(flat(first).size(), 1u);
  EXPECT_EQ(first.stats.malformed_records, 1u);
  EXPECT_EQ(first.stats.scanned_files, 1u);
  ASSERT_EQ(reader_.opened.size(), 1u);

  models::usage::SourceScan second = scan();
  EXPECT_EQ(reader_.opened.size(), 1u);  // not opened again
  EXPECT_EQ(second.stats.malformed_records, 1u);
  EXPECT_EQ(second.stats.scanned_files, 1u);
  EXPECT_EQ(second.records[0], first.records[0]);  // the same shared list

  // Another provider's entry is not this source's.
  models::usage::SourceScan claude = scan("claude");
  EXPECT_EQ(reader_.opened.size(), 2u);
  EXPECT_TRUE(flat(claude).empty());
}

TEST_F(UsageScannerTest, AGrownFileIsReadOnWithItsState) {
  std::string start = context_line("gpt-5") + count_line(1);
  auto path = log("s.jsonl", start);
  set_mtime(path, 1'800'000'000, 0);
  ASSERT_EQ(flat(scan()).size(), 1u);

  // The model and the fingerprint known from the earlier lines still apply.
  testing_support::write_file(path, start + count_line(1) + count_line(2));
  set_mtime(path, 1'800'000'001, 0);
  models::usage::SourceScan grown = scan();
  ASSERT_EQ(reader_.opened.size(), 2u);
  EXPECT_EQ(reader_.opened[1].second, start.size());
  auto records = flat(grown);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].model, "gpt-5");
  EXPECT_EQ(records[1].output_tokens, 2u);
}

TEST_F(UsageScannerTest, FilesThatCannotGoOnAreReadFromTheStart) {
  struct Case {
    const char* what;
    std::string before;
    std::string after;
    std::int64_t after_sec;
    std::size_t records_after;
  };
  std::string lines = context_line("gpt-5") + count_line(1);
  const Case cases[] = {
      // The cut-off last line was parsed as it stood; read whole it is a new
      // line, and the count before it is not counted twice.
      {"ended inside a line", lines + count_line(2).substr(0, 30), lines + count_line(2), 1'800'000'001, 2},
      {"shrank", lines + count_line(2), lines, 1'800'000'001, 1},
      {"went back in time", lines, lines + count_line(2), 1'799'999'999, 2},
  };
  for (const Case& c : cases) {
    auto path = log(fmt::format("{}.jsonl", c.what), c.before);
    set_mtime(path, 1'800'000'000, 0);
    scan();
    reader_.opened.clear();
    testing_support::write_file(path, c.after);
    set_mtime(path, c.after_sec, 0);
    auto records = flat(scan());
    ASSERT_EQ(reader_.opened.size(), 1u) << c.what;
    EXPECT_EQ(reader_.opened[0].second, 0u) << c.what;
    EXPECT_EQ(records.size(), c.records_after) << c.what;
    std::filesystem::remove(path);
  }
}

TEST_F(UsageScannerTest, ALineIsCappedAtEightMebibytes) {
  auto padded = [](std::size_t total) {
    // A marked Codex line padded with blanks to `total` bytes with its line feed.
    std::string line = R"({"type":"turn_context","payload":{"model":"big"}})";
    line.append(total - 1 - line.size(), ' ');
    return line + "\n";
  };
  log("exact.jsonl", padded(models::usage::kMaxLineBytes) + count_line(3));
  auto exact = scan();
  ASSERT_EQ(flat(exact).size(), 1u);
  EXPECT_EQ(flat(exact)[0].model, "big");
  EXPECT_EQ(exact.stats.malformed_records, 0u);

  std::filesystem::remove(root_ / "exact.jsonl");
  log("over.jsonl", context_line("small") + padded(models::usage::kMaxLineBytes + 1) + count_line(3));
  auto over = scan();
  ASSERT_EQ(flat(over).size(), 1u);
  EXPECT_EQ(flat(over)[0].model, "small");  // the long line was skipped to its end
  EXPECT_EQ(over.stats.malformed_records, 1u);
}

TEST_F(UsageScannerTest, ProblemsAreCountedAndTheScanGoesOn) {
  log("locked/x.jsonl", context_line("gpt-5") + count_line(1));
  log("open/y.jsonl", context_line("gpt-5") + count_line(1));
  auto closed = log("open/z.jsonl", context_line("gpt-5") + count_line(1));
  reader_.unlistable.insert(root_ / "locked");
  auto first = scan();
  EXPECT_EQ(first.stats.unreadable, 1u);
  EXPECT_EQ(first.stats.scanned_files, 2u);

  // A file that cannot be opened gives no records and keeps its entry.
  testing_support::write_file(closed, context_line("gpt-5") + count_line(1) + count_line(2));
  reader_.unopenable.insert(closed);
  auto second = scan();
  EXPECT_EQ(second.stats.unreadable, 2u);
  EXPECT_EQ(second.stats.scanned_files, 1u);
  auto entries = cache_.entries().lock();
  ASSERT_TRUE(entries);
  EXPECT_EQ((*entries)->at(closed.native()).records->size(), 1u);
}

TEST_F(UsageScannerTest, ManyFilesLoadOnThreadsInWalkOrder) {
  const int count = 3 * static_cast<int>(models::usage::kFilesPerThread) + 5;
  for (int i = 0; i < count; ++i) {
    log(fmt::format("p{}/s{}.jsonl", i % 7, i), context_line("gpt-5") + count_line(i + 1) + "{\"token_count\"\n");
  }
  std::vector<models::usage::UsageFile> files;
  models::usage::SourceScanStats walked;
  models::usage::collect_session_files(root_, 0, 0, files, walked, place());
  // The fake's call log is not made for threads: count with the real reader.
  models::usage::SourceScan scanned = models::usage::scan_source("codex", root_, 0, {&cache_, nullptr});
  EXPECT_EQ(scanned.stats.scanned_files, static_cast<std::uint64_t>(count));
  EXPECT_EQ(scanned.stats.malformed_records, static_cast<std::uint64_t>(count));
  ASSERT_EQ(scanned.records.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    ASSERT_EQ(scanned.records[i]->size(), 1u);
    int output = std::stoi(files[i].path.stem().string().substr(1)) + 1;
    EXPECT_EQ((*scanned.records[i])[0].output_tokens, static_cast<std::uint64_t>(output)) << files[i].path;
  }
}

}  // namespace
