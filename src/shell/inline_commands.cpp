/*
 * Keeps one table pairing icon names with variants, read in both directions, and registers two
 * window commands. Both handlers hold a pointer to the desktop and reply with a default status
 * whatever their work did.
 */
#include "shell/inline_commands.h"

#include <array>
#include <string>
#include <utility>

#include "commands/command_table.h"
#include "commands/handler.h"
#include "shell/windows.h"

namespace shell {
namespace {

constexpr std::array<std::pair<std::string_view, AppIconVariant>, 4> kVariants = {{
    {"warm", AppIconVariant::Warm},
    {"clay", AppIconVariant::Clay},
    {"paper", AppIconVariant::Paper},
    {"charcoal", AppIconVariant::Charcoal},
}};

}  // namespace

std::optional<AppIconVariant> app_icon_variant(std::string_view name) {
  for (const auto& [variant_name, variant] : kVariants) {
    if (variant_name == name) return variant;
  }
  return std::nullopt;
}

std::string_view app_icon_variant_name(AppIconVariant variant) {
  for (const auto& [name, known] : kVariants) {
    if (known == variant) return name;
  }
  // The table covers all four enumerators, so the empty name comes back only for a value cast from
  // outside the enumeration.
  return {};
}

void register_inline_commands(commands::CommandTable& table, Desktop& desktop, SetAppIcon set_app_icon) {
  Desktop* d = &desktop;
  table.add("summon", commands::handler([d] {
              summon_capture_panel(*d, d->states());
              return base::Status{};
            }));
  table.add("set_app_icon", commands::handler(
                                [d, set_app_icon = std::move(set_app_icon)](std::string name) {
                                  // An unmatched name such as "Clay" or "default" is no error: the
                                  // empty variant it gives stands for the standard icon.
                                  std::optional<AppIconVariant> variant = app_icon_variant(name);
                                  // The posted closure copies the callback and the variant, so
                                  // nothing it uses depends on this handler's locals.
                                  if (set_app_icon) d->run_on_main([set_app_icon, variant] { set_app_icon(variant); });
                                  return base::Status{};
                                },
                                commands::arg<std::string>("variant")));
}

}  // namespace shell
