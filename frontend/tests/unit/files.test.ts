// Names and references of files brought into the vault.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { bytesToBase64 } from "../../src/ui/base64";
import { dropPaths, extensionOf, fileMarkdown, isConvertible, pasteCarriesFiles, pdfNameFor } from "../../src/documents/files";

describe("file names", () => {
  it("reads extensions case-blind and only after a name", () => {
    const cases: [string, string][] = [
      ["Storage/Report.PDF", "pdf"],
      ["a/b.tar.gz", "gz"],
      ["a/.hidden", ""],
      ["a/plain", ""],
      ["dir.x/file", ""],
    ];
    for (const [path, ext] of cases) assert.equal(extensionOf(path), ext, path);
    assert.deepEqual(["x.doc", "x.RTF", "x.odt", "x.pdf", "x.docx", "x.txt"].map(isConvertible), [true, true, true, true, false, false]);
  });

  it("gives a PDF copy a safe one-component name", () => {
    const cases: [string, string][] = [
      ["Weekly plan", "Weekly plan.pdf"],
      ["a/b: c?", "a b c.pdf"],
      ["..secret", "secret.pdf"],
      ["   ", "Note.pdf"],
    ];
    for (const [title, name] of cases) assert.equal(pdfNameFor(title), name, title);
  });
});

describe("references and payloads", () => {
  it("links images inline and other files plainly, with encoded targets and escaped labels", () => {
    assert.equal(fileMarkdown("storage/images/my shot.png"), "![my shot.png](/storage/images/my%20shot.png)");
    assert.equal(fileMarkdown("Storage/[draft] #2.docx"), "[\\[draft\\] #2.docx](/Storage/%5Bdraft%5D%20%232.docx)");
  });

  it("takes only the text paths of a drop", () => {
    assert.deepEqual(dropPaths({ paths: ["/a", 3, "", "/b"], position: { x: 0, y: 0 } }), ["/a", "/b"]);
    assert.deepEqual(dropPaths(null), []);
    assert.deepEqual(dropPaths({ paths: "nope" }), []);
  });

  it("tells a paste of files from a paste of text", () => {
    const data = (types: string[], files = 0) => ({ types, files: { length: files } as unknown as FileList });
    assert.equal(pasteCarriesFiles(data(["text/plain"])), false);
    assert.equal(pasteCarriesFiles(data(["text/plain", "text/uri-list"])), true);
    assert.equal(pasteCarriesFiles(data(["Files"])), true);
    assert.equal(pasteCarriesFiles(data(["image/png"], 1)), true);
    assert.equal(pasteCarriesFiles(null), false);
  });

  it("encodes bytes as padded base64, also beyond one slice", () => {
    assert.equal(bytesToBase64(new Uint8Array([0xff, 0x00])), "/wA=");
    for (const big of [new Uint8Array(100_000).map((_, i) => i & 0xff), new Uint8Array(100_000).map((_, i) => (i * 7919) % 256)]) {
      assert.equal(bytesToBase64(big), Buffer.from(big).toString("base64"));
    }
  });
});
