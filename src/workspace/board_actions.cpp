/*
 * Applies an agent's actions to a parsed Excalidraw document held in memory, and condenses such a
 * document into an outline. Actions run one after another: an update or remove looks its element
 * up by key, and an add appends a newly built one; the document's own metadata follows last. The
 * outline uses the same key as the lookup, so an id read from it can be sent back in an action.
 * The time is passed in as a number, which makes the result depend on the arguments alone.
 */
#include "workspace/board_actions.h"
#include "base/clock.h"
#include "base/json.h"

#include <fmt/format.h>

#include <array>
#include <chrono>

#include "base/fnv1a.h"

namespace workspace {
namespace {

// A new kind has to be added here and in the error text of build_added_element, which also needs a
// branch if the kind has members of its own.
constexpr std::array<std::string_view, 5> kKinds{"rectangle", "ellipse", "diamond", "text", "arrow"};
// An update copies these members and ignores others in the action, so an element's id or type
// cannot be changed this way.
constexpr std::array<std::string_view, 7> kUpdatable{"x", "y", "width", "height", "text", "strokeColor",
                                                     "backgroundColor"};

// A member of the wrong type counts as absent: with "x": "12" the fallback is returned, not 12.
double number_or(const base::Json& object, std::string_view name, double fallback) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_number()) return fallback;
  return it->get<double>();
}

// Keeping 31 bits gives a value from 0 to 2147483647, which fits a signed 32-bit integer, and the
// same text gives the same number each time.
std::int64_t low31(std::string_view text) {
  return static_cast<std::int64_t>(base::fnv1a64(text) & 0x7fffffffULL);
}

// The first element, deleted ones included, whose key is `key`.
base::Result<base::Json*> find_element(base::Json& elements, const std::string& key) {
  for (auto& element : elements) {
    if (element_key(element) != key) continue;
    // element_key gives "" for anything that is no object, so an action with an empty id can match
    // such an entry; it is refused here before members are set on it.
    if (!element.is_object()) return base::fail("board element must be an object");
    // Points into the array, so it holds until an element is appended. apply_one finishes with it
    // before the next action runs.
    return &element;
  }
  return base::fail(fmt::format("board element not found: {}", key));
}

base::Status apply_one(base::Json& elements, const base::Json& action, std::int64_t now_ms) {
  auto op = action.is_object() ? action.find("op") : action.end();
  if (!action.is_object() || op == action.end() || !op->is_string()) return base::fail("board action needs op");
  const std::string& name = op->get_ref<const std::string&>();
  if (name == "update" || name == "remove") {
    auto id = action.find("id");
    if (id == action.end() || !id->is_string()) return base::fail(fmt::format("{} action needs id", name));
    auto element = find_element(elements, id->get<std::string>());
    if (!element) return base::fail(element.error());
    base::Json& target = **element;
    if (name == "remove") {
      // The element stays in the array with its flag set. board_outline leaves it out, but
      // find_element still reaches it, and a later update does not clear the flag.
      target["isDeleted"] = true;
      target["updated"] = now_ms;
      return {};
    }
    // Members the action does not name keep their old values: an update with just x set to 40
    // moves the element and leaves its size and text alone.
    for (std::string_view member : kUpdatable) {
      auto value = action.find(member);
      if (value == action.end()) continue;
      target[std::string(member)] = *value;
      // Excalidraw keeps the unwrapped text in originalText and wraps from it again, so the two
      // have to change together.
      if (member == "text") target["originalText"] = *value;
    }
    auto version = target.find("version");
    // A whole version of 0 or more is raised by one, so 7 becomes 8. A missing, negative or
    // fractional one becomes 2, as if it had been 1.
    bool counted = version != target.end() && (version->is_number_unsigned() ||
                                               (version->is_number_integer() && version->get<std::int64_t>() >= 0));
    if (counted) {
      target["version"] = version->get<std::uint64_t>() + 1;
    } else {
      target["version"] = 2;
    }
    target["updated"] = now_ms;
    return {};
  }
  if (name == "add") {
    auto element = build_added_element(action, now_ms);
    if (!element) return base::fail(element.error());
    elements.push_back(std::move(*element));
    return {};
  }
  return base::fail(fmt::format("unsupported board action: {}", name));
}

}  // namespace

std::string element_key(const base::Json& element) {
  if (!element.is_object()) return {};
  // The agent's identifier is looked at first because an added element gets a hash as its id, and
  // customData is where the agent's own name for it survives.
  auto custom = element.find("customData");
  if (custom != element.end() && custom->is_object()) {
    auto agent = custom->find("velkinAgentId");
    if (agent != custom->end() && agent->is_string()) return agent->get<std::string>();
  }
  auto id = element.find("id");
  if (id != element.end() && id->is_string()) return id->get<std::string>();
  return {};
}

std::vector<OutlineEntry> board_outline(const base::Json& document) {
  std::vector<OutlineEntry> outline;
  if (!document.is_object()) return outline;
  auto elements = document.find("elements");
  if (elements == document.end() || !elements->is_array()) return outline;
  for (const auto& element : *elements) {
    if (!element.is_object()) {
      // An entry that is no object still yields an empty outline entry, unlike a deleted element,
      // which yields none.
      outline.push_back({});
      continue;
    }
    auto deleted = element.find("isDeleted");
    // The flag counts when it is the boolean true; an element with "isDeleted": 1 is still listed.
    if (deleted != element.end() && deleted->is_boolean() && deleted->get<bool>()) continue;
    OutlineEntry entry;
    entry.id = element_key(element);
    if (auto type = element.find("type"); type != element.end() && type->is_string()) entry.kind = *type;
    if (auto text = element.find("text"); text != element.end() && text->is_string()) {
      entry.text = text->get<std::string>();
    }
    entry.x = number_or(element, "x", 0);
    entry.y = number_or(element, "y", 0);
    entry.width = number_or(element, "width", 0);
    entry.height = number_or(element, "height", 0);
    outline.push_back(std::move(entry));
  }
  return outline;
}

base::Result<base::Json> build_added_element(const base::Json& action, std::int64_t now_ms) {
  auto id_member = action.is_object() ? action.find("id") : action.end();
  if (!action.is_object() || id_member == action.end() || !id_member->is_string()) {
    return base::fail("add action needs id");
  }
  const std::string id = id_member->get<std::string>();
  std::string kind = "rectangle";
  // A kind that is absent or no string falls back to rectangle, while an unknown string is an
  // error.
  if (auto given = action.find("kind"); given != action.end() && given->is_string()) {
    kind = given->get<std::string>();
    bool known = false;
    for (auto name : kKinds) known = known || name == kind;
    if (!known) return base::fail("kind must be rectangle, ellipse, diamond, text, or arrow");
  }
  // Missing sizes become 180 by 80, and given ones are raised to at least 1, so 0 or -50 both end
  // as 1.
  double width = std::max(number_or(action, "width", 180.0), 1.0);
  double height = std::max(number_or(action, "height", 80.0), 1.0);
  // The id is a hash of the action's id, so repeating an add on a fresh copy of the board gives
  // the same element apart from its time stamp. Seed and nonce hash the id with different endings
  // so that they do not share one value.
  base::Json element{
      {"id", "velkin-" + base::hex16(base::fnv1a64(id))},
      {"type", kind},
      {"x", number_or(action, "x", 0.0)},
      {"y", number_or(action, "y", 0.0)},
      {"width", width},
      {"height", height},
      {"angle", 0},
      {"strokeColor", "#1b1b1f"},
      {"backgroundColor", "transparent"},
      {"fillStyle", "solid"},
      {"strokeWidth", 2},
      {"strokeStyle", "solid"},
      {"roughness", 1},
      {"opacity", 100},
      {"groupIds", base::Json::array()},
      {"frameId", nullptr},
      {"index", nullptr},
      {"roundness", kind == "rectangle" ? base::Json{{"type", 3}} : base::Json(nullptr)},
      {"seed", low31(id + ":seed")},
      {"version", 1},
      {"versionNonce", low31(id + ":nonce")},
      {"isDeleted", false},
      {"boundElements", nullptr},
      {"updated", now_ms},
      {"link", nullptr},
      {"locked", false},
      {"customData", base::Json{{"velkinAgentId", id}}},
  };
  // These members are set for text alone; a text given with another kind is not used. A missing
  // text becomes an empty string.
  if (kind == "text") {
    auto text = action.find("text");
    std::string value = text != action.end() && text->is_string() ? text->get<std::string>() : std::string();
    element["text"] = value;
    element["originalText"] = value;
    element["fontSize"] = number_or(action, "fontSize", 20.0);
    element["fontFamily"] = 5;
    element["textAlign"] = "left";
    element["verticalAlign"] = "top";
    element["containerId"] = nullptr;
    element["autoResize"] = true;
    element["lineHeight"] = 1.25;
  } else if (kind == "arrow") {
    // Points are relative to the element's x and y. With the default size the arrow runs from 0,0
    // to 180,80, and since both sizes are at least 1 it points right and down.
    element["points"] = base::Json::array({base::Json::array({0, 0}), base::Json::array({width, height})});
    element["lastCommittedPoint"] = nullptr;
    element["startBinding"] = nullptr;
    element["endBinding"] = nullptr;
    element["startArrowhead"] = nullptr;
    element["endArrowhead"] = "arrow";
    element["elbowed"] = false;
  }
  return element;
}

base::Status apply_actions_to_document(base::Json& document, const std::vector<base::Json>& actions,
                                       const std::optional<std::string>& description,
                                       const std::optional<std::string>& tags, std::int64_t now_ms) {
  // Checked before anything is changed: 500 actions pass and 501 are refused.
  if (actions.size() > kMaxBoardActions) return base::fail("too many board actions");
  if (!document.is_object()) return base::fail("board root must be an object");
  // Only a missing member is filled in; one that is present as null or another type is refused
  // below, not replaced.
  if (!document.contains("elements")) document["elements"] = base::Json::array();
  base::Json& elements = document["elements"];
  if (!elements.is_array()) return base::fail("board elements must be an array");
  // Each action sees the result of those before it, so an update may name an element added earlier
  // in the same list.
  for (const auto& action : actions) {
    if (auto applied = apply_one(elements, action, now_ms); !applied) return applied;
  }
  // Created even when neither description nor tags are given.
  if (!document.contains("velkinMeta")) document["velkinMeta"] = base::Json::object();
  base::Json& meta = document["velkinMeta"];
  if (!meta.is_object()) return base::fail("velkinMeta must be an object");
  // A description that is not given leaves the old one in place, while an empty string replaces
  // it.
  if (description) meta["description"] = *description;
  if (tags) meta["tags"] = *tags;
  return {};
}

std::int64_t board_now_ms() {
  auto since = base::real_clock().wall_now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

}  // namespace workspace
