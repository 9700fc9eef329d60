// The capture panel: a card on a transparent, borderless panel, summoned from
// anywhere. Type, Enter saves a new note in the Inbox and hands the keyboard
// back to where it was; Shift+Enter starts a new line; Esc puts the panel
// away and keeps the draft for the next time. Files dropped on the panel,
// copied files and pasted images are brought into the vault and linked from
// the note. Before a quit the draft is saved as a note.
import "../styles/app.css";
import "./capture.css";
import { useEffect, useRef, useState, useSyncExternalStore, type ClipboardEvent, type KeyboardEvent } from "react";
import { invoke, listen, sentenceOf } from "../bridge/bridge";
import { registerSaver } from "../bridge/flush";
import { baseName, dropPaths, importAuthorized, importCopiedFiles, isImagePath, pasteCarriesFiles, storePastedImage } from "../documents/files";
import { imageFiles } from "../editor/images";
import { useTheme } from "../settings/theme";
import { CaptureDraft, intakeFolder } from "./capture";
import { markCaptureVisible } from "./presence";
import { FileIcon, ImageIcon, ICON_SIZE } from "../ui/icons";

const draft = new CaptureDraft({
  folder: async () => intakeFolder(await invoke("corpus_list_config").catch(() => null)),
  create: (folderId, body) => invoke("corpus_create", { folderId, body }),
});

const visible = () => document.visibilityState === "visible";

/** Hides the panel and gives the keyboard back to the window or application that had it. */
function putAway(): void {
  void invoke("finish_capture_window").catch((err: unknown) => draft.fail(sentenceOf(err)));
}

async function bringIn(paths: readonly string[]): Promise<void> {
  if (paths.length === 0) return;
  const { imported, failures } = await importAuthorized(paths);
  draft.attach(imported);
  if (failures.length > 0) draft.fail(failures[0]!);
}

export function CaptureScreen() {
  const state = useSyncExternalStore(
    (fn) => draft.subscribe(fn),
    () => draft.snapshot(),
  );
  const box = useRef<HTMLTextAreaElement>(null);
  const [dragging, setDragging] = useState(false);
  useTheme();

  useEffect(() => {
    const focusBox = () => {
      const el = box.current;
      if (!el) return;
      el.focus();
      el.setSelectionRange(el.value.length, el.value.length);
    };
    focusBox();
    const offs = [
      listen("velkin:capture-show", focusBox),
      // The panel is on top while it shows, so a drop while it is visible is a drop on it.
      listen("velkin:native-drag", (p) => {
        if (visible()) setDragging((p as { phase?: string } | null)?.phase === "over");
      }),
      listen("velkin:native-drop-authorized", (payload) => {
        setDragging(false);
        if (visible()) void bringIn(dropPaths(payload));
      }),
      listen("velkin:native-drop-refused", () => {
        setDragging(false);
        if (visible()) draft.fail("Only files can be dropped here; the dropped items were not files this panel can keep.");
      }),
      registerSaver(async () => {
        await draft.save();
      }),
    ];
    const onFocus = () => focusBox();
    const onVisibility = () => markCaptureVisible(visible());
    onVisibility();
    window.addEventListener("focus", onFocus);
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      offs.forEach((off) => off());
      window.removeEventListener("focus", onFocus);
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, []);

  const save = async () => {
    try {
      const note = await draft.save();
      if (note) putAway();
    } catch {
      // The sentence is on the card and the draft is kept.
    }
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.nativeEvent.isComposing) return;
    if (e.key === "Enter" && !e.shiftKey && !e.altKey && !e.ctrlKey && !e.metaKey) {
      e.preventDefault();
      void save();
    } else if (e.key === "Escape") {
      e.preventDefault();
      putAway();
    }
  };

  const onPaste = (e: ClipboardEvent<HTMLTextAreaElement>) => {
    if (!pasteCarriesFiles(e.clipboardData)) return;
    e.preventDefault();
    const images = imageFiles(e.clipboardData.files);
    void (async () => {
      // Files copied in a file manager come by path; image data (a screenshot) by its bytes.
      try {
        const copied = await importCopiedFiles();
        draft.attach(copied.imported);
        if (copied.failures.length > 0) draft.fail(copied.failures[0]!);
        if (copied.imported.length > 0 || copied.failures.length > 0) return;
        for (const image of images) draft.attach([await storePastedImage(image)]);
      } catch (err) {
        draft.fail(sentenceOf(err));
      }
    })();
  };

  return (
    <main
      className={`capture-card${dragging ? " dragging" : ""}`}
      data-testid="capture-screen"
      aria-label="Capture"
      onDragOver={(e) => e.preventDefault()}
      onDrop={(e) => e.preventDefault()}
    >
      <header className="capture-head row">
        <span className="capture-title">Capture to Inbox</span>
        <span className="muted capture-hint">Enter saves · Shift+Enter new line · Esc hides</span>
      </header>
      <textarea
        ref={box}
        className="capture-text"
        aria-label="Capture text"
        data-testid="capture-text"
        placeholder="Catch a thought…"
        value={state.text}
        readOnly={state.saving}
        onChange={(e) => draft.setText(e.target.value)}
        onKeyDown={onKeyDown}
        onPaste={onPaste}
      />
      {state.attachments.length > 0 && (
        <ul className="capture-files" aria-label="Attached files">
          {state.attachments.map((path) => (
            <li key={path} className="capture-file">
              {isImagePath(path) ? <ImageIcon size={ICON_SIZE} aria-hidden="true" /> : <FileIcon size={ICON_SIZE} aria-hidden="true" />}
              <span className="truncate">{baseName(path)}</span>
              <button type="button" className="link" aria-label={`Remove ${baseName(path)}`} onClick={() => draft.detach(path)}>
                ✕
              </button>
            </li>
          ))}
        </ul>
      )}
      {state.error && (
        <p className="capture-error" role="alert" data-testid="capture-error">
          {state.error}
        </p>
      )}
    </main>
  );
}

export default CaptureScreen;
