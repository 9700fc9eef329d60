#pragma once
// velkin:// links cross from a second launch to the running instance as
// GFiles (GApplication's "open"), so GIO must know the scheme: whatever
// virtual file system the session has, a link becomes the local file
// system's file for a URI it does not serve, which keeps the text it was
// written as, and arrives byte for byte.
//
// GIO asks every registered scheme for each parse name as well (a path
// typed, pasted or completed in a file chooser goes through
// g_file_parse_name), so the scheme answers parse names too: its own links
// as above, anything else left to the session's file system.

namespace desktop {

// Registers the scheme with the default GVfs. Once per process, on the
// main thread, before the application is registered.
void register_link_scheme();

}  // namespace desktop
