#pragma once
// One agent program run as a plain child process (Codex and Claude Code):
// started, registered under the caller's request id with a watchdog, fed its
// input, its output and error read to their end, then reaped.
#include <chrono>
#include <optional>
#include <string>

#include "agents/running_children.h"
#include "base/result.h"
#include "platform/child_process.h"

namespace agents {

// What a plain-process run gives back.
struct RunOutput {
  std::string stdout_text;  // empty when the bytes were not valid UTF-8
  std::string stderr_text;  // likewise
  // True exactly when this run reaped its child and it exited with status 0.
  bool success = false;
};

// "couldn't launch the CLI: {}" with the system's text inserted.
std::string launch_failed_sentence(const std::string& error);

// Runs `command` (program, arguments, environment, working folder; its
// stream modes are set here) under `request_id`:
//
// 1. standard input is a pipe when `input` is given (even empty) and
//    /dev/null otherwise; standard output and error are pipes;
// 2. the child is started (failure: the launch sentence, nothing registered);
// 3. a serial is drawn and the child entered in the map (replacing, and
//    killing, an earlier run's child under the same id), and its watchdog
//    started — all before any input is written, so a child that never reads
//    can still be timed out or cancelled;
// 4. the input is written on a thread of its own (write errors, such as a
//    child that closed its input, are ignored) and the pipe closed;
// 5. standard error is read on a reader thread and standard output on the
//    calling thread, both to their end (invalid UTF-8 gives empty text; a
//    read error keeps what was read);
// 6. the entry is removed when it still carries this run's serial; the child
//    is then reaped in every case (a child whose entry was replaced was killed
//    by the replacement, and is not left a zombie), but success needs this
//    run's own entry and exit status 0.
//
// Blocks until the child's output has ended.
base::Result<RunOutput> run_registered(const RunningChildrenHandle& running, const std::string& request_id,
                                       platform::ChildSpec command, std::optional<std::string> input,
                                       std::chrono::nanoseconds timeout);

}  // namespace agents
