#pragma once
// Builds a command handler from a body and the list of its parameters, read
// in the order given; the first parameter that cannot be produced is the
// reply and the body does not run:
//
//   table.add("vault_browser_open_child",
//                  handler([](VaultBrowserState& state, std::string name) { … },
//                          state<VaultBrowserState>("state"), arg<std::string>("name")));
//
// Parameters: state<T>(name) passes T& (a process-wide state object), host()
// the Host&, window() the calling window's label, arg<T>(key) a JSON value
// (std::optional<T> for an optional one), channel(key) a Channel. The body
// answers a Reply, a base::Status (null on success) or a base::Result<T> of a
// JSON-convertible T.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "commands/call.h"
#include "commands/reply.h"

namespace commands {

using Handler = std::function<Reply(Call&)>;

template <class T>
struct StateParam {
  std::string_view name;
};
template <class T>
struct ArgParam {
  std::string_view key;
};
struct HostParam {};
struct WindowParam {};
struct ChannelParam {
  std::string_view key;
};

template <class T>
StateParam<T> state(std::string_view name) {
  return {name};
}
template <class T>
ArgParam<T> arg(std::string_view key) {
  return {key};
}
inline HostParam host() { return {}; }
inline WindowParam window() { return {}; }
inline ChannelParam channel(std::string_view key) { return {key}; }

namespace detail {

template <class T>
base::Result<std::shared_ptr<T>> produce(const StateParam<T>& p, Call& call) {
  return call.state<T>(p.name);
}
template <class T>
base::Result<T> produce(const ArgParam<T>& p, Call& call) {
  return call.arg<T>(p.key);
}
inline base::Result<Host*> produce(const HostParam&, Call& call) { return &call.host(); }
inline base::Result<std::string> produce(const WindowParam&, Call& call) { return call.window(); }
inline base::Result<Channel> produce(const ChannelParam& p, Call& call) { return call.channel(p.key); }

// What the body receives for a produced value.
template <class T>
T& pass(std::shared_ptr<T>& object) {
  return *object;
}
inline Host& pass(Host* host) { return *host; }
template <class T>
T&& pass(T& value) {
  return std::move(value);
}

inline Reply to_reply(Reply reply) { return reply; }
inline Reply to_reply(base::Status status) { return reply_from(std::move(status)); }
template <class T>
Reply to_reply(base::Result<T> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return base::OrderedJson(std::move(*result));
}

template <class F, class Done>
Reply run(Call&, F& body, Done& done) {
  return std::apply([&](auto&... values) { return to_reply(body(pass(values)...)); }, done);
}

template <class F, class Done, class P, class... Rest>
Reply run(Call& call, F& body, Done& done, const P& param, const Rest&... rest) {
  auto value = produce(param, call);
  if (!value) return std::unexpected(std::move(value.error()));
  auto next = std::tuple_cat(std::move(done), std::make_tuple(std::move(*value)));
  return run(call, body, next, rest...);
}

}  // namespace detail

template <class F, class... P>
Handler handler(F body, P... params) {
  return [body = std::move(body), params = std::make_tuple(params...)](Call& call) mutable -> Reply {
    return std::apply(
        [&](const auto&... p) {
          std::tuple<> none;
          return detail::run(call, body, none, p...);
        },
        params);
  };
}

}  // namespace commands
