#pragma once
// Vault fixtures for the note reader and writer tests: a plain folder or a
// contract vault opened for writing, with a fake Trash so that nothing ever
// reaches the user's own.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/trash_fake.h"
#include "store/corpus_store.h"
#include "store/front_matter.h"
#include "support/temp_dir.h"
#include "vault/open_store.h"

namespace notes_test {

namespace fs = std::filesystem;

struct Vault {
  explicit Vault(bool contract) {
    if (contract) {
      dir.write("v/tavrin.json", R"({"id":"qv_test","contract":"3.8"})");
      dir.write("v/wiki/.keep", "");
    } else {
      // Not empty, so no welcome note appears.
      dir.write("v/.keep", "");
    }
    auto opened = vault::open_store(dir / "v", false);
    if (!opened) throw std::runtime_error(opened.error());
    store.emplace(std::move(*opened));
    store->set_trash(trash);
  }

  store::CorpusStore& operator*() { return *store; }
  store::CorpusStore* operator->() { return &*store; }
  fs::path root() const { return store->root(); }
  fs::path write(std::string_view rel, std::string_view text) const {
    fs::path target = root() / rel;
    fs::create_directories(target.parent_path());
    testing_support::write_file(target, text);
    return target;
  }
  std::string read(std::string_view rel) const { return testing_support::read_file(root() / rel); }
  bool exists(std::string_view rel) const {
    std::error_code ec;
    return fs::exists(fs::symlink_status(root() / rel, ec));
  }
  // The front-matter lines the store keeps of a note file.
  std::vector<std::string> lines(std::string_view rel) const {
    std::string text = read(rel);
    auto parsed = store::parse_frontmatter(text);
    return parsed.frontmatter ? parsed.frontmatter->lines : std::vector<std::string>{};
  }

  testing_support::TempDir dir;
  platform::FakeTrash trash{dir / "desktop-trash"};
  std::optional<store::CorpusStore> store;
};

// Every regular file below `folder` (hidden ones included), relative, sorted.
inline std::vector<std::string> files_under(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_regular_file()) out.push_back(fs::relative(it->path(), folder).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace notes_test
