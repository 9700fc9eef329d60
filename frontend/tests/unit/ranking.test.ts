// The palettes' ranking and highlighting.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { highlight, matchScore, positionsToSpans, rank } from "../../src/main/ranking";

describe("palette ranking", () => {
  it("orders whole title, prefix, word start, anywhere, letters in order; no match is left out", () => {
    const titles = ["Meeting notes", "notes", "Notes on meetings", "footnotes", "n-o-t-e-s draft", "Budget"];
    const ranked = rank(titles, "notes", (t) => [t], 10).map((r) => r.item);
    assert.deepEqual(ranked, ["notes", "Notes on meetings", "Meeting notes", "footnotes", "n-o-t-e-s draft"]);
  });

  it("matches case-insensitively and by code point, and reports the matched positions", () => {
    const cases: [string, string, number[] | null][] = [
      ["Café Ünïcödé", "ünï", [5, 6, 7]],
      ["CAFÉ", "café", [0, 1, 2, 3]],
      ["abc", "acb", null],
      ["a-b-c", "abc", [0, 2, 4]],
    ];
    for (const [label, query, matched] of cases) {
      assert.deepEqual(matchScore(label, query)?.matched ?? null, matched, `${label} / ${query}`);
    }
  });

  it("prefers the title to an alias and breaks ties with the given order", () => {
    const notes = [
      { t: "Groceries", a: ["Shopping list"], u: 9 },
      { t: "Shopping list", a: [], u: 2 },
      { t: "Shopping list", a: [], u: 3 },
    ];
    const ranked = rank(notes, "shopping", (n) => [n.t, ...n.a], 10, (x, y) => y.u - x.u);
    assert.deepEqual(
      ranked.map((r) => r.item.u),
      [3, 2, 9],
    );
  });

  it("an empty query keeps the order and the limit", () => {
    assert.deepEqual(
      rank(["b", "a", "c"], " ", (x) => [x], 2).map((r) => r.item),
      ["b", "a"],
    );
  });

  it("cuts text at spans counted in code points", () => {
    assert.deepEqual(highlight("# Ünï zebra", [[6, 5]]), [
      { text: "# Ünï ", hit: false },
      { text: "zebra", hit: true },
    ]);
    assert.deepEqual(highlight("abcdef", [[4, 9], [0, 1]]), [
      { text: "a", hit: true },
      { text: "bcd", hit: false },
      { text: "ef", hit: true },
    ]);
    assert.deepEqual(positionsToSpans([3, 0, 1, 5]), [
      [0, 2],
      [3, 1],
      [5, 1],
    ]);
  });
});
