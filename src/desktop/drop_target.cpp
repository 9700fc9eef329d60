#include "desktop/drop_target.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <utility>

#include "desktop/uri_list.h"

namespace desktop {

namespace {

constexpr std::string_view kUriList = "text/uri-list";
constexpr const char* kTargetKey = "velkin-drop-target";
// The info number of the image types we add to a view's targets, far from
// WebKit's own.
constexpr guint kImageInfo = 0x7e1c0000;
constexpr const char* kDragSignals[] = {"drag-motion", "drag-leave", "drag-drop", "drag-data-received"};

std::string atom_name(GdkAtom atom) {
  gchar* name = gdk_atom_name(atom);
  std::string text = name != nullptr ? name : "";
  g_free(name);
  return text;
}

std::vector<std::string> offered_types(GdkDragContext* context) {
  std::vector<std::string> types;
  for (GList* item = gdk_drag_context_list_targets(context); item != nullptr; item = item->next) {
    types.push_back(atom_name(GDK_POINTER_TO_ATOM(item->data)));
  }
  return types;
}

bool offers(const std::vector<std::string>& types, std::string_view type) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

GdkAtom atom(std::string_view name) { return gdk_atom_intern(std::string(name).c_str(), FALSE); }

// Dropped files are copied into the vault, never moved: a file manager
// that saw a move would delete the originals.
GdkDragAction copy_action(GdkDragContext* context) {
  if ((gdk_drag_context_get_actions(context) & GDK_ACTION_COPY) != 0) return GDK_ACTION_COPY;
  return gdk_drag_context_get_suggested_action(context);
}

std::vector<std::filesystem::path> as_paths(const std::vector<std::string>& paths) {
  return {paths.begin(), paths.end()};
}

// GTK delivers only the data of types on the view's target list, and
// WebKit's list names no image type. The list is WebKit's own, shared with
// what its pages offer when dragged from, so the view gets a copy with the
// image types added.
void accept_images(GtkWidget* view) {
  GtkTargetList* webkit = gtk_drag_dest_get_target_list(view);
  gint count = 0;
  GtkTargetEntry* entries = webkit != nullptr ? gtk_target_table_new_from_list(webkit, &count) : nullptr;
  GtkTargetList* list = gtk_target_list_new(entries, static_cast<guint>(count));
  gtk_target_table_free(entries, count);
  for (std::string_view image : {shell::drag::kPngType, shell::drag::kTiffType}) {
    guint ignored = 0;
    if (!gtk_target_list_find(list, atom(image), &ignored)) gtk_target_list_add(list, atom(image), 0, kImageInfo);
  }
  gtk_drag_dest_set_target_list(view, list);
  gtk_target_list_unref(list);
}

}  // namespace

struct DropTargets::Target {
  DropTargets* owner = nullptr;
  GtkWidget* widget = nullptr;  // cleared if the view goes first
  std::string label;
  std::vector<gulong> webkit_handlers;
  bool webkit_blocked = false;

  // The drag under way: a reference to its context while we follow it.
  GdkDragContext* drag = nullptr;
  bool ours = false;
  bool entered = false;
  bool awaiting_list = false;  // the URI list asked for on entering
  bool dropping = false;
  guint leave_source = 0;
  shell::PointerPosition position;
  DropData data;
};

// The signal handlers, with access to the targets' internals.
struct TargetAccess {
  using Target = DropTargets::Target;

  static void block_webkit(Target& t, bool block) {
    if (t.webkit_blocked == block || t.widget == nullptr) return;
    for (gulong id : t.webkit_handlers) {
      if (block) {
        g_signal_handler_block(t.widget, id);
      } else {
        g_signal_handler_unblock(t.widget, id);
      }
    }
    t.webkit_blocked = block;
  }

  static void forget_drag(Target& t) {
    if (t.leave_source != 0) g_source_remove(t.leave_source);
    if (t.drag != nullptr) g_object_unref(t.drag);
    t.leave_source = 0;
    t.drag = nullptr;
    t.ours = t.entered = t.awaiting_list = t.dropping = false;
    t.data = DropData{};
  }

  // A new drag decides, before any handler runs, whether it is ours or
  // WebKit's.
  static gboolean on_motion_hook(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
    if (count < 2) return TRUE;
    auto* instance = static_cast<GObject*>(g_value_get_object(&values[0]));
    auto* t = instance != nullptr ? static_cast<Target*>(g_object_get_data(instance, kTargetKey)) : nullptr;
    if (t == nullptr) return TRUE;
    auto* context = static_cast<GdkDragContext*>(g_value_get_object(&values[1]));
    if (context == nullptr || context == t->drag) return TRUE;
    forget_drag(*t);
    t->drag = static_cast<GdkDragContext*>(g_object_ref(context));
    t->data.offered = offered_types(context);
    const auto& types = t->data.offered;
    // Drags that start in a page (text, links, images of the page itself)
    // stay the page's own business.
    GtkWidget* source = gtk_drag_get_source_widget(context);
    bool from_our_pages = source != nullptr && WEBKIT_IS_WEB_VIEW(source);
    t->ours = !from_our_pages && (offers(types, kUriList) || offers(types, shell::drag::kPngType) ||
                                  offers(types, shell::drag::kTiffType));
    block_webkit(*t, t->ours);
    return TRUE;
  }

  static gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    Target& t = *static_cast<Target*>(data);
    if (context != t.drag || !t.ours) return FALSE;
    if (t.leave_source != 0) {  // it came back before the leave was handed over
      g_source_remove(t.leave_source);
      t.leave_source = 0;
    }
    t.position = {static_cast<double>(x), static_cast<double>(y)};
    if (t.entered) {
      t.owner->hand_over(t, {shell::DragDropEvent::Kind::Over, {}, t.position}, t.data);
      gdk_drag_status(context, copy_action(context), time);
      return TRUE;
    }
    if (t.awaiting_list) return TRUE;
    if (offers(t.data.offered, kUriList)) {
      // The paths come with the data; Enter waits for them.
      t.awaiting_list = true;
      gtk_drag_get_data(widget, context, atom(kUriList), time);
      return TRUE;
    }
    t.entered = true;
    t.owner->hand_over(t, {shell::DragDropEvent::Kind::Enter, {}, t.position}, t.data);
    gdk_drag_status(context, copy_action(context), time);
    return TRUE;
  }

  static gboolean leave_now(gpointer data) {
    Target& t = *static_cast<Target*>(data);
    t.leave_source = 0;
    if (t.drag == nullptr || t.dropping) return G_SOURCE_REMOVE;
    DropData offered = t.data;
    forget_drag(t);
    t.owner->hand_over(t, {shell::DragDropEvent::Kind::Leave, {}, {}}, std::move(offered));
    return G_SOURCE_REMOVE;
  }

  static void on_leave(GtkWidget*, GdkDragContext* context, guint, gpointer data) {
    Target& t = *static_cast<Target*>(data);
    if (context != t.drag || !t.ours || t.dropping || t.leave_source != 0) return;
    // GTK leaves just before every drop: wait and see.
    t.leave_source = g_idle_add(leave_now, &t);
  }

  static gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    Target& t = *static_cast<Target*>(data);
    if (context != t.drag || !t.ours) return FALSE;
    if (t.leave_source != 0) {
      g_source_remove(t.leave_source);
      t.leave_source = 0;
    }
    t.dropping = true;
    t.position = {static_cast<double>(x), static_cast<double>(y)};
    if (t.awaiting_list) return TRUE;  // the list asked for on entering serves the drop
    std::string_view wanted = offers(t.data.offered, kUriList)                    ? kUriList
                              : offers(t.data.offered, shell::drag::kPngType) ? shell::drag::kPngType
                                                                                    : shell::drag::kTiffType;
    gtk_drag_get_data(widget, context, atom(wanted), time);
    return TRUE;
  }

  static void finish_drop(Target& t, GdkDragContext* context, std::vector<std::string> paths, guint time) {
    g_object_ref(context);
    DropData dropped = std::move(t.data);
    shell::PointerPosition position = t.position;
    forget_drag(t);
    t.owner->hand_over(t, {shell::DragDropEvent::Kind::Drop, as_paths(paths), position}, std::move(dropped));
    gtk_drag_finish(context, TRUE, FALSE, time);
    g_object_unref(context);
  }

  static void on_data(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
                      guint time, gpointer data) {
    Target& t = *static_cast<Target*>(data);
    if (context != t.drag || !t.ours) return;
    std::string target = atom_name(gtk_selection_data_get_target(selection));
    gint length = 0;
    const guchar* bytes = gtk_selection_data_get_data_with_length(selection, &length);
    std::optional<std::string> content;
    if (bytes != nullptr && length > 0) content.emplace(reinterpret_cast<const char*>(bytes), length);

    if (target == kUriList) {
      std::vector<std::string> paths = content ? file_paths_from_uri_list(*content) : std::vector<std::string>{};
      bool on_entering = t.awaiting_list;
      t.awaiting_list = false;
      if (on_entering && !t.dropping) {
        t.entered = true;
        t.owner->hand_over(t, {shell::DragDropEvent::Kind::Enter, as_paths(paths), t.position}, t.data);
        gdk_drag_status(context, copy_action(context), time);
        return;
      }
      if (!t.dropping) return;
      if (!paths.empty()) return finish_drop(t, context, std::move(paths), time);
      // A list of links but no files: an image dragged from a browser
      // brings its bytes as well.
      for (std::string_view image : {shell::drag::kPngType, shell::drag::kTiffType}) {
        if (offers(t.data.offered, image)) return gtk_drag_get_data(t.widget, context, atom(image), time);
      }
      return finish_drop(t, context, {}, time);
    }
    if (!t.dropping) return;
    if (target == shell::drag::kPngType) t.data.png = content;
    if (target == shell::drag::kTiffType) t.data.tiff = content;
    finish_drop(t, context, {}, time);
  }
};

DropTargets::DropTargets(shell::Desktop& desktop, shell::DragDropHandler handler)
    : desktop_(desktop), handler_(std::move(handler)) {
  motion_hook_ = g_signal_add_emission_hook(g_signal_lookup("drag-motion", GTK_TYPE_WIDGET), 0,
                                            TargetAccess::on_motion_hook, nullptr, nullptr);
}

DropTargets::~DropTargets() {
  g_signal_remove_emission_hook(g_signal_lookup("drag-motion", GTK_TYPE_WIDGET), motion_hook_);
  for (auto& t : targets_) {
    TargetAccess::forget_drag(*t);
    if (t->widget == nullptr) continue;
    TargetAccess::block_webkit(*t, false);
    g_signal_handlers_disconnect_by_data(t->widget, t.get());
    g_object_set_data(G_OBJECT(t->widget), kTargetKey, nullptr);
    g_object_remove_weak_pointer(G_OBJECT(t->widget), reinterpret_cast<gpointer*>(&t->widget));
  }
}

void DropTargets::set_handler(shell::DragDropHandler handler) { handler_ = std::move(handler); }

void DropTargets::attach(WebKitWebView* view, std::string label) {
  auto t = std::make_unique<Target>();
  t->owner = this;
  t->widget = GTK_WIDGET(view);
  t->label = std::move(label);
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&t->widget));
  // WebKit's own drag handlers, connected when the view was made: find them
  // all (blocking each to find the next), then let them run again.
  for (const char* name : kDragSignals) {
    guint signal = g_signal_lookup(name, GTK_TYPE_WIDGET);
    while (gulong id = g_signal_handler_find(view, static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_UNBLOCKED),
                                             signal, 0, nullptr, nullptr, nullptr)) {
      g_signal_handler_block(view, id);
      t->webkit_handlers.push_back(id);
    }
  }
  for (gulong id : t->webkit_handlers) g_signal_handler_unblock(view, id);
  accept_images(GTK_WIDGET(view));
  g_object_set_data(G_OBJECT(view), kTargetKey, t.get());
  g_signal_connect(view, "drag-motion", G_CALLBACK(TargetAccess::on_motion), t.get());
  g_signal_connect(view, "drag-leave", G_CALLBACK(TargetAccess::on_leave), t.get());
  g_signal_connect(view, "drag-drop", G_CALLBACK(TargetAccess::on_drop), t.get());
  g_signal_connect(view, "drag-data-received", G_CALLBACK(TargetAccess::on_data), t.get());
  targets_.push_back(std::move(t));
}

void DropTargets::hand_over(Target& target, shell::DragDropEvent event, DropData data) {
  current_ = &data;
  shell::on_webview_event(desktop_, target.label, event, handler_);
  current_ = nullptr;
}

}  // namespace desktop
