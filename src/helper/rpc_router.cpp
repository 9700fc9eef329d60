/*
 * Takes a request from its headers to its one reply. route_rpc checks the token, then the content
 * type, then reads and parses the body; run_rpc extracts the command and its arguments, and
 * dispatch picks the vault path or the plain one by prefix. Failures travel back as a status and a
 * sentence, and become a JSON error body at the end.
 */
#include "helper/rpc_router.h"
#include "base/json.h"

#include "base/strict_json.h"
#include "base/unicode.h"
#include "helper/http_response.h"

namespace helper {

namespace {

constexpr std::string_view kNoVault =
    "Velkin Helper isn't serving a vault yet — choose one first.";
constexpr std::string_view kVaultChanged =
    "vault changed: Velkin Helper now serves a different folder than this page opened";

base::Json error_body(std::string_view sentence) {
  return base::Json{{"error", std::string(sentence)}};
}

RpcResult unknown_command() { return rpc_fail(404, "unknown command"); }

// A command that relies on the secure notes of the served vault runs only
// once every opening asked for so far (the one at start-up, or one that the
// vault's change just started) has registered them.
void await_openings(Helper& helper, const std::string& name) {
  if (helper.openings && helper.commands.needs_secure_notes(name)) helper.openings->wait();
}

RpcResult run_vault_command(Helper& helper, const std::string& name, const base::Json& args) {
  // Handled before the vault is looked up, since choosing must work when none is served yet.
  if (name == "vault_choose") return helper.served_vault->choose();
  std::optional<VaultConfig> vault = helper.served_vault->current();
  if (!vault) {
    // No vault is a normal answer here, a null result with status 200; other vault commands get
    // 409.
    if (name == "vault_info") return base::Json(nullptr);
    return rpc_fail(409, std::string(kNoVault));
  }
  if (name == "vault_info") return vault_info(*vault);
  // Stays empty when vaultId is missing or not a string. check_vault_root refuses empty ids, so
  // that ends in the 409 below.
  std::string vault_id;
  if (args.is_object()) {
    if (auto it = args.find("vaultId"); it != args.end() && it->is_string()) {
      vault_id = it->get<std::string>();
    }
  }
  // Compared before the handler lookup, so a page with an outdated id gets 409 even for an unknown
  // command.
  if (vault_id != vault->id) return rpc_fail(409, std::string(kVaultChanged));
  const VaultCommandHandler* handler = helper.commands.find_vault(name);
  if (handler == nullptr) return unknown_command();
  // Comes after current() above, which may have queued an opening, so the wait covers that one
  // too. Refused requests have already returned and don't wait.
  await_openings(helper, name);
  return (*handler)(helper, *vault, args);
}

RpcResult dispatch(Helper& helper, const std::string& name, const base::Json& args) {
  if (name.starts_with("vault_")) return run_vault_command(helper, name, args);
  const CommandHandler* handler = helper.commands.find(name);
  if (handler == nullptr) return unknown_command();
  // Looking at vault.json first starts the opening of a vault it names now.
  if (helper.openings && helper.served_vault && helper.commands.needs_secure_notes(name)) {
    (void)helper.served_vault->current();
  }
  await_openings(helper, name);
  return (*handler)(helper, args);
}

}  // namespace

bool bearer_matches(std::string_view header_value, std::string_view token) {
  std::string expected = "Bearer ";
  expected += token;
  // Unequal lengths leave a bit set. With token "abc", "Bearer abcd" has 11 bytes against 10: the
  // loop finds no difference in the first 10, but 11 ^ 10 = 1 still refuses it.
  std::size_t diff = header_value.size() ^ expected.size();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Past the end of a short header a zero stands in, so the loop runs its full count without
    // reading out of bounds.
    unsigned char got = i < header_value.size() ? static_cast<unsigned char>(header_value[i]) : 0;
    diff |= static_cast<std::size_t>(got ^ static_cast<unsigned char>(expected[i]));
  }
  // Keep the compiler from turning the loop into an early exit.
  volatile std::size_t result = diff;
  return result == 0;
}

RpcReply run_rpc(Helper& helper, const base::Json& request) {
  std::string name;
  base::Json args;  // null when missing
  if (request.is_object()) {
    // A missing or non-string "cmd" leaves the name empty, and it goes through the ordinary lookup
    // like any other name.
    if (auto it = request.find("cmd"); it != request.end() && it->is_string()) {
      name = it->get<std::string>();
    }
    if (auto it = request.find("args"); it != request.end()) args = *it;
  }
  RpcResult outcome = dispatch(helper, name, args);
  if (!outcome) return RpcReply{outcome.error().status, error_body(outcome.error().sentence)};
  return RpcReply{200, base::Json{{"result", std::move(*outcome)}}};
}

base::Status route_rpc(int fd, helper::http::Reader& reader,
                       const helper::http::Headers& headers, Helper& helper,
                       const helper::http::Headers& cors) {
  using helper::http::find_header;
  auto reply = [&](std::uint16_t status, const base::Json& body) {
    auto bytes = helper::http::format_response(status, cors, body);
    // If the reply can't be formatted, the reason is sent as a 500 instead; only when that fails
    // too does the caller get an error with nothing sent.
    if (!bytes) bytes = helper::http::format_response(500, cors, error_body(bytes.error()));
    if (!bytes) return base::Status(base::fail(bytes.error()));
    return helper::http::send_all(fd, *bytes);
  };

  const std::string* authorization = find_header(headers, "authorization");
  // The token is checked before anything else, so a request without it learns nothing about its
  // content type or body.
  if (authorization == nullptr || !bearer_matches(*authorization, helper.token)) {
    helper::http::discard_body(reader, headers);
    return reply(401, error_body("unauthorized"));
  }

  std::string_view content_type;
  if (const std::string* value = find_header(headers, "content-type")) content_type = *value;
  // Drops parameters: in "application/json; charset=utf-8" the ";" is at 16, which leaves
  // "application/json". Without a ";", find gives npos and the whole value is kept.
  content_type = base::trim(content_type.substr(0, content_type.find(';')));
  if (!base::ascii_iequals(content_type, "application/json")) {
    helper::http::discard_body(reader, headers);
    return reply(415, error_body("send application/json"));
  }

  auto body = helper::http::read_body(reader, headers);
  // The reader picks the status here, unlike the fixed 400 for a body that doesn't parse.
  if (!body) return reply(body.error().status, error_body(body.error().error));

  auto request = base::parse_strict(*body);
  if (!request) return reply(400, error_body("the request body must be JSON"));

  RpcReply outcome = run_rpc(helper, *request);
  return reply(outcome.status, outcome.body);
}

}  // namespace helper
