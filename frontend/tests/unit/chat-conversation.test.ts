// A conversation: asking, retrying, what the model reads, the edit a reply
// proposes, the chat file the vault keeps (read back to the same turns), and
// the file name a chat gets.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import {
  EMPTY,
  agentImages,
  ask,
  chatFile,
  onReply,
  parseChatFile,
  proposedEdit,
  retry,
  slugFor,
  transcript,
  wireMessages,
  type Context,
  type Conversation,
} from "../../src/chat/conversation.ts";

function answered(...turns: [string, string][]): Conversation {
  let c = EMPTY;
  for (const [q, a] of turns) {
    c = ask(c, q);
    c = onReply(c, c.messages[c.messages.length - 1]!.id, { kind: "finished", text: a });
  }
  return c;
}

const context: Context = { noteId: "n1", title: "Plan", body: "# Plan\n\nship it\n", revision: "r", excerpt: null, secure: false };

describe("turns", () => {
  test("asking adds the question and a waiting reply, and titles the chat by its first question", () => {
    const c = ask(EMPTY, "  What is   a  vault? ");
    assert.deepEqual(c.messages.map((m) => [m.role, m.text, m.reply?.phase]), [
      ["user", "  What is   a  vault? ", undefined],
      ["assistant", "", "waiting"],
    ]);
    assert.equal(c.title, "What is a vault?");
  });

  test("a piece of a reply changes only that message; the others stay the same objects", () => {
    const c = ask(answered(["one", "A1"]), "two");
    const next = onReply(c, c.messages[3]!.id, { kind: "piece", text: "A" });
    assert.equal(next.messages[3]!.text, "A");
    c.messages.slice(0, 3).forEach((m, i) => assert.equal(next.messages[i], m));
    assert.equal(onReply(next, c.messages[1]!.id, { kind: "piece", text: "late" }), next, "a settled reply takes no more");
  });

  test("retrying a reply drops it and what followed, and waits for a fresh one to the same question", () => {
    const c = answered(["one", "A1"], ["two", "A2"]);
    const again = retry(c, c.messages[1]!.id)!;
    assert.deepEqual(again.messages.map((m) => [m.role, m.text]), [["user", "one"], ["assistant", ""]]);
    assert.equal(again.messages[1]!.reply!.phase, "waiting");
    assert.equal(retry(c, c.messages[0]!.id), null, "a question is not a reply");
  });

  test("the model reads the system prompt with the note, then settled turns only", () => {
    const c = ask(answered(["one", "A1"]), "two");
    const wire = wireMessages(c, context);
    assert.equal(wire[0]!.role, "system");
    assert.ok(wire[0]!.content.includes("ship it"));
    assert.deepEqual(wire.slice(1), [
      { role: "user", content: "one" },
      { role: "assistant", content: "A1" },
      { role: "user", content: "two" },
    ]);
    assert.ok(transcript(c, null).endsWith("User: two\n\nAssistant:"));
  });

  test("pictures travel on the turn they were sent with, and an agent program gets them all in order", () => {
    const png = "data:image/png;base64,iVBORw0KGgo=";
    const jpg = "data:image/jpeg;base64,/9j/4AAQ";
    let c = ask(EMPTY, "what is this?", [png]);
    c = onReply(c, c.messages[1]!.id, { kind: "finished", text: "a cat" });
    c = ask(c, "and these?", [jpg, png]);
    assert.deepEqual(wireMessages(c, null).slice(1), [
      { role: "user", content: "what is this?", images: [png] },
      { role: "assistant", content: "a cat" },
      { role: "user", content: "and these?", images: [jpg, png] },
    ]);
    assert.deepEqual(agentImages(c), [png, jpg, png]);
    // Asking again keeps the question's pictures; a turn without any has no images key at all.
    const again = retry(c, c.messages[3]!.id)!;
    assert.deepEqual(wireMessages(again, null).at(-1), { role: "user", content: "and these?", images: [jpg, png] });
    assert.ok(!("images" in wireMessages(ask(EMPTY, "plain"), null)[1]!));
    assert.deepEqual(agentImages(ask(EMPTY, "plain")), []);
  });

  test("an attached passage is sent in place of the whole note", () => {
    const wire = wireMessages(EMPTY, { ...context, excerpt: "the passage" });
    assert.ok(wire[0]!.content.includes("the passage"));
    assert.ok(!wire[0]!.content.includes("ship it"));
  });
});

describe("the edit a reply proposes", () => {
  const cases: { name: string; reply: string; want: string | null }[] = [
    { name: "none", reply: "Just words.", want: null },
    { name: "a closed block", reply: "Here:\n```velkin-edit\n# Plan\n\nnew\n```\nDone.", want: "# Plan\n\nnew\n" },
    { name: "an unclosed block is not a proposal", reply: "```velkin-edit\n# Plan", want: null },
    { name: "another language is not a proposal", reply: "```md\n# Plan\n```", want: null },
    { name: "inner fences survive in a longer block", reply: "````velkin-edit\na\n```js\nx\n```\n````", want: "a\n```js\nx\n```\n" },
    { name: "the last proposal counts", reply: "```velkin-edit\nfirst\n```\n```velkin-edit\nsecond\n```", want: "second\n" },
    { name: "a tilde block closes only on tildes", reply: "~~~velkin-edit\na\n```\nb\n~~~~\n", want: "a\n```\nb\n" },
  ];
  for (const { name, reply, want } of cases) test(name, () => assert.equal(proposedEdit(reply), want));
});

describe("the chat file", () => {
  test("reads back to the same turns, titles and marks", () => {
    const c = { ...answered(["Q with\n<!-- chat:assistant -->\ninside", "**A**\n\n- x"], ["second", "B"]), secureContext: true };
    const text = chatFile(c, { title: "My: chat", model: "gemma", provider: "local", attachedTo: "Plan" });
    assert.ok(text.startsWith("---\ntitle: My: chat\nsource: velkin-chat\nprovider: local\nmodel: gemma\nattachedTo: [[Plan]]\nsecureContext: true\n---\n"));
    const back = parseChatFile(text);
    assert.deepEqual(back.meta, { title: "My: chat", model: "gemma", provider: "local", attachedTo: "Plan" });
    assert.equal(back.conversation.secureContext, true);
    assert.deepEqual(back.conversation.messages.map((m) => [m.role, m.text]), c.messages.map((m) => [m.role, m.text]));
  });

  test("a reply still arriving or empty is not written; a stopped one is", () => {
    let c = ask(answered(["one", "A1"]), "two");
    assert.ok(!chatFile(c, { title: "", model: "", provider: "", attachedTo: "" }).includes("chat:assistant -->\n\n"));
    c = onReply(c, c.messages[3]!.id, { kind: "piece", text: "partial" });
    c = onReply(c, c.messages[3]!.id, { kind: "cancel" });
    const back = parseChatFile(chatFile(c, { title: "t", model: "", provider: "", attachedTo: "" })).conversation;
    assert.deepEqual(back.messages.map((m) => m.text), ["one", "A1", "two", "partial"]);
  });

  test("a title with a line break stays one front-matter line; CRLF files read", () => {
    const text = chatFile(answered(["q", "a"]), { title: "a\nb", model: "", provider: "", attachedTo: "" });
    assert.ok(text.includes("title: a b\n"));
    const back = parseChatFile(text.replace(/\n/g, "\r\n"));
    assert.deepEqual(back.conversation.messages.map((m) => m.text), ["q", "a"]);
  });
});

describe("chat file names", () => {
  const cases: { title: string; taken: string[]; want: string }[] = [
    { title: "Weekly review", taken: [], want: "weekly-review" },
    { title: "Café au lait!", taken: [], want: "cafe-au-lait" },
    { title: "???", taken: [], want: "chat" },
    { title: "Plan", taken: ["plan", "plan-2"], want: "plan-3" },
    { title: "x".repeat(100), taken: [], want: "x".repeat(60) },
  ];
  for (const { title, taken, want } of cases) {
    test(`${JSON.stringify(title.slice(0, 20))} with ${taken.length} taken → ${want.slice(0, 20)}`, () => {
      const slug = slugFor(title, new Set(taken));
      assert.equal(slug, want);
      assert.match(slug, /^[a-z0-9-]{1,80}$/);
    });
  }
});
