// Non-blocking messages at the bottom of the window. Errors carry the core's
// sentence unchanged; screen readers hear them through the live region.
import { dismissToast, useApp } from "../main/app";

export function Toasts() {
  const toasts = useApp((s) => s.toasts);
  return (
    <div className="toasts" role="region" aria-label="Messages">
      <div aria-live="polite" aria-relevant="additions">
        {toasts.map((t) => (
          <div key={t.id} className={`toast toast-${t.tone}`} role={t.tone === "error" ? "alert" : "status"} data-testid="toast">
            <span>{t.text}</span>
            <button type="button" className="icon-button" aria-label="Dismiss message" onClick={() => dismissToast(t.id)}>
              ×
            </button>
          </div>
        ))}
      </div>
    </div>
  );
}

