#include "desktop/link_scheme.h"

#include <gio/gio.h>

namespace desktop {

namespace {

constexpr const char* kLinkScheme = "velkin";

// Both lookups run under GIO's lock of the registered schemes: they ask the
// local file system's class directly, which takes no lock; `local` exists
// before the scheme is registered.
GFile* link_file(GVfs*, const char* uri, gpointer local) {
  return G_VFS_GET_CLASS(local)->get_file_for_uri(G_VFS(local), uri);
}

// Every parse name comes here first, whatever its scheme: only velkin://
// links are ours; nothing else is answered, so GIO parses it as usual.
GFile* link_file_for_parse_name(GVfs* vfs, const char* name, gpointer local) {
  char* scheme = g_uri_parse_scheme(name);
  const bool ours = scheme != nullptr && g_ascii_strcasecmp(scheme, kLinkScheme) == 0;
  g_free(scheme);
  return ours ? link_file(vfs, name, local) : nullptr;
}

}  // namespace

void register_link_scheme() {
  g_vfs_register_uri_scheme(g_vfs_get_default(), kLinkScheme, &link_file, g_vfs_get_local(), nullptr,
                            &link_file_for_parse_name, g_vfs_get_local(), nullptr);
}

}  // namespace desktop
