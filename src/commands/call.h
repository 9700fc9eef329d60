#pragma once
// One command call as its handler sees it: the command's name, the calling
// window's label, the application (Host) and the arguments, with the
// readers that produce the handler's parameters.
#include <memory>
#include <string>
#include <string_view>

#include "commands/args.h"
#include "commands/host.h"

namespace commands {

// A channel the front end passed under a parameter's key: the handler sends
// messages through it before its one final reply.
class Channel {
 public:
  Channel(Host& host, Json reference) : host_(&host), reference_(std::move(reference)) {}
  base::Status send(const Json& message) const { return host_->send_to_channel(reference_, message); }
  const Json& reference() const { return reference_; }

 private:
  Host* host_;
  Json reference_;
};

class Call {
 public:
  Call(Host& host, std::string command, Args args, std::string window)
      : host_(&host), command_(std::move(command)), args_(std::move(args)), window_(std::move(window)) {}

  const std::string& command() const { return command_; }
  // The label of the window that made the call ("main", "quick", …).
  const std::string& window() const { return window_; }
  Host& host() const { return *host_; }
  const Args& args() const { return args_; }

  // A JSON parameter: T for a required one, std::optional<T> for an optional one.
  template <class T>
  base::Result<T> arg(std::string_view key) const {
    return read_arg<T>(args_, command_, key);
  }

  // A required JSON parameter read with the caller's reader.
  template <class T>
  base::Result<T> arg_with(std::string_view key, const std::function<base::Result<T>(const Json&)>& reader) const {
    return read_arg_with<T>(args_, command_, key, reader);
  }

  // An enumerated text parameter; answers the index of the name given.
  base::Result<std::size_t> variant(std::string_view key, std::string_view enum_name,
                                    std::initializer_list<std::string_view> names) const {
    return read_variant_arg(args_, command_, key, enum_name, names);
  }

  // A required channel parameter: a text or number reference, or the page's
  // channel object ({"__velkinChannel": n, "window": label}).
  base::Result<Channel> channel(std::string_view key) const;

  // The process-wide state object of type T; `param` names the handler's
  // parameter in the failure sentence.
  template <class T>
  base::Result<std::shared_ptr<T>> state(std::string_view param) const {
    auto object = host_->states().find<T>();
    if (!object) return base::fail(state_not_managed(param, command_));
    return object;
  }

 private:
  Host* host_;
  std::string command_;
  Args args_;
  std::string window_;
};

}  // namespace commands
