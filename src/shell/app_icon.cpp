/*
 * Looks up a built-in image by exact name, copies its bytes into a vector and moves that vector
 * into a main-loop task, so the task owns its data.
 */
#include "shell/app_icon.h"

#include <utility>

#include "shell/asset_table.h"

namespace shell {

std::optional<std::span<const unsigned char>> app_icon_png(std::string_view variant) {
  for (const asset_table::AppIcon& icon : asset_table::kAppIcons) {
    if (icon.name == variant) {
      return std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(icon.png.data()), icon.png.size());
    }
  }
  return std::nullopt;
}

void set_app_icon_on_main_thread(Desktop& desktop, std::optional<std::vector<unsigned char>> png) {
  // `desktop` is held by reference and must outlive the queued task; `mutable` lets the task move
  // its vector out.
  desktop.run_on_main([&desktop, png = std::move(png)]() mutable { desktop.set_app_icon(std::move(png)); });
}

void set_app_icon_variant(Desktop& desktop, std::string_view variant) {
  std::optional<std::vector<unsigned char>> png;
  // An unknown name leaves `png` empty, which restores the standard icon.
  if (auto image = app_icon_png(variant)) png.emplace(image->begin(), image->end());
  set_app_icon_on_main_thread(desktop, std::move(png));
}

}  // namespace shell
