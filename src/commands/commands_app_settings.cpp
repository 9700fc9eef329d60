// The front end's application settings file: read it as text, store a new
// text.
#include "commands/app_settings.h"
#include "commands/command_table.h"

namespace commands {

void register_app_settings_commands(CommandTable& table) {
  table.add("app_settings_read", handler([](Host& host) { return commands::app_settings::read(host); }, host()));
  table.add("app_settings_write",
            handler([](Host& host, std::string contents) { return commands::app_settings::write(host, contents); },
                    host(), arg<std::string>("contents")));
}

}  // namespace commands
