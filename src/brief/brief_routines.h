#pragma once
// The brief's routines: the seven built-in ones built from the delivery
// times, the default configuration of a vault that has none, and the rewrite
// that pins every model a configuration names to one on-device chat model
// (scheduled brief work runs on this machine only).
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brief/brief_config.h"
#include "organizer/chat_models.h"

namespace brief {

// The built-in ids in list order.
inline constexpr std::array<std::string_view, 7> kBuiltinIds = {"morning",  "lunch",  "night", "creators",
                                                                "watchers", "doctor", "signal"};
inline constexpr std::string_view kDefaultModel = "gemma-3-12b-it-qat-4bit";

// A "brief" routine due daily at `hhmm`, prepared `lead` minutes earlier,
// on the lanes inApp, signal, email, with no prompt.
OrletRoutine brief_routine(bool enabled, std::string id, std::string label, std::string hhmm, std::uint32_t lead);

// morning, lunch, night (each lead: its override, else `lead`), creators
// every 3600 s, watchers and doctor every 1800 s, the always-on signal
// listener; every one `enabled` as given.
std::vector<OrletRoutine> builtin_routines(bool enabled, const OrletDeliveryTimes& times, std::uint32_t lead,
                                           const OrletLeadOverrides& overrides);

// Version 1, "America/New_York", 07:00/12:00/18:00, lead 30 with the
// morning at 60, the default model everywhere, the default theme, the
// built-in routines with `enabled`, no travel.
OrletConfig default_config(bool enabled);

// The on-device chat models, or none when the registry cannot be read.
using ChatModelSource = std::function<std::optional<std::vector<organizer::chat::ChatModel>>()>;

// The first of primary, localHelper ("" when unset) and briefModel that the
// model list (the registry's, else the built-in list) serves locally
// (llamacpp, ollama or mlx at a loopback endpoint), else kDefaultModel,
// becomes briefModel, primary and localHelper; fallbacks are emptied.
// `source` unset reads the registry afresh for every candidate.
OrletConfig local_only_config(OrletConfig config, const ChatModelSource& source = {});

}  // namespace brief
