// Images pasted or dropped into a note: the name they are stored under, the
// link written into the note, and where it goes while the image is stored.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { EditorState } from "@codemirror/state";
import { useTransport } from "../../src/bridge/bridge.ts";
import { FakeTransport } from "../../src/bridge/fake.ts";
import { storePastedImage } from "../../src/documents/files.ts";
import { imageFileName, imageFiles, imageMarkdown, imageResolver, relativeTo } from "../../src/editor/images.ts";
import { pendingImageState } from "../../src/editor/markdown.ts";

describe("pasted images", () => {
  const at = new Date(2026, 11, 17, 9, 5, 3);
  const names: { file: { type: string; name: string }; name: string; now?: Date }[] = [
    { file: { type: "image/png", name: "image.png" }, name: "pasted-20261217-090503.png" },
    { file: { type: "image/jpeg", name: "" }, name: "pasted-20261217-090503.jpg" },
    { file: { type: "image/jpeg", name: "" }, name: "pasted-20260102-030405.jpg", now: new Date(2026, 0, 2, 3, 4, 5) },
    { file: { type: "image/webp", name: "diagram.webp" }, name: "diagram.webp" },
    { file: { type: "image/heic", name: "" }, name: "pasted-20261217-090503.heic" },
    { file: { type: "image/tiff", name: "" }, name: "pasted-20261217-090503.tiff" },
    { file: { type: "image/jpeg", name: "Holiday Photo.JPG" }, name: "Holiday Photo.JPG" },
    { file: { type: "image/png", name: "../../etc/x.png" }, name: "x.png" },
    { file: { type: "image/png", name: ".hidden.png" }, name: "hidden.png" },
    { file: { type: "image/webp", name: "notes.txt" }, name: "pasted-20261217-090503.webp" },
  ];
  for (const c of names) {
    it(`stores ${JSON.stringify(c.file.name)} (${c.file.type}) as ${c.name}`, () => assert.equal(imageFileName(c.file, c.now ?? at), c.name));
  }

  it("takes only the image types the vault stores", () => {
    const files = [{ type: "image/png" }, { type: "image/svg+xml" }, { type: "text/plain" }, { type: "image/gif" }];
    assert.deepEqual(imageFiles(files).map((f) => f.type), ["image/png", "image/gif"]);
  });

  it("stores pasted image data under a name of its own type, which the core's content check accepts", async () => {
    const fake = new FakeTransport().handle("corpus_create_image_asset", (args) => `Storage/${(args as { name: string }).name}`);
    useTransport(fake);
    const heic = new Blob([new Uint8Array([0, 0, 0, 24, 0x66, 0x74, 0x79, 0x70])], { type: "image/heic" });
    const stored = await storePastedImage(heic);
    assert.match(stored, /^Storage\/pasted-\d{8}-\d{6}\.heic$/);
    const args = fake.calls[0]!.args as { rootId: string; base64: string };
    assert.deepEqual([args.rootId, args.base64], ["default", "AAAAGGZ0eXA="]);
    assert.equal(await storePastedImage(heic, "mine.heic"), "Storage/mine.heic");
  });

  const links: { note: string; asset: string; link: string }[] = [
    { note: "Inbox/idea.md", asset: "Storage/pasted.png", link: "../Storage/pasted.png" },
    { note: "idea.md", asset: "storage/images/a.png", link: "storage/images/a.png" },
    { note: "storage/notes/deep/n.md", asset: "storage/images/a.png", link: "../../images/a.png" },
    { note: "storage/images.md", asset: "storage/images/a.png", link: "images/a.png" },
    { note: "", asset: "Storage/a.png", link: "Storage/a.png" },
  ];
  for (const c of links) {
    it(`links ${c.asset} from ${c.note || "an unknown place"} as ${c.link}`, () => assert.equal(relativeTo(c.note, c.asset), c.link));
  }

  it("finds a linked image from the note's folder, or from the root for a leading slash", async () => {
    const fake = new FakeTransport()
      .handle("corpus_note_path", (args) => ((args as { id: string }).id === "q" ? "Inbox/quick.md" : Promise.reject("no such note")))
      .handle("corpus_abs", (args) => `/vault/${(args as { rel: string }).rel}`);
    useTransport(fake);
    const quick = imageResolver("q");
    const cases: [string, string][] = [
      ["../Storage/My%20shot.png", "/vault/Storage/My shot.png"],
      ["pic.png", "/vault/Inbox/pic.png"],
      ["./a/../b.png", "/vault/Inbox/b.png"],
      ["/Storage/x.png", "/vault/Storage/x.png"],
      ["../../../x.png", "/vault/x.png"],
      ["bad%E0%A4%A.png", "/vault/Inbox/bad%E0%A4%A.png"],
    ];
    for (const [src, abs] of cases) assert.equal(await quick(src), abs, src);
    assert.equal(fake.calls.filter((c) => c.cmd === "corpus_note_path").length, 1, "the note's path is asked once");
    assert.equal(await imageResolver("gone")("pic.png"), "/vault/pic.png");
  });

  it("writes a link the image pattern reads back whole", () => {
    assert.equal(imageMarkdown("My [best] shot", "../Storage/My shot (1).png"), "![My  best  shot](../Storage/My%20shot%20%281%29.png)");
    assert.equal(decodeURI("../Storage/My%20shot%20%281%29.png".replace(/%28/g, "(").replace(/%29/g, ")")), "../Storage/My shot (1).png");
  });

  it("keeps an image's place while the note is edited around it", () => {
    const { field, add, done } = pendingImageState;
    let state = EditorState.create({ doc: "one two three", extensions: [field] });
    state = state.update({ effects: add.of({ id: 1, pos: 4 }) }).state; // before "two"
    state = state.update({ changes: { from: 0, insert: ">> " } }).state; // typed above
    assert.equal(state.field(field).get(1), 7);
    state = state.update({ changes: { from: 7, insert: "new " } }).state; // typed at that very place
    assert.equal(state.field(field).get(1), 7, "what is typed there goes after the image");
    state = state.update({ changes: { from: 3, to: 11 } }).state; // the place itself deleted
    assert.equal(state.field(field).get(1), 3);
    state = state.update({ effects: done.of(1) }).state;
    assert.equal(state.field(field).has(1), false);
  });
});
