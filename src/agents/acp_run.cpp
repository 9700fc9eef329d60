/*
 * Starts an agent as a child process in a scratch folder, talks to it over its pipes and hands
 * back the trimmed reply. run_acp_registered owns what must be undone (folder, child,
 * registration, stderr thread), while converse only exchanges messages and so can return early on
 * an error. The clean-up order matters: close stdin, take the registration, kill, reap, join the
 * stderr reader, remove the folder.
 */
#include "agents/acp_run.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "agents/acp_client.h"
#include "agents/agent_output.h"
#include "base/base64.h"
#include "base/json.h"
#include "base/random.h"
#include "base/sys_error.h"
#include "base/unicode.h"
#include "platform/path_ops.h"
#include "platform/readers.h"
#include "platform/user_temp_dir.h"
#include "store/image_magic.h"

namespace agents::acp {

const std::string_view kAntigravityPreface =
    "IMPORTANT: You have NO native tools, no shell, and no filesystem access in this environment \xe2\x80\x94 never "
    "request tool permissions or ask the client to run anything. Reply ONLY according to the protocol in the "
    "message below.\n\n";

namespace {

namespace fs = std::filesystem;

constexpr int kScratchAttempts = 16;

// A new private folder "velkin-acp-XXXXXX" in the user's temporary folder.
base::Result<fs::path> make_scratch_dir() {
  auto parent = platform::user_temp_dir();
  if (!parent) return std::unexpected(parent.error());
  std::error_code ec;
  for (int attempt = 0; attempt < kScratchAttempts; ++attempt) {
    fs::path dir = *parent / ("velkin-acp-" + base::random_alnum(6));
    // False with no error is read as a name already taken, so the loop draws another; a real error
    // ends the attempts at once.
    if (platform::files::create_directory(dir, ec)) {
      platform::files::set_permissions(dir, fs::perms::owner_all, ec);
      // Without the owner-only mode the folder is not handed out: it is removed again and the run
      // fails.
      if (ec) {
        std::error_code ignored;
        platform::files::remove(dir, ignored);
        return base::fail(base::system_error_text(ec));
      }
      return dir;
    }
    if (ec) return base::fail(base::system_error_text(ec));
  }
  return base::fail(base::system_error_text(EEXIST));
}

// Goes by the content, not the file name; bytes that match none of the three are labelled PNG.
std::string_view image_mime_type(std::string_view bytes) {
  if (store::image_magic_matches("jpg", bytes)) return "image/jpeg";
  if (store::image_magic_matches("gif", bytes)) return "image/gif";
  if (store::image_magic_matches("webp", bytes)) return "image/webp";
  return "image/png";
}

// The session part of a run, on a started and registered agent.
base::Result<std::string> converse(AcpConnection& connection, const AcpLane& lane, const std::string& prompt,
                                   const fs::path& scratch) {
  const std::string_view name = lane_name(lane.antigravity);
  std::string text = lane.antigravity ? std::string(kAntigravityPreface) + prompt : prompt;

  auto initialized = authenticate(connection);
  if (!initialized) return std::unexpected(initialized.error());

  auto session = session_new_params(connection, scratch);
  if (!session) return std::unexpected(session.error());
  // Points into session, which must stay in place while the pointer is used; sid below is a copy.
  const base::Json* session_id = session->is_object() && session->contains("sessionId") ? &(*session)["sessionId"]
                                                                                          : nullptr;
  if (session_id == nullptr || !session_id->is_string()) {
    return base::fail(fmt::format("{} ACP did not return a session id", name));
  }
  const std::string sid = session_id->get<std::string>();

  if (lane.antigravity) {
    ModelOption model = select_config_option(*session);
    // An empty list gives nothing to check against, so the model goes on to the request below.
    // With values a and b and lane model c, the run fails here and the sentence lists "a, b".
    if (!model.values.empty() && std::find(model.values.begin(), model.values.end(), lane.model) == model.values.end()) {
      return base::fail(fmt::format("Antigravity model \"{}\" is not available for this Google account. Available: {}",
                                    lane.model, fmt::join(model.values, ", ")));
    }
    if (model.current != lane.model) {
      auto set = request(connection, 4, "session/set_config_option",
                         base::Json{{"sessionId", sid}, {"configId", "model"}, {"value", lane.model}});
      if (!set) return std::unexpected(set.error());
    }
  }

  base::Json blocks = base::Json::array();
  blocks.push_back({{"type", "text"}, {"text", text}});
  if (!lane.images.empty()) {
    const base::Json* capabilities = initialized->is_object() && initialized->contains("agentCapabilities")
                                         ? &(*initialized)["agentCapabilities"]
                                         : nullptr;
    // Each level is checked before it is looked into. The last comparison is with the JSON value
    // true, so a missing member (null), 1 or the string "true" counts as no support.
    bool accepts_images = capabilities != nullptr && capabilities->is_object() &&
                          capabilities->contains("promptCapabilities") &&
                          (*capabilities)["promptCapabilities"].is_object() &&
                          (*capabilities)["promptCapabilities"].value("image", base::Json()) == base::Json(true);
    if (!accepts_images) {
      return base::fail(fmt::format("{} doesn't accept image attachments (its agent advertises no image prompts)", name));
    }
    for (const fs::path& image : lane.images) {
      auto bytes = platform::files::read_file_bytes(image);
      if (!bytes) return base::fail(fmt::format("couldn't read an attached image: {}", base::system_error_text(bytes.error())));
      blocks.push_back({{"type", "image"}, {"mimeType", image_mime_type(*bytes)}, {"data", base::base64_encode(*bytes)}});
    }
  }

  // The reply to this request is looked at only for an error; the answer is the text gathered on
  // the connection.
  auto prompted = request(connection, 5, "session/prompt", base::Json{{"sessionId", sid}, {"prompt", std::move(blocks)}});
  if (!prompted) return std::unexpected(prompted.error());

  std::string_view answer = base::trim(connection.assistant_text);
  if (answer.empty()) return base::fail(fmt::format("{} returned no assistant message", name));
  return std::string(answer);
}

}  // namespace

base::Result<std::string> run_acp_registered(const RunningChildrenHandle& running, const std::string& request_id,
                                             AcpLane lane, const std::string& prompt,
                                             std::chrono::nanoseconds timeout) {
  const std::string_view name = lane_name(lane.antigravity);
  auto scratch = make_scratch_dir();
  if (!scratch) return base::fail(fmt::format("couldn't create the {} scratch workspace: {}", name, scratch.error()));
  auto remove_scratch = [&] {
    std::error_code ignored;
    platform::files::remove_all(*scratch, ignored);
  };

  platform::ChildSpec spec;
  spec.program = lane.program;
  spec.args = lane.args;
  spec.env_set = lane.env_set;
  spec.env_remove = lane.env_remove;
  spec.working_dir = *scratch;
  platform::ChildProcesses& processes = running->processes();
  auto started = processes.start(spec);
  if (!started) {
    remove_scratch();
    return base::fail(fmt::format("couldn't launch the {} client: {}", name, started.error()));
  }
  const int pid = started->pid;
  // For failures before the insert below, while this run has no registry entry and the child can
  // be killed by pid directly. The wait reaps it before its working folder is removed.
  auto abandon = [&](std::string sentence) -> base::Result<std::string> {
    processes.kill(pid);
    processes.wait(pid);
    remove_scratch();
    return base::fail(std::move(sentence));
  };
  if (!started->stdin_pipe) return abandon(fmt::format("{} ACP did not open stdin", name));
  if (!started->stdout_pipe) return abandon(fmt::format("{} ACP did not open stdout", name));

  const std::uint64_t serial = draw_run_serial();
  // The serial ties the entry and its watchdog to this run, so that another run under the same
  // request id can be told apart.
  running->insert(request_id, Running{pid, std::nullopt, serial});
  start_watchdog(running, request_id, serial, timeout);
  // Filled on its own thread while converse is busy with the other two pipes: an agent that filled
  // an unread stderr pipe would block, and the run would stall. Don't touch the string before the
  // join.
  std::string stderr_text;
  std::thread stderr_reader([&stderr_text, fd = started->stderr_pipe.get()] {
    if (fd >= 0) stderr_text = platform::read_all(fd).bytes;
  });

  AcpConnection connection(started->stdin_pipe.get(), started->stdout_pipe.get(), refuse_sign_in_prompt,
                           lane.antigravity);
  base::Result<std::string> answer = converse(connection, lane, prompt, *scratch);

  // Clean-up, whatever the outcome: the agent never outlives its run.
  started->stdin_pipe = platform::files::UniqueFd();
  // The entry is taken before the wait, because a reaped pid can be given to another process and
  // must not stay killable through the registry.
  if (running->take(request_id, serial)) processes.kill(pid);
  // A run that replaced this one under the same id has killed this child
  // already; it is reaped here either way.
  processes.wait(pid);
  stderr_reader.join();
  remove_scratch();

  // with_stderr_tail cuts by code points, so the raw bytes are made valid UTF-8 first.
  if (!answer) return base::fail(with_stderr_tail(answer.error(), base::to_valid_utf8(stderr_text)));
  return answer;
}

}  // namespace agents::acp
