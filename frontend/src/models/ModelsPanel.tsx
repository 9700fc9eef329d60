// On-device models: what this machine offers them (processor, memory, free
// disk), the models in the local store with the one the shared server loads,
// downloading a model with its progress and a cancel, removing one, and the
// compute queue of on-device requests with cancel and move-to-front.
import { useEffect, useState } from "react";
import { invoke, listen, sentenceOf } from "../bridge/bridge";
import type { ChatModel, MachineProfile, QueueEntry, QueueStatus } from "../bridge/commands";
import { attempt, confirm, toast } from "../main/app";
import "../ui/assistPanels.css";
import { uiLocale } from "../ui/locale";
import { createStore, useStore } from "../ui/store";
import { startInstall, suggestName, type InstallHandle, type InstallView } from "./install";

const gb = (n: number) => `${n.toLocaleString(uiLocale, { maximumFractionDigits: 1 })} GB`;
const mb = (bytes: number) => `${(bytes / 1_000_000).toLocaleString(uiLocale, { maximumFractionDigits: 0 })} MB`;

function Profile() {
  const [profile, setProfile] = useState<MachineProfile | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    invoke("system_profile").then(setProfile, (err) => setError(sentenceOf(err)));
  }, []);
  return (
    <section className="assist-section" aria-labelledby="profile-heading">
      <h3 id="profile-heading">This machine</h3>
      {error && (
        <div role="alert" className="assist-alert">
          {error}
        </div>
      )}
      {!profile && !error && <p className="muted">Reading the machine profile…</p>}
      {profile && (
        <dl className="assist-facts" data-testid="machine-profile">
          <dt>Processor</dt>
          <dd data-testid="profile-chip">{profile.chip}</dd>
          <dt>Cores</dt>
          <dd>{profile.cpuCores > 0 ? profile.cpuCores : "unknown"}</dd>
          <dt>Memory</dt>
          <dd data-testid="profile-ram">{gb(profile.ramGb)}</dd>
          <dt>Free disk for models</dt>
          <dd>{gb(profile.freeDiskGb)}</dd>
        </dl>
      )}
    </section>
  );
}

function InstalledModels({ generation }: { generation: number }) {
  const [models, setModels] = useState<ChatModel[] | null>(null);
  const [defaultFolder, setDefaultFolder] = useState<string | null>(null);
  const [again, setAgain] = useState(0);
  useEffect(() => {
    let live = true;
    // chat_models lists the store's registry (or the built-in model when the registry lists none).
    invoke("chat_models").then(
      (list) => live && setModels(list),
      (err) => live && toast(sentenceOf(err)),
    );
    invoke("local_model_default").then(
      (folder) => live && setDefaultFolder(folder),
      () => live && setDefaultFolder(null),
    );
    return () => {
      live = false;
    };
  }, [generation, again]);

  const makeDefault = async (id: string) => {
    const done = await attempt(() => invoke("local_model_set_default", { id }));
    if (done !== undefined) {
      toast(`${id} is now the default local model.`, "info");
      setAgain((n) => n + 1);
    }
  };
  const remove = (id: string) =>
    confirm({
      title: `Remove ${id}?`,
      detail: "Its files are deleted from the local model store.",
      confirmLabel: "Remove",
      run: async () => {
        const done = await attempt(() => invoke("local_model_uninstall", { id }));
        if (done !== undefined) {
          toast(`${id} was removed.`, "info");
          setAgain((n) => n + 1);
        }
      },
    });

  return (
    <section className="assist-section" aria-labelledby="installed-heading">
      <h3 id="installed-heading">Models</h3>
      <p className="muted small">
        Default model of the shared server: <span data-testid="default-model">{defaultFolder ?? "none set"}</span>
      </p>
      {!models && <p className="muted">Reading the model store…</p>}
      {models && (
        <ul className="assist-list" data-testid="model-list">
          {models.map((m) => (
            <li key={`${m.provider}/${m.id}`}>
              <span className="grow">
                <strong>{m.id}</strong> <span className="muted small">{m.provider}</span>
                {m.vision && <span className="assist-pill">images</span>}{" "}
                {m.localDefault && <span className="assist-pill on">default</span>}
              </span>
              <button type="button" onClick={() => void makeDefault(m.id)} disabled={m.localDefault} aria-label={`Make ${m.id} the default`}>
                Make default
              </button>
              <button type="button" className="danger" onClick={() => remove(m.id)} aria-label={`Remove ${m.id}`}>
                Remove
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

// The running download outlives the panel: closing the panel leaves it
// running, and opening it again shows it with its cancel.
const downloads = createStore<{ view: InstallView | null; handle: InstallHandle | null; installed: number }>({
  view: null,
  handle: null,
  installed: 0,
});

function Install() {
  const [repo, setRepo] = useState("");
  const [name, setName] = useState("");
  const [nameTouched, setNameTouched] = useState(false);
  const [approx, setApprox] = useState("");
  const [vision, setVision] = useState(false);
  const view = useStore(downloads, (d) => d.view);
  const running = view?.phase === "running";

  const submit = (e: React.FormEvent) => {
    e.preventDefault();
    if (running) return;
    const approxMb = approx.trim() === "" ? null : Math.max(0, Math.floor(Number(approx)));
    const h = startInstall(
      { repo: repo.trim(), name: (nameTouched ? name : suggestName(repo)).trim(), approxMb: Number.isFinite(approxMb) ? approxMb : null, vision },
      { onUpdate: (next) => downloads.set({ view: next }) },
    );
    downloads.set({ handle: h });
    void h.finished.then((last) => {
      if (last.phase === "installed") downloads.set((d) => ({ installed: d.installed + 1 }));
    });
  };

  return (
    <section className="assist-section" aria-labelledby="install-heading">
      <h3 id="install-heading">Download a model</h3>
      <form className="assist-form" onSubmit={submit} data-testid="install-form">
        <label htmlFor="install-repo">Hugging Face repository</label>
        <input id="install-repo" value={repo} placeholder="owner/name" onChange={(e) => setRepo(e.target.value)} disabled={running} required />
        <label htmlFor="install-name">Model name</label>
        <input
          id="install-name"
          value={nameTouched ? name : suggestName(repo)}
          onChange={(e) => {
            setNameTouched(true);
            setName(e.target.value);
          }}
          disabled={running}
          required
        />
        <label htmlFor="install-size">Expected size (MB)</label>
        <input id="install-size" inputMode="numeric" value={approx} onChange={(e) => setApprox(e.target.value)} disabled={running} />
        <label htmlFor="install-vision">Takes images</label>
        <input id="install-vision" type="checkbox" checked={vision} onChange={(e) => setVision(e.target.checked)} disabled={running} />
        <div className="actions">
          <button type="submit" className="primary" disabled={running}>
            Download
          </button>
          {running && (
            <button type="button" onClick={() => void downloads.get().handle?.cancel().catch((err) => toast(sentenceOf(err)))}>
              Cancel download
            </button>
          )}
        </div>
      </form>
      {view && (
        <div className="install-status" data-testid="install-status" aria-live="polite">
          {view.phase === "running" && (
            <>
              <progress className="assist-progress" max={1} value={view.fraction ?? undefined} aria-label={`Downloading ${view.name}`} />
              <p className="small">
                Downloading {view.name}: {mb(view.bytes)}
                {view.fraction !== null ? ` (${Math.round(view.fraction * 100)}%)` : ""}
              </p>
            </>
          )}
          {view.phase === "installed" && <p className="small">{view.name} is installed.</p>}
          {(view.phase === "failed" || view.phase === "cancelled") && view.error && (
            <div role="alert" className="assist-alert">
              {view.error}
            </div>
          )}
        </div>
      )}
    </section>
  );
}

function QueueRow({ entry, waiting }: { entry: QueueEntry; waiting: boolean }) {
  return (
    <li data-testid="queue-entry">
      <span className="grow">
        <strong>{entry.model}</strong>{" "}
        <span className="muted small">{waiting ? `#${entry.position + 1} · ${entry.reason}` : "running"}</span>
      </span>
      {waiting && entry.position > 0 && (
        <button
          type="button"
          onClick={() => void attempt(() => invoke("local_queue_prioritize", { requestId: entry.requestId }))}
          aria-label={`Move the request for ${entry.model} to the front`}
        >
          Move to front
        </button>
      )}
      <button
        type="button"
        onClick={() => void attempt(() => invoke("local_queue_cancel", { requestId: entry.requestId }))}
        aria-label={`Cancel the request for ${entry.model}`}
      >
        Cancel
      </button>
    </li>
  );
}

function ComputeQueue() {
  const [queue, setQueue] = useState<QueueStatus | null>(null);
  useEffect(() => {
    let live = true;
    const stop = listen("velkin:local-queue", (status) => live && setQueue(status));
    invoke("local_queue_status").then(
      (status) => live && setQueue((seen) => seen ?? status),
      (err) => live && toast(sentenceOf(err)),
    );
    return () => {
      live = false;
      stop();
    };
  }, []);
  const empty = queue && queue.waiting.length === 0 && queue.running.length === 0;
  return (
    <section className="assist-section" aria-labelledby="queue-heading">
      <h3 id="queue-heading">Compute queue</h3>
      {empty && <p className="muted" data-testid="queue-empty">No on-device requests are running or waiting.</p>}
      {queue && !empty && (
        <ul className="assist-list" aria-live="polite">
          {queue.running.map((e) => (
            <QueueRow key={`r-${e.requestId}`} entry={e} waiting={false} />
          ))}
          {queue.waiting.map((e) => (
            <QueueRow key={`w-${e.requestId}`} entry={e} waiting />
          ))}
        </ul>
      )}
    </section>
  );
}

export function ModelsPanel() {
  const generation = useStore(downloads, (d) => d.installed);
  return (
    <div className="assist-panel" data-testid="models-panel">
      <Profile />
      <InstalledModels generation={generation} />
      <Install />
      <ComputeQueue />
    </div>
  );
}
