// The note's details: pinned, locked, secure, whether on-device AI may read
// it, and its other front-matter fields (set, changed and deleted), each
// changed through its own command (the autosave's guard tolerates these
// front-matter rewrites).
import { useState } from "react";
import { invoke } from "../bridge/bridge";
import type { FrontMatter } from "../bridge/commands";
import { attempt } from "../main/app";
import { setLocked, setPinned, setSecure } from "../main/operations";

function splitField(line: string): [string, string] {
  const at = line.indexOf(":");
  return at < 0 ? [line.trim(), ""] : [line.slice(0, at).trim(), line.slice(at + 1).trim()];
}

export function FrontMatterPanel(props: { id: string; fm: FrontMatter; reload: () => void }) {
  const { id, fm, reload } = props;
  const [key, setKey] = useState("");
  const [value, setValue] = useState("");
  const [aiKey, setAiKey] = useState("");
  const [aiValue, setAiValue] = useState("");
  const toggle = async (run: () => Promise<unknown>) => {
    await run();
    reload();
  };
  return (
    <aside className="frontmatter" aria-label="Note details" data-testid="frontmatter-panel">
      <fieldset>
        <legend>Note</legend>
        <label className="check">
          <input type="checkbox" checked={fm.pinned} onChange={(e) => toggle(() => setPinned(id, e.target.checked))} />
          Pinned
        </label>
        <label className="check">
          <input type="checkbox" checked={fm.locked} onChange={(e) => toggle(() => setLocked(id, e.target.checked))} />
          Locked (read only)
        </label>
        <label className="check">
          <input type="checkbox" checked={fm.secure} onChange={(e) => toggle(() => setSecure(id, e.target.checked))} />
          Secure
        </label>
      </fieldset>
      <fieldset>
        <legend>AI access</legend>
        <label className="check">
          <input
            type="checkbox"
            checked={fm.localAiAllowed}
            onChange={(e) =>
              toggle(() => attempt(() => invoke("corpus_set_local_ai_access", { id, allowed: e.target.checked })))
            }
          />
          On-device AI may read this note
        </label>
        <form
          className="row"
          onSubmit={(e) => {
            e.preventDefault();
            if (aiKey.trim()) {
              void toggle(() => attempt(() => invoke("corpus_set_ai_field", { id, key: aiKey.trim(), value: aiValue })));
              setAiKey("");
              setAiValue("");
            }
          }}
        >
          <input aria-label="AI field name" placeholder="AI field" value={aiKey} onChange={(e) => setAiKey(e.target.value)} />
          <input aria-label="AI field value" placeholder="value" value={aiValue} onChange={(e) => setAiValue(e.target.value)} />
          <button type="submit">Set</button>
        </form>
      </fieldset>
      <fieldset>
        <legend>Fields</legend>
        <dl className="fields">
          {fm.fields.map((line) => {
            const [k, v] = splitField(line);
            return (
              <div key={line} className="row">
                <dt>{k}</dt>
                <dd className="grow">{v}</dd>
                <button type="button" className="link small" onClick={() => (setKey(k), setValue(v))} aria-label={`Edit ${k}`}>
                  Edit
                </button>
                <button
                  type="button"
                  className="link small"
                  // An empty value removes the field from the note.
                  onClick={() => void toggle(() => attempt(() => invoke("corpus_set_field", { id, key: k, value: "" })))}
                  aria-label={`Delete ${k}`}
                >
                  Delete
                </button>
              </div>
            );
          })}
          {fm.fields.length === 0 && <p className="muted small">No custom fields.</p>}
        </dl>
        <form
          className="row"
          onSubmit={(e) => {
            e.preventDefault();
            if (key.trim()) {
              void toggle(() => attempt(() => invoke("corpus_set_field", { id, key: key.trim(), value })));
              setKey("");
              setValue("");
            }
          }}
        >
          <input aria-label="Field name" placeholder="field" value={key} onChange={(e) => setKey(e.target.value)} />
          <input aria-label="Field value" placeholder="value" value={value} onChange={(e) => setValue(e.target.value)} />
          <button type="submit">Set</button>
        </form>
      </fieldset>
      {(fm.created || fm.updated) && (
        <p className="muted small">
          {fm.created && <>Created {fm.created}. </>}
          {fm.updated && <>Updated {fm.updated}.</>}
        </p>
      )}
    </aside>
  );
}
