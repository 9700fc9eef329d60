// Whether the capture panel is on screen, for the other windows of the
// application (they share the page's storage). A drop is announced to every
// window; while the panel shows, it floats above the rest, so the drop is
// the panel's and the main window leaves it alone.
const KEY = "velkin.capture-visible";

export function markCaptureVisible(visible: boolean): void {
  try {
    if (visible) localStorage.setItem(KEY, "1");
    else localStorage.removeItem(KEY);
  } catch {
    // No storage: every window takes drops as before.
  }
}

export function captureVisible(): boolean {
  try {
    return localStorage.getItem(KEY) === "1";
  } catch {
    return false;
  }
}
