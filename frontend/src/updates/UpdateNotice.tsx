// A small notice in a corner of the main window when an update is offered:
// it never takes the focus or blocks the page, and shows the install's
// progress in percent.
import { useEffect } from "react";
import { checkQuietly, dismiss, installAndRestart, isBusy, noticeShown, useUpdates } from "./updates";
import "./updates.css";

export function UpdateNotice() {
  const phase = useUpdates((s) => s.phase);
  const offer = useUpdates((s) => s.offer);
  const percent = useUpdates((s) => s.progress.percent);
  const error = useUpdates((s) => s.error);
  const dismissed = useUpdates((s) => s.dismissed);

  useEffect(() => {
    void checkQuietly();
  }, []);

  if (!offer || !noticeShown({ phase, offer, dismissed })) return null;
  const busy = isBusy(phase);
  return (
    <aside className="update-notice" role="status" aria-label="Update" data-testid="update-notice">
      <p className="update-title">
        Velkin {offer.version} is available <span className="muted small">(this is {offer.currentVersion})</span>
      </p>
      {offer.body && phase === "available" && <p className="update-body small">{offer.body}</p>}
      {busy && (
        <div className="update-progress">
          <progress max={100} value={percent} aria-label="Update download" />
          <span className="small">{phase === "restarting" ? "Restarting…" : `${percent}%`}</span>
        </div>
      )}
      {error && (
        <p className="error-text small" role="alert">
          {error}
        </p>
      )}
      {!busy && (
        <div className="row end">
          <button type="button" onClick={dismiss}>
            Later
          </button>
          <button type="button" className="primary" onClick={() => void installAndRestart()} data-testid="update-install">
            {phase === "failed" ? "Try again" : "Install and restart"}
          </button>
        </div>
      )}
    </aside>
  );
}
