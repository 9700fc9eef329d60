// The capture draft: what note a capture becomes, where it goes, and that
// nothing typed is lost to a refused save, a double Enter or typing while
// a save runs.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { CaptureDraft, captureBody, intakeFolder, type CaptureIO } from "../../src/capture/capture";
import { note } from "./fixtures.ts";

describe("captureBody", () => {
  const cases: [string, string, string[], string][] = [
    ["text alone, trailing blank lines trimmed", "Buy milk\n\n", [], "Buy milk\n"],
    ["a new line inside is kept", "first\nsecond", [], "first\nsecond\n"],
    ["an image and a file after the text", "See these", ["Storage/shot one.png", "Storage/report.pdf"], "See these\n\n![shot one.png](/Storage/shot%20one.png)\n[report.pdf](/Storage/report.pdf)\n"],
    ["files alone", "  ", ["storage/images/a(1).jpg"], "![a(1).jpg](/storage/images/a(1).jpg)\n"],
    ["nothing", " \n ", [], ""],
  ];
  for (const [name, text, files, body] of cases) {
    it(name, () => assert.equal(captureBody(text, files), body));
  }
});

describe("intakeFolder", () => {
  it("is the contract vault's intake lane, else the plain folder's Inbox", () => {
    const config = (isTavrin: boolean) => ({ corpus: { absPath: "/v", isTavrin, tavrinId: null, perms: null, brainEnabled: true } });
    assert.equal(intakeFolder(config(true)), "wiki/_inbox");
    assert.equal(intakeFolder(config(false)), "Inbox");
    assert.equal(intakeFolder(null), "Inbox");
  });
});

/** A core whose create answers when the test says so. */
function scriptedCore() {
  const created: { folderId: string; body: string }[] = [];
  let release: (() => void) | null = null;
  let refuse: string | null = null;
  const io: CaptureIO = {
    folder: async () => "Inbox",
    create: (folderId, body) =>
      new Promise((resolve, reject) => {
        release = () => {
          if (refuse) return reject(new Error(refuse));
          created.push({ folderId, body });
          resolve(note(`n${created.length}`, { folderId: "Inbox", diskFolderId: "Inbox" }));
        };
      }),
  };
  const settle = async () => {
    while (!release) await new Promise((r) => setImmediate(r));
    const r = release;
    release = null;
    r();
    await new Promise((r2) => setImmediate(r2));
  };
  return { io, created, settle, refuseWith: (s: string | null) => (refuse = s) };
}

describe("CaptureDraft.save", () => {
  it("makes one note in the Inbox and empties the draft; an empty draft makes none", async () => {
    const core = scriptedCore();
    const draft = new CaptureDraft(core.io);
    assert.equal(await draft.save(), null);
    draft.setText("An idea");
    draft.attach(["Storage/a.png", "Storage/a.png"]);
    const saving = draft.save();
    const again = draft.save(); // a second Enter, or the quit handshake, while the first save runs
    await core.settle();
    assert.equal((await saving)?.id, "n1");
    assert.equal((await again)?.id, "n1");
    assert.deepEqual(core.created, [{ folderId: "Inbox", body: "An idea\n\n![a.png](/Storage/a.png)\n" }]);
    assert.equal(draft.snapshot().text, "");
    assert.deepEqual(draft.snapshot().attachments, []);
    assert.equal(draft.empty, true);
  });

  it("keeps every word and file when the core refuses, and shows its sentence", async () => {
    const core = scriptedCore();
    const draft = new CaptureDraft(core.io);
    draft.setText("Keep me");
    draft.attach(["Storage/b.pdf"]);
    core.refuseWith("this vault is connected read-only — allow writes in Settings → Location first");
    const saving = draft.save();
    await core.settle();
    await assert.rejects(saving, /read-only/);
    assert.equal(draft.snapshot().text, "Keep me");
    assert.deepEqual(draft.snapshot().attachments, ["Storage/b.pdf"]);
    assert.match(draft.snapshot().error ?? "", /read-only/);
    assert.equal(draft.snapshot().saving, false);
    core.refuseWith(null);
    const retry = draft.save();
    await core.settle();
    assert.equal((await retry)?.id, "n1");
    assert.equal(core.created[0]?.body, "Keep me\n\n[b.pdf](/Storage/b.pdf)\n");
  });

  it("keeps what was typed or dropped while the save ran as the next draft", async () => {
    const core = scriptedCore();
    const draft = new CaptureDraft(core.io);
    draft.setText("first");
    const saving = draft.save();
    draft.setText("first\nsecond thought");
    draft.attach(["Storage/late.png"]);
    await core.settle();
    await saving;
    assert.equal(draft.snapshot().text, "second thought");
    assert.deepEqual(draft.snapshot().attachments, ["Storage/late.png"]);
    assert.equal(core.created[0]?.body, "first\n");
  });
});
