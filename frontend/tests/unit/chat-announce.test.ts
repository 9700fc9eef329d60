// What the status line says of a reply: once when it starts arriving, not
// for every piece; what it came to once it settled (short replies whole, long
// ones by length and first words, in plain words); and nothing for a chat
// opened from the vault.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { announcement, heardOf, type Heard } from "../../src/chat/announce.ts";
import type { Message } from "../../src/chat/conversation.ts";
import type { ReplyState } from "../../src/chat/stream.ts";

const reply = (id: number, reply: ReplyState): Message => ({ id, role: "assistant", text: reply.text, reply });
const at = (id: number, phase: Heard["phase"]): Heard => ({ id, phase });
const long = Array.from({ length: 300 }, (_, i) => `w${i}`).join(" ");

describe("the status line over a reply", () => {
  const cases: { name: string; before: Heard; last: Message | undefined; want: string | null }[] = [
    { name: "a reply starts", before: at(1, null), last: reply(2, { phase: "waiting", text: "", error: null }), want: "The reply is arriving." },
    { name: "its pieces say nothing more", before: at(2, "waiting"), last: reply(2, { phase: "streaming", text: "Hel", error: null }), want: null },
    {
      name: "a short reply is read whole, without its Markdown",
      before: at(2, "streaming"),
      last: reply(2, { phase: "done", text: "## Yes\n\n- **bold** and `code`, see [docs](https://x.org)\n\n```ts\nconst a = 1;\n```", error: null }),
      want: "Reply: Yes bold and code, see docs const a = 1;",
    },
    {
      name: "a long reply by its length and first words",
      before: at(2, "streaming"),
      last: reply(2, { phase: "done", text: long, error: null }),
      want: `The reply is complete, 300 words. It begins: ${long.split(" ").slice(0, 25).join(" ")}…`,
    },
    { name: "a stopped reply", before: at(2, "streaming"), last: reply(2, { phase: "cancelled", text: "one", error: null }), want: "Stopped. What arrived is kept: 1 word." },
    { name: "a failed reply with the core's sentence", before: at(2, "waiting"), last: reply(2, { phase: "failed", text: "", error: "model error: out of memory" }), want: "The reply failed: model error: out of memory" },
    { name: "a chat opened from the vault", before: at(0, null), last: reply(4, { phase: "done", text: "Old answer", error: null }), want: null },
    { name: "another settled chat opened over a settled one", before: at(2, "done"), last: reply(2, { phase: "done", text: "Other", error: null }), want: null },
    { name: "a question alone", before: at(0, null), last: { id: 1, role: "user", text: "Hi?" }, want: null },
    { name: "an emptied chat", before: at(2, "done"), last: undefined, want: null },
  ];
  for (const { name, before, last, want } of cases) test(name, () => assert.equal(announcement(before, last), want));

  test("what was heard follows the last message", () => {
    assert.deepEqual(heardOf(reply(3, { phase: "streaming", text: "x", error: null })), at(3, "streaming"));
    assert.deepEqual(heardOf(undefined), at(0, null));
  });
});
