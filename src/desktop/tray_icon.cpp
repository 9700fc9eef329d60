/*
 * Builds the tray entry from three parts: a GTK menu filled from the shell's entries, an icon
 * image on disk, and an indicator that shows both. Choosing an item runs on_item, which reads the
 * id kept on that item and passes it to the shell with the one TrayContext all items share.
 * Ownership forms a chain: the menu owns the context, the indicator holds the menu, and the
 * application object holds the indicator. The menu is complete before the indicator gets it, and
 * the indicator is made active last.
 */
#include "desktop/tray_icon.h"

#include <libayatana-appindicator/app-indicator.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/app_dirs.h"
#include "shell/tray_menu.h"

namespace desktop {

namespace {

constexpr const char* kIconName = "velkin-tray";
constexpr const char* kInstalledIconName = "com.velkin.app";

// `desktop` is borrowed and must outlive the menu; `quit` is moved in and lives as long as the
// context.
struct TrayContext {
  GtkDesktop* desktop;
  shell::QuitAction quit;
};

void on_item(GtkMenuItem* item, gpointer data) {
  auto& context = *static_cast<TrayContext*>(data);
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "velkin-id"));
  if (id != nullptr) shell::on_tray_menu_event(*context.desktop, id, context.quit);
}

// Writes the icon as <runtime folder>/com.velkin.app/velkin-tray.png
// (folder 0700, file replaced whole); answers the folder, or none after a
// "velkin: " line.
std::optional<std::filesystem::path> write_icon(const shell::WindowIcon& icon) {
  std::filesystem::path folder = platform::desktop_runtime_dir() / platform::kAppIdentifier;
  std::filesystem::path file = folder / (std::string(kIconName) + ".png");
  GError* error = nullptr;
  gchar* png = nullptr;
  gsize size = 0;
  bool written = false;
  // The pixbuf call takes a bare pointer and no length, so the byte count must fit exactly: a 32
  // by 32 icon needs 32 * 32 * 4 = 4096 bytes. The empty test also turns away a 0 by 0 image,
  // which would pass the comparison.
  if (icon.rgba.size() == static_cast<std::size_t>(icon.width) * icon.height * 4 && !icon.rgba.empty()) {
    // The pixbuf borrows the pixels and gets no release function, so `icon` must stay alive until
    // the unref below.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                 icon.height, icon.width * 4, nullptr, nullptr);
    // Each step runs only if the one before it succeeded. A folder that cannot be made leaves
    // `error` null, hence the fallback text in the message below.
    written = g_mkdir_with_parents(folder.c_str(), 0700) == 0 &&
              gdk_pixbuf_save_to_buffer(pixbuf, &png, &size, "png", &error, nullptr) &&
              g_file_set_contents(file.c_str(), png, static_cast<gssize>(size), &error);
    g_object_unref(pixbuf);
  }
  if (!written) {
    std::fprintf(stderr, "velkin: %s: tray icon image not written, using the installed icon (%s)\n", file.c_str(),
                 error != nullptr ? error->message : "no image or folder");
  }
  g_clear_error(&error);
  g_free(png);
  return written ? std::optional(folder) : std::nullopt;
}

}  // namespace

base::Status install_tray_icon(GtkApplication* app, GtkDesktop& desktop, const shell::WindowIcon& icon,
                               shell::QuitAction quit) {
  // 1. The menu.
  auto* context = new TrayContext{&desktop, std::move(quit)};
  GtkWidget* menu = gtk_menu_new();
  // From here the menu frees the context, so no other path may delete it.
  g_object_set_data_full(G_OBJECT(menu), "velkin-tray-context", context,
                         [](gpointer data) { delete static_cast<TrayContext*>(data); });
  GtkWidget* open_item = nullptr;
  for (const shell::MenuItem& entry : shell::tray_menu()) {
    GtkWidget* item = gtk_menu_item_new_with_label(entry.text.c_str());
    // The item gets its own copy of the id, freed with the item, so on_item does not depend on the
    // entry list still existing.
    g_object_set_data_full(G_OBJECT(item), "velkin-id", g_strdup(entry.id.c_str()), g_free);
    g_signal_connect(item, "activate", G_CALLBACK(on_item), context);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    gtk_widget_show(item);
    if (entry.id == shell::kTrayOpenItem) open_item = item;
  }
  // A new widget starts with a floating reference; sinking it makes it ours, to be dropped once on
  // either path below.
  g_object_ref_sink(menu);

  // 2. The indicator, with its image, menu and middle click.
  std::optional<std::filesystem::path> folder = write_icon(icon);
  AppIndicator* indicator =
      folder ? app_indicator_new_with_path(std::string(shell::kTrayIconId).c_str(), kIconName,
                                           APP_INDICATOR_CATEGORY_APPLICATION_STATUS, folder->c_str())
             : app_indicator_new(std::string(shell::kTrayIconId).c_str(), kInstalledIconName,
                                 APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (indicator == nullptr) {
    g_object_unref(menu);
    return base::fail("the tray icon could not be created");
  }
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  // The indicator keeps its own reference to the menu, so ours can go.
  g_object_unref(menu);
  if (open_item != nullptr) app_indicator_set_secondary_activate_target(indicator, open_item);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  // Until the process ends.
  g_object_set_data_full(G_OBJECT(app), "velkin-tray-icon", indicator, g_object_unref);
  return {};
}

}  // namespace desktop
