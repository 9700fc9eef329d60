/*
 * Gives search providers, results and errors their outward form: identifiers and names, JSON, and
 * sentences for the user. A transport failure goes through from_transport to become a SearchError
 * tied to its provider, and sentence then words it. Except for fmt's formatting and the JSON
 * building, these are plain mappings without shared state.
 */
#include "web/search_types.h"
#include "base/json.h"

#include <fmt/format.h>

namespace web::search {

std::string_view provider_id(SearchProvider provider) {
  // Any value other than brave gets the DuckDuckGo text, here and in provider_display_name, so a
  // new provider needs both changed.
  return provider == SearchProvider::brave ? "brave" : "duckduckgo";
}

std::string_view provider_display_name(SearchProvider provider) {
  return provider == SearchProvider::brave ? "Brave Search API" : "DuckDuckGo";
}

base::OrderedJson to_json(const SearchResult& result) {
  base::OrderedJson out = base::OrderedJson::object();
  out["provider"] = provider_id(result.provider);
  out["title"] = result.title;
  out["url"] = result.url;
  out["snippet"] = result.snippet;
  return out;
}

base::OrderedJson to_json(const std::vector<SearchResult>& results) {
  // Starting from an explicit array makes an empty result list an empty JSON array.
  base::OrderedJson out = base::OrderedJson::array();
  for (const SearchResult& result : results) out.push_back(to_json(result));
  return out;
}

// Keeps the kind of failure and adds the provider. No HTTP status is set, since these failures
// carry none.
SearchError from_transport(TransportError error, SearchProvider provider) {
  switch (error) {
    case TransportError::Timeout:
      return {SearchErrorKind::Timeout, provider};
    case TransportError::TooLarge:
      return {SearchErrorKind::TooLarge, provider};
    case TransportError::Unreachable:
      // Leaves the switch for the return below, which also serves as the fallback for a value
      // outside the listed cases.
      break;
  }
  return {SearchErrorKind::Unreachable, provider};
}

// Each text begins with the provider's display name, so the same kind reads correctly for either
// provider. The switch has no default, which lets a compiler warn when a new kind has no sentence.
std::string sentence(const SearchError& error) {
  std::string_view name = provider_display_name(error.provider);
  switch (error.kind) {
    case SearchErrorKind::KeyMissing:
      return fmt::format("{} key missing. Add your key in Settings → Connections → Web research.", name);
    case SearchErrorKind::Unauthorized:
      return fmt::format(
          "{} rejected the saved key. Update or remove it in Settings → Connections → Web research.", name);
    case SearchErrorKind::RateLimited:
      return fmt::format(
          "{} refused the request because the account is rate-limited or out of quota. Check the Brave dashboard or "
          "choose another provider in Settings.",
          name);
    case SearchErrorKind::Timeout:
      return fmt::format("{} timed out. Check the connection and try again.", name);
    case SearchErrorKind::Unreachable:
      return fmt::format("{} could not be reached. Check the connection and try again.", name);
    // The one kind that uses `error.status`: a 503 from DuckDuckGo starts "DuckDuckGo returned an
    // upstream HTTP error (503)". Whoever creates this kind has to fill in the status.
    case SearchErrorKind::UpstreamHttp:
      return fmt::format(
          "{} returned an upstream HTTP error ({}). Try again later or choose another provider in Settings.", name,
          error.status);
    case SearchErrorKind::BotChallenge:
      return fmt::format(
          "{} returned a bot/challenge page instead of search results. Its free endpoint availability can vary; try "
          "again later or choose another provider in Settings.",
          name);
    case SearchErrorKind::Unreadable:
      return fmt::format(
          "{} returned a response Velkin could not read. The provider may have changed its page format; try again "
          "later or choose another provider in Settings.",
          name);
    case SearchErrorKind::Malformed:
      return fmt::format(
          "{} returned a malformed search response. Try again later or choose another provider in Settings.", name);
    case SearchErrorKind::TooLarge:
      return fmt::format(
          "{} returned an unexpectedly large response, so Velkin stopped reading it. Try a narrower query.", name);
  }
  // Reached only for a value outside the listed kinds; the caller then gets an empty string.
  return {};
}

}  // namespace web::search
