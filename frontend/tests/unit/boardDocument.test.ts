// A board's file text and the drawn scene: what a save keeps, drops and counts as a change.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { composeBoard, drawingKey, parseBoard, type SceneElement } from "../../src/boards/document";

const rect = (id: string, version = 1, extra: Partial<SceneElement> = {}): SceneElement => ({ id, type: "rectangle", version, versionNonce: 7, ...extra });

describe("board documents", () => {
  it("keeps the document's own keys and replaces only the drawing", () => {
    const text = JSON.stringify({
      type: "excalidraw",
      version: 2,
      source: "velkin",
      elements: [rect("a")],
      appState: { viewBackgroundColor: "#fff" },
      files: {},
      velkinMeta: { description: "plan", tags: "work" },
      extra: [1, 2],
    });
    const parsed = parseBoard(text);
    assert.ok(!("problem" in parsed));
    const saved = JSON.parse(
      composeBoard(parsed.document, {
        elements: [rect("a", 2), rect("b")],
        appState: { viewBackgroundColor: "#000", zoom: { value: 2 }, selectedElementIds: { a: true }, gridModeEnabled: true },
        files: {},
      }),
    );
    assert.deepEqual(saved.velkinMeta, { description: "plan", tags: "work" });
    assert.deepEqual(saved.extra, [1, 2]);
    assert.equal(saved.type, "excalidraw");
    assert.deepEqual(saved.elements.map((e: SceneElement) => [e.id, e.version]), [["a", 2], ["b", 1]]);
    // Only the view settings worth keeping; zoom and selection are the window's.
    assert.deepEqual(saved.appState, { viewBackgroundColor: "#000", gridModeEnabled: true });
  });

  it("leaves out deleted elements and the images no element shows", () => {
    const saved = JSON.parse(
      composeBoard(
        { type: "excalidraw", version: 2 },
        {
          elements: [rect("gone", 3, { isDeleted: true, type: "image", fileId: "f1" }), rect("img", 1, { type: "image", fileId: "f2" })],
          appState: {},
          files: { f1: { id: "f1", dataURL: "data:1" }, f2: { id: "f2", dataURL: "data:2" } },
        },
      ),
    );
    assert.deepEqual(saved.elements.map((e: SceneElement) => e.id), ["img"]);
    assert.deepEqual(Object.keys(saved.files), ["f2"]);
    assert.equal(saved.source, "velkin");
  });

  it("refuses to draw a text that is not a document, with a sentence", () => {
    for (const text of ["{not json", "[1,2]", "null", '"board"']) {
      const parsed = parseBoard(text);
      assert.ok("problem" in parsed, text);
      assert.match(parsed.problem, /board/);
    }
    const empty = parseBoard('{"type":"excalidraw"}');
    assert.ok(!("problem" in empty));
    assert.deepEqual([empty.elements, empty.appState, empty.files], [[], {}, {}]);
  });

  it("changes its drawing key only when the drawing changes", () => {
    const base = drawingKey([rect("a"), rect("b")], {});
    assert.equal(drawingKey([rect("a"), rect("b")], {}), base, "same elements, same key");
    const changed: [string, SceneElement[]][] = [
      ["an element moved", [rect("a", 2), rect("b")]],
      ["an element added", [rect("a"), rect("b"), rect("c")]],
      ["an element deleted", [rect("a"), rect("b", 1, { isDeleted: true })]],
      ["the order changed", [rect("b"), rect("a")]],
    ];
    for (const [what, elements] of changed) assert.notEqual(drawingKey(elements, {}), base, what);
    const img = [rect("i", 1, { type: "image", fileId: "f" })];
    assert.notEqual(drawingKey(img, { f: { id: "f" } }), drawingKey(img, {}), "an image's file arrived");
  });
});
