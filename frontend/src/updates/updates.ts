// Updates: a quiet check when the main window starts, and on request an
// install with its progress in whole percent, then a restart once every
// window has saved. A failed check says nothing (there is nothing to act
// on); a failed install shows the updater's sentence and keeps running.
import { invoke, openChannel, sentenceOf } from "../bridge/bridge";
import type { UpdateOffer } from "../bridge/commands";
import { createStore, useStore } from "../ui/store";

/** One message of the install's channel. */
export type InstallEvent =
  | { event: "Started"; data: { contentLength: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export interface Progress {
  total: number;
  received: number;
  percent: number;
}

export const NO_PROGRESS: Progress = { total: 0, received: 0, percent: 0 };

/**
 * The progress after an event: 0 at the start (the total is the announced
 * length, 0 when none), received/total rounded and at most 100 after each
 * chunk (0 while the total is 0), and 100 when the download is in.
 */
export function advance(p: Progress, e: InstallEvent): Progress {
  switch (e.event) {
    case "Started":
      return { total: Math.max(0, e.data.contentLength ?? 0), received: 0, percent: 0 };
    case "Progress": {
      const received = p.received + Math.max(0, e.data.chunkLength);
      const percent = p.total > 0 ? Math.min(100, Math.round((received / p.total) * 100)) : 0;
      return { ...p, received, percent };
    }
    case "Finished":
      return { ...p, percent: 100 };
    default:
      return p;
  }
}

export type UpdatePhase = "idle" | "available" | "installing" | "restarting" | "failed";

export interface UpdateState {
  phase: UpdatePhase;
  offer: UpdateOffer | null;
  progress: Progress;
  /** The updater's sentence after a failed install. */
  error: string | null;
  /** Put away for this session. */
  dismissed: boolean;
}

export const updates = createStore<UpdateState>({
  phase: "idle",
  offer: null,
  progress: NO_PROGRESS,
  error: null,
  dismissed: false,
});

/** An install is under way: the notice shows its progress and offers nothing to press. */
export function isBusy(phase: UpdatePhase): boolean {
  return phase === "installing" || phase === "restarting";
}

/**
 * Whether the notice is on screen: while an update is offered and the person
 * has not put it away ("Later" puts away a failed install too); an install
 * under way stays in view.
 */
export function noticeShown(s: Pick<UpdateState, "phase" | "offer" | "dismissed">): boolean {
  if (s.phase === "idle" || !s.offer) return false;
  return !s.dismissed || isBusy(s.phase);
}

export function useUpdates<T>(select: (s: UpdateState) => T): T {
  return useStore(updates, select);
}

let checked = false;
/** The start's quiet check (once per page). */
export async function checkQuietly(): Promise<void> {
  if (checked) return;
  checked = true;
  try {
    const offer = await invoke("plugin:updater|check");
    if (offer) updates.set({ phase: "available", offer });
  } catch {
    // No network, no manifest: nothing the person could act on now.
  }
}

/** Checks again (the offer may have moved on), installs with progress, then restarts. */
export async function installAndRestart(): Promise<void> {
  if (isBusy(updates.get().phase)) return;
  updates.set({ phase: "installing", progress: NO_PROGRESS, error: null });
  const channel = openChannel<InstallEvent>((e) => updates.set((s) => ({ progress: advance(s.progress, e) })));
  try {
    const offer = await invoke("plugin:updater|check");
    if (!offer) {
      updates.set({ phase: "idle", offer: null });
      return;
    }
    updates.set({ offer });
    await invoke("plugin:updater|download_and_install", { rid: offer.rid, onEvent: channel.arg });
    updates.set({ phase: "restarting" });
    await invoke("restart_after_flush");
  } catch (err) {
    updates.set({ phase: "failed", error: sentenceOf(err) });
  } finally {
    channel.close();
  }
}

export function dismiss(): void {
  updates.set({ dismissed: true });
}
