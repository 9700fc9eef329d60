#include "commands/dispatcher.h"
#include "base/json.h"

#include <fmt/format.h>

#include <exception>
#include <future>

#include "commands/call.h"

namespace commands {

namespace {

// How an abnormal end is described inside a worker-failure sentence.
std::string describe_exception(std::exception_ptr error) {
  try {
    std::rethrow_exception(std::move(error));
  } catch (const std::exception& e) {
    return fmt::format("task panicked with message {}", base::compact(base::OrderedJson(std::string(e.what()))));
  } catch (...) {
    return "task panicked";
  }
}

}  // namespace

std::string command_not_found(std::string_view name) { return fmt::format("Command {} not found", name); }

std::string worker_failure_sentence(std::string_view command, std::string_view sentence,
                                    std::string_view description) {
  if (sentence.empty()) return fmt::format("command {} worker failed ({})", command, description);
  std::string out(sentence);
  if (auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, description);
  return out;
}

Dispatcher::Dispatcher(Host& host, const CommandTable& table, BlockingPool& pool)
    : host_(host), table_(table), pool_(pool) {}

bool Dispatcher::invoke(std::string_view name, Args args, std::string window, ReplyHandle reply) {
  const CommandTable::Entry* entry = table_.find(name);
  if (entry == nullptr) return false;

  if (entry->kind != CommandKind::Async) {
    Call call(host_, std::string(name), std::move(args), std::move(window));
    Reply answer;
    try {
      answer = entry->handler(call);
    } catch (...) {
      // A handler that throws must not take the main thread down with it;
      // the front end gets a sentence instead of waiting forever.
      answer = std::unexpected(
          fmt::format("command {} failed ({})", name, describe_exception(std::current_exception())));
    }
    reply.send(std::move(answer));
    return true;
  }

  // The job owns the whole request, reply handle included. If the pool is
  // shutting down the job is dropped unanswered, as at process exit.
  pool_.submit([entry, call = Call(host_, std::string(name), std::move(args), std::move(window)),
                reply = std::move(reply)]() mutable {
    Reply answer;
    try {
      answer = entry->handler(call);
    } catch (...) {
      answer = std::unexpected(worker_failure_sentence(call.command(), entry->worker_failure,
                                                       describe_exception(std::current_exception())));
    }
    reply.send(std::move(answer));
  });
  return true;
}

void Dispatcher::dispatch(std::string_view name, Args args, std::string window, ReplyCallback on_reply) {
  ReplyHandle reply(std::move(on_reply));
  if (!invoke(name, std::move(args), std::move(window), reply)) {
    reply.send(std::unexpected(command_not_found(name)));
  }
}

Reply Dispatcher::dispatch_and_wait(std::string_view name, Args args, std::string window) {
  auto promise = std::make_shared<std::promise<Reply>>();
  std::future<Reply> future = promise->get_future();
  dispatch(name, std::move(args), std::move(window), [promise](Reply reply) { promise->set_value(std::move(reply)); });
  try {
    return future.get();
  } catch (const std::future_error&) {
    // The job was dropped unanswered because the pool is shutting down.
    return std::unexpected(fmt::format("command {} was abandoned", name));
  }
}

}  // namespace commands
