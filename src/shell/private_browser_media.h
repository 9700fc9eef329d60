#pragma once
// Media control of a private browser tab, for the front end's small player:
// play, pause, stop, next and previous through short scripts run in the
// page, and the page's playback state as one word. On the YouTube site the
// next and previous buttons of its player are pressed; elsewhere "next"
// does nothing and "previous" rewinds.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "shell/desktop.h"
#include "shell/private_browser.h"

namespace commands {
class CommandTable;
}

namespace shell::private_browser {

enum class MediaAction { Play, Pause, Stop, Next, Previous };

// Resume the first paused element that has played, else start the first.
inline constexpr std::string_view kPlayScript =
    "(()=>{const m=[...document.querySelectorAll('video,audio')];const t=m.find(e=>e.paused&&e.currentTime>0)||m[0];"
    "if(t)t.play().catch(()=>{});})()";
inline constexpr std::string_view kStopScript =
    "document.querySelectorAll('video,audio').forEach(e=>{e.pause();try{e.currentTime=0}catch(_){}})";
inline constexpr std::string_view kNextTrackScript = "document.querySelector('.ytp-next-button')?.click()";
inline constexpr std::string_view kRestartScript =
    "document.querySelectorAll('video,audio').forEach(e=>{try{e.currentTime=0}catch(_){}})";
inline constexpr std::string_view kPreviousTrackScript =
    "(()=>{const b=document.querySelector('.ytp-prev-button');if(b&&b.offsetParent){b.click();return}"
    "document.querySelectorAll('video,audio').forEach(e=>{try{e.currentTime=0}catch(_){}})})()";
// WebKitGTK has no call that pauses a page's media from outside: these
// scripts stand in for it, and for leaving picture-in-picture and full
// screen.
inline constexpr std::string_view kPauseAllScript =
    "document.querySelectorAll('video,audio').forEach(e=>{try{e.pause()}catch(_){}})";
inline constexpr std::string_view kClosePresentationsScript =
    "(()=>{if(document.pictureInPictureElement)document.exitPictureInPicture().catch(()=>{});"
    "if(document.fullscreenElement)document.exitFullscreen().catch(()=>{})})()";
// The page's own answer when the web view hears no sound: 1 while an element
// plays, 2 when one is paused part-way, 0 otherwise.
inline constexpr std::string_view kPlaybackProbeScript =
    "(()=>{const m=[...document.querySelectorAll('video,audio')];"
    "if(m.some(e=>!e.paused&&!e.ended))return 1;if(m.some(e=>e.paused&&e.currentTime>0))return 2;return 0})()";

inline constexpr std::string_view kVideoSiteDomain = "youtube.com";
// How long a state request waits for the web view's answer.
inline constexpr int kStateWaitMs = 600;

// The action named exactly "play", "pause", "stop", "next" or "previous".
std::optional<MediaAction> media_action(std::string_view name);

// Whether the address's host is the video site or one of its subdomains;
// false for none or an address without a host.
bool on_video_site(const std::optional<std::string>& address);

// The scripts an action runs, in order: the pause (and, for stop, the
// leaving of presentations) first, then the action's own script.
std::vector<std::string_view> action_scripts(MediaAction action, bool video_site);

// 1 "playing", 2 "paused", 3 "suspended"; anything else, or none, "none".
std::string_view playback_state_name(std::optional<int> state);

// private_browser_media (synchronous) and private_browser_media_state
// (asynchronous: the question goes to the main thread, the bounded wait
// stays on the worker).
void register_media_commands(commands::CommandTable& table, shell::Desktop& desktop,
                             shell::private_browser::WebViews& views);

}  // namespace shell::private_browser
