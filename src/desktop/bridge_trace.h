#pragma once
// An opt-in record of the command bridge's traffic, for the desktop smoke
// tests and for diagnosing the front end: with VELKIN_BRIDGE_TRACE naming a
// file, every command call with its reply and every event sent to a page is
// appended as one JSON line ({"kind":"call","window","cmd","ok","reply"} or
// {"kind":"event","window","event","payload"}), every message sent through a
// page's channel ({"kind":"channel","window","channel","message","sent"},
// written once it is handed to the page's web view, "sent" being when the
// command sent it: the two times split a streamed piece's way to the page
// between the main loop and the web process), and every page that has
// finished loading ({"kind":"page","window"}); a call is also recorded as
// it arrives ({"kind":"received","window","cmd"}), since a call that ends
// the process (the last save answer before quitting) may never see its reply
// written. Every line ends with "at", the wall-clock time in Unix ms it was
// written. The file is created with mode
// 0600 and never followed through a symbolic link, since replies carry note
// text. Off (no file) by default.
#include <cstdint>
#include <mutex>
#include <string_view>

#include "base/json_fwd.h"
#include "platform/beneath.h"

namespace desktop {

class BridgeTrace {
 public:
  // Opens the file named by VELKIN_BRIDGE_TRACE, if any; a file that cannot
  // be opened leaves the trace off after one "velkin: " line.
  BridgeTrace();
  ~BridgeTrace();
  BridgeTrace(const BridgeTrace&) = delete;
  BridgeTrace& operator=(const BridgeTrace&) = delete;

  bool enabled() const { return static_cast<bool>(file_); }
  void received(std::string_view window, std::string_view command);
  void call(std::string_view window, std::string_view command, bool ok, std::string_view reply_text);
  void event(std::string_view window, std::string_view event, const base::OrderedJson& payload);
  void channel(std::string_view window, std::uint64_t channel, const base::OrderedJson& message,
               std::int64_t sent_ms);
  // The wall-clock time in Unix ms, as the lines' "at" has it.
  static std::int64_t now_ms();
  void page(std::string_view window);
  void note(std::string_view what, std::string_view detail);

 private:
  // `reply`, when given, is JSON text written as the line's "reply" member.
  void write(const base::OrderedJson& line, std::string_view reply = {});
  std::mutex mutex_;
  platform::files::UniqueFd file_;  // open for appending
};

}  // namespace desktop
