#pragma once
// The single entry point for the web front end's commands. The shell hands
// it every call (name, JSON arguments, calling window, one-shot reply); it
// finds the handler by exact name and runs it: a synchronous or inline
// command on the calling thread before returning, an asynchronous one as a
// job on the blocking pool that replies when it is done. The dispatcher
// keeps no state of its own; replies of concurrent asynchronous calls arrive
// in the order they finish.
#include <string>
#include <string_view>

#include "commands/args.h"
#include "commands/blocking_pool.h"
#include "commands/command_table.h"
#include "commands/host.h"
#include "commands/reply.h"

namespace commands {

// "Command {} not found", the reply to a name without a handler.
std::string command_not_found(std::string_view name);

class Dispatcher {
 public:
  // `host`, `table` and `pool` must outlive the dispatcher and every job it
  // started.
  Dispatcher(Host& host, const CommandTable& table, BlockingPool& pool = shared_blocking_pool());

  // The shell's entry: true when `name` has a handler (the reply has then
  // been sent, or a job that will send it has been started); false, with no
  // reply sent, otherwise.
  bool invoke(std::string_view name, Args args, std::string window, ReplyHandle reply);

  // As invoke(), answering an unknown name with "Command {} not found".
  void dispatch(std::string_view name, Args args, std::string window, ReplyCallback on_reply);

  // Dispatches and waits for the reply. For tools and tests only: the main
  // thread must never wait for an asynchronous command.
  Reply dispatch_and_wait(std::string_view name, Args args, std::string window = "main");

 private:
  Host& host_;
  const CommandTable& table_;
  BlockingPool& pool_;
};

// The reply of an asynchronous command whose work ended with an exception:
// the command's sentence with "{}" replaced by `description`, or
// "command {} worker failed ({})" when the command names none.
std::string worker_failure_sentence(std::string_view command, std::string_view sentence,
                                    std::string_view description);

}  // namespace commands
