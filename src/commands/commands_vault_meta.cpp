// The note metadata commands: the information panel's block and its edits
// (a user field, pinned, locked), secure notes (one note,
// every note named by a secure keyword, the repair of notes marked secure but
// left in the intake lane), the action journal, and ticking a task.
//
// Each runs on the calling thread under the vault registry's lock and hands
// the work to the store (store/note_fields.h, store/secure_sweeps.h,
// store/journal.h, store/task_toggle.h). Commands without a wire id work on
// the active vault. Those that may give the organizer new work nudge it once the
// registry's lock is released.
#include <cstdint>
#include <string>

#include "base/json.h"
#include "commands/command_table.h"
#include "commands/vault_replies.h"
#include "organizer/organizer_state.h"
#include "store/corpus_state.h"
#include "store/journal.h"
#include "store/note_fields.h"
#include "store/note_records.h"
#include "store/notes.h"
#include "store/secure_sweeps.h"
#include "store/task_toggle.h"

namespace commands {

namespace {

using store::CorpusState;
using store::CorpusStore;
using organizer::OrganizerState;

// Runs `action(store, item)` on the root the wire id names.
template <class Action>
auto on_item(CorpusState& state, const std::string& id, Action action) {
  return store::with_wire_item(state, id, [&](CorpusStore& store, const std::string&, const std::string& item) {
    return action(store, item);
  });
}

// ---- front matter

Reply frontmatter(CorpusState& state, std::string id) {
  auto panel = on_item(state, id, [](CorpusStore& store, const std::string& item) {
    return store::read_frontmatter_panel(store, item);
  });
  return reply_from(std::move(panel), [](const store::FrontmatterPanel& p) { return store::to_json(p); });
}

Reply set_field(CorpusState& state, std::string id, std::string key, std::string value) {
  return respond_unit(on_item(state, id, [&](CorpusStore& store, const std::string& item) {
    return store::set_note_field(store, item, key, value);
  }));
}

Reply set_pinned(CorpusState& state, std::string id, bool pinned) {
  return respond_unit(on_item(state, id, [&](CorpusStore& store, const std::string& item) {
    return store::set_note_pinned(store, item, pinned);
  }));
}

Reply set_locked(CorpusState& state, std::string id, bool locked) {
  return respond_unit(on_item(state, id, [&](CorpusStore& store, const std::string& item) {
    return store::set_note_locked(store, item, locked);
  }));
}

// ---- secure notes

Reply set_secure(CorpusState& state, std::string id, bool secure) {
  return respond_unit(on_item(state, id, [&](CorpusStore& store, const std::string& item) {
    return store.notes().set_secure(item, secure);
  }));
}

Reply secure_by_keywords(CorpusState& state, OrganizerState& organizer) {
  auto count = store::with_default_root(state, [](CorpusStore& store) { return store::secure_by_keywords(store); });
  if (count && *count > 0) organizer.handle.nudge_sweep();
  return reply_from(std::move(count), [](std::uint64_t n) { return base::OrderedJson(n); });
}

Reply secure_repair_scan(CorpusState& state) {
  auto candidates = store::with_default_root(
      state, [](CorpusStore& store) -> base::Result<std::vector<store::SecureRepairCandidate>> {
        return store.notes().secure_repair_candidates();
      });
  return reply_from(std::move(candidates), [](const std::vector<store::SecureRepairCandidate>& list) {
    base::OrderedJson out = base::OrderedJson::array();
    for (const auto& candidate : list) out.push_back(store::to_json(candidate));
    return out;
  });
}

Reply secure_repair_apply(CorpusState& state, OrganizerState& organizer) {
  auto report = store::with_default_root(state, [](CorpusStore& store) { return store::secure_repair_apply(store); });
  // Every run that got past the guards may have moved notes.
  if (report) organizer.handle.nudge_sweep();
  return reply_from(std::move(report), [](const store::SecureRepairReport& r) { return store::to_json(r); });
}

// ---- journal

Reply journal_read(CorpusState& state) {
  auto text = store::with_default_root(state, [](CorpusStore& store) { return store.journal().read(); });
  return reply_from(std::move(text), [](const std::string& t) { return base::OrderedJson(t); });
}

Reply journal_append(CorpusState& state, OrganizerState& organizer, std::string line) {
  auto appended = store::with_default_root(state, [&](CorpusStore& store) { return store.journal().append(line); });
  if (appended) organizer.handle.nudge_sweep();
  return respond_unit(std::move(appended));
}

Reply journal_prune(CorpusState& state, std::uint32_t keep_days) {
  auto removed =
      store::with_default_root(state, [&](CorpusStore& store) { return store.journal().prune(keep_days); });
  return reply_from(std::move(removed), [](std::uint64_t n) { return base::OrderedJson(n); });
}

// ---- tasks

Reply toggle_task(CorpusState& state, std::string id, std::uint64_t line, std::string expect) {
  return respond_unit(on_item(state, id, [&](CorpusStore& store, const std::string& item) {
    return store::toggle_task(store, item, line, expect);
  }));
}

}  // namespace

void register_vault_meta_commands(CommandTable& table) {
  auto registry = state<CorpusState>("state");
  auto organizer = state<OrganizerState>("organizer");
  auto id = arg<std::string>("id");
  auto key = arg<std::string>("key");
  auto value = arg<std::string>("value");

  table.add("corpus_frontmatter", handler(frontmatter, registry, id));
  table.add("corpus_set_field", handler(set_field, registry, id, key, value));
  table.add("corpus_set_pinned", handler(set_pinned, registry, id, arg<bool>("pinned")));
  table.add("corpus_set_locked", handler(set_locked, registry, id, arg<bool>("locked")));

  table.add("corpus_set_secure", handler(set_secure, registry, id, arg<bool>("secure")));
  table.add("corpus_secure_by_keywords", handler(secure_by_keywords, registry, organizer));
  table.add("corpus_secure_repair_scan", handler(secure_repair_scan, registry));
  table.add("corpus_secure_repair_apply", handler(secure_repair_apply, registry, organizer));

  table.add("corpus_journal_read", handler(journal_read, registry));
  table.add("corpus_journal_append", handler(journal_append, registry, organizer, arg<std::string>("line")));
  table.add("corpus_journal_prune", handler(journal_prune, registry, arg<std::uint32_t>("keepDays")));

  table.add("corpus_toggle_task", handler(toggle_task, registry, id, arg<std::uint64_t>("line"),
                                          arg<std::string>("expect")));
}

}  // namespace commands
