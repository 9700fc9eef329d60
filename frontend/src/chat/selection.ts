// The last text selected in the note editor. The chat pane takes the
// editor's place, so by the time it shows the editor's selection is gone;
// this keeps it, for the chat to attach as context.
let last = "";

export function trackEditorSelection(): void {
  if (typeof document === "undefined") return;
  document.addEventListener("selectionchange", () => {
    const sel = document.getSelection();
    const node = sel?.anchorNode;
    const el = node instanceof Element ? node : node?.parentElement;
    if (!el?.closest(".cm-content")) return;
    last = sel!.toString();
  });
}

/** The editor's last selection, or "" when nothing was selected there. */
export function lastEditorSelection(): string {
  return last;
}

/** Forgets the selection once it was used or the note changed. */
export function clearEditorSelection(): void {
  last = "";
}
