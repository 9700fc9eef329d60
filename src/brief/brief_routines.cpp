/*
 * Builds the default configuration with its routine list, and rewrites a configuration so that its
 * model fields name a single model. default_config passes its own delivery times and lead
 * overrides to builtin_routines, so fields and routines agree at that moment; they are separate
 * copies, and a later change to one does not reach the other. The one outside input is the model
 * list that local_only_config asks for.
 */
#include "brief/brief_routines.h"

namespace brief {

OrletRoutine brief_routine(bool enabled, std::string id, std::string label, std::string hhmm, std::uint32_t lead) {
  OrletRoutine r;
  r.id = std::move(id);
  r.label = std::move(label);
  r.kind = "brief";
  r.enabled = enabled;
  r.schedule = DailyAt{std::move(hhmm), lead};
  r.lanes = {"inApp", "signal", "email"};
  return r;
}

std::vector<OrletRoutine> builtin_routines(bool enabled, const OrletDeliveryTimes& times, std::uint32_t lead,
                                           const OrletLeadOverrides& overrides) {
  std::vector<OrletRoutine> out;
  // An override replaces the lead and is not added to it: with lead 30 and only the morning set to
  // 60, morning gets 60, lunch and night 30. An override of 0 counts as set.
  out.push_back(brief_routine(enabled, "morning", "Morning brief", times.morning, overrides.morning.value_or(lead)));
  out.push_back(brief_routine(enabled, "lunch", "Lunch Pivot", times.lunch, overrides.lunch.value_or(lead)));
  out.push_back(brief_routine(enabled, "night", "Nightcap", times.night, overrides.night.value_or(lead)));
  auto every = [&](std::string id, std::string label, std::uint32_t secs, std::vector<std::string> lanes) {
    OrletRoutine r;
    // The kind is copied from the id before the id is moved away; in the other order it would copy
    // a moved-from string.
    r.kind = id;
    r.id = std::move(id);
    r.label = std::move(label);
    r.enabled = enabled;
    r.schedule = EverySecs{secs};
    r.lanes = std::move(lanes);
    out.push_back(std::move(r));
  };
  every("creators", "Creator alerts", 3600, {"signal"});
  every("watchers", "Page watchers", 1800, {"signal"});
  every("doctor", "Health check", 1800, {"inApp", "signal"});
  OrletRoutine listener;
  listener.id = "signal";
  listener.label = "Signal listener";
  listener.kind = "signal";
  listener.enabled = enabled;
  listener.schedule = AlwaysOn{};
  listener.lanes = {"signal"};
  out.push_back(std::move(listener));
  return out;
}

OrletConfig default_config(bool enabled) {
  OrletConfig c;
  c.deliveryTimes = OrletDeliveryTimes{};
  // Has to be set before builtin_routines reads the overrides below, or the morning routine would
  // get the general lead of 30.
  c.leadOverrides.morning = 60;
  c.timezone = "America/New_York";
  c.version = 1;
  c.leadMinutes = 30;
  c.briefModel = std::string(kDefaultModel);
  c.modelPolicy = {std::string(kDefaultModel), {}, std::string(kDefaultModel)};
  c.pdfTheme = OrletPdfTheme{};
  // The literal 30 repeats leadMinutes; change both together, or the lunch and night routines will
  // disagree with the field.
  c.routines = builtin_routines(enabled, c.deliveryTimes, 30, c.leadOverrides);
  return c;
}

OrletConfig local_only_config(OrletConfig config, const ChatModelSource& source) {
  const std::array<std::string, 3> candidates = {config.modelPolicy.primary,
                                                 config.modelPolicy.localHelper.value_or(std::string()),
                                                 config.briefModel};
  std::string chosen(kDefaultModel);
  for (const std::string& candidate : candidates) {
    // A source that answers nothing means the built-in list for this candidate alone; the next
    // candidate asks again.
    auto loaded = source ? source() : organizer::chat::load_chat_models();
    const std::vector<organizer::chat::ChatModel> models =
        loaded ? std::move(*loaded) : organizer::chat::default_chat_models();
    bool accepted = false;
    for (const organizer::chat::ChatModel& model : models) {
      // The id, the local endpoint and the provider must all match on the same entry, so an id
      // served remotely by one entry can still be accepted through another.
      if (model.id == candidate && organizer::chat::endpoint_is_local(model.endpoint) &&
          (model.provider == "llamacpp" || model.provider == "ollama" || model.provider == "mlx")) {
        accepted = true;
        break;
      }
    }
    if (accepted) {
      chosen = candidate;
      break;
    }
  }
  config.briefModel = chosen;
  config.modelPolicy.primary = chosen;
  // Left in place, a fallback could still name a model that does not run on this machine.
  config.modelPolicy.fallbacks.clear();
  config.modelPolicy.localHelper = chosen;
  return config;
}

}  // namespace brief
