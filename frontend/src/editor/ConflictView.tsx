// Shown when another writer changed the open note while it had unsaved
// edits here. Both texts are on screen; the person keeps theirs, takes the
// other, or edits the merge and saves that. Their own text stays in the
// merge box until they choose, so nothing typed is lost.
import { useState } from "react";
import type { Conflict } from "./autosave";

export function ConflictView(props: {
  conflict: Conflict;
  error: string | null;
  onKeepMine: (text: string) => void;
  onTakeTheirs: () => void;
}) {
  const [merge, setMerge] = useState(props.conflict.mine);
  const [merging, setMerging] = useState(false);
  return (
    <section className="conflict" role="alertdialog" aria-labelledby="conflict-heading" aria-describedby="conflict-detail" data-testid="conflict-view">
      <h2 id="conflict-heading">This note was changed somewhere else</h2>
      <p id="conflict-detail" className="muted">
        While you were writing, another app or window saved a different text. Choose which text to keep — or combine
        them by hand.
      </p>
      {props.error && <p role="alert">{props.error}</p>}
      <div className="conflict-columns">
        <div>
          <h3>Your text</h3>
          {merging ? (
            <textarea
              aria-label="Merged text"
              value={merge}
              onChange={(e) => setMerge(e.target.value)}
              autoFocus
              data-testid="conflict-merge"
            />
          ) : (
            <pre className="conflict-text" tabIndex={0} aria-label="Your text" data-testid="conflict-mine">
              {props.conflict.mine}
            </pre>
          )}
        </div>
        <div>
          <h3>The other text</h3>
          <pre className="conflict-text" tabIndex={0} aria-label="The other text" data-testid="conflict-theirs">
            {props.conflict.theirs}
          </pre>
        </div>
      </div>
      <div className="row end">
        {merging ? (
          <>
            <button type="button" onClick={() => setMerging(false)}>
              Stop merging
            </button>
            <button type="button" className="primary" onClick={() => props.onKeepMine(merge)} data-testid="conflict-save-merge">
              Save the merged text
            </button>
          </>
        ) : (
          <>
            <button type="button" onClick={() => (setMerge(props.conflict.mine), setMerging(true))}>
              Merge by hand…
            </button>
            <button type="button" onClick={props.onTakeTheirs} data-testid="conflict-take-theirs">
              Use the other text
            </button>
            <button type="button" className="primary" onClick={() => props.onKeepMine(props.conflict.mine)} data-testid="conflict-keep-mine">
              Keep my text
            </button>
          </>
        )}
      </div>
    </section>
  );
}
