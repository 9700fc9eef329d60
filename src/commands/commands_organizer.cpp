// The organizer commands of the front end: trust level, on/off switch, run
// and stop requests, status, the secure-note hints and their dismissal, and
// teaching a field value. The bodies are the organizer's own
// (organizer/organizer_control.h); each runs on the calling thread.
#include <string>
#include <vector>

#include "base/json.h"
#include "commands/command_table.h"
#include "organizer/organizer_control.h"
#include "organizer/organizer_state.h"
#include "store/corpus_state.h"

namespace commands {

namespace {

using store::CorpusState;
using organizer::OrganizerState;

// The level is handed on as text with no check here, so which values are accepted is decided by
// organizer::set_trust.
Reply set_trust(OrganizerState& organizer, std::string level) {
  return reply_from(organizer::set_trust(organizer.handle, level));
}

// Nothing is reported back from the switch, so the reply is null in either position, on or off.
Reply set_brain(OrganizerState& organizer, bool enabled) {
  organizer::set_brain(organizer.handle, enabled);
  return base::OrderedJson(nullptr);
}

// Works on the handle alone, as run_once does; neither needs the vault registry.
Reply stop(OrganizerState& organizer) { return reply_from(organizer::stop(organizer.handle)); }

Reply run_once(OrganizerState& organizer) { return reply_from(organizer::run_once(organizer.handle)); }

// Returned without reply_from, since organizer::status gives its answer directly and not as a
// result that has to be converted.
Reply status(OrganizerState& organizer, CorpusState& registry) {
  return organizer::status(organizer.handle, registry);
}

// The hints come from the organizer's handle and the registry together, so both states must be
// present for this command.
Reply secure_hints(OrganizerState& organizer, CorpusState& registry) {
  return reply_from(organizer::secure_hints(organizer.handle, registry), [](const auto& hints) {
    // Starting from an explicit array makes an empty list come out as [] and not null. Two hints
    // give an array of two objects in the order received.
    base::OrderedJson list = base::OrderedJson::array();
    for (const auto& hint : hints) list.push_back(organizer::to_json(hint));
    return list;
  });
}

// The hint to dismiss is named by its rel text, passed on unchanged, so it has to match what the
// organizer knows.
Reply dismiss_secure(OrganizerState& organizer, CorpusState& registry, std::string rel) {
  return reply_from(organizer::dismiss_secure(organizer.handle, registry, rel));
}

// Takes the registry but no OrganizerState, so it does not depend on the organizer's handle. Note,
// key and value are all strings and are told apart by position alone.
Reply learn_field(CorpusState& registry, std::string note, std::string key, std::string value) {
  return reply_from(organizer::learn_field(registry, note, key, value));
}

}  // namespace

// Organizer comes before registry in the handlers that use both, matching the parameter order of
// the functions above. No worker failure text is given, which keeps these bodies on the calling
// thread; slow work added to one of them would hold that thread up.
void register_organizer_commands(CommandTable& table) {
  auto registry = state<CorpusState>("state");
  auto organizer = state<OrganizerState>("organizer");
  table.add("organizer_set_trust", handler(set_trust, organizer, arg<std::string>("level")));
  table.add("organizer_set_brain", handler(set_brain, organizer, arg<bool>("enabled")));
  table.add("organizer_stop", handler(stop, organizer));
  table.add("organizer_run_once", handler(run_once, organizer));
  table.add("organizer_status", handler(status, organizer, registry));
  table.add("organizer_secure_hints", handler(secure_hints, organizer, registry));
  table.add("organizer_dismiss_secure", handler(dismiss_secure, organizer, registry, arg<std::string>("rel")));
  table.add("organizer_learn_field", handler(learn_field, registry, arg<std::string>("note"), arg<std::string>("key"),
                                             arg<std::string>("value")));
}

}  // namespace commands
