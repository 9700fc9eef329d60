// The asynchronous views of the active vault: the sidebar's listing, the
// tasks view and the search palette. Their work (walking the vault, reading
// cached bodies, querying the full-text index) runs on the blocking pool,
// never on the main thread; the dispatcher turns a worker that ends
// abnormally into the command's own failure sentence.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "commands/command_table.h"
#include "commands/vault_replies.h"
#include "search/search_results.h"
#include "store/root_operations.h"

namespace commands {

namespace {

using store::CorpusState;

// With a limit, only the first notes of the listing's order (pinned, then the
// newest): a window paints its first rows from them while the whole listing,
// megabytes for a large vault, is still on its way. With fields, only those
// members of each note (a large vault's list needs no snippet of every
// note); with ids, only those notes (the snippets of the rows in sight).
Reply list(CorpusState& state, std::optional<std::uint64_t> limit, std::optional<std::vector<std::string>> fields,
           std::optional<std::vector<std::string>> ids) {
  ListingShape shape{.limit = limit, .ids = std::move(ids)};
  if (fields) {
    auto members = store::NoteMembers::of(*fields);
    if (!members) return std::unexpected(std::move(members.error()));
    shape.members = *members;
  }
  return reply_from(store::active_listing(state), [&shape](const store::Listing& listing) {
    return raw_json(listing_text(listing, shape));
  });
}

Reply tasks(CorpusState& state) {
  return reply_from(store::active_tasks(state), [](const std::vector<store::TaskItem>& items) {
    base::OrderedJson out = base::OrderedJson::array();
    for (const store::TaskItem& item : items) out.push_back(store::to_json(item));
    return out;
  });
}

Reply search(CorpusState& state, std::string query, std::optional<std::uint64_t> limit,
             std::optional<bool> include_reference) {
  auto hits = store::search_active(state, query, limit, include_reference);
  if (!hits) return std::unexpected(std::move(hits.error()));
  return search::search_results_json(std::move(*hits));
}

}  // namespace

void register_vault_listing_commands(CommandTable& table) {
  auto registry = state<CorpusState>("state");

  table.add("corpus_list", "corpus list worker failed ({})", handler(list, registry, arg<std::optional<std::uint64_t>>("limit"),
                                  arg<std::optional<std::vector<std::string>>>("fields"),
                                  arg<std::optional<std::vector<std::string>>>("ids")));
  table.add("corpus_search", "corpus search worker failed ({})",
                  handler(search, registry, arg<std::string>("query"), arg<std::optional<std::uint64_t>>("limit"),
                          arg<std::optional<bool>>("includeReference")));
  table.add("corpus_tasks", "corpus tasks worker failed ({})", handler(tasks, registry));
}

}  // namespace commands
