// The chat's web tools: one page as text, and a short list of search
// results. Both run on the blocking pool; their bodies are in web/.
#include "commands/command_table.h"
#include "platform/secret_store.h"
#include "web/search_transport.h"
#include "web/web_fetch.h"
#include "web/web_search.h"

namespace commands {

namespace {

// An absent maxChars goes on as nullopt, so this wrapper sets no limit of its own.
base::Result<std::string> fetch(std::string url, std::optional<std::uint64_t> max_chars) {
  return web::web_fetch_blocking(url, max_chars);
}

// Takes its arguments from the call by hand, in the order store, provider, query, limit. The first
// one that fails ends the command with its error, before a transport exists or a search starts.
Reply search(Call& call) {
  auto keys = call.state<platform::SecretStore>("store");
  if (!keys) return std::unexpected(std::move(keys.error()));
  auto provider = call.variant("provider", "SearchProvider", {"duckduckgo", "brave"});
  if (!provider) return std::unexpected(std::move(provider.error()));
  auto query = call.arg<std::string>("query");
  if (!query) return std::unexpected(std::move(query.error()));
  auto limit = call.arg<std::optional<std::uint64_t>>("limit");
  if (!limit) return std::unexpected(std::move(limit.error()));
  // The variant arrives as a position in the list given above: 0 is duckduckgo, 1 is brave.
  // Reordering that list without changing this test would swap the providers.
  auto which = *provider == 1 ? web::search::SearchProvider::brave : web::search::SearchProvider::duckduckgo;
  web::search::HttpSearchTransport transport;
  auto results = web::search::web_search_with(transport, **keys, which, *query, *limit);
  if (!results) return std::unexpected(std::move(results.error()));
  return web::search::to_json(*results);
}

}  // namespace

void register_web_commands(CommandTable& table) {
  table.add("web_fetch", std::string(web::kFetchWorkerFailed),
            handler(fetch, arg<std::string>("url"), arg<std::optional<std::uint64_t>>("maxChars")));
  table.add("web_search", std::string(web::search::kSearchWorkerFailed), search);
}

}  // namespace commands
