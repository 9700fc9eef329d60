// The save handshake: before a quit, restart or vault switch the core asks
// every window to save ("velkin:flush-before-quit" with an attempt id) and
// waits for each window's quit_flush_done. Editors register a saver that
// writes their pending edits, so nothing typed is lost.
import { invoke, listen, sentenceOf } from "./bridge";

const savers = new Set<() => Promise<void>>();
let lastError: string | null = null;

/** Registers a flush of pending edits; returns the function that removes it. */
export function registerSaver(save: () => Promise<void>): () => void {
  const entry = () => save();
  savers.add(entry);
  return () => {
    savers.delete(entry);
  };
}

/** Runs every saver (all of them, even after one fails); false if any failed. */
export async function flushAll(): Promise<boolean> {
  const results = await Promise.allSettled([...savers].map((save) => Promise.resolve().then(save)));
  const failed = results.find((r): r is PromiseRejectedResult => r.status === "rejected");
  lastError = failed ? sentenceOf(failed.reason) : null;
  return !failed;
}

/** Answers every save request of the core; installed once at startup. */
export function installFlushHandshake(): () => void {
  return listen("velkin:flush-before-quit", (payload) => {
    const attemptId = payload?.attemptId;
    if (typeof attemptId !== "number") return;
    void flushAll().then((ok) =>
      invoke("quit_flush_done", ok ? { attemptId, ok } : { attemptId, ok, error: lastError ?? "a save failed" }).catch(
        (err: unknown) => console.error("quit_flush_done failed", err),
      ),
    );
  });
}
