// POST /rpc: the token, the content type, the body limits, the JSON request,
// the command table and the vault dispatch, over real sockets.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "helper/in_flight.h"
#include "base/json.h"
#include "helper/rpc_router.h"
#include "server_fixture.h"

namespace helper_test {
namespace {

// The first argument is the full Authorization header value, scheme included. The cases differ
// from the right value in one respect at a time: a lower-case scheme, one character too many, one
// too few, nothing, and a changed last character. A prefix compare or a case-insensitive compare
// would fail here.
TEST(BearerToken, ComparesTheWholeValueExactly) {
  std::string token(64, 'a');
  EXPECT_TRUE(helper::bearer_matches("Bearer " + token, token));
  EXPECT_FALSE(helper::bearer_matches("bearer " + token, token));
  EXPECT_FALSE(helper::bearer_matches("Bearer " + token + "a", token));
  EXPECT_FALSE(helper::bearer_matches("Bearer " + token.substr(1), token));
  EXPECT_FALSE(helper::bearer_matches("", token));
  // 63 a's and a b have the same length as the token, so a length check alone can't reject this
  // one.
  EXPECT_FALSE(helper::bearer_matches("Bearer " + std::string(63, 'a') + "b", token));
}

TEST(RpcRouter, RefusesMissingOrWrongTokensWith401) {
  TestServer server;
  std::string body = R"({"cmd":"vault_info"})";
  std::string length = "Content-Length: " + std::to_string(body.size());
  // An entry is the list of Authorization lines to add: none, the right token after a lower-case
  // scheme, the right token with an extra character, and the scheme with nothing after it.
  for (std::vector<std::string> auth : std::vector<std::vector<std::string>>{
           {}, {std::string("Authorization: bearer ") + kToken},
           {std::string("Authorization: Bearer ") + kToken + "0"}, {"Authorization: Bearer "}}) {
    // The other headers are valid, so the 401 can come from the token alone.
    std::vector<std::string> headers = {server.host_header(), "Content-Type: application/json", length,
                                        "Origin: http://localhost:1437"};
    headers.insert(headers.end(), auth.begin(), auth.end());
    Reply reply = exchange(server.port(), request_bytes("POST /rpc HTTP/1.1", headers, body));
    EXPECT_EQ(reply.status, 401);
    EXPECT_EQ(reply.body, R"({"error":"unauthorized"})");
    // The refusal still carries the CORS header for an allowed origin. Without it a browser would
    // hide the 401 and its body from the page, which could then not tell a wrong token from a dead
    // server.
    EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), "http://localhost:1437");
  }
}

TEST(RpcRouter, ContentTypeMustBeJson) {
  TestServer server;
  std::string body = R"({"cmd":"vault_info"})";
  // Takes a list so that an empty one can stand for a request without the header. server.rpc()
  // won't do here, because it sends its own Content-Type.
  auto with_type = [&](std::vector<std::string> type) {
    std::vector<std::string> headers = {server.host_header(), std::string("Authorization: Bearer ") + kToken,
                                        "Content-Length: " + std::to_string(body.size())};
    headers.insert(headers.end(), type.begin(), type.end());
    return exchange(server.port(), request_bytes("POST /rpc HTTP/1.1", headers, body));
  };
  // The media type is matched without regard to case, and the parameter after the semicolon is
  // ignored, even with a space before it. The answer is 200 although no vault is served, since
  // vault_info then results in null.
  EXPECT_EQ(with_type({"Content-Type: Application/JSON ; charset=utf-8"}).status, 200);
  for (auto type : std::vector<std::vector<std::string>>{{"Content-Type: text/plain"}, {}}) {
    Reply reply = with_type(type);
    EXPECT_EQ(reply.status, 415);
    EXPECT_EQ(reply.body, R"({"error":"send application/json"})");
  }
}

TEST(RpcRouter, BodyNeedsAUsableLengthWithinTheLimit) {
  // 24 MiB through a debug build on a busy machine can take longer than the
  // short test deadlines; this test is about lengths, not deadlines.
  helper::http::Limits limits = quick_limits();
  limits.read_timeout = limits.head_deadline = limits.body_deadline = std::chrono::milliseconds(30'000);
  TestServer server(limits);
  // The declared length is passed apart from the body, so the two can disagree.
  auto post = [&](std::vector<std::string> length, const std::string& body) {
    std::vector<std::string> headers = {server.host_header(), std::string("Authorization: Bearer ") + kToken,
                                        "Content-Type: application/json"};
    headers.insert(headers.end(), length.begin(), length.end());
    return exchange(server.port(), request_bytes("POST /rpc HTTP/1.1", headers, body));
  };
  // No header, a negative number, a sign without digits, trailing junk, and 2^64, which is one
  // more than 64 unsigned bits can hold. A parser that wrapped around would read the last as 0 and
  // accept it.
  for (auto length : std::vector<std::vector<std::string>>{
           {}, {"Content-Length: -1"}, {"Content-Length: +"}, {"Content-Length: 1x"},
           {"Content-Length: 18446744073709551616"}}) {
    Reply reply = post(length, "");
    EXPECT_EQ(reply.status_line, "HTTP/1.1 411 Length Required");
    EXPECT_EQ(reply.body, R"({"error":"content-length required"})");
  }
  // One byte over the limit of 24 * 1024 * 1024 = 25165824. No body follows, so the answer has to
  // come from the declared length without waiting for the bytes.
  Reply too_large = post({"Content-Length: 25165825"}, "");
  EXPECT_EQ(too_large.status_line, "HTTP/1.1 413 Payload Too Large");
  EXPECT_EQ(too_large.body, R"({"error":"request too large"})");

  // Exactly the limit is read in full (and is not JSON here).
  std::string largest(25'165'824, ' ');
  // An opening bracket followed by spaces is an array that doesn't close, so the 400 about JSON
  // below shows that the body got past the length check.
  largest[0] = '[';
  Connection connection(server.port());
  // The plus sign before the digits is accepted here, unlike the lone plus above, which has no
  // digits.
  ASSERT_TRUE(connection.send(request_bytes("POST /rpc HTTP/1.1",
                                            {server.host_header(), std::string("Authorization: Bearer ") + kToken,
                                             "Content-Type: application/json", "Content-Length: +25165824"},
                                            largest)));
  // The client waits as long as the raised server deadlines allow, so a slow upload doesn't fail
  // on this side first.
  Reply at_limit = connection.read_reply(std::chrono::milliseconds(30'000));
  EXPECT_EQ(at_limit.status, 400);
  EXPECT_EQ(at_limit.body, R"({"error":"the request body must be JSON"})");
}

TEST(RpcRouter, BodyCutShortIs400) {
  TestServer server;
  Connection connection(server.port());
  // 50 bytes are declared and 6 are sent.
  connection.send(request_bytes("POST /rpc HTTP/1.1",
                                {server.host_header(), std::string("Authorization: Bearer ") + kToken,
                                 "Content-Type: application/json", "Content-Length: 50"},
                                "{\"cmd\""));
  // Closing the sending half tells the server that the missing 44 bytes won't come, while the
  // reply can still be read. Without it the server would wait for them until a time limit ran out.
  connection.shutdown_write();
  Reply reply = connection.read_reply();
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.body, R"({"error":"the request body ended early"})");
}

TEST(RpcRouter, RequestsThatNameNoServedCommandAre404) {
  TestServer server;
  // All of these parse as JSON, so they get past the 400 check: an array, a number, a cmd that
  // isn't a string, no cmd, and three names the server doesn't serve. They share one answer.
  for (std::string body : {R"([1,2])", R"(7)", R"({"cmd":5})", R"({})", R"({"cmd":"cli_complete","args":{}})",
                           R"({"cmd":"chat_models"})", R"({"cmd":"nope"})"}) {
    Reply reply = server.rpc(body);
    EXPECT_EQ(reply.status, 404) << body;
    EXPECT_EQ(reply.body, R"({"error":"unknown command"})");
  }
  // An unclosed object, a repeated key, and a byte that can't occur in UTF-8. The repeated key is
  // refused as bad JSON, so there is no question of which cmd wins.
  for (std::string body : {"{", R"({"cmd":"a","cmd":"b"})", "\xff"}) {
    Reply reply = server.rpc(body);
    EXPECT_EQ(reply.status, 400) << body;
    EXPECT_EQ(reply.body, R"({"error":"the request body must be JSON"})");
  }
}

TEST(RpcRouter, RegisteredCommandsAnswerThroughTheTable) {
  TestServer server;
  // Both commands are added before the first request goes out, so the table doesn't change while a
  // request is being served. A handler's error text reaches the client as the "error" of a 400.
  server.helper().commands.add("echo", [](helper::Helper&, const base::Json& args) -> helper::RpcResult {
    auto text = helper::required_text_arg(args, "text");
    if (!text) return std::unexpected(text.error());
    // Built with z first on purpose: the exact body expected below has the keys in sorted order.
    return base::Json{{"z", 1}, {"a", *text}};
  });
  server.helper().commands.add("bad_utf8", [](helper::Helper&, const base::Json&) -> helper::RpcResult {
    // Building this value works, but the byte isn't valid UTF-8, so the failure comes later, when
    // the reply is encoded.
    return base::Json(std::string("\xff"));
  });
  Reply ok = server.rpc(R"({"cmd":"echo","args":{"text":"hi"}})");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, R"({"result":{"a":"hi","z":1}})");
  // Empty text, a number, and args that are an array or null all get the same sentence, so
  // required_text_arg has to cope with args that aren't an object.
  for (std::string args : {R"({"text":""})", R"({"text":3})", R"([])", R"(null)"}) {
    Reply missing = server.rpc(R"({"cmd":"echo","args":)" + args + "}");
    EXPECT_EQ(missing.status, 400) << args;
    EXPECT_EQ(missing.body, R"({"error":"\"text\" is required"})");
  }
  // The handler itself succeeded, so the encoding failure must still be turned into a JSON error
  // reply with status 500.
  Reply unencodable = server.rpc(R"({"cmd":"bad_utf8"})");
  EXPECT_EQ(unencodable.status, 500);
  EXPECT_TRUE(unencodable.json().contains("error"));
}

// Fixes the order of the checks for vault commands: first that a vault is served (409), then that
// vaultId matches it (409), and last that the command exists (404).
TEST(RpcRouter, VaultCommandsNeedAServedVaultAndItsId) {
  TestServer server;
  server.helper().commands.add_vault(
      "vault_list", [](helper::Helper&, const helper::VaultConfig& vault, const base::Json&) -> helper::RpcResult {
        // Returning the folder's name lets the replies below show which vault the handler was
        // given.
        return base::Json(vault.root.filename().string());
      });
  const std::string no_vault = R"({"error":"Velkin Helper isn't serving a vault yet — choose one first."})";
  const std::string changed =
      R"({"error":"vault changed: Velkin Helper now serves a different folder than this page opened"})";

  // vault_info needs neither a vault nor a vaultId. Its result carries the id that the other vault
  // commands ask for.
  EXPECT_EQ(server.rpc(R"({"cmd":"vault_info"})").body, R"({"result":null})");
  // vault_nope isn't registered but gets the same 409 as vault_list, because the missing vault is
  // reported before the name is looked up.
  for (std::string cmd : {"vault_list", "vault_nope"}) {
    Reply reply = server.rpc(R"({"cmd":")" + cmd + R"(","args":{"vaultId":"x"}})");
    EXPECT_EQ(reply.status, 409);
    EXPECT_EQ(reply.body, no_vault);
  }

  server.home().write("notes/a.md", "x");
  // Writes vault.json directly instead of going through the server, which has to notice the file
  // at the next request.
  auto chosen = helper::choose_vault(server.config_dir() / "vault.json", (server.home() / "notes").string());
  ASSERT_TRUE(chosen) << chosen.error();
  Reply info = server.rpc(R"({"cmd":"vault_info"})");
  EXPECT_EQ(info.json()["result"], (nlohmann::json{{"empty", false}, {"id", chosen->id}, {"name", "notes"}}));
  // The vault_info request above was the first to see the vault and so opened it.
  EXPECT_EQ(server.opened.size(), 1u);

  // A missing id, a foreign id and an id of the wrong type are treated alike, as a page that
  // opened another folder.
  for (std::string args : {R"({})", R"({"vaultId":"hv_other"})", R"({"vaultId":7})"}) {
    Reply reply = server.rpc(R"({"cmd":"vault_list","args":)" + args + "}");
    EXPECT_EQ(reply.status, 409) << args;
    EXPECT_EQ(reply.body, changed);
  }
  std::string right = R"({"vaultId":")" + chosen->id + R"("})";
  EXPECT_EQ(server.rpc(R"({"cmd":"vault_list","args":)" + right + "}").body, R"({"result":"notes"})");
  // With the right id the lookup is reached at last, and the unknown name gives 404.
  Reply unknown = server.rpc(R"({"cmd":"vault_nope","args":)" + right + "}");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body, R"({"error":"unknown command"})");

  // Another vault chosen from outside (the command line) takes effect at the
  // next request: pages still holding the old id are refused.
  server.home().write("other/b.md", "y");
  auto other = helper::choose_vault(server.config_dir() / "vault.json", (server.home() / "other").string());
  ASSERT_TRUE(other);
  // Make sure the modification time differs even on coarse clocks.
  std::filesystem::last_write_time(server.config_dir() / "vault.json",
                                   std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
  EXPECT_EQ(server.rpc(R"({"cmd":"vault_list","args":)" + right + "}").body, changed);
  std::string new_right = R"({"vaultId":")" + other->id + R"("})";
  EXPECT_EQ(server.rpc(R"({"cmd":"vault_list","args":)" + new_right + "}").body, R"({"result":"other"})");
  // The refused request and the accepted one both met the new vault, yet it was opened once: one
  // open for notes and one for other.
  EXPECT_EQ(server.opened.size(), 2u);
}

TEST(RpcRouter, VaultChooseRunsThePickerOnceAtATime) {
  TestServer server;
  server.home().write("vault/a.md", "x");
  std::string folder = (server.home() / "vault").string();

  // An empty optional means the user cancelled. That is a null result, not an error, and the
  // vault_info call after it shows that nothing became served.
  server.picker = [] { return base::Result<std::optional<std::string>>(std::nullopt); };
  EXPECT_EQ(server.rpc(R"({"cmd":"vault_choose"})").body, R"({"result":null})");
  EXPECT_EQ(server.rpc(R"({"cmd":"vault_info"})").body, R"({"result":null})");

  server.picker = [] { return base::Result<std::optional<std::string>>(base::fail("the folder picker failed: boom")); };
  Reply failed = server.rpc(R"({"cmd":"vault_choose"})");
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body, R"({"error":"the folder picker failed: boom"})");

  // The picked folder contains .velkin-helper, which choose_vault refuses. The status is 400
  // because the choice was bad, while a picker that breaks gives 500.
  server.picker = [&] { return base::Result<std::optional<std::string>>(server.home().path().string()); };
  Reply refused = server.rpc(R"({"cmd":"vault_choose"})");
  EXPECT_EQ(refused.status, 400);

  // While one picker is on screen, a second choice is refused at once.
  std::promise<void> entered;
  std::promise<void> release;
  auto released = release.get_future().share();
  // Set before the thread starts, because the server's threads read picker without a lock. The
  // lambda must run once: a second set_value on the same promise would throw.
  server.picker = [&] {
    entered.set_value();
    released.wait();
    return base::Result<std::optional<std::string>>(folder);
  };
  std::thread first([&] {
    Reply reply = server.rpc(R"({"cmd":"vault_choose"})");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.json()["result"]["name"], "vault");
  });
  // Without this wait the second request could arrive first and open the picker itself.
  entered.get_future().wait();
  // Has to be answered while the first request is still blocked, since release is set after it.
  Reply second = server.rpc(R"({"cmd":"vault_choose"})");
  EXPECT_EQ(second.status, 409);
  EXPECT_EQ(second.body, R"({"error":"The folder picker is already open on this computer."})");
  release.set_value();
  // Joined before opened is read: by then the first request has its reply, and the vector has no
  // lock.
  first.join();
  EXPECT_EQ(server.opened.size(), 1u);
  Reply info = server.rpc(R"({"cmd":"vault_info"})");
  EXPECT_EQ(info.json()["result"]["name"], "vault");
}

// reserve() gives an empty result for an id that is already held, and the object it returns frees
// the id when destroyed.
TEST(InFlight, ReservationHoldsItsIdUntilDropped) {
  helper::InFlightSet set;
  {
    auto first = set.reserve("r1");
    ASSERT_TRUE(first);
    EXPECT_FALSE(set.reserve("r1"));
    EXPECT_TRUE(set.reserve("r2"));  // dropped at once
    EXPECT_TRUE(set.contains("r1"));
    EXPECT_FALSE(set.contains("r2"));
    // The move hands r1 over to moved. Destroying the moved-from object in the next line must not
    // free the id, or a second r1 could start while the first still runs.
    auto moved = std::move(*first);
    first.reset();
    EXPECT_TRUE(set.contains("r1"));
  }
  EXPECT_FALSE(set.contains("r1"));
  EXPECT_TRUE(set.reserve("r1"));
}

}  // namespace
}  // namespace helper_test
