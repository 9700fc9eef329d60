// Opening a note asks the core for its text at once; the editor takes that
// read, once, for the note it was asked for, and never a read left behind by
// an open that did not end in the editor.
import assert from "node:assert/strict";
import { beforeEach, describe, it } from "node:test";
import { useTransport } from "../../src/bridge/bridge.ts";
import { FakeTransport } from "../../src/bridge/fake.ts";
import { app, guardLeaving, openNote, openTool, readOpenedNote } from "../../src/main/app.ts";
import { note } from "./fixtures.ts";

let reads: string[] = [];

beforeEach(() => {
  reads = [];
  useTransport(
    new FakeTransport().handle("corpus_read", (args) => {
      const { id } = args as { id: string };
      reads.push(id);
      return { id, body: `text of ${id} #${reads.length}`, revision: "r1" };
    }),
  );
  guardLeaving(null);
  app.set({ phase: "ready", notes: [note("a"), note("b"), { ...note("c"), kind: "board" }], openId: null, tool: null, overlay: null });
});

describe("the read of an opened note", () => {
  const cases: { name: string; steps: (() => void)[]; take: string; reads: string[]; body: string }[] = [
    { name: "the editor takes the read the open started", steps: [() => openNote("a")], take: "a", reads: ["a"], body: "text of a #1" },
    { name: "a second take reads afresh", steps: [() => openNote("a"), () => void readOpenedNote("a")], take: "a", reads: ["a", "a"], body: "text of a #2" },
    { name: "a note opened over another takes its own read", steps: [() => openNote("a"), () => openNote("b")], take: "b", reads: ["a", "b"], body: "text of b #2" },
    { name: "a tool opened meanwhile drops the read", steps: [() => openNote("a"), () => openTool("chat")], take: "a", reads: ["a", "a"], body: "text of a #2" },
    { name: "a board is not read as a note", steps: [() => openNote("c")], take: "a", reads: ["a"], body: "text of a #1" },
  ];
  for (const c of cases) {
    it(c.name, async () => {
      for (const step of c.steps) step();
      const record = await readOpenedNote(c.take);
      assert.equal(record.body, c.body);
      assert.deepEqual(reads, c.reads);
    });
  }
});
