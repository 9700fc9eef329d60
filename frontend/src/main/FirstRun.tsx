// The screens shown when there is no vault to list: the welcome of a first
// run (create a new vault, or open or connect a folder) and the recovery
// screen when the active vault's folder has disappeared. Folders come from
// the native picker or from the in-app Home browser; either grants the
// folder to the lifecycle command that follows.
import { useEffect, useRef, useState } from "react";
import { invoke, sentenceOf } from "../bridge/bridge";
import type { VaultBrowserView } from "../bridge/commands";
import { app, attempt, loadVault, openNote, refreshVaults, toast, useApp } from "./app";
import { FolderIcon, ICON_SIZE } from "../ui/icons";

type Purpose = "create" | "open";

/** Makes a new vault in an empty folder and opens its welcome note. */
export async function createVaultAt(path: string, brainEnabled: boolean): Promise<void> {
  const welcomeId = await attempt(() => invoke("corpus_init_tavrin", { path, brainEnabled }));
  if (welcomeId === undefined) return;
  app.set({ phase: "loading" });
  await loadVault();
  if (welcomeId) openNote(welcomeId, { focus: true });
}

/** Makes an existing folder the active vault (without a path the core opens its own picker). */
export async function openFolder(path: string | null): Promise<void> {
  const changed = await attempt(() => invoke("corpus_choose_folder", { path }));
  if (changed === undefined) return;
  app.set({ phase: "loading" });
  await loadVault();
}

export async function connectVault(): Promise<void> {
  const linked = await attempt(() => invoke("corpus_connect_brain", { path: null }));
  if (linked) {
    toast("The vault is connected.", "info");
    await refreshVaults();
  }
}

export async function switchVault(id: string): Promise<void> {
  const changed = await attempt(() => invoke("corpus_switch_vault", { id }));
  if (changed !== undefined) await loadVault();
}

/** The native picker, then the command for the purpose. */
async function pickNative(purpose: Purpose, brainEnabled: boolean): Promise<void> {
  if (purpose === "open") return openFolder(null);
  const path = await attempt(() => invoke("tavrin_pick_folder"));
  if (path) await createVaultAt(path, brainEnabled);
}

export function FolderBrowser(props: { purpose: Purpose; onPicked: (path: string) => void; onCancel: () => void }) {
  const [view, setView] = useState<VaultBrowserView | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [newName, setNewName] = useState("");
  const listRef = useRef<HTMLUListElement>(null);

  const step = async (run: () => Promise<VaultBrowserView>) => {
    try {
      setView(await run());
      setProblem(null);
    } catch (err) {
      setProblem(sentenceOf(err));
    }
  };
  useEffect(() => {
    void step(() => invoke("vault_browser_start", { requireEmpty: props.purpose === "create" }));
    return () => void invoke("vault_browser_cancel").catch(() => undefined);
  }, [props.purpose]);

  const select = async (child?: string) => {
    try {
      const path = child
        ? await invoke("vault_browser_select_child", { name: child })
        : await invoke("vault_browser_select");
      props.onPicked(path);
    } catch (err) {
      setProblem(sentenceOf(err));
    }
  };

  return (
    <section className="folder-browser" aria-label="Choose a folder in your Home folder" data-testid="folder-browser">
      <div className="row">
        <button type="button" disabled={!view?.canGoBack} onClick={() => step(() => invoke("vault_browser_go_back"))}>
          ← Up
        </button>
        <code className="path" aria-label="Current folder">
          {view?.displayPath ?? "…"}
        </code>
      </div>
      <ul ref={listRef} className="folder-list" role="listbox" aria-label="Folders">
        {view?.directories.map((d) => (
          <li key={d.name} role="option" aria-selected="false">
            <button
              type="button"
              className="link"
              onClick={() => step(() => invoke("vault_browser_open_child", { name: d.name }))}
            >
              <FolderIcon size={ICON_SIZE} aria-hidden="true" /> {d.name}
            </button>
          </li>
        ))}
        {view && view.directories.length === 0 && <li className="muted">No folders here.</li>}
      </ul>
      <form
        className="row"
        onSubmit={(e) => {
          e.preventDefault();
          if (newName.trim()) void step(() => invoke("vault_browser_create_folder", { name: newName })).then(() => setNewName(""));
        }}
      >
        <label className="grow">
          <span className="sr-only">New folder name</span>
          <input
            value={newName}
            placeholder="New folder name"
            onChange={(e) => setNewName(e.target.value)}
            data-testid="new-folder-name"
          />
        </label>
        <button type="submit">Create folder</button>
      </form>
      {(problem ?? view?.selectDisabledReason) && (
        <p className="note-text" role={problem ? "alert" : undefined}>
          {problem ?? view?.selectDisabledReason}
        </p>
      )}
      <div className="row end">
        <button type="button" onClick={props.onCancel}>
          Cancel
        </button>
        <button type="button" className="primary" disabled={!view?.canSelect} onClick={() => select()} data-testid="use-folder">
          {props.purpose === "create" ? "Create the vault here" : "Use this folder"}
        </button>
      </div>
    </section>
  );
}

function VaultChoices(props: { intro: React.ReactNode; testId: string; title: string }) {
  const [browsing, setBrowsing] = useState<Purpose | null>(null);
  const [brainEnabled, setBrainEnabled] = useState(true);
  const [busy, setBusy] = useState(false);
  const run = async (work: () => Promise<void>) => {
    setBusy(true);
    try {
      await work();
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="first-run" data-testid={props.testId}>
      <div className="first-run-card">
        <h1>{props.title}</h1>
        {props.intro}
        {browsing ? (
          <FolderBrowser
            purpose={browsing}
            onCancel={() => setBrowsing(null)}
            onPicked={(path) => {
              setBrowsing(null);
              void run(() => (browsing === "create" ? createVaultAt(path, brainEnabled) : openFolder(path)));
            }}
          />
        ) : (
          <>
            <div className="choice">
              <h2>Start a new vault</h2>
              <p className="muted">An empty folder becomes your vault, with a welcome note to begin with.</p>
              <label className="check">
                <input type="checkbox" checked={brainEnabled} onChange={(e) => setBrainEnabled(e.target.checked)} />
                Let the organizer tidy this vault in the background
              </label>
              <div className="row">
                <button type="button" className="primary" disabled={busy} onClick={() => setBrowsing("create")} data-testid="create-vault">
                  Create a new vault…
                </button>
                <button type="button" disabled={busy} onClick={() => run(() => pickNative("create", brainEnabled))}>
                  Use the system folder picker…
                </button>
              </div>
            </div>
            <div className="choice">
              <h2>Use a folder you already have</h2>
              <p className="muted">A folder of Markdown notes, or a vault made earlier.</p>
              <div className="row">
                <button type="button" disabled={busy} onClick={() => setBrowsing("open")} data-testid="open-folder">
                  Open a folder…
                </button>
                <button type="button" disabled={busy} onClick={() => run(() => pickNative("open", brainEnabled))}>
                  Use the system folder picker…
                </button>
                <button type="button" disabled={busy} onClick={() => run(connectVault)}>
                  Connect another vault…
                </button>
              </div>
            </div>
          </>
        )}
      </div>
    </div>
  );
}

export function Welcome() {
  // Reached from the vault switcher while a vault is open: offer the way back.
  const hadVault = useApp((s) => s.listGeneration > 0 && s.vaultProblem === null);
  return (
    <VaultChoices
      testId="welcome"
      title="Welcome to Velkin"
      intro={
        <>
          <p>Your notes live as plain Markdown files in a folder you choose. Nothing leaves this computer.</p>
          {hadVault && (
            <div className="row">
              <button type="button" onClick={() => app.set({ phase: "ready" })}>
                ← Back to my notes
              </button>
            </div>
          )}
        </>
      }
    />
  );
}

export function Recovery() {
  const problem = useApp((s) => s.vaultProblem);
  const vaults = useApp((s) => s.vaults);
  const path = vaults?.corpus?.absPath;
  return (
    <div className="recovery">
      <VaultChoices
        testId="recovery"
        title="Your vault's folder cannot be found"
        intro={
          <>
            <p>
              {path ? (
                <>
                  Velkin cannot read <code>{path}</code>. It may have been moved, renamed or be on a disk that is not
                  connected.
                </>
              ) : (
                "Velkin cannot read the folder of your vault."
              )}
            </p>
            {problem && <p className="muted">{problem}</p>}
            <div className="row">
              <button
                type="button"
                onClick={async () => {
                  await attempt(() => invoke("corpus_refresh_active_vault"));
                  await loadVault();
                }}
              >
                Try again
              </button>
              {vaults?.brains.map((b) => (
                <button key={b.id} type="button" onClick={() => switchVault(b.id)}>
                  Switch to {b.label}
                </button>
              ))}
            </div>
          </>
        }
      />
    </div>
  );
}

