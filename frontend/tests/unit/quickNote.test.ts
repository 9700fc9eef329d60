// Which note the quick panel edits: the remembered one, else one titled
// "Quick note", else a new one in the Inbox, remembered without losing the
// other keys of the view state (and never writing over a file it cannot read).
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import type { NoteMeta, NoteRecord } from "../../src/bridge/commands";
import { QUICK_NOTE_BODY, resolveQuickNote, type QuickNoteIO } from "../../src/quick/quickNote";
import { note } from "./fixtures.ts";

function vault(viewState: string, notes: { id: string; title: string; folderId?: string; updatedAt?: number }[]) {
  const state = { viewState, writes: [] as string[], created: [] as { folderId: string; body: string }[] };
  const listed = (): NoteMeta[] =>
    notes.map((n) => note(n.id, { title: n.title, folderId: n.folderId ?? "", updatedAt: n.updatedAt ?? 0 }));
  const io: QuickNoteIO = {
    readViewState: async () => state.viewState,
    writeViewState: async (c) => {
      state.writes.push(c);
      state.viewState = c;
    },
    read: async (id): Promise<NoteRecord> => {
      if (!notes.some((n) => n.id === id)) throw new Error(`note not found: ${id}`);
      return { id, folderId: "", diskFolderId: "", body: "", revision: "r", createdAt: 0, updatedAt: 0, pinned: false, origin: null };
    },
    list: async () => listed(),
    folder: async () => "Inbox",
    create: async (folderId, body) => {
      state.created.push({ folderId, body });
      notes.push({ id: "new1", title: "Quick note", folderId });
      return listed().at(-1)!;
    },
  };
  return { io, state };
}

describe("resolveQuickNote", () => {
  it("opens the remembered note and writes nothing", async () => {
    const v = vault(JSON.stringify({ quickNoteId: "q7" }), [{ id: "q7", title: "Renamed since" }]);
    assert.equal((await resolveQuickNote(v.io)).id, "q7");
    assert.deepEqual(v.state.writes, []);
    assert.deepEqual(v.state.created, []);
  });

  it("takes over the newest live note titled Quick note when the remembered one is gone, keeping other keys", async () => {
    const v = vault(JSON.stringify({ quickNoteId: "gone", sidebar: { width: 240 } }), [
      { id: "old", title: "Quick note", updatedAt: 1 },
      { id: "newer", title: "quick note", updatedAt: 5 },
      { id: "binned", title: "Quick note", folderId: "Trash", updatedAt: 9 },
    ]);
    assert.equal((await resolveQuickNote(v.io)).id, "newer");
    assert.deepEqual(JSON.parse(v.state.viewState), { quickNoteId: "newer", sidebar: { width: 240 } });
  });

  it("makes one in the Inbox when there is none, and finds it by its title when the view state cannot be read", async () => {
    const v = vault("", [{ id: "other", title: "Groceries" }]);
    assert.equal((await resolveQuickNote(v.io)).id, "new1");
    assert.deepEqual(v.state.created, [{ folderId: "Inbox", body: QUICK_NOTE_BODY }]);
    assert.deepEqual(JSON.parse(v.state.viewState), { quickNoteId: "new1" });

    const broken = vault("{not json", [{ id: "q", title: "Quick note" }]);
    assert.equal((await resolveQuickNote(broken.io)).id, "q");
    assert.deepEqual(broken.state.writes, [], "a view state it cannot read is left as it is");
  });
});
