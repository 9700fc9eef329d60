// The Librarian, the note organizer: whether it runs for the active vault
// and what it is doing, how far it may go (the trust level), a run now and a
// stop, switching it on or off for this vault, the secure notes it passed
// over (each can be dismissed), and teaching it a field value as its own.
import { useCallback, useEffect, useReducer, useState } from "react";
import { invoke, listen, sentenceOf } from "../bridge/bridge";
import type { OrganizerStatus, SecureHint, TrustLevel } from "../bridge/commands";
import { attempt, toast, useApp } from "../main/app";
import "../ui/assistPanels.css";
import { uiLocale } from "../ui/locale";
import { foldProgress, initialProgress, outcomeLine } from "./progress";

const TRUST: { level: TrustLevel; label: string; detail: string }[] = [
  { level: "off", label: "Off", detail: "does no work" },
  { level: "suggest", label: "Suggest", detail: "proposes changes for review, changes no note" },
  { level: "tidy", label: "Tidy", detail: "changes notes itself" },
  { level: "organize", label: "Organize", detail: "changes and files notes itself" },
];

function when(text: string | null): string {
  if (!text) return "never";
  const d = new Date(text);
  return Number.isNaN(d.getTime()) ? text : d.toLocaleString(uiLocale);
}

function useStatus() {
  const [status, setStatus] = useState<OrganizerStatus | null>(null);
  const [error, setError] = useState<string | null>(null);
  const read = useCallback(() => {
    invoke("organizer_status").then(
      (s) => {
        setStatus(s);
        setError(null);
      },
      (err) => setError(sentenceOf(err)),
    );
  }, []);
  return { status, error, read };
}

function VaultSwitch() {
  const vaults = useApp((s) => s.vaults);
  const corpus = vaults?.corpus ?? null;
  const active = vaults?.brains.find((b) => b.id === vaults.activeBrainId);
  const label = active?.label ?? corpus?.absPath ?? "no vault";
  const [enabled, setEnabled] = useState<boolean | null>(null);
  const shown = enabled ?? corpus?.brainEnabled ?? false;
  const toggle = async (on: boolean) => {
    const done = await attempt(() => invoke("organizer_set_brain", { enabled: on }));
    if (done !== undefined) setEnabled(on);
  };
  return (
    <section className="assist-section" aria-labelledby="librarian-vault-heading">
      <h3 id="librarian-vault-heading">Vault</h3>
      <p>
        Works on <strong data-testid="organizer-vault">{label}</strong>
        {corpus && active?.label && <span className="muted small"> ({corpus.absPath})</span>}
      </p>
      <label>
        <input type="checkbox" checked={shown} onChange={(e) => void toggle(e.target.checked)} disabled={!corpus} /> The Librarian is on for this vault
        <span className="muted small"> (until the vault is switched or reloaded; its settings file decides after that)</span>
      </label>
    </section>
  );
}

function SecureHints({ generation }: { generation: number }) {
  const [hints, setHints] = useState<SecureHint[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [again, setAgain] = useState(0);
  useEffect(() => {
    let live = true;
    invoke("organizer_secure_hints").then(
      (list) => {
        if (!live) return;
        setHints(list);
        setError(null);
      },
      (err) => live && setError(sentenceOf(err)),
    );
    return () => {
      live = false;
    };
  }, [generation, again]);
  const dismiss = async (rel: string) => {
    const done = await attempt(() => invoke("organizer_dismiss_secure", { rel }));
    if (done !== undefined) setAgain((n) => n + 1);
  };
  return (
    <section className="assist-section" aria-labelledby="secure-heading">
      <h3 id="secure-heading">Secure notes passed over</h3>
      {error && (
        <div role="alert" className="assist-alert">
          {error}
        </div>
      )}
      {hints && hints.length === 0 && <p className="muted">None: the Librarian skipped no secure note.</p>}
      {hints && hints.length > 0 && (
        <ul className="assist-list" data-testid="secure-hints">
          {hints.map((h) => (
            <li key={h.rel}>
              <span className="grow">
                <strong>{h.title || h.rel}</strong> <span className="muted small">{h.rel}</span>{" "}
                {h.flagged && <span className="assist-pill">marked secure</span>}
              </span>
              <button type="button" onClick={() => void dismiss(h.rel)} aria-label={`Dismiss the hint for ${h.title || h.rel}`}>
                Dismiss
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

function LearnField() {
  const openId = useApp((s) => s.openId);
  const [note, setNote] = useState<string | null>(null);
  const [key, setKey] = useState("");
  const [value, setValue] = useState("");
  const shownNote = note ?? openId ?? "";
  const submit = async (e: React.FormEvent) => {
    e.preventDefault();
    const done = await attempt(() => invoke("organizer_learn_field", { note: shownNote.trim(), key: key.trim(), value }));
    if (done !== undefined) toast(`The Librarian now treats ${key.trim()} of that note as its own.`, "info");
  };
  return (
    <section className="assist-section" aria-labelledby="learn-heading">
      <h3 id="learn-heading">Teach a field</h3>
      <p className="muted small">
        Record a field's current value as the Librarian's own, so it keeps that field up to date instead of leaving it to you.
      </p>
      <form className="assist-form" onSubmit={(e) => void submit(e)}>
        <label htmlFor="learn-note">Note (id or path)</label>
        <input id="learn-note" value={shownNote} onChange={(e) => setNote(e.target.value)} required />
        <label htmlFor="learn-key">Field</label>
        <input id="learn-key" value={key} onChange={(e) => setKey(e.target.value)} required />
        <label htmlFor="learn-value">Value</label>
        <input id="learn-value" value={value} onChange={(e) => setValue(e.target.value)} />
        <div className="actions">
          <button type="submit">Teach</button>
        </div>
      </form>
    </section>
  );
}

export function OrganizerPanel() {
  const { status, error, read } = useStatus();
  const [progress, fold] = useReducer(foldProgress, initialProgress);
  const [journalGeneration, setJournalGeneration] = useState(0);
  const vaultPath = useApp((s) => s.vaults?.corpus?.absPath ?? "");
  const plainFolder = useApp((s) => s.vaults?.corpus?.isTavrin === false);

  useEffect(() => {
    read();
    const stops = [
      listen("velkin:organizer-progress", (payload) => {
        fold(payload);
        if (payload?.phase === "end" || payload?.phase === "queued" || payload?.phase === "start") read();
      }),
      listen("velkin:brain-journal", () => {
        read();
        setJournalGeneration((n) => n + 1);
      }),
      listen("velkin:vault-changed", () => {
        read();
        setJournalGeneration((n) => n + 1);
      }),
    ];
    // Trust and queue change without an event of their own: a slow look keeps them current.
    const timer = window.setInterval(read, 5000);
    return () => {
      stops.forEach((stop) => stop());
      window.clearInterval(timer);
    };
  }, [read]);

  const setTrust = async (level: TrustLevel) => {
    await attempt(() => invoke("organizer_set_trust", { level }));
    read();
  };
  const runOnce = async () => {
    await attempt(() => invoke("organizer_run_once"));
    read();
  };
  const stop = async () => {
    await attempt(() => invoke("organizer_stop"));
    read();
  };

  const busy = status?.busy || progress.state === "running";
  return (
    <div className="assist-panel" data-testid="organizer-panel">
      <section className="assist-section" aria-labelledby="librarian-status-heading">
        <h3 id="librarian-status-heading">Status</h3>
        {error && (
          <div role="alert" className="assist-alert">
            {error}
          </div>
        )}
        {!status && !error && <p className="muted">Asking the Librarian…</p>}
        {status && (
          <dl className="assist-facts" data-testid="organizer-status">
            <dt>State</dt>
            <dd data-testid="organizer-state">
              {!status.running ? "Not running for this vault" : busy ? "Working" : status.queued > 0 ? "Waiting to work" : "Idle"}
            </dd>
            <dt>Notes waiting</dt>
            <dd>{status.queued}</dd>
            <dt>Last pass</dt>
            <dd>{when(status.lastRunAt)}</dd>
            {status.lastError && (
              <>
                <dt>Last error</dt>
                <dd className="error-text">{status.lastError}</dd>
              </>
            )}
            {status.modelOffline && (
              <>
                <dt>Model</dt>
                <dd className="error-text">The Librarian's model could not be reached on its last pass.</dd>
              </>
            )}
            <dt>Secure notes skipped</dt>
            <dd>{status.secureSkipped}</dd>
          </dl>
        )}
        {status && !status.running && plainFolder && (
          <p className="muted small" data-testid="organizer-why">
            The Librarian files and enriches notes in Velkin vaults only; this vault is a plain folder, so it leaves it as it is.
          </p>
        )}
        <div aria-live="polite" data-testid="organizer-progress">
          {progress.state === "running" && (
            <>
              <progress className="assist-progress" max={Math.max(progress.total, 1)} value={progress.seen} aria-label="Librarian pass" />
              <p className="small">
                {progress.seen} of {progress.total} notes
                {progress.current ? ` · ${progress.current.title || progress.current.rel}` : ""}
              </p>
            </>
          )}
          {progress.state !== "running" && progress.last && <p className="small">{outcomeLine(progress.last)}</p>}
        </div>
        <div className="assist-actions">
          <button type="button" className="primary" onClick={() => void runOnce()} disabled={!status?.running}>
            Run now
          </button>
          <button type="button" onClick={() => void stop()} disabled={!status?.running}>
            Stop
          </button>
        </div>
      </section>
      <section className="assist-section" aria-labelledby="trust-heading">
        <h3 id="trust-heading">Trust</h3>
        <div role="radiogroup" aria-labelledby="trust-heading" className="assist-actions" data-testid="organizer-trust">
          {TRUST.map((t) => (
            <label key={t.level}>
              <input
                type="radio"
                name="organizer-trust"
                value={t.level}
                checked={status?.trust === t.level}
                onChange={() => void setTrust(t.level)}
              />{" "}
              {t.label} <span className="muted small">({t.detail})</span>
            </label>
          ))}
        </div>
      </section>
      {/* The switch's own answer holds for the vault it was given in; another vault starts from its settings. */}
      <VaultSwitch key={vaultPath} />
      <SecureHints generation={journalGeneration} />
      <LearnField />
    </div>
  );
}
