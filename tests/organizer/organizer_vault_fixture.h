#pragma once
// A contract vault registered as the active root, an organizer handle on a
// fake clock, and a fake model that answers each kind of prompt with the
// reply a test sets — for the cycle's, the worker's and the commands' tests.
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "organizer/model_ask.h"
#include "organizer/organizer_file.h"
#include "organizer/organizer_handle.h"
#include "store/corpus_state.h"
#include "support/temp_dir.h"
#include "vault/open_store.h"

namespace organizer_test {

// Answers filing prompts with `filing`, annotation prompts with
// `annotation`; `fail_at` (1-based call number) answers an error instead;
// `on_ask` runs before each answer.
class ScriptedModel final : public organizer::ModelAsker {
 public:
  std::string filing = R"({"area": "Projects", "confidence": 0.9})";
  std::string annotation = R"({"summary": "A plan.", "tags": ["Plan"], "links": []})";
  int fail_at = 0;
  std::function<void(const std::string& prompt)> on_ask;
  std::vector<std::string> prompts;

  base::Result<std::string> ask(const organizer::ModelSelection&, const std::string& prompt) override {
    prompts.push_back(prompt);
    if (on_ask) on_ask(prompt);
    if (fail_at != 0 && static_cast<int>(prompts.size()) == fail_at) {
      return base::fail("local model unreachable (refused) — is it running?");
    }
    return prompt.starts_with("You file notes") ? filing : annotation;
  }
};

struct OrganizerVault {
  OrganizerVault() : handle(clock) {
    dir.write("v/tavrin.json", R"({"id":"qv_org","contract":"3.8"})");
    dir.write("v/wiki/Projects/.keep", "");
    auto opened = vault::open_store(dir / "v", false);
    if (!opened) throw std::runtime_error(opened.error());
    if (auto added = registry->insert("default", std::move(*opened)); !added) throw std::runtime_error(added.error());
    handle.set_progress_sink([this](const base::OrderedJson& payload) { progress.push_back(base::compact(payload)); });
  }

  std::filesystem::path root() const { return dir / "v"; }
  void write(std::string_view rel, std::string_view text) const { dir.write(std::string("v/") + std::string(rel), text); }
  std::string read(std::string_view rel) const { return dir.read(std::string("v/") + std::string(rel)); }
  bool exists(std::string_view rel) const { return std::filesystem::exists(root() / rel); }
  void settings(std::string_view json) const { write(".velkin/settings.json", json); }
  void queue(std::string_view rel) {
    std::lock_guard lock(handle.inner().pending_mutex);
    handle.inner().pending.insert_or_assign(std::string(rel), clock.steady_now());
  }
  std::vector<std::string> pending() const {
    std::vector<std::string> out;
    for (const auto& [rel, at] : handle.pending()) out.push_back(rel);
    return out;
  }
  organizer::OrganizerFile state() const {
    return organizer::OrganizerFile::parse(exists(".velkin/organizer.json") ? read(".velkin/organizer.json") : "{}");
  }
  // The journal's entries, each as parsed JSON.
  std::vector<base::Json> journal() const {
    std::vector<base::Json> out;
    if (!exists(".velkin/brain-journal.jsonl")) return out;
    std::string text = read(".velkin/brain-journal.jsonl");
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      if (end > start) out.push_back(base::Json::parse(text.substr(start, end - start)));
      start = end + 1;
    }
    return out;
  }

  testing_support::TempDir dir;
  base::FakeClock clock;
  std::shared_ptr<store::CorpusState> registry = std::make_shared<store::CorpusState>();
  organizer::OrganizerHandle handle;
  ScriptedModel model;
  std::vector<std::string> progress;
};

}  // namespace organizer_test
