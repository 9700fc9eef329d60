// The daily brief's screens: its settings (the configuration as JSON), the
// watchlist, the brief skill and the delivery settings, each saved through
// its own command, and the snapshot shown read-only. A build without the
// brief answers every command with one sentence; that sentence is the
// panel's content.
import { useEffect, useId, useState } from "react";
import { invoke, sentenceOf } from "../bridge/bridge";
import "./brief.css";

type Section = "snapshot" | "settings" | "watchlist" | "skill" | "delivery";

const SECTIONS: { id: Section; label: string }[] = [
  { id: "snapshot", label: "Snapshot" },
  { id: "settings", label: "Settings" },
  { id: "watchlist", label: "Watchlist" },
  { id: "skill", label: "Skill" },
  { id: "delivery", label: "Delivery" },
];

interface Snapshot {
  config?: unknown;
  watchlist?: string;
  [key: string]: unknown;
}

interface Skill {
  text: string;
  isCustom: boolean;
  defaultText: string;
}

const pretty = (value: unknown) => JSON.stringify(value ?? null, null, 2);

/** The JSON text as a value, or the parser's complaint. */
export function parseJson(text: string): { value: unknown } | { error: string } {
  try {
    return { value: JSON.parse(text) };
  } catch (err) {
    return { error: `That is not valid JSON: ${sentenceOf(err)}` };
  }
}

function Editor(props: {
  label: string;
  initial: string;
  json?: boolean;
  save: (text: string) => Promise<void>;
  extra?: React.ReactNode;
}) {
  const [text, setText] = useState(props.initial);
  const [status, setStatus] = useState<{ tone: "error" | "info"; text: string } | null>(null);
  const [busy, setBusy] = useState(false);
  useEffect(() => setText(props.initial), [props.initial]);
  const submit = async () => {
    if (props.json) {
      const parsed = parseJson(text);
      if ("error" in parsed) {
        setStatus({ tone: "error", text: parsed.error });
        return;
      }
    }
    setBusy(true);
    try {
      await props.save(text);
      setStatus({ tone: "info", text: "Saved." });
    } catch (err) {
      setStatus({ tone: "error", text: sentenceOf(err) });
    } finally {
      setBusy(false);
    }
  };
  return (
    <form
      className="brief-editor"
      onSubmit={(e) => {
        e.preventDefault();
        void submit();
      }}
    >
      <label className="brief-label">
        {props.label}
        <textarea value={text} onChange={(e) => setText(e.target.value)} spellCheck={!props.json} rows={18} />
      </label>
      <div className="row">
        <button type="submit" className="primary" disabled={busy || text === props.initial}>
          Save
        </button>
        {props.extra}
        {status && (
          <span className={status.tone === "error" ? "error-text" : "muted"} role={status.tone === "error" ? "alert" : "status"}>
            {status.text}
          </span>
        )}
      </div>
    </form>
  );
}

export function BriefPanel() {
  const [snapshot, setSnapshot] = useState<Snapshot | null>(null);
  const [refusal, setRefusal] = useState<string | null>(null);
  const [section, setSection] = useState<Section>("snapshot");
  const ids = useId();
  const [skill, setSkill] = useState<Skill | null>(null);
  const [delivery, setDelivery] = useState<unknown>(undefined);
  const [sectionError, setSectionError] = useState<string | null>(null);

  useEffect(() => {
    invoke("orlet_snapshot")
      .then((s) => setSnapshot((s ?? {}) as Snapshot))
      .catch((err) => setRefusal(sentenceOf(err)));
  }, []);

  useEffect(() => {
    setSectionError(null);
    if (section === "skill" && !skill) {
      invoke("orlet_brief_skill")
        .then((s) => setSkill(s as Skill))
        .catch((err) => setSectionError(sentenceOf(err)));
    }
    if (section === "delivery" && delivery === undefined) {
      invoke("orlet_delivery_settings")
        .then(setDelivery)
        .catch((err) => setSectionError(sentenceOf(err)));
    }
  }, [section]);

  if (refusal) {
    return (
      <div className="centered" role="alert" data-testid="brief-refusal">
        <p>{refusal}</p>
      </div>
    );
  }
  if (!snapshot) return <div className="centered">Loading the brief…</div>;

  const body = () => {
    if (sectionError) return <p role="alert" className="error-text">{sectionError}</p>;
    switch (section) {
      case "snapshot":
        return <pre className="brief-json" aria-label="Snapshot" tabIndex={0}>{pretty(snapshot)}</pre>;
      case "settings":
        return (
          <Editor
            label="Configuration (JSON)"
            json
            initial={pretty(snapshot.config)}
            save={async (text) => setSnapshot((await invoke("orlet_write_config", { config: JSON.parse(text) })) as Snapshot)}
          />
        );
      case "watchlist":
        return (
          <Editor
            label="Watchlist (Markdown)"
            initial={snapshot.watchlist ?? ""}
            save={async (text) => setSnapshot((await invoke("orlet_write_watchlist", { markdown: text })) as Snapshot)}
          />
        );
      case "skill":
        if (!skill) return <p>Loading…</p>;
        return (
          <Editor
            label={skill.isCustom ? "Brief skill (your own)" : "Brief skill (the default)"}
            initial={skill.text}
            save={async (text) => setSkill((await invoke("orlet_write_brief_skill", { text })) as Skill)}
            extra={
              skill.isCustom && (
                <button
                  type="button"
                  onClick={() =>
                    void invoke("orlet_write_brief_skill", { text: null })
                      .then((s) => setSkill(s as Skill))
                      .catch((err) => setSectionError(sentenceOf(err)))
                  }
                >
                  Use the default
                </button>
              )
            }
          />
        );
      case "delivery":
        if (delivery === undefined) return <p>Loading…</p>;
        return (
          <Editor
            label="Delivery settings (JSON)"
            json
            initial={pretty(delivery)}
            save={async (text) => setDelivery(await invoke("orlet_write_delivery_settings", { settings: JSON.parse(text) }))}
          />
        );
    }
  };

  return (
    <div className="brief" data-testid="brief">
      <div role="tablist" aria-label="Daily brief" className="row brief-tabs">
        {SECTIONS.map((s) => (
          <button
            key={s.id}
            type="button"
            role="tab"
            id={`${ids}-tab-${s.id}`}
            aria-controls={`${ids}-panel`}
            aria-selected={section === s.id}
            className={section === s.id ? "active" : undefined}
            onClick={() => setSection(s.id)}
          >
            {s.label}
          </button>
        ))}
      </div>
      <div role="tabpanel" id={`${ids}-panel`} aria-labelledby={`${ids}-tab-${section}`} className="brief-body">
        {body()}
      </div>
    </div>
  );
}
