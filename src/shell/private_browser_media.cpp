/*
 * Runs media actions as scripts in a tab's page and answers the page's playback state as one word.
 * An action is checked, turned into scripts and carried out on the calling thread. A state
 * question crosses threads: a lookup is posted to the main thread, and the caller waits on a
 * shared record, first for the lookup's outcome and then for the web view's answer. The two waits
 * together block the caller for at most about 5.6 seconds, and running out of time gives "none",
 * not an error.
 */
#include "shell/private_browser_media.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "base/json.h"
#include "commands/command_table.h"
#include "commands/handler.h"
#include "platform/url.h"

namespace shell::private_browser {

namespace {

using shell::private_browser::WebViews;

// Success means that each script was handed to the web view, not that the page did anything,
// because script results and errors are ignored.
base::Status perform(WebViews& views, const std::string& tab_id, MediaAction action) {
  auto label = shell::private_browser::browser_webview(views, tab_id);
  if (!label) return base::fail(std::move(label.error()));
  bool video_site = false;
  // Only these two actions depend on the site, so the address is read for them alone; an address
  // that cannot be read counts as another site.
  if (action == MediaAction::Next || action == MediaAction::Previous) {
    video_site = on_video_site(views.current_url(*label));
  }
  for (std::string_view script : action_scripts(action, video_site)) {
    // The first failure ends the sequence; scripts already handed over are not undone.
    if (auto ran = views.evaluate(*label, std::string(script)); !ran) return ran;
  }
  return {};
}

// One state request: the lookup's outcome, then the web view's answer.
struct StateRequest {
  std::mutex mutex;
  std::condition_variable changed;
  // Empty until the main thread has done the lookup, then success or the lookup's error.
  std::optional<base::Status> found;
  // Stays empty when the web view cannot tell or has not answered yet.
  std::optional<int> state;
};

base::Result<std::string> playback_state(shell::Desktop& desktop, WebViews& views, const std::string& tab_id) {
  // A malformed id is refused here, without waiting for the main loop.
  if (auto valid = shell::private_browser::check_tab_id(tab_id); !valid) return base::fail(std::move(valid.error()));
  // Shared, because the wait below can run out before the lookup or the reply arrives; each
  // callback keeps the record alive for its own late write.
  auto request = std::make_shared<StateRequest>();
  desktop.run_on_main([&views, request, tab_id] {
    auto label = shell::private_browser::browser_webview(views, tab_id);
    {
      std::lock_guard lock(request->mutex);
      request->found = label ? base::Status{} : base::Status(base::fail(label.error()));
    }
    request->changed.notify_all();
    if (!label) return;
    views.request_playback_state(*label, [request](int state) {
      {
        std::lock_guard lock(request->mutex);
        // The first answer counts; a late or repeated one changes nothing.
        if (request->state) return;
        request->state = state;
      }
      request->changed.notify_all();
    });
  });
  std::unique_lock lock(request->mutex);
  // The main loop runs the lookup as soon as it is free; a loop that stays
  // busy far longer than any answer would take gets "none".
  if (!request->changed.wait_for(lock, std::chrono::seconds(5), [&] { return request->found.has_value(); })) {
    return std::string(playback_state_name(std::nullopt));
  }
  if (!*request->found) return base::fail(request->found->error());
  // The wait releases the lock so that the reply can store its answer. Its result is not needed:
  // after a timeout the state is still empty and is named "none".
  request->changed.wait_for(lock, std::chrono::milliseconds(kStateWaitMs), [&] { return request->state.has_value(); });
  return std::string(playback_state_name(request->state));
}

}  // namespace

std::optional<MediaAction> media_action(std::string_view name) {
  if (name == "play") return MediaAction::Play;
  if (name == "pause") return MediaAction::Pause;
  if (name == "stop") return MediaAction::Stop;
  if (name == "next") return MediaAction::Next;
  if (name == "previous") return MediaAction::Previous;
  return std::nullopt;
}

bool on_video_site(const std::optional<std::string>& address) {
  if (!address) return false;
  auto url = platform::parse_url(*address);
  if (!url || url->host.empty()) return false;
  // The character before the suffix must be a dot: "music.youtube.com" has 17 characters and the
  // domain 11, so index 5 is checked and matches, while "notyoutube.com" has a "t" at index 2 and
  // is refused. The size test keeps that index from wrapping below zero.
  return url->host == kVideoSiteDomain ||
         (url->host.size() > kVideoSiteDomain.size() && url->host.ends_with(kVideoSiteDomain) &&
          url->host[url->host.size() - kVideoSiteDomain.size() - 1] == '.');
}

std::vector<std::string_view> action_scripts(MediaAction action, bool video_site) {
  switch (action) {
    case MediaAction::Play:
      return {kPlayScript};
    case MediaAction::Pause:
      return {kPauseAllScript};
    case MediaAction::Stop:
      return {kPauseAllScript, kClosePresentationsScript, kStopScript};
    case MediaAction::Next:
      if (video_site) return {kNextTrackScript};
      // With no scripts, perform() runs nothing and still succeeds.
      return {};
    case MediaAction::Previous:
      return {video_site ? kPreviousTrackScript : kRestartScript};
  }
  return {};
}

std::string_view playback_state_name(std::optional<int> state) {
  // An empty optional equals no number, so it falls through to "none".
  if (state == 1) return "playing";
  if (state == 2) return "paused";
  if (state == 3) return "suspended";
  return "none";
}

void register_media_commands(commands::CommandTable& table, shell::Desktop& desktop, WebViews& views) {
  WebViews* v = &views;
  shell::Desktop* d = &desktop;
  table.add("private_browser_media", [v](commands::Call& call) -> commands::Reply {
    auto tab_id = call.arg<std::string>("tabId");
    if (!tab_id) return std::unexpected(std::move(tab_id.error()));
    auto action = call.variant("action", "MediaAction", {"play", "pause", "stop", "next", "previous"});
    if (!action) return std::unexpected(std::move(action.error()));
    // The cast takes the position of the matched name, so the list above must keep the order of
    // the MediaAction enumerators.
    if (auto done = perform(*v, *tab_id, static_cast<MediaAction>(*action)); !done) {
      return std::unexpected(std::move(done.error()));
    }
    return base::OrderedJson(nullptr);
  });
  table.add("private_browser_media_state", "private browser media worker failed ({})",
            commands::handler([d, v](std::string tab_id) { return playback_state(*d, *v, tab_id); },
                              commands::arg<std::string>("tabId")));
}

}  // namespace shell::private_browser
