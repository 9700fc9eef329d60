/*
 * Collects a read-only picture of the widgets under a web view and of the application's top-level
 * windows. The view's tree is walked recursively by describe, which asks drop_types what each
 * widget accepts; the windows are then read from GTK's own list, and drop_types supplies only a
 * count for their content. Strings are copied out of GTK, so the snapshot stays valid after the
 * widgets change.
 */
#include "desktop/drop_target_snapshot.h"

#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace desktop {

namespace {

// A widget that is no drop destination has no target list and gives an empty result.
std::vector<std::string> drop_types(GtkWidget* widget) {
  std::vector<std::string> types;
  GtkTargetList* list = gtk_drag_dest_get_target_list(widget);
  if (list == nullptr) return types;
  gint count = 0;
  GtkTargetEntry* entries = gtk_target_table_new_from_list(list, &count);
  for (gint i = 0; i < count; ++i) types.emplace_back(entries[i].target);
  // Frees the type names too, which is why they were copied into strings first.
  gtk_target_table_free(entries, count);
  return types;
}

shell::drag::ViewNode describe(GtkWidget* widget) {
  shell::drag::ViewNode node;
  node.class_name = G_OBJECT_TYPE_NAME(widget);
  node.width = gtk_widget_get_allocated_width(widget);
  node.height = gtk_widget_get_allocated_height(widget);
  node.drag_types = drop_types(widget);
  if (GTK_IS_CONTAINER(widget)) {
    std::vector<GtkWidget*> children;
    // forall also visits a container's internal children, which foreach would leave out.
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer data) { static_cast<std::vector<GtkWidget*>*>(data)->push_back(child); },
        &children);
    for (GtkWidget* child : children) node.children.push_back(describe(child));
  }
  return node;
}

}  // namespace

shell::drag::DropTargetSnapshot drop_target_snapshot(WebKitWebView* view, std::string_view label) {
  shell::drag::DropTargetSnapshot snapshot;
  if (view == nullptr) {
    snapshot.missing = std::string(label);
    return snapshot;
  }
  snapshot.view = describe(GTK_WIDGET(view));
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    // GTK lists its popup windows, such as menus and tooltips, among the toplevels; they are
    // skipped.
    if (gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL) continue;
    shell::drag::WindowInfo info;
    info.class_name = G_OBJECT_TYPE_NAME(window);
    const char* title = gtk_window_get_title(window);
    info.title = title != nullptr ? title : "";
    gtk_window_get_size(window, &info.width, &info.height);
    gtk_window_get_position(window, &info.x, &info.y);
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    bool above = gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ABOVE) != 0;
    info.level = above ? "above" : "normal";
    info.visible = gtk_widget_get_visible(GTK_WIDGET(window));
    info.alpha = gtk_widget_get_opacity(GTK_WIDGET(window));
    info.ignores_mouse = !gtk_widget_get_sensitive(GTK_WIDGET(window));
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
    // The page lies under the overlay that carries the private browser tabs.
    if (child != nullptr && GTK_IS_OVERLAY(child)) child = gtk_bin_get_child(GTK_BIN(child));
    if (child != nullptr) {
      info.content_class = G_OBJECT_TYPE_NAME(child);
      info.content_drag_types = drop_types(child).size();
    }
    snapshot.windows.push_back(std::move(info));
  }
  // Frees only the list; the windows in it still belong to GTK.
  g_list_free(toplevels);
  return snapshot;
}

}  // namespace desktop
