// Settings: appearance, window behaviour, the five system-wide summon
// shortcuts (the shell may refuse a combination; its sentence is shown and
// the old binding stays), the vault list, and the keyring's secrets, which
// can be set or deleted but are never shown back.
import { useEffect, useState } from "react";
import { invoke, sentenceOf } from "../bridge/bridge";
import { app, attempt, confirm, loadVault, refreshVaults, toast, useApp } from "../main/app";
import { connectVault, openFolder, switchVault } from "../main/FirstRun";
import { acceleratorFromEvent } from "../ui/keys";
import { Modal } from "../ui/Modal";
import { acceleratorOf, saveSettings, settingsStore, SUMMON_ACTIONS, useSettings, type SummonId, type Theme } from "./appSettings";

function Shortcuts() {
  const settings = useSettings();
  const [recording, setRecording] = useState<SummonId | null>(null);
  const [problems, setProblems] = useState<Partial<Record<SummonId, string>>>({});

  const bind = async (id: SummonId, accelerator: string | null) => {
    try {
      await invoke("set_summon_shortcut", { actionId: id, accelerator });
    } catch (err) {
      setProblems((p) => ({ ...p, [id]: sentenceOf(err) }));
      return;
    }
    setProblems((p) => ({ ...p, [id]: undefined }));
    const current = settingsStore.get().settings;
    await saveSettings({ ...current, shortcuts: { ...current.shortcuts, [id]: accelerator } }).catch((err) =>
      toast(sentenceOf(err)),
    );
  };

  return (
    <fieldset>
      <legend>Shortcuts from anywhere</legend>
      <table className="shortcuts">
        <tbody>
          {SUMMON_ACTIONS.map((a) => {
            const accel = acceleratorOf(settings, a.id);
            return (
              <tr key={a.id}>
                <th scope="row">{a.label}</th>
                <td>
                  {recording === a.id ? (
                    <input
                      autoFocus
                      readOnly
                      aria-label={`Press the new shortcut for ${a.label}`}
                      value="Press keys… (Esc cancels)"
                      onKeyDown={(e) => {
                        e.preventDefault();
                        e.stopPropagation();
                        if (e.key === "Escape") return setRecording(null);
                        const accelerator = acceleratorFromEvent(e.nativeEvent);
                        if (!accelerator) return;
                        setRecording(null);
                        void bind(a.id, accelerator);
                      }}
                      onBlur={() => setRecording(null)}
                    />
                  ) : (
                    <kbd>{accel ?? "None"}</kbd>
                  )}
                  {problems[a.id] && (
                    <div role="alert" className="small error-text">
                      {problems[a.id]}
                    </div>
                  )}
                </td>
                <td className="row">
                  <button type="button" onClick={() => setRecording(a.id)}>
                    Change
                  </button>
                  <button type="button" disabled={accel === null} onClick={() => void bind(a.id, null)}>
                    Clear
                  </button>
                  <button type="button" onClick={() => void bind(a.id, a.fallback)}>
                    Default
                  </button>
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </fieldset>
  );
}

function Vaults() {
  const vaults = useApp((s) => s.vaults);
  useEffect(() => void refreshVaults(), []);
  const forget = (id: string, label: string, kind: "brain" | "folder") =>
    confirm({
      title: `Forget ${label}?`,
      detail:
        kind === "folder"
          ? "The folder stays on disk; Velkin stops showing it and restarts."
          : "The vault stays on disk; Velkin disconnects from it.",
      confirmLabel: "Forget",
      run: async () => {
        const cmd = kind === "brain" ? "corpus_forget_brain" : "corpus_forget_folder";
        if ((await attempt(() => invoke(cmd, { id }))) !== undefined) await refreshVaults();
      },
    });
  const corpus = vaults?.corpus;
  return (
    <fieldset>
      <legend>Vaults</legend>
      {corpus && (
        <div className="vault-item">
          <div className="grow">
            <strong>Active vault</strong> <code>{corpus.absPath}</code>
            <div className="small muted">
              {corpus.isTavrin ? "Velkin vault" : "Markdown folder"}
              {corpus.perms === "read-only" ? " · read only (format outside this version's range)" : ""}
              {" · organizer "}
              {corpus.brainEnabled ? "on" : "off"}
            </div>
          </div>
          <button type="button" onClick={() => void attempt(() => invoke("corpus_reveal"))}>
            Reveal
          </button>
        </div>
      )}
      {vaults?.brains.map((b) => (
        <div key={b.id} className="vault-item">
          <div className="grow">
            <strong>{b.label}</strong> <code>{b.absPath}</code>
            <div className="small muted">
              Connected vault · {b.perms === "read-only" ? "read only" : "chats and inbox writable"}
            </div>
          </div>
          <button type="button" onClick={() => void switchVault(b.id)}>
            Switch
          </button>
          <button type="button" onClick={() => forget(b.id, b.label, "brain")}>
            Forget
          </button>
        </div>
      ))}
      {vaults?.folders.map((f) => (
        <div key={f.id} className="vault-item">
          <div className="grow">
            <strong>{f.label}</strong> <code>{f.absPath}</code>
            <div className="small muted">Linked folder{f.adopted ? " (adopted as is)" : ""}</div>
          </div>
          <button type="button" onClick={() => forget(f.id, f.label, "folder")}>
            Forget
          </button>
        </div>
      ))}
      <div className="row">
        <button type="button" onClick={() => void openFolder(null)}>
          Open another folder…
        </button>
        <button type="button" onClick={() => void connectVault()}>
          Connect a vault…
        </button>
        <button type="button" onClick={() => (app.set({ overlay: null }), void loadVault())}>
          Check the vault again
        </button>
      </div>
    </fieldset>
  );
}

function Secrets() {
  const [name, setName] = useState("");
  const [value, setValue] = useState("");
  const [exists, setExists] = useState<boolean | null>(null);
  const check = async (n: string) => {
    if (!n.trim()) return setExists(null);
    setExists(await invoke("secret_exists", { name: n.trim() }).catch(() => null));
  };
  return (
    <fieldset>
      <legend>Keys and passwords</legend>
      <p className="small muted">Stored in the system keyring. A stored value is never shown again.</p>
      <form
        className="row wrap"
        onSubmit={async (e) => {
          e.preventDefault();
          if (!name.trim() || !value) return;
          if ((await attempt(() => invoke("secret_store", { name: name.trim(), value }))) !== undefined) {
            setValue("");
            setExists(true);
            toast(`Saved ${name.trim()}.`, "info");
          }
        }}
      >
        <input aria-label="Secret name" placeholder="Name, e.g. openai_api_key" value={name} onChange={(e) => setName(e.target.value)} onBlur={() => void check(name)} />
        <input aria-label="Secret value" type="password" autoComplete="off" placeholder="Value" value={value} onChange={(e) => setValue(e.target.value)} />
        <button type="submit">Save</button>
        <button
          type="button"
          disabled={!name.trim()}
          onClick={async () => {
            if ((await attempt(() => invoke("secret_delete", { name: name.trim() }))) !== undefined) {
              setExists(false);
              toast(`Deleted ${name.trim()}.`, "info");
            }
          }}
        >
          Delete
        </button>
      </form>
      {exists !== null && <p className="small">{exists ? "A value is stored under this name." : "Nothing is stored under this name."}</p>}
    </fieldset>
  );
}

export function SettingsPanel() {
  const settings = useSettings();
  const update = async (patch: Partial<typeof settings>) => {
    await saveSettings({ ...settingsStore.get().settings, ...patch }).catch((err) => toast(sentenceOf(err)));
  };
  return (
    <Modal label="Settings" onClose={() => app.set({ overlay: null })} className="settings" testId="settings">
      <header className="row">
        <h1 className="grow">Settings</h1>
        <button type="button" className="icon-button" aria-label="Close settings" onClick={() => app.set({ overlay: null })}>
          ×
        </button>
      </header>
      <div className="settings-body">
        <fieldset>
          <legend>Appearance</legend>
          <div role="radiogroup" aria-label="Theme" className="row">
            {(["system", "light", "dark"] as Theme[]).map((t) => (
              <label key={t} className="check">
                <input type="radio" name="theme" checked={settings.theme === t} onChange={() => void update({ theme: t })} />
                {t === "system" ? "Follow the system" : t === "light" ? "Light" : "Dark"}
              </label>
            ))}
          </div>
        </fieldset>
        <fieldset>
          <legend>Window</legend>
          <label className="check">
            <input
              type="checkbox"
              checked={settings.hideOnBlur}
              onChange={async (e) => {
                const hide = e.target.checked;
                if ((await attempt(() => invoke("set_hide_on_blur", { hide }))) !== undefined) await update({ hideOnBlur: hide });
              }}
            />
            Hide the window when it loses focus
          </label>
        </fieldset>
        <Shortcuts />
        <Vaults />
        <Secrets />
      </div>
    </Modal>
  );
}
