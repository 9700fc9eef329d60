#pragma once
// Time since the user's last keyboard or mouse input, from the first source
// that knows: the X screen saver extension of the display in DISPLAY (the
// X server's own input clock), then logind's idle hint for the caller's
// session (IdleHint and IdleSinceHintMonotonic of
// /org/freedesktop/login1/session/auto, which desktops without X set).
// Neither is linked: libX11 and libXss are opened at run time, so a machine
// without them (or a helper with no display) simply has no X source.
#include <chrono>
#include <cstdint>
#include <optional>

namespace platform {

// The X screen saver's idle time; none without DISPLAY, the libraries, the
// extension or an answer.
std::optional<std::chrono::milliseconds> x_idle_time();

// logind's: zero while the session is not idle, the time since the hint
// when it is; none when the bus or the session cannot be asked within
// `limit`, or the hint carries no time.
std::optional<std::chrono::milliseconds> logind_idle_time(std::chrono::milliseconds limit);

// What logind's two properties mean, given the monotonic clock now (µs).
std::optional<std::chrono::milliseconds> logind_idle_from(bool idle_hint, std::uint64_t idle_since_monotonic_us,
                                                          std::uint64_t now_monotonic_us);

}  // namespace platform
