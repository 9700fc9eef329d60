/*
 * Turns the shell's menu description into a GMenu model plus one GtkApplication action per
 * distinct item name. install_menu_bar obtains and checks the menu, and render walks it
 * recursively. add_item creates each leaf's action and binds its accelerator. Activation then
 * comes back through on_custom_item, which forwards the action's name to the shell, or
 * on_native_item, which acts on the application or its active window directly. Both handlers read
 * one MenuContext owned by the application object.
 */
#include "desktop/menu_bar.h"

#include <fmt/format.h>

#include <cctype>
#include <optional>
#include <string>
#include <string_view>

#include "shell/menu_model.h"

namespace desktop {

namespace {

using shell::MenuItem;

// Passed by address as the signal data of every menu action, so it must stay at one address while
// the actions exist. The application and desktop pointers are borrowed.
struct MenuContext {
  GtkApplication* app;
  GtkDesktop* desktop;
  shell::QuitAction quit;
};

// "CmdOrCtrl+Shift+W" in GTK's form, "<Primary><Shift>w"; empty for none.
std::string gtk_accelerator(std::string_view portable) {
  if (portable.empty()) return {};
  std::string accelerator;
  // The last plus separates the key from its modifiers. For "CmdOrCtrl+Shift+W" it is at index 15:
  // the loop takes "CmdOrCtrl", then "Shift", and the rest, "W", becomes "w". Without a plus the
  // whole text is the key. A modifier not listed here is dropped silently.
  std::size_t last = portable.rfind('+');
  if (last != std::string_view::npos) {
    std::string_view modifiers = portable.substr(0, last);
    while (!modifiers.empty()) {
      std::size_t plus = modifiers.find('+');
      std::string_view part = modifiers.substr(0, plus);
      modifiers = plus == std::string_view::npos ? std::string_view{} : modifiers.substr(plus + 1);
      if (part == "CmdOrCtrl" || part == "Ctrl") accelerator += "<Primary>";
      if (part == "Shift") accelerator += "<Shift>";
      if (part == "Alt") accelerator += "<Alt>";
    }
  }
  for (char c : portable.substr(last == std::string_view::npos ? 0 : last + 1)) {
    accelerator.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return accelerator;
}

// These names serve both to register the action in add_item and to recognise it in on_native_item.
// None has no action and gives null, which add_item turns into an error.
const char* native_action(MenuItem::Native native) {
  switch (native) {
    case MenuItem::Native::Quit:
      return "native-quit";
    case MenuItem::Native::CloseWindow:
      return "native-close-window";
    case MenuItem::Native::Minimize:
      return "native-minimize";
    case MenuItem::Native::None:
      break;
  }
  return nullptr;
}

// One handler serves all custom items: the action's name is the item's id, so the name alone tells
// the shell which item was chosen.
void on_custom_item(GSimpleAction* action, GVariant*, gpointer data) {
  auto& context = *static_cast<MenuContext*>(data);
  shell::on_menu_event(*context.desktop, g_action_get_name(G_ACTION(action)), context.quit);
}

// The predefined items act by themselves, as the shell's own would: the
// Quit ends the application at once, Close Window closes (our windows: hides)
// the active window, Minimize iconifies it.
void on_native_item(GSimpleAction* action, GVariant*, gpointer data) {
  auto& context = *static_cast<MenuContext*>(data);
  std::string_view name = g_action_get_name(G_ACTION(action));
  if (name == native_action(MenuItem::Native::Quit)) {
    context.desktop->exit(0);
    return;
  }
  GtkWindow* active = gtk_application_get_active_window(context.app);
  if (active == nullptr) return;
  if (name == native_action(MenuItem::Native::CloseWindow)) gtk_window_close(active);
  if (name == native_action(MenuItem::Native::Minimize)) gtk_window_iconify(active);
}

// Adds one leaf item to `menu`. The name is checked before anything is created, so a failing item
// leaves neither an action nor a menu entry behind.
base::Status add_item(GMenu* menu, const MenuItem& item, MenuContext& context) {
  const bool custom = item.kind == MenuItem::Kind::Custom;
  const char* native = custom ? nullptr : native_action(item.native);
  // A predefined item without an action gets the empty name, which GIO rejects, so it fails in the
  // check below just like a custom id with characters not allowed in action names.
  std::string name = custom ? item.id : native != nullptr ? native : "";
  if (!g_action_name_is_valid(name.c_str())) {
    return base::fail(fmt::format("menu item `{}` cannot become an action", item.text));
  }
  auto* map = G_ACTION_MAP(context.app);
  // Items sharing a name share one action, and the handler chosen for the first of them stays. The
  // map takes its own reference, hence the unref after adding.
  if (g_action_map_lookup_action(map, name.c_str()) == nullptr) {
    GSimpleAction* action = g_simple_action_new(name.c_str(), nullptr);
    g_signal_connect(action, "activate", G_CALLBACK(custom ? on_custom_item : on_native_item), &context);
    g_action_map_add_action(map, G_ACTION(action));
    g_object_unref(action);
  }
  // Actions in the application's map are addressed with the "app." prefix, both from the menu
  // model and when binding accelerators.
  std::string detailed = "app." + name;
  GMenuItem* entry = g_menu_item_new(item.text.c_str(), detailed.c_str());
  if (std::string accelerator = gtk_accelerator(item.accelerator); !accelerator.empty()) {
    // The attribute puts the accelerator in the model for whoever displays it, and the call below
    // makes the keystroke work. That call replaces the action's earlier accelerators, so among
    // items with one name the last accelerator wins.
    g_menu_item_set_attribute(entry, "accel", "s", accelerator.c_str());
    const char* accelerators[] = {accelerator.c_str(), nullptr};
    gtk_application_set_accels_for_action(context.app, detailed.c_str(), accelerators);
  }
  g_menu_append_item(menu, entry);
  g_object_unref(entry);
  return {};
}

// Stops at the first item that fails. A submenu is attached only once it is complete, and the
// local reference is dropped on both paths because the parent holds its own.
base::Status render(GMenu* menu, const std::vector<MenuItem>& items, MenuContext& context) {
  for (const MenuItem& item : items) {
    if (item.kind == MenuItem::Kind::Submenu) {
      GMenu* submenu = g_menu_new();
      base::Status rendered = render(submenu, item.items, context);
      if (rendered) g_menu_append_submenu(menu, item.text.c_str(), G_MENU_MODEL(submenu));
      g_object_unref(submenu);
      if (!rendered) return rendered;
    } else if (auto added = add_item(menu, item, context); !added) {
      return added;
    }
  }
  return {};
}

}  // namespace

base::Status install_menu_bar(GtkApplication* app, GtkDesktop& desktop, shell::QuitAction quit) {
  std::optional<shell::Menu> menu = shell::default_app_menu();
  if (auto installed = shell::install_safe_app_menu(menu); !installed) return installed;

  // The actions hold on to the context for as long as the application runs.
  auto* context = new MenuContext{app, &desktop, std::move(quit)};
  // Ties the context's lifetime to the application. Install once per application: setting this key
  // again deletes the earlier context, which existing actions still point to.
  g_object_set_data_full(G_OBJECT(app), "velkin-menu-context", context,
                         [](gpointer data) { delete static_cast<MenuContext*>(data); });
  GMenu* bar = g_menu_new();
  base::Status rendered = render(bar, *menu, *context);
  // The bar is set only when every item was rendered. After a failure the application has no new
  // menu bar, though actions and accelerators added before the failing item remain.
  if (rendered) gtk_application_set_menubar(app, G_MENU_MODEL(bar));
  g_object_unref(bar);
  if (!rendered) return rendered;
  // Affects only the windows that exist now, which is why the windows must be made first.
  for (GList* window = gtk_application_get_windows(app); window != nullptr; window = window->next) {
    if (GTK_IS_APPLICATION_WINDOW(window->data)) {
      gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window->data), FALSE);
    }
  }
  return {};
}

}  // namespace desktop
