// A board's file text and the drawn scene: what a save keeps, drops and counts as a change.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { composeBoard, drawingKey, parseBoard, sceneFonts, SceneMemory, type RememberedScene, type SceneElement } from "../../src/boards/document";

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

  it("names the fonts a scene's texts need, with the characters they use", () => {
    const families = { Virgil: 1, Excalifont: 5, "Lilita One": 7 };
    const text = (id: string, fontFamily: number, originalText: string, extra: Partial<SceneElement> = {}) =>
      rect(id, 1, { type: "text", fontFamily, originalText, text: originalText, ...extra });
    const fonts = sceneFonts(
      [
        text("a", 5, "hello"),
        text("b", 5, "world"),
        text("c", 7, "Ünï"),
        text("gone", 1, "deleted text needs no font", { isDeleted: true }),
        text("odd", 42, "a family the table does not know"),
        rect("box", 1, { fontFamily: 1 }),
        text("blank", 1, ""),
      ],
      families,
    );
    assert.deepEqual(
      fonts.map((f) => [f.font, [...f.text].sort().join("")]),
      [
        ['16px "Excalifont"', "dehlorw"],
        ['16px "Lilita One"', "nÜï"],
        ['16px "Virgil"', " "],
      ],
    );
  });
});

describe("remembered scenes", () => {
  const scene = (body: string, revision: string | null = null): RememberedScene<SceneElement> => ({ body, revision, document: {}, elements: [rect(body)], files: {}, appState: {} });

  it("hands a scene back only for the text it was the drawing of, once", () => {
    const memory = new SceneMemory<SceneElement>(3);
    memory.remember("a", scene("one"));
    assert.equal(memory.recall("a", "one")?.body, "one");
    assert.equal(memory.recall("a", "one"), null, "recalled scenes are remembered again when the board is left");
    memory.remember("a", scene("one"));
    assert.equal(memory.recall("a", "changed elsewhere"), null);
    assert.equal(memory.recall("a", "one"), null, "a scene of an older text is forgotten");
    assert.equal(memory.recall("never", "one"), null);
  });

  it("knows the revision a scene is on disk as, once its text is saved", () => {
    const memory = new SceneMemory<SceneElement>(3);
    memory.remember("a", scene("drawn, not yet saved"));
    assert.equal(memory.revisionOf("a"), null);
    memory.saved("a", "an older text", "r1");
    assert.equal(memory.revisionOf("a"), null, "a save of another text says nothing of this scene");
    memory.saved("a", "drawn, not yet saved", "r2");
    assert.equal(memory.revisionOf("a"), "r2");
    assert.equal(memory.recallUnchanged("a", "r3"), null, "the board changed since");
    assert.equal(memory.revisionOf("a"), null);
    memory.remember("b", scene("b", "r1"));
    assert.equal(memory.recallUnchanged("b", "r1")?.body, "b");
  });

  it("forgets the boards left longest ago beyond its capacity", () => {
    const memory = new SceneMemory<SceneElement>(2);
    memory.remember("a", scene("a"));
    memory.remember("b", scene("b"));
    memory.remember("a", scene("a2")); // left again: now the newest
    memory.remember("c", scene("c"));
    assert.deepEqual(
      ["a", "b", "c"].map((id) => memory.recall(id, id === "a" ? "a2" : id)?.body ?? null),
      ["a2", null, "c"],
    );
  });
});
