// The autosave and conflict machine against a scripted vault: a note on
// "disk" with a revision, writes refused when the expected revision and body
// no longer match, and outside writers that change the disk between steps.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { FakeTransport } from "../../src/bridge/fake";
import { invoke, useTransport } from "../../src/bridge/bridge";
import { NoteAutosave, type AutosaveIO, type NoteText } from "../../src/editor/autosave";

class Disk {
  body: string;
  revision: number;
  frontMatter = 0;
  writes: string[] = [];
  failNext: string | null = null;
  constructor(body: string) {
    this.body = body;
    this.revision = 1;
  }
  rev(): string {
    return `r${this.revision}`;
  }
  outsideWrite(body: string): void {
    this.body = body;
    this.revision++;
  }
  touchFrontMatter(): void {
    this.frontMatter++;
    this.revision++;
  }
}

// The core's corpus_read and corpus_write over a FakeTransport, with the
// store's guard: the write passes when expectedBody equals the body on disk
// or expectedRevision equals its revision.
function coreFor(disk: Disk): FakeTransport {
  const t = new FakeTransport();
  t.handle("corpus_read", () => ({ id: "n1", body: disk.body, revision: disk.rev() }));
  t.handle("corpus_write", (raw) => {
    const args = raw as { body: string; expectedRevision: string; expectedBody?: string };
    if (disk.failNext) {
      const why = disk.failNext;
      disk.failNext = null;
      throw why;
    }
    if (args.expectedBody !== disk.body && args.expectedRevision !== disk.rev()) {
      throw `revision conflict: expected ${args.expectedRevision}, found ${disk.rev()}; the file changed after it was opened`;
    }
    disk.body = args.body;
    disk.revision++;
    disk.writes.push(args.body);
    return { id: "n1", revision: disk.rev() };
  });
  return t;
}

const io: AutosaveIO = {
  read: async (id) => {
    const r = await invoke("corpus_read", { id });
    return { body: r.body, revision: r.revision };
  },
  write: async (id, body, expectedRevision, expectedBody) =>
    (await invoke("corpus_write", { id, body, expectedRevision, expectedBody })).revision,
};

// A scheduler the test fires by hand: no clocks, no sleeps.
class ManualTimer {
  pending: (() => void) | null = null;
  schedule = (_ms: number, fn: () => void) => {
    this.pending = fn;
    return () => {
      if (this.pending === fn) this.pending = null;
    };
  };
  fire(): void {
    const fn = this.pending;
    this.pending = null;
    fn?.();
  }
}

async function settle(): Promise<void> {
  for (let i = 0; i < 20; i++) await new Promise((r) => setImmediate(r));
}

function open(disk: Disk) {
  useTransport(coreFor(disk));
  const timer = new ManualTimer();
  const initial: NoteText = { body: disk.body, revision: disk.rev() };
  const saver = new NoteAutosave("n1", initial, io, timer.schedule);
  const shown: string[] = [];
  saver.onReplace((b) => shown.push(b));
  return { saver, timer, shown };
}

describe("autosave", () => {
  it("writes the text once typing stops, guarded by the revision it was read at", async () => {
    const disk = new Disk("one");
    const { saver, timer } = open(disk);
    saver.edit("one t");
    saver.edit("one two");
    assert.equal(saver.snapshot().status, "unsaved");
    assert.equal(disk.writes.length, 0, "nothing is written while typing goes on");
    timer.fire();
    await settle();
    assert.deepEqual(disk.writes, ["one two"]);
    assert.equal(saver.snapshot().status, "saved");
    assert.equal(saver.revision, disk.rev());
    saver.edit("one two three");
    await saver.flush();
    assert.deepEqual(disk.writes, ["one two", "one two three"], "the second save uses the first save's revision");
  });

  it("flush writes at once and cancels the pending timer; with nothing typed it writes nothing", async () => {
    const disk = new Disk("a");
    const { saver, timer } = open(disk);
    await saver.flush();
    assert.equal(disk.writes.length, 0);
    saver.edit("ab");
    await saver.flush();
    assert.equal(timer.pending, null);
    assert.deepEqual(disk.writes, ["ab"]);
  });

  it("a change of the front matter alone does not hold up the next save", async () => {
    const disk = new Disk("text");
    const { saver } = open(disk);
    disk.touchFrontMatter(); // pinning the note rewrites the file
    saver.edit("text more");
    await saver.flush();
    assert.deepEqual(disk.writes, ["text more"]);
  });

  const conflictCases: {
    name: string;
    resolve: (s: NoteAutosave) => Promise<void> | void;
    disk: string;
    editor: string;
  }[] = [
    { name: "keep mine", resolve: (s) => s.keep(), disk: "base mine", editor: "base mine" },
    { name: "take theirs", resolve: (s) => s.takeTheirs(), disk: "base theirs", editor: "base theirs" },
    {
      name: "merge by hand",
      resolve: (s) => s.keep("base mine and theirs"),
      disk: "base mine and theirs",
      editor: "base mine and theirs",
    },
  ];
  for (const c of conflictCases) {
    it(`an outside write while typing: the save is refused, both texts are held, then ${c.name}`, async () => {
      const disk = new Disk("base");
      const { saver, shown } = open(disk);
      saver.edit("base mine");
      disk.outsideWrite("base theirs");
      await assert.rejects(saver.flush());
      const snap = saver.snapshot();
      assert.equal(snap.status, "conflict");
      assert.deepEqual(snap.conflict && { mine: snap.conflict.mine, theirs: snap.conflict.theirs }, {
        mine: "base mine",
        theirs: "base theirs",
      });
      assert.equal(disk.body, "base theirs", "the other writer's text is not overwritten unasked");
      await assert.rejects(saver.flush(), "a quit cannot pass while the conflict is open");
      await c.resolve(saver);
      assert.equal(saver.snapshot().status, "saved");
      assert.equal(disk.body, c.disk);
      assert.equal(shown.at(-1), c.editor);
    });
  }

  it("an outside change with nothing typed appears in the editor at once", async () => {
    const disk = new Disk("old");
    const { saver, shown } = open(disk);
    disk.outsideWrite("new from elsewhere");
    await saver.outsideChange();
    assert.deepEqual(shown, ["new from elsewhere"]);
    assert.equal(saver.text, "new from elsewhere");
    saver.edit("new from elsewhere, edited");
    await saver.flush();
    assert.equal(disk.body, "new from elsewhere, edited");
  });

  it("an outside change while text is unsaved opens the conflict and keeps the typed text", async () => {
    const disk = new Disk("old");
    const { saver, shown, timer } = open(disk);
    saver.edit("old + typed");
    disk.outsideWrite("old + theirs");
    await saver.outsideChange();
    assert.equal(saver.snapshot().status, "conflict");
    assert.equal(saver.text, "old + typed");
    assert.deepEqual(shown, [], "the editor keeps the typed text");
    assert.equal(timer.pending, null, "no save is attempted over the other text");
    saver.edit("old + typed more");
    assert.equal(saver.snapshot().conflict?.mine, "old + typed more");
  });

  it("its own write coming back as a change is no outside change", async () => {
    const disk = new Disk("x");
    const { saver, shown } = open(disk);
    saver.edit("xy");
    await saver.flush();
    await saver.outsideChange();
    assert.deepEqual(shown, []);
    assert.equal(saver.snapshot().status, "saved");
  });

  it("a write that fails for another reason keeps the text unsaved and reports the sentence", async () => {
    const disk = new Disk("x");
    const { saver } = open(disk);
    saver.edit("xy");
    disk.failNext = "this vault is connected read-only — allow writes in Settings → Location first";
    await assert.rejects(saver.flush(), /connected read-only/);
    const snap = saver.snapshot();
    assert.equal(snap.status, "failed");
    assert.equal(snap.error, "this vault is connected read-only — allow writes in Settings → Location first");
    assert.equal(saver.text, "xy");
    await saver.flush();
    assert.equal(disk.body, "xy", "the next attempt writes the kept text");
    assert.equal(saver.snapshot().status, "saved");
  });

  it("a conflict whose other text equals the typed text ends without asking", async () => {
    const disk = new Disk("a");
    const { saver } = open(disk);
    saver.edit("same");
    disk.outsideWrite("same");
    await saver.flush();
    assert.equal(saver.snapshot().status, "saved");
    assert.equal(saver.revision, disk.rev());
  });

  describe("changes reported unread", () => {
    // Each step: the text the editor now holds; the machine may read it only where `reads` says.
    const cases: { name: string; steps: string[]; readWhileTyping: number; reads: number; written: string[] }[] = [
      { name: "typing is not read until the save, which writes the last text", steps: ["ab", "abc", "abcd"], readWhileTyping: 0, reads: 1, written: ["abcd"] },
      { name: "typing back to the saved text is read, shown saved and not written", steps: ["ab", "a"], readWhileTyping: 1, reads: 1, written: [] },
      { name: "another text of the saved text's length is read and saved", steps: ["b"], readWhileTyping: 1, reads: 1, written: ["b"] },
    ];
    for (const c of cases) {
      it(c.name, async () => {
        const disk = new Disk("a");
        const { saver, timer } = open(disk);
        let reads = 0;
        for (const text of c.steps) {
          saver.editLazily(() => (reads++, text), text.length);
        }
        const readWhileTyping = reads;
        assert.equal(saver.snapshot().status, c.written.length ? "unsaved" : "saved");
        timer.fire();
        await saver.flush();
        assert.equal(readWhileTyping, c.readWhileTyping);
        assert.equal(reads, c.reads);
        assert.equal(saver.snapshot().status, "saved");
        assert.deepEqual(disk.writes, c.written);
      });
    }

    it("in a conflict the change is read at once and kept as the typed text", async () => {
      const disk = new Disk("base");
      const { saver } = open(disk);
      saver.edit("base mine");
      disk.outsideWrite("base theirs");
      await saver.flush().catch(() => undefined);
      saver.editLazily(() => "base mine more", 14);
      assert.equal(saver.snapshot().conflict?.mine, "base mine more");
    });
  });
});
