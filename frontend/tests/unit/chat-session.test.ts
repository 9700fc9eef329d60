// A chat turn on the FakeTransport: an on-device reply streams through its
// channel (the pieces of one frame going in together) and is kept in the
// vault; Stop cancels that request in the compute
// queue and later pieces are dropped; an agent program's turn is one
// cli_complete with the chosen effort, cancelled with cli_cancel; a secure
// note the core keeps back is shown as left out.
import assert from "node:assert/strict";
import { beforeEach, test } from "node:test";
import { useTransport } from "../../src/bridge/bridge.ts";
import { FakeTransport } from "../../src/bridge/fake.ts";
import { EMPTY } from "../../src/chat/conversation.ts";
import { attachImages, attachNote, cancel, chat, choose, loadChats, loadModels, removeImage, send, setEffort } from "../../src/chat/session.ts";

// The page's frames, as soon as the tasks before them have run.
globalThis.requestAnimationFrame = (fn: FrameRequestCallback) => setTimeout(() => fn(performance.now()), 0) as unknown as number;

const local = {
  id: "tiny",
  label: "tiny · ollama",
  provider: "ollama",
  endpoint: "http://127.0.0.1:9",
  api: "generate",
  vision: false,
  isDefault: true,
  localDefault: false,
};

let fake: FakeTransport;
let written: { slug: string; contents: string; expectedRevision?: string }[];

beforeEach(async () => {
  fake = new FakeTransport();
  useTransport(fake);
  written = [];
  fake
    .handle("chat_models", () => [local])
    .handle("cli_detect", (a) => ({ installed: (a as { provider: string }).provider === "claude", version: "2.0", authenticated: true }))
    .handle("cli_models", () => Promise.reject("claude took too long to list its models"))
    .handle("corpus_list_config", () => ({ corpus: { absPath: "/vault" }, brains: [], folders: [], activeBrainId: null, developmentReadOnly: false }))
    .handle("tavrin_list_chats", () => [])
    .handle("tavrin_chat_folders", () => ({ contents: "", revision: "fnv1a64:cbf29ce484222325" }))
    .handle("tavrin_write_chat", (a) => {
      written.push(a as (typeof written)[number]);
      return "/vault/chats/x.md";
    })
    .handle("tavrin_read_chat", () => ({ contents: written.at(-1)!.contents, revision: `rev-${written.length}` }));
  chat.set({ root: null, conversation: EMPTY, slug: null, revision: null, pending: null, context: null, leftOut: null, choiceKey: null, images: [], notice: null });
  await loadModels();
  await loadChats();
});

const channelOf = (cmd: string) => (fake.calls.find((c) => c.cmd === cmd)!.args as { onToken: { __velkinChannel: number } }).onToken.__velkinChannel;
const tick = () => new Promise((r) => setTimeout(r, 0));

test("an on-device reply streams piece by piece, then the chat is written to the vault", async () => {
  let finish!: (text: string) => void;
  fake.handle("chat_messages_stream", () => new Promise((r) => (finish = r)));
  const turn = send("Hello?");
  await tick();
  const id = channelOf("chat_messages_stream");
  let changes = 0;
  const stop = chat.subscribe(() => (changes += 1));
  fake.send(id, "Hi");
  fake.send(id, " there");
  await tick();
  stop();
  assert.equal(chat.get().conversation.messages[1]!.text, "Hi there");
  assert.equal(chat.get().conversation.messages[1]!.reply!.phase, "streaming");
  assert.equal(changes, 1, "the pieces of one frame change the conversation once");
  finish("Hi there!");
  await turn;
  assert.equal(chat.get().conversation.messages[1]!.text, "Hi there!");
  assert.equal(written.length, 1);
  assert.equal(written[0]!.slug, "hello");
  assert.equal(written[0]!.expectedRevision, undefined, "a new chat is created, never replaced");
  assert.equal(chat.get().slug, "hello");
  assert.equal(chat.get().revision, "rev-1");
});

test("Stop cancels the request in the compute queue and keeps only what arrived", async () => {
  let finish!: (text: string) => void;
  fake.handle("chat_messages_stream", () => new Promise((r) => (finish = r))).handle("local_queue_cancel", () => null);
  const turn = send("Count");
  await tick();
  const id = channelOf("chat_messages_stream");
  const requestId = (fake.calls.find((c) => c.cmd === "chat_messages_stream")!.args as { requestId: string }).requestId;
  fake.send(id, "one ");
  await cancel();
  fake.send(id, "two ");
  finish("one two ");
  await turn;
  const reply = chat.get().conversation.messages[1]!;
  assert.deepEqual([reply.reply!.phase, reply.text], ["cancelled", "one "]);
  assert.deepEqual(fake.calls.find((c) => c.cmd === "local_queue_cancel")!.args, { requestId });
  assert.ok(written.at(-1)!.contents.includes("<!-- chat:assistant -->\none \n"), "the stopped reply is kept as it was");
});

test("an agent program answers once with the chosen effort, and Stop kills it by request id", async () => {
  choose("claude|sonnet");
  setEffort("high");
  let finish!: (text: string) => void;
  fake.handle("cli_complete", () => new Promise((r) => (finish = r))).handle("cli_cancel", () => null);
  const turn = send("Plan my week");
  await tick();
  const args = fake.calls.find((c) => c.cmd === "cli_complete")!.args as Record<string, string>;
  assert.equal(args.provider, "claude");
  assert.equal(args.model, "sonnet");
  assert.equal(args.reasoningEffort, "high");
  assert.ok(args.prompt.endsWith("User: Plan my week\n\nAssistant:"));
  assert.equal(chat.get().modelProblems.claude, "claude took too long to list its models");
  await cancel();
  assert.deepEqual(fake.calls.find((c) => c.cmd === "cli_cancel")!.args, { requestId: args.requestId });
  finish("too late");
  await turn;
  assert.equal(chat.get().conversation.messages[1]!.reply!.phase, "cancelled");
});

test("a note the core keeps from the model is shown as left out, in the core's words", async () => {
  choose("claude|sonnet");
  fake.handle("corpus_read_ai", () => Promise.reject("This note is secure and can never be sent to a remote model."));
  await attachNote("n1", "Passwords");
  assert.equal(chat.get().context, null);
  assert.equal(chat.get().leftOut, "Passwords: This note is secure and can never be sent to a remote model.");
  const args = fake.calls.find((c) => c.cmd === "corpus_read_ai")!.args;
  assert.deepEqual(args, { id: "n1", modelId: "sonnet", endpoint: "" });
});

test("pictures in the composer go with the next message only, and a refusal of them is the reply's sentence", async () => {
  const png = new File([new Uint8Array([137, 80, 78, 71])], "shot.png", { type: "image/png" });
  const gif = new File([new Uint8Array([71, 73, 70])], "wave.gif", { type: "image/gif" });
  await attachImages([png, new File(["x"], "a.txt", { type: "text/plain" }), gif]);
  assert.deepEqual(chat.get().images.map((i) => i.name), ["shot.png", "wave.gif"]);
  assert.match(chat.get().notice!, /^a\.txt is not a PNG/);
  removeImage(1);
  const shot = chat.get().images[0]!.dataUrl;
  assert.equal(shot, "data:image/png;base64,iVBORw==");

  fake.handle("chat_messages_stream", () => "a screenshot");
  await send("What is this?");
  const sent = (fake.calls.find((c) => c.cmd === "chat_messages_stream")!.args as { messages: unknown[] }).messages;
  assert.deepEqual(sent.at(-1), { role: "user", content: "What is this?", images: [shot] });
  assert.deepEqual(chat.get().images, [], "the composer is empty again");

  // An agent program reads every picture of the chat beside its one prompt; its refusal is shown as the reply.
  choose("claude|sonnet");
  const refusal = "Cursor code chat does not accept image attachments in Velkin";
  fake.handle("cli_complete", () => Promise.reject(refusal));
  await send("And now?");
  const args = fake.calls.find((c) => c.cmd === "cli_complete")!.args as { images?: string[] };
  assert.deepEqual(args.images, [shot]);
  const reply = chat.get().conversation.messages.at(-1)!;
  assert.deepEqual([reply.reply!.phase, reply.reply!.error], ["failed", refusal]);
});
