// A tool takes the editor's place and unmounts it, so it opens only when the
// open note has nothing unsaved it would lose, as opening another note does.
import assert from "node:assert/strict";
import { beforeEach, describe, it } from "node:test";
import { useTransport } from "../../src/bridge/bridge.ts";
import { FakeTransport } from "../../src/bridge/fake.ts";
import { NoteAutosave } from "../../src/editor/autosave.ts";
import { autosaveIO, unsavedGuard } from "../../src/editor/noteEditing.ts";
import { ACTIONS } from "../../src/main/actions.ts";
import { app, guardLeaving } from "../../src/main/app.ts";
import { note } from "./fixtures.ts";

const never = () => () => undefined;
const action = (id: string) => ACTIONS.find((a) => a.id === id)!;

/** An open note "n1" whose write the core refuses; `disk` is what a read then finds. */
async function refusedNote(disk: string, why: string): Promise<NoteAutosave> {
  const fake = new FakeTransport()
    .handle("corpus_write", () => {
      throw why;
    })
    .handle("corpus_read", () => ({ id: "n1", body: disk, revision: "r2" }));
  useTransport(fake);
  const m = new NoteAutosave("n1", { body: "start", revision: "r1" }, autosaveIO(), never);
  m.edit("start, and more typed here");
  await m.flush().catch(() => undefined);
  guardLeaving(unsavedGuard(m));
  return m;
}

describe("leaving the editor for a tool", () => {
  beforeEach(() => {
    guardLeaving(null);
    app.set({ phase: "ready", notes: [note("n1")], openId: "n1", tool: null, overlay: "commands", toasts: [], renaming: false });
  });

  const cases = [
    { name: "a conflict", disk: "changed elsewhere", status: "conflict", sentence: "Choose which text to keep before opening another note." },
    { name: "a failed write", disk: "start", status: "failed", sentence: "This note is not saved (disk full). Copy what you need, or open the other note again to leave it." },
  ];
  for (const c of cases) {
    it(`is refused with the editor's sentence after ${c.name}`, async () => {
      const m = await refusedNote(c.disk, "disk full");
      assert.equal(m.snapshot().status, c.status);
      for (const id of ["tool.chat", "tool.documents"]) {
        await action(id).run();
        assert.equal(app.get().tool, null, id);
        assert.equal(app.get().overlay, null, "the palette that asked closes");
        assert.equal(app.get().toasts.at(-1)?.text, c.sentence);
        if (c.status === "failed") break; // the warning is given once; the next attempt leaves
      }
    });
  }

  it("opens the tool when nothing is unsaved, and rename is then unavailable", async () => {
    const m = new NoteAutosave("n1", { body: "start", revision: "r1" }, autosaveIO(), never);
    guardLeaving(unsavedGuard(m));
    assert.equal(action("note.rename").available!(), true);
    await action("tool.chat").run();
    assert.equal(app.get().tool, "chat");
    assert.deepEqual(app.get().toasts, []);
    assert.equal(action("note.rename").available!(), false);
  });
});
