// Assembling a reply: pieces in order, the whole answer winning over lost
// pieces, nothing changing after the reply settled (a piece or an answer
// arriving after Stop), and an unclosed code fence closed while streaming.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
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
