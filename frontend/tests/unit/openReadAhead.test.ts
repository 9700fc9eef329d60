// Opening a note asks the core for its text at once; the editor takes that
// read, once, for the note it was asked for, and never a read left behind by
// an open that did not end in the editor. The note is shown when its text is
// here (the screen changes once), or without it when the read is slow, and
// an open still waiting is overtaken by a later open or a tool.
import assert from "node:assert/strict";
import { beforeEach, describe, it } from "node:test";
import { useTransport } from "../../src/bridge/bridge.ts";
import { FakeTransport } from "../../src/bridge/fake.ts";
import { app, guardLeaving, openNote, openTool, readOpenedNote, SHOW_WITHOUT_TEXT_MS, takeOpenedRecord } from "../../src/main/app.ts";
import { eventually, note } from "./fixtures.ts";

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

describe("when an opened note is shown", () => {
  // Reads of "slow" answer only when the test lets them; reads of "bad" fail.
  let release: (() => void)[] = [];
  beforeEach(() => {
    release = [];
    useTransport(
      new FakeTransport().handle("corpus_read", (args) => {
        const { id } = args as { id: string };
        if (id === "bad") throw "The note cannot be read.";
        const record = { id, body: `text of ${id}`, revision: "r1" };
        return id === "slow" ? new Promise((resolve) => release.push(() => resolve(record))) : record;
      }),
    );
    app.set({ notes: [note("a"), note("b"), note("slow"), note("bad")] });
  });
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  const cases: { name: string; run: () => void; openId: string | null; tool?: string | null; ready?: string }[] = [
    { name: "not before its text is here, and then with it", run: () => openNote("a"), openId: "a", ready: "a" },
    { name: "the later of two opens", run: () => (openNote("a"), openNote("b")), openId: "b", ready: "b" },
    { name: "a read that fails still shows the editor, which says so", run: () => openNote("bad"), openId: "bad" },
    { name: "a tool overtakes an open still waiting", run: () => (openNote("slow"), openTool("chat")), openId: null, tool: "chat" },
    { name: "a board at once", run: () => openNote("c"), openId: "c" },
  ];
  for (const c of cases) {
    it(c.name, async () => {
      app.set({ notes: [note("a"), note("b"), { ...note("c"), kind: "board" }, note("slow"), note("bad")] });
      c.run();
      if (c.openId !== "c") assert.equal(app.get().openId, null, "shown before the read answered");
      await settle();
      assert.equal(app.get().openId, c.openId);
      if (c.tool !== undefined) assert.equal(app.get().tool, c.tool);
      if (c.ready) assert.equal(takeOpenedRecord(c.ready)?.body, `text of ${c.ready}`);
    });
  }
  it("a slow read shows the editor without its text, which then takes the read", async () => {
    openNote("slow");
    await settle();
    assert.equal(app.get().openId, null);
    await eventually("the editor is shown", () => app.get().openId === "slow", SHOW_WITHOUT_TEXT_MS * 20);
    assert.equal(takeOpenedRecord("slow"), null);
    const reply = readOpenedNote("slow");
    release.forEach((r) => r());
    assert.equal((await reply).body, "text of slow");
  });
});
