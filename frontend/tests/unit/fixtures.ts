// Small listing records and a wait shared by the unit tests.
import assert from "node:assert/strict";
import type { NoteMeta } from "../../src/bridge/commands.ts";

/** A plain note at the vault's root, titled by its id; `over` sets what a case needs. */
export function note(id: string, over: Partial<NoteMeta> = {}): NoteMeta {
  return {
    id,
    title: id,
    snippet: "",
    bodyEmpty: false,
    aliases: [],
    folderId: "",
    diskFolderId: "",
    createdAt: 0,
    updatedAt: 0,
    pinned: false,
    origin: null,
    kind: "note",
    ...over,
  };
}

/**
 * Resolves once `ok` holds (what a test waits for runs through a few promise
 * hops or timers), checking every few milliseconds; fails with `what` (a
 * function, to say how things stood at the end) once `ms` have passed.
 */
export async function eventually(what: string | (() => string), ok: () => boolean, ms = 5000): Promise<void> {
  const deadline = Date.now() + ms;
  while (!ok()) {
    if (Date.now() > deadline) assert.fail(`timed out waiting until ${typeof what === "string" ? what : what()}`);
    await new Promise((r) => setTimeout(r, 5));
  }
}
