// Edits of the Main tree before it is written back.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { addNote, moveNode, moveSibling, parseMain, refsOf, serializeMain, type TreeNode } from "../../src/main/mainTree";

const tree: TreeNode[] = [
  { note: "a" },
  { folder: "Work", children: [{ note: "b" }, { note: "c" }] },
  { note: "d" },
];

const shape = (nodes: TreeNode[] | null): unknown =>
  nodes?.map((n) => ("note" in n ? n.note : { [n.folder]: shape(n.children) })) ?? null;

describe("Main tree", () => {
  it("reads a missing file as an empty tree and keeps folders and notes", () => {
    assert.deepEqual(parseMain("{}"), { version: 1, tree: [] });
    const parsed = parseMain(serializeMain({ version: 1, tree }));
    assert.deepEqual(shape(parsed.tree), shape(tree));
    assert.deepEqual(refsOf(parsed.tree), ["a", "b", "c", "d"]);
  });

  const moves: { name: string; from: number[]; to: number[] | -1 | 1; want: unknown }[] = [
    { name: "down among siblings", from: [0], to: 1, want: [{ Work: ["b", "c"] }, "a", "d"] },
    { name: "up inside a folder", from: [1, 1], to: -1, want: ["a", { Work: ["c", "b"] }, "d"] },
    { name: "up past the top", from: [0], to: -1, want: null },
    { name: "down past the end of a folder", from: [1, 1], to: 1, want: null },
    { name: "drag into a folder", from: [0], to: [1, 1], want: [{ Work: ["b", "a", "c"] }, "d"] },
    { name: "drag out of a folder to the end", from: [1, 0], to: [3], want: ["a", { Work: ["c"] }, "d", "b"] },
    { name: "drag later among siblings", from: [0], to: [3], want: [{ Work: ["b", "c"] }, "d", "a"] },
    { name: "drag a folder into itself", from: [1], to: [1, 0], want: null },
  ];
  for (const m of moves) {
    it(`moves ${m.name}`, () => {
      const moved = typeof m.to === "number" ? moveSibling(tree, m.from, m.to) : moveNode(tree, m.from, m.to);
      assert.deepEqual(shape(moved), m.want);
      assert.deepEqual(shape(tree), ["a", { Work: ["b", "c"] }, "d"], "the original is untouched");
    });
  }

  it("adds a note once", () => {
    assert.deepEqual(refsOf(addNote(tree, "e")), ["a", "b", "c", "d", "e"]);
    assert.deepEqual(refsOf(addNote(tree, "c")), ["a", "b", "c", "d"]);
  });
});
