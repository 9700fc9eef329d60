// Assembling a reply: pieces in order, the whole answer winning over lost
// pieces, nothing changing after the reply settled (a piece or an answer
// arriving after Stop), an unclosed code fence closed while streaming, the
// reply cut into blocks again from its last block only as it grows, and the
// pieces of a frame handed over together, a frame after a key press left to
// that key; a growing text drawn as pieces whose cuts stay put.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { markdownBlocks, splitGrown, textPieces, type SplitText } from "../../src/chat/blocks.ts";
import { pieceBatcher } from "../../src/chat/batching.ts";
import { WAITING, advance, renderable, type ReplyEvent, type ReplyState } from "../../src/chat/stream.ts";

const run = (events: ReplyEvent[]): ReplyState => events.reduce(advance, WAITING);
const piece = (text: string): ReplyEvent => ({ kind: "piece", text });

describe("a reply as its events arrive", () => {
  const cases: { name: string; events: ReplyEvent[]; want: ReplyState }[] = [
    { name: "nothing yet", events: [], want: WAITING },
    { name: "pieces join in order", events: [piece("Hel"), piece("lo")], want: { phase: "streaming", text: "Hello", error: null } },
    { name: "an empty piece changes nothing", events: [piece("")], want: WAITING },
    {
      name: "the whole answer replaces pieces that lost one on the way",
      events: [piece("Hel"), { kind: "finished", text: "Hello there" }],
      want: { phase: "done", text: "Hello there", error: null },
    },
    {
      name: "an empty whole answer keeps the pieces",
      events: [piece("Hi"), { kind: "finished", text: "" }],
      want: { phase: "done", text: "Hi", error: null },
    },
    {
      name: "Stop keeps what arrived and ignores later pieces and the answer",
      events: [piece("one "), { kind: "cancel" }, piece("two "), { kind: "finished", text: "one two three" }],
      want: { phase: "cancelled", text: "one ", error: null },
    },
    {
      name: "a failure keeps the pieces and carries the sentence",
      events: [piece("par"), { kind: "failed", sentence: "model error: out of memory" }],
      want: { phase: "failed", text: "par", error: "model error: out of memory" },
    },
    {
      name: "a refusal after Stop is not shown as a failure",
      events: [{ kind: "cancel" }, { kind: "failed", sentence: "claude returned no parsable result" }],
      want: { phase: "cancelled", text: "", error: null },
    },
    {
      name: "a finished reply takes no more pieces",
      events: [{ kind: "finished", text: "done" }, piece(" more")],
      want: { phase: "done", text: "done", error: null },
    },
  ];
  for (const { name, events, want } of cases) test(name, () => assert.deepEqual(run(events), want));
});

describe("text rendered while streaming", () => {
  const cases: { name: string; text: string; streaming: boolean; want: string }[] = [
    { name: "plain text unchanged", text: "Hello **you**", streaming: true, want: "Hello **you**" },
    { name: "an open fence is closed", text: "Look:\n```ts\nconst a", streaming: true, want: "Look:\n```ts\nconst a\n```" },
    { name: "a closed fence is left alone", text: "```\nx\n```\nafter", streaming: true, want: "```\nx\n```\nafter" },
    { name: "a longer fence needs a fence as long", text: "````\n```\ninner", streaming: true, want: "````\n```\ninner\n````" },
    { name: "tildes close tildes only", text: "~~~\n```\n", streaming: true, want: "~~~\n```\n~~~" },
    { name: "a settled reply is never changed", text: "```\nunclosed", streaming: false, want: "```\nunclosed" },
  ];
  for (const { name, text, streaming, want } of cases) test(name, () => assert.equal(renderable(text, streaming), want));
});

describe("a reply cut into the blocks that render alone as they do together", () => {
  const cases: { name: string; text: string; want: string[] }[] = [
    { name: "paragraphs and a heading part at blank lines", text: "# Title\n\nOne.\nStill one.\n\nTwo.", want: ["# Title\n\n", "One.\nStill one.\n\n", "Two."] },
    { name: "several blank lines stay with the block before", text: "One.\n\n\n\nTwo.\n", want: ["One.\n\n\n\n", "Two.\n"] },
    {
      name: "a code fence's blank lines do not part it, an unclosed one runs to the end",
      text: "Code:\n\n```ts\nconst a = 1;\n\nconst b = 2;\n```\n\nAfter.\n\n~~~\nopen\n\nstill code",
      want: ["Code:\n\n", "```ts\nconst a = 1;\n\nconst b = 2;\n```\n\n", "After.\n\n", "~~~\nopen\n\nstill code"],
    },
    { name: "a longer fence is not closed by a shorter one", text: "````\n```\n\nin\n````\n\nout", want: ["````\n```\n\nin\n````\n\n", "out"] },
    {
      name: "list items parted by blank lines make one list, and an indented paragraph stays in its item",
      text: "1. first\n\n2. second\n\n   more of the second\n\n- other\n\nAfter the list.",
      want: ["1. first\n\n2. second\n\n   more of the second\n\n- other\n\n", "After the list."],
    },
    { name: "indented code after a paragraph stays with it", text: "Para.\n\n    code\n\nNext.", want: ["Para.\n\n    code\n\n", "Next."] },
    { name: "a reference definition keeps the text whole", text: "See [the docs][d].\n\nMore.\n\n[d]: https://example.org", want: ["See [the docs][d].\n\nMore.\n\n[d]: https://example.org"] },
    { name: "a footnote keeps the text whole", text: "Claim.[^1]\n\nMore.\n\n[^1]: Source.", want: ["Claim.[^1]\n\nMore.\n\n[^1]: Source."] },
    { name: "empty text is one empty block", text: "", want: [""] },
  ];
  for (const { name, text, want } of cases) {
    test(name, () => {
      const blocks = markdownBlocks(text);
      assert.deepEqual(blocks, want);
      assert.equal(blocks.join(""), text);
    });
  }

  test("a growing reply keeps every block but the last as it was", () => {
    const whole = "# Plan\n\nFirst paragraph.\n\n```\ncode\n\nmore\n```\n\n- a\n\n- b\n\nLast words.";
    let before: string[] = [];
    for (let n = 1; n <= whole.length; n++) {
      const now = markdownBlocks(whole.slice(0, n));
      assert.deepEqual(now.slice(0, before.length - 1), before.slice(0, -1), `at ${n} characters`);
      before = now;
    }
  });
});

describe("a growing reply cut again from its last block", () => {
  const grow = (whole: string, step: number) => {
    let split = null as SplitText | null;
    for (let n = 0; n <= whole.length; n += step) {
      const text = whole.slice(0, n);
      const before: SplitText | null = split;
      split = splitGrown(before, text);
      assert.deepEqual(split.blocks, markdownBlocks(text), `at ${n} characters`);
      if (before && before.blocks.length > 1 && split.blocks.length > 1)
        assert.equal(split.blocks[0], before.blocks[0], "a kept block is the same string");
    }
  };
  const texts = [
    { name: "headings, a list, code with blank lines and an unclosed fence", whole: "# Plan\n\nFirst.\n\n```\ncode\n\nmore\n```\n\n- a\n\n- b\n\n    indented\n\nLast.\n\n~~~\nopen\n\nstill" },
    { name: "a reference definition arriving late holds it all together", whole: "See [x][d].\n\nMore words.\n\nAnd more.\n\n[d]: https://example.org\n\nAfter." },
  ];
  for (const { name, whole } of texts) for (const step of [1, 7]) test(`${name}, ${step} at a time`, () => grow(whole, step));

  test("a text that did not grow from the last one is cut whole", () => {
    const before = splitGrown(null, "One.\n\nTwo.");
    assert.deepEqual(splitGrown(before, "Other.\n\nText.").blocks, ["Other.\n\n", "Text."]);
    assert.equal(splitGrown(before, "One.\n\nTwo."), before);
  });
});

describe("a reply's text in pieces of about a size", () => {
  const cases: { name: string; text: string; size: number; want: string[] }[] = [
    { name: "empty text is one empty piece", text: "", size: 8, want: [""] },
    { name: "short text is one piece", text: "two words", size: 16, want: ["two words"] },
    { name: "cuts just after the first space past the size", text: "aaaa bbbb cccc dddd", size: 6, want: ["aaaa bbbb ", "cccc dddd"] },
    { name: "a long word is never cut", text: "abcdefghijklmnop qr", size: 4, want: ["abcdefghijklmnop ", "qr"] },
    { name: "a new line counts as a space", text: "const a = 1;\nconst b = 2;\n", size: 10, want: ["const a = 1;\n", "const b = 2;\n"] },
    { name: "text ending on a cut leaves no empty piece", text: "aaaa bbbb ", size: 4, want: ["aaaa ", "bbbb "] },
  ];
  for (const { name, text, size, want } of cases) test(name, () => assert.deepEqual(textPieces(text, size), want));

  test("as a text grows, only its last piece changes and new ones follow it", () => {
    const whole = "Words of a paragraph that grows a word at a time, with **marks** and `code` and a\nbroken line. ".repeat(6);
    let before = textPieces("", 20);
    for (let n = 1; n <= whole.length; n++) {
      const now = textPieces(whole.slice(0, n), 20);
      assert.equal(now.join(""), whole.slice(0, n), `at ${n} characters`);
      assert.deepEqual(now.slice(0, before.length - 1), before.slice(0, -1), `at ${n} characters`);
      before = now;
    }
  });
});

describe("the pieces of a streamed reply, a frame at a time", () => {
  const setup = () => {
    const frames: (() => void)[] = [];
    const delivered: string[] = [];
    let keys = 0;
    const batcher = pieceBatcher((t) => delivered.push(t), { nextFrame: (fn) => void frames.push(fn), keys: () => keys });
    const frame = () => frames.splice(0).forEach((fn) => fn());
    return { batcher, delivered, frame, press: () => (keys += 1), frames };
  };

  test("the pieces of one frame go in together, and an empty piece asks for no frame", () => {
    const { batcher, delivered, frame, frames } = setup();
    batcher.push("");
    assert.equal(frames.length, 0);
    batcher.push("Hel");
    batcher.push("lo");
    assert.deepEqual(delivered, []);
    frame();
    batcher.push(" you");
    frame();
    frame();
    assert.deepEqual(delivered, ["Hello", " you"]);
  });

  test("a frame after a key paints the key alone, but the reply never waits two frames in a row", () => {
    const { batcher, delivered, frame, press } = setup();
    batcher.push("a");
    press();
    frame();
    assert.deepEqual(delivered, [], "held for the key");
    press();
    batcher.push("b");
    frame();
    assert.deepEqual(delivered, ["ab"], "a second key does not hold it again");
    batcher.push("c");
    press();
    frame();
    frame();
    assert.deepEqual(delivered, ["ab", "c"]);
  });

  test("a flush hands over at once, and nothing is handed over twice", () => {
    const { batcher, delivered, frame } = setup();
    batcher.push("one ");
    batcher.flush();
    assert.deepEqual(delivered, ["one "]);
    batcher.push("two");
    frame();
    batcher.flush();
    frame();
    assert.deepEqual(delivered, ["one ", "two"]);
  });
});
