// Folds the Librarian's progress events into what the panel shows: whether
// a pass is running, how many notes it has looked at out of how many, the
// note it is on, and how the last pass ended. Pure.

export interface PassOutcome {
  failed: boolean;
  applied: number;
  proposals: number;
  requeued: number;
  secureSkipped: number;
  stopped: boolean;
}

export interface ProgressView {
  /** "idle" before any event, "queued" when notes wait, "running" during a pass, "ended" after one. */
  state: "idle" | "queued" | "running" | "ended";
  queued: number;
  total: number;
  seen: number;
  current: { rel: string; title: string } | null;
  last: PassOutcome | null;
}

export const initialProgress: ProgressView = { state: "idle", queued: 0, total: 0, seen: 0, current: null, last: null };

type Payload = { phase?: unknown; [key: string]: unknown };

const count = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) && v >= 0 ? v : 0);
const text = (v: unknown): string => (typeof v === "string" ? v : "");

export function foldProgress(view: ProgressView, payload: Payload | null | undefined): ProgressView {
  if (!payload || typeof payload !== "object") return view;
  switch (payload.phase) {
    case "queued":
      // Notes queued while a pass runs wait for the next one: the running pass stays shown.
      return view.state === "running" ? { ...view, queued: count(payload.queued) } : { ...view, state: "queued", queued: count(payload.queued) };
    case "start":
      return { ...view, state: "running", total: count(payload.total), seen: 0, current: null };
    case "note":
      return {
        ...view,
        state: "running",
        seen: view.seen + 1,
        total: Math.max(view.total, view.seen + 1),
        current: { rel: text(payload.rel), title: text(payload.title) },
      };
    case "end": {
      const failed = payload.error === true;
      return {
        ...view,
        state: "ended",
        current: null,
        queued: 0,
        last: {
          failed,
          applied: count(payload.applied),
          proposals: count(payload.proposals),
          requeued: count(payload.requeued),
          secureSkipped: count(payload.secureSkipped),
          stopped: payload.stopped === true,
        },
      };
    }
    default:
      // Phases this panel does not know yet leave the view as it is.
      return view;
  }
}

/** One line about the last pass, for the panel and its live region. */
export function outcomeLine(o: PassOutcome): string {
  if (o.failed) return "The last pass failed.";
  const parts = [
    `${o.applied} change${o.applied === 1 ? "" : "s"} made`,
    `${o.proposals} proposal${o.proposals === 1 ? "" : "s"}`,
  ];
  if (o.requeued > 0) parts.push(`${o.requeued} note${o.requeued === 1 ? "" : "s"} left for later`);
  if (o.secureSkipped > 0) parts.push(`${o.secureSkipped} secure note${o.secureSkipped === 1 ? "" : "s"} skipped`);
  return `${o.stopped ? "The last pass was stopped" : "The last pass finished"}: ${parts.join(", ")}.`;
}
