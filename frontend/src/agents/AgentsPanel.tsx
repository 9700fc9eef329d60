// The agent programs the chat can drive (Claude Code, Codex, Cursor,
// Antigravity): whether each is installed, its version and whether the user
// is signed in; the application's own Antigravity runtime with its install,
// removal, sign-in and sign-out; and the remote-agent relay's pairing, which
// only some builds carry: whatever the core answers is shown as it is.
import { useCallback, useEffect, useState } from "react";
import { invoke, sentenceOf } from "../bridge/bridge";
import type { AgentDetection, AntigravityAction, AntigravityStatus, RemoteAgentStatus } from "../bridge/commands";
import { AGENT_PROVIDERS, PROVIDER_LABEL } from "../chat/providers";
import "../ui/assistPanels.css";

const PROGRAMS = AGENT_PROVIDERS.map((provider) => ({ provider, name: PROVIDER_LABEL[provider] ?? provider }));

type Answer<T> = { ok: true; value: T } | { ok: false; sentence: string };

async function ask<T>(run: () => Promise<T>): Promise<Answer<T>> {
  try {
    return { ok: true, value: await run() };
  } catch (err) {
    return { ok: false, sentence: sentenceOf(err) };
  }
}

function Programs() {
  const [rows, setRows] = useState<Record<string, Answer<AgentDetection> | undefined>>({});
  const detect = useCallback(() => {
    setRows({});
    for (const p of PROGRAMS) {
      void ask(() => invoke("cli_detect", { provider: p.provider })).then((answer) => setRows((r) => ({ ...r, [p.provider]: answer })));
    }
  }, []);
  useEffect(detect, [detect]);
  return (
    <section className="assist-section" aria-labelledby="programs-heading">
      <h3 id="programs-heading">Agent programs</h3>
      <table className="assist-table" data-testid="agent-programs">
        <thead>
          <tr>
            <th scope="col">Program</th>
            <th scope="col">Installed</th>
            <th scope="col">Version</th>
            <th scope="col">Signed in</th>
          </tr>
        </thead>
        <tbody>
          {PROGRAMS.map((p) => {
            const answer = rows[p.provider];
            return (
              <tr key={p.provider}>
                <th scope="row">{p.name}</th>
                {!answer && (
                  <td colSpan={3} className="muted">
                    Looking…
                  </td>
                )}
                {answer && !answer.ok && (
                  <td colSpan={3} className="error-text">
                    {answer.sentence}
                  </td>
                )}
                {answer?.ok && (
                  <>
                    <td>{answer.value.installed ? "yes" : "no"}</td>
                    <td>{answer.value.version ?? "—"}</td>
                    <td>{answer.value.installed ? (answer.value.authenticated ? "yes" : "no") : "—"}</td>
                  </>
                )}
              </tr>
            );
          })}
        </tbody>
      </table>
      <div className="assist-actions">
        <button type="button" onClick={detect}>
          Look again
        </button>
      </div>
    </section>
  );
}

const RUNTIME_ACTIONS: { action: AntigravityAction; label: string; busy: string }[] = [
  { action: "install", label: "Install or update", busy: "Installing…" },
  { action: "sign_in", label: "Sign in", busy: "Waiting for the sign-in in the browser…" },
  { action: "sign_out", label: "Sign out", busy: "Signing out…" },
  { action: "remove", label: "Remove", busy: "Removing…" },
];

function AntigravityRuntime() {
  const [status, setStatus] = useState<AntigravityStatus | null>(null);
  const [sentence, setSentence] = useState<string | null>(null);
  const [busy, setBusy] = useState<string | null>(null);
  const run = useCallback(async (action: AntigravityAction, busyText: string | null) => {
    setBusy(busyText);
    const answer = await ask(() => invoke("antigravity_manage", { action }));
    setBusy(null);
    if (answer.ok) {
      setStatus(answer.value);
      setSentence(null);
    } else {
      setSentence(answer.sentence);
    }
  }, []);
  useEffect(() => {
    void run("status", null);
  }, [run]);
  return (
    <section className="assist-section" aria-labelledby="antigravity-heading">
      <h3 id="antigravity-heading">Antigravity runtime</h3>
      {status && (
        <dl className="assist-facts" data-testid="antigravity-status">
          <dt>For this platform</dt>
          <dd>{status.platformSupported ? "available" : "not published"}</dd>
          <dt>Installed</dt>
          <dd>{status.installed ? `yes${status.version ? `, ${status.version}` : ""}` : "no"}</dd>
          {status.updateAvailable && (
            <>
              <dt>Update</dt>
              <dd>{status.latestVersion} is available</dd>
            </>
          )}
          <dt>Signed in</dt>
          <dd>{status.signedIn ? "yes" : "no"}</dd>
        </dl>
      )}
      {sentence && (
        <div role="alert" className="assist-alert" data-testid="antigravity-answer">
          {sentence}
        </div>
      )}
      {busy && (
        <p className="muted small" aria-live="polite">
          {busy}
        </p>
      )}
      <div className="assist-actions">
        {RUNTIME_ACTIONS.map((a) => (
          <button key={a.action} type="button" disabled={busy !== null} onClick={() => void run(a.action, a.busy)}>
            {a.label}
          </button>
        ))}
      </div>
    </section>
  );
}

function RemoteAgent() {
  const [answer, setAnswer] = useState<Answer<RemoteAgentStatus> | null>(null);
  const [relayUrl, setRelayUrl] = useState("");
  const [busy, setBusy] = useState(false);
  const apply = useCallback(async (run: () => Promise<RemoteAgentStatus>) => {
    setBusy(true);
    const next = await ask(run);
    setBusy(false);
    setAnswer(next);
    if (next.ok && next.value.relayUrl) setRelayUrl((u) => u || next.value.relayUrl!);
  }, []);
  useEffect(() => {
    void apply(() => invoke("remote_agent_status"));
  }, [apply]);
  return (
    <section className="assist-section" aria-labelledby="remote-heading">
      <h3 id="remote-heading">Remote agent</h3>
      {!answer && <p className="muted">Asking…</p>}
      {/* A build without the relay answers every command with a sentence: it stands in for the whole section. */}
      {answer && !answer.ok && (
        <p className="assist-note" data-testid="remote-agent-answer">
          {answer.sentence}
        </p>
      )}
      {answer?.ok && (
        <>
          <dl className="assist-facts" data-testid="remote-agent-status">
            <dt>Paired</dt>
            <dd>{answer.value.paired ? "yes" : "no"}</dd>
            <dt>Relay</dt>
            <dd>{answer.value.relayUrl ?? "—"}</dd>
            <dt>Active</dt>
            <dd>{answer.value.active ? (answer.value.connected ? "connected" : "connecting") : "no"}</dd>
            {answer.value.lastError && (
              <>
                <dt>Last error</dt>
                <dd className="error-text">{answer.value.lastError}</dd>
              </>
            )}
          </dl>
          <form
            className="assist-form"
            onSubmit={(e) => {
              e.preventDefault();
              void apply(() => invoke(answer.value.paired ? "remote_agent_start" : "remote_agent_pair", { relayUrl: relayUrl.trim() }));
            }}
          >
            <label htmlFor="relay-url">Relay address</label>
            <input id="relay-url" type="url" value={relayUrl} onChange={(e) => setRelayUrl(e.target.value)} required disabled={busy} />
            <div className="actions">
              <button type="submit" className="primary" disabled={busy}>
                {answer.value.paired ? "Start" : "Pair"}
              </button>
              {answer.value.active && (
                <button type="button" disabled={busy} onClick={() => void apply(() => invoke("remote_agent_stop"))}>
                  Stop
                </button>
              )}
              {answer.value.paired && (
                <button type="button" className="danger" disabled={busy} onClick={() => void apply(() => invoke("remote_agent_unpair"))}>
                  Unpair
                </button>
              )}
            </div>
          </form>
        </>
      )}
    </section>
  );
}

export function AgentsPanel() {
  return (
    <div className="assist-panel" data-testid="agents-panel">
      <Programs />
      <AntigravityRuntime />
      <RemoteAgent />
    </div>
  );
}
