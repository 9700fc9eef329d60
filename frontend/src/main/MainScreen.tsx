// The main window: a sidebar, the note list and the editor, or the first-run
// welcome and the recovery screen when there is no vault to show. It lists
// the vault at load, lists it again when the core says files changed, and
// checks the whole vault again when the core says the vault changed.
import "../styles/app.css";
import { lazy, memo, Suspense, useEffect } from "react";
import { invoke, listen } from "../bridge/bridge";
import { ConfirmDialog } from "../ui/ConfirmDialog";
import { matches } from "../ui/keys";
import { Toasts } from "../ui/Toasts";
import { ACTIONS } from "./actions";
import { app, attempt, followVaultEvents, loadVault, noteById, openNote, openTool, refreshList, toast, useApp } from "./app";
import { importPaths } from "./operations";
import { dropPaths } from "../documents/files";
import { captureVisible } from "../capture/presence";
import { Palettes } from "./Palettes";
import { Recovery, Welcome } from "./FirstRun";
import { Sidebar } from "./Sidebar";
import { NoteList } from "./NoteList";
import { SidePanels } from "./SidePanels";
import { applyDesktopSettings } from "../settings/appSettings";
import { useTheme } from "../settings/theme";
import { ToolPane } from "./ToolPane";
import { UpdateNotice } from "../updates/UpdateNotice";

const NoteEditor = lazy(() => import("../editor/NoteEditor").then((m) => ({ default: m.NoteEditor })));
// Excalidraw loads only when a board is first opened.
const BoardEditor = lazy(() => import("../boards/load").then((m) => m.loadBoardEditor()));
const SettingsPanel = lazy(() => import("../settings/SettingsPanel").then((m) => ({ default: m.SettingsPanel })));

/**
 * Takes the pending open request of an outside agent and opens what it
 * names. At start-up there is usually none, and a core that cannot take one
 * has nothing to say that the person could act on: only a request that was
 * announced reports its failure.
 */
export async function takeOpenRequest(announced = true): Promise<void> {
  const request = announced
    ? await attempt(() => invoke("workspace_take_open_request"))
    : await invoke("workspace_take_open_request").catch(() => null);
  if (!request) return;
  await refreshList();
  // A request may name the item another way than the listing does (a path, a board's name without its folder).
  const id = noteById(request.id) ? request.id : await invoke("corpus_resolve_ref", { target: request.id }).catch(() => null);
  if (id && noteById(id)) {
    openNote(id, { focus: true });
  } else {
    toast(`The ${request.kind || "item"} to open is not in this vault: ${request.id}`);
  }
}

// The sidebar and the list follow the store themselves: opening a note
// (which renders this screen again) must not render them again with it.
const PaneSidebar = memo(Sidebar);
const PaneList = memo(SidePanels);
const NOTE_LIST = <NoteList />;

function onKeyDown(e: KeyboardEvent): void {
  if (e.defaultPrevented) return;
  const { phase, overlay } = app.get();
  if (phase !== "ready") return;
  for (const action of ACTIONS) {
    if (!action.shortcut || !matches(e, action.shortcut)) continue;
    // With a palette or settings open only the palette keys switch between them.
    if (overlay && !action.id.startsWith("palette.") && action.id !== "settings.open") return;
    if (action.available && !action.available()) return;
    e.preventDefault();
    void action.run();
    return;
  }
}

export function MainScreen() {
  const phase = useApp((s) => s.phase);
  const overlay = useApp((s) => s.overlay);
  const openId = useApp((s) => s.openId);
  const tool = useApp((s) => s.tool);
  // A board's id is its file's path: one the listing no longer has (moved outside) is still no note.
  const openKind = useApp((s) => noteById(s.openId, s)?.kind ?? (s.openId?.endsWith(".excalidraw") ? "board" : undefined));
  useTheme();

  useEffect(() => {
    void loadVault().then(() => takeOpenRequest(false));
    void applyDesktopSettings();
    const offs = [
      followVaultEvents(),
      listen("velkin:open-request", () => void takeOpenRequest()),
      // The chat shortcut with the chat window hidden: the chat comes up here.
      listen("velkin:summon-chat", () => {
        if (app.get().phase === "ready") openTool("chat");
      }),
      listen("velkin:summon-search", () => {
        if (app.get().phase === "ready") app.set({ overlay: "search" });
      }),
      listen("velkin:quit-flush-failed", (why) => toast(`Velkin did not quit: ${typeof why === "string" ? why : "a note could not be saved."}`)),
      listen("velkin:native-drop-authorized", (payload) => {
        // A hidden window cannot be dropped on, and the capture panel keeps what is dropped on it.
        if (document.visibilityState === "hidden" || captureVisible()) return;
        const paths = dropPaths(payload);
        if (paths.length > 0) void importPaths(paths);
      }),
      listen("velkin:native-drop-refused", (why) =>
        document.visibilityState === "hidden" || captureVisible() ? undefined : toast(typeof why === "string" ? why : "The dropped files cannot be imported.")),
    ];
    window.addEventListener("keydown", onKeyDown);
    return () => {
      offs.forEach((off) => off());
      window.removeEventListener("keydown", onKeyDown);
    };
  }, []);

  return (
    <div className="app" data-testid="main-screen" data-phase={phase}>
      {phase === "loading" && (
        <div className="centered" role="status">
          Opening your vault…
        </div>
      )}
      {phase === "welcome" && <Welcome />}
      {phase === "recovery" && <Recovery />}
      {phase === "ready" && (
        <div className="panes">
          <PaneSidebar />
          <PaneList list={NOTE_LIST} />
          <main className="editor-pane" aria-label={tool ? "Tool" : "Editor"}>
            {tool ? (
              <ToolPane id={tool} />
            ) : openId ? (
              <Suspense fallback={<div className="centered">Loading editor…</div>}>
                {openKind === "board" ? <BoardEditor key={openId} id={openId} /> : <NoteEditor key={openId} id={openId} />}
              </Suspense>
            ) : (
              <div className="centered empty-editor">
                <p>No note is open.</p>
                <p className="muted">Ctrl+N writes a new one, Ctrl+O opens one by title, Ctrl+P lists every action.</p>
              </div>
            )}
          </main>
        </div>
      )}
      {phase === "ready" && overlay && overlay !== "settings" && <Palettes kind={overlay} />}
      {overlay === "settings" && (
        <Suspense fallback={null}>
          <SettingsPanel />
        </Suspense>
      )}
      <ConfirmDialog />
      {phase === "ready" && <UpdateNotice />}
      <Toasts />
    </div>
  );
}

export default MainScreen;
