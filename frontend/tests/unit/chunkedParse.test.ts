// The Markdown parse in pieces: whatever the note and however it is edited,
// the tree seen through the pieces is the tree of one parse of the whole
// note, and an edit far from the other pieces leaves them as they were.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { markdown, markdownLanguage } from "@codemirror/lang-markdown";
import { ChangeSet, Text } from "@codemirror/state";
import { TreeFragment, type Tree } from "@lezer/common";
import { ChunkedParser } from "../../src/editor/chunkedParse.ts";

const inner = markdown({ base: markdownLanguage }).language.parser;
// Pieces as small as they may be, so every boundary is tried.
const pieces = new ChunkedParser(inner, 1);

/** Every named node as "Name from-to", in document order. */
function nodes(tree: Tree): string[] {
  const out: string[] = [];
  tree.iterate({ enter: (n) => void out.push(`${n.name} ${n.from}-${n.to}`) });
  return out;
}

const BLOCKS = [
  "# Heading\n",
  "Some *emphasis* and `code` with a [[wikilink]].\n",
  "- a list\n- [ ] a task\n\n  continued under the item\n",
  "> a quote\nlazy line\n",
  "```js\nlet x = 1;\n\n# not a heading\n```\n",
  "```\nan unclosed fence\n\nstill code\n",
  "<!--\na comment\n\n# inside it\n-->\n",
  "    indented code\n",
  "| a | b |\n|---|---|\n| 1 | 2 |\n",
  "Setext\n======\n",
  "[ref]: https://example.org\n",
  "1. one\n2. two\n",
  "plain paragraph\nover two lines\n",
];

/** A note of `count` blocks picked by a seeded generator, separated by blank lines or none. */
function note(seed: number, count: number): string {
  let s = seed;
  const next = () => ((s = (s * 1103515245 + 12345) & 0x7fffffff), s);
  const parts: string[] = [];
  for (let i = 0; i < count; i++) parts.push(BLOCKS[next() % BLOCKS.length]!, next() % 3 === 0 ? "" : "\n");
  return parts.join("");
}

describe("Markdown in pieces", () => {
  it("gives the whole note's tree for every mix of blocks", () => {
    for (let seed = 1; seed <= 60; seed++) {
      const text = note(seed, 12);
      assert.deepEqual(nodes(pieces.parse(text)), nodes(inner.parse(text)), `note ${seed}:\n${text}`);
    }
  });

  it("gives the whole note's tree after edits, re-parsing from the last tree", () => {
    const edits: { name: string; at: (t: string) => number; insert: string; remove?: number }[] = [
      { name: "a fence opened in the middle turns the rest into code", at: (t) => t.indexOf("\n\n") + 2, insert: "```\n" },
      { name: "a fence's opening removed", at: (t) => t.indexOf("```"), insert: "", remove: 3 },
      { name: "a line indented after a list", at: (t) => t.indexOf("\n\n", t.indexOf("- a list")) + 2, insert: "  " },
      { name: "a blank line filled in", at: (t) => t.indexOf("\n\n") + 1, insert: "more text" },
      { name: "typing at the end", at: (t) => t.length, insert: "x" },
      { name: "a comment opened", at: (t) => t.indexOf("\n\n") + 2, insert: "<!--\n" },
      { name: "everything deleted but the start", at: () => 5, insert: "", remove: Infinity },
    ];
    for (const edit of edits) {
      for (let seed = 1; seed <= 20; seed++) {
        const before = note(seed, 14);
        const from = Math.max(0, Math.min(before.length, edit.at(before)));
        const to = Math.min(before.length, from + (edit.remove ?? 0));
        const changes = ChangeSet.of([{ from, to, insert: edit.insert }], before.length);
        const after = changes.apply(Text.of(before.split("\n"))).toString();
        const old = pieces.parse(before);
        const fragments = TreeFragment.applyChanges(TreeFragment.addTree(old), [
          { fromA: from, toA: to, fromB: from, toB: from + edit.insert.length },
        ]);
        assert.deepEqual(nodes(pieces.parse(after, fragments)), nodes(inner.parse(after)), `${edit.name}, note ${seed}:\n${after}`);
      }
    }
  });

  it("gives the whole note's tree after a run of edits anywhere, each parse going on from the last", () => {
    const inserts = ["x", "\n", "\n\n", "  ", "- ", "1. ", "```\n", "<!--", "> ", "# ", "[[", "|"];
    let s = 99;
    const next = () => ((s = (s * 1103515245 + 12345) & 0x7fffffff), s);
    for (let run = 0; run < 15; run++) {
      let text = note(run + 100, 16);
      let tree = pieces.parse(text);
      for (let step = 0; step < 30; step++) {
        const from = next() % (text.length + 1);
        const to = Math.min(text.length, from + (next() % 4 === 0 ? next() % 12 : 0));
        const insert = inserts[next() % inserts.length]!;
        const fragments = TreeFragment.applyChanges(TreeFragment.addTree(tree), [{ fromA: from, toA: to, fromB: from, toB: from + insert.length }]);
        text = text.slice(0, from) + insert + text.slice(to);
        tree = pieces.parse(text, fragments);
        assert.deepEqual(nodes(tree), nodes(inner.parse(text)), `run ${run}, step ${step}:\n${text}`);
      }
    }
  });

  it("keeps the pieces an edit does not touch", () => {
    const text = Array.from({ length: 80 }, (_, i) => `## Section ${i}\n\n${"words ".repeat(80)}\n`).join("\n");
    const parser = new ChunkedParser(inner);
    const old = parser.parse(text);
    const at = text.indexOf("Section 20");
    const fragments = TreeFragment.applyChanges(TreeFragment.addTree(old), [{ fromA: at, toA: at, fromB: at, toB: at + 1 }]);
    const fresh = parser.parse(text.slice(0, at) + "x" + text.slice(at), fragments);
    const kept = fresh.children.filter((c) => old.children.includes(c)).length;
    assert.ok(old.children.length >= 10, `only ${old.children.length} pieces`);
    assert.ok(kept >= old.children.length - 2, `${kept} of ${old.children.length} pieces kept`);
  });

  it("stops where asked and goes on from the pieces it made", () => {
    const text = note(7, 40);
    const parse = new ChunkedParser(inner, 64).startParse(text);
    parse.stopAt(text.length >> 1);
    let partial: Tree | null = null;
    while (!(partial = parse.advance()));
    assert.ok(partial.length >= text.length >> 1 && partial.length < text.length);
    const rest = new ChunkedParser(inner, 64).parse(text, TreeFragment.addTree(partial, [], true));
    assert.deepEqual(nodes(rest), nodes(inner.parse(text)));
  });
});
