#include "workspace/cli_operations.h"

#include <fmt/format.h>

namespace workspace::cli_ops {
namespace {

Reply not_built(std::string_view command) {
  return base::fail(fmt::format("{} is not available yet in this build", command));
}

}  // namespace

Reply rename(const RootId&, const std::string&, const std::string&) { return not_built("rename"); }

Reply notes_create(const HeadlessRoot&, const NoteCreation&) { return not_built("notes create"); }
Reply notes_update(const RootId&, const std::string&, const std::string&, const std::string&) {
  return not_built("notes update");
}
Reply notes_patch(const RootId&, const std::string&, const std::string&, const std::string&, const std::string&) {
  return not_built("notes patch");
}
Reply notes_move(const RootId&, const std::string&, const std::string&) { return not_built("notes move"); }

Reply folders_create_disk(const HeadlessRoot&, const std::string&, const std::optional<std::string>&) {
  return not_built("folders create --disk");
}
Reply folders_create_main(const HeadlessRoot&, const std::string&, const std::string&) {
  return not_built("folders create");
}

Reply main_list(const HeadlessRoot&) { return not_built("main list"); }
Reply main_add(const HeadlessRoot&, const std::string&, const std::string&) { return not_built("main add"); }
Reply main_move(const HeadlessRoot&, const std::string&, const std::string&) { return not_built("main move"); }
Reply main_remove(const HeadlessRoot&, const std::string&) { return not_built("main remove"); }
Reply main_create_folder(const HeadlessRoot&, const std::string&, const std::string&) {
  return not_built("main create-folder");
}

Reply views_list(const HeadlessRoot&, const std::optional<std::string>&) { return not_built("views list"); }
Reply views_create(const HeadlessRoot&, const std::string&) { return not_built("views create"); }
Reply views_rename(const HeadlessRoot&, const std::string&, const std::string&) { return not_built("views rename"); }
Reply views_delete(const HeadlessRoot&, const std::string&) { return not_built("views delete"); }
Reply views_assign(const HeadlessRoot&, const std::string&, const std::string&, const std::string&) {
  return not_built("views assign");
}
Reply views_unassign(const HeadlessRoot&, const std::string&) { return not_built("views unassign"); }
Reply views_create_folder(const HeadlessRoot&, const std::string&, const std::string&, const std::string&) {
  return not_built("views create-folder");
}


Reply agent_doctor(const RootId&) { return not_built("agent doctor"); }
Reply agent_config() { return not_built("agent config"); }
Reply agent_self_test() { return not_built("agent self-test"); }
Reply mcp(std::span<const std::string>) { return not_built("mcp"); }

}  // namespace workspace::cli_ops
