/*
 * Runs one child from start to reap while its pipes are served on separate threads. The calling
 * thread reads standard output, a second thread reads standard error and, when there is input, a
 * third writes it, so a full pipe in one direction cannot stall the others. The watchdog and a
 * cancel reach the child through its map entry, and taking that entry back by serial at the end
 * decides whether the run may report success.
 */
#include "agents/run_registered.h"

#include <thread>
#include <utility>

#include <fmt/format.h>

#include "base/unicode.h"

namespace agents {

namespace {

std::string utf8_or_empty(std::string bytes) {
  if (!base::is_valid_utf8(bytes)) return {};
  return bytes;
}

}  // namespace

std::string launch_failed_sentence(const std::string& error) {
  return fmt::format("couldn't launch the CLI: {}", error);
}

base::Result<RunOutput> run_registered(const RunningChildrenHandle& running, const std::string& request_id,
                                       platform::ChildSpec command, std::optional<std::string> input,
                                       std::chrono::nanoseconds timeout) {
  command.stdin_mode = input ? platform::ChildStream::pipe : platform::ChildStream::null;
  command.stdout_mode = platform::ChildStream::pipe;
  command.stderr_mode = platform::ChildStream::pipe;
  platform::ChildProcesses& processes = running->processes();
  auto started = processes.start(command);
  if (!started) return base::fail(launch_failed_sentence(started.error()));

  const std::uint64_t serial = draw_run_serial();
  running->insert(request_id, Running{.pid = started->pid, .exit_status = std::nullopt, .serial = serial});
  start_watchdog(running, request_id, serial, timeout);

  std::thread writer;
  if (input) {
    writer = std::thread([pipe = std::move(started->stdin_pipe), bytes = std::move(*input)]() mutable {
      (void)platform::write_all(pipe.get(), bytes);
      // Closing the write end is what gives the child end of file; a program that reads its input
      // to the end would otherwise keep waiting.
      pipe = platform::files::UniqueFd();
    });
  }
  std::string err_bytes;
  // The thread writes into err_bytes by reference, so the string must outlive it and may be read
  // only after the join.
  std::thread err_reader([&err_bytes, pipe = std::move(started->stderr_pipe)]() mutable {
    err_bytes = platform::read_all(pipe.get()).bytes;
    pipe = platform::files::UniqueFd();
  });
  std::string out_bytes = platform::read_all(started->stdout_pipe.get()).bytes;
  started->stdout_pipe = platform::files::UniqueFd();
  err_reader.join();
  // A child that ended its output without reading all of its input is
  // killed by the watchdog or a cancel at the latest; the write then fails.
  if (writer.joinable()) writer.join();

  RunOutput output;
  output.stdout_text = utf8_or_empty(std::move(out_bytes));
  output.stderr_text = utf8_or_empty(std::move(err_bytes));
  std::optional<Running> own = running->take(request_id, serial);
  std::optional<int> status;
  // A recorded status means the child was already reaped, and its process id must not be waited
  // for again.
  if (own && own->exit_status) {
    status = own->exit_status;
  } else {
    status = processes.wait(started->pid);
  }
  // A replaced run has no entry of its own, so it reports false even if its child exited with 0.
  output.success = own.has_value() && status && platform::exit_code_of(*status) == 0;
  return output;
}

}  // namespace agents
