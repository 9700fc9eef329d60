// The task boxes the editor draws: found on the lines in sight only, each
// line once, whatever the visible ranges look like.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { Text } from "@codemirror/state";
import { taskMarks } from "../../src/editor/markdown.ts";

const doc = Text.of([
  "# Tasks", //            line 1
  "- [ ] open", //         line 2
  "  * [x] nested done", // line 3
  "3. [/] half", //        line 4
  "- [X] upper", //        line 5
  "-[ ] not a task", //    line 6
  "text - [ ] inline", //  line 7
  "+ [ ]", //              line 8
]);
const line = (n: number) => doc.line(n);
const marks = (ranges: { from: number; to: number }[]) =>
  taskMarks(doc, ranges).map((m) => `${doc.lineAt(m.from).number}:${m.mark}`);

describe("task boxes", () => {
  const cases: { name: string; ranges: { from: number; to: number }[]; found: string[] }[] = [
    { name: "the whole note", ranges: [{ from: 0, to: doc.length }], found: ["2: ", "3:x", "4:/", "5:X", "8: "] },
    { name: "a range starting and ending inside lines", ranges: [{ from: line(2).from + 3, to: line(3).from + 1 }], found: ["2: ", "3:x"] },
    {
      name: "two ranges that share a line (a fold in between)",
      ranges: [
        { from: line(2).from, to: line(4).from + 2 },
        { from: line(4).from + 5, to: line(5).to },
      ],
      found: ["2: ", "3:x", "4:/", "5:X"],
    },
    { name: "overlapping ranges", ranges: [{ from: 0, to: line(3).to }, { from: line(2).from, to: line(4).to }], found: ["2: ", "3:x", "4:/"] },
    { name: "only the last line, ending at the end of the note", ranges: [{ from: line(8).from, to: doc.length }], found: ["8: "] },
    { name: "no range", ranges: [], found: [] },
  ];
  for (const c of cases) {
    it(`finds them in ${c.name}`, () => assert.deepEqual(marks(c.ranges), c.found));
  }

  it("puts each box where its brackets start", () => {
    const [m] = taskMarks(doc, [{ from: line(3).from, to: line(3).to }]);
    assert.equal(doc.sliceString(m!.from, m!.from + 3), "[x]");
  });

  it("reads only the lines in sight of a long note", () => {
    const long = Text.of(Array.from({ length: 20_000 }, (_, i) => `- [ ] task ${i}`));
    let read = 0;
    const counting = new Proxy(long, {
      get(target, key, receiver) {
        if (key === "lineAt") return (pos: number) => (read++, target.lineAt(pos));
        const v = Reflect.get(target, key, receiver);
        return typeof v === "function" ? v.bind(target) : v;
      },
    });
    const from = long.line(10_000).from;
    const found = taskMarks(counting, [{ from, to: long.line(10_039).to }]);
    assert.equal(found.length, 40);
    assert.equal(read, 40);
  });
});
