// Search results as the chat's context: only notes, read through the
// model's read (its refusals named and their text nowhere), within the
// limits, and given to the model in the order the search ranked them.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { EMPTY, ask, transcript, wireMessages } from "../../src/chat/conversation.ts";
import { gatherFound, type FoundHit, type FoundRead } from "../../src/chat/found.ts";

const hits: FoundHit[] = [
  { id: "a", title: "Pelican facts", kind: "note" },
  { id: "b", title: "Bird board", kind: "board" },
  { id: "s", title: "Pelican codes", kind: "note" },
  { id: "c", title: "", kind: "note" },
  { id: "f", title: "pelican.pdf", kind: "file" },
];

const store: Record<string, FoundRead> = {
  a: { body: "Pelicans scoop fish.", secure: false },
  s: { refused: "This note is secure and can never be sent to a remote model." },
  c: { body: "A pelican at the harbour.", secure: false },
};

describe("gathering search results", () => {
  test("reads notes only, in rank order, and names each refusal with the core's sentence", async () => {
    const asked: string[] = [];
    const { found, leftOut } = await gatherFound("pelican", hits, async (id) => {
      asked.push(id);
      return store[id]!;
    });
    assert.deepEqual(asked, ["a", "s", "c"], "boards and files are not read");
    assert.deepEqual(
      found.notes.map((n) => [n.title, n.body]),
      [
        ["Pelican facts", "Pelicans scoop fish."],
        ["Untitled", "A pelican at the harbour."],
      ],
    );
    assert.deepEqual(leftOut, ["Pelican codes: This note is secure and can never be sent to a remote model."]);
    assert.equal(found.secure, false);

    // What the model reads carries the notes let through and nothing of the refused one.
    const prompt = transcript(ask(EMPTY, "What do they say?"), null, found);
    assert.ok(prompt.indexOf("Pelicans scoop fish.") < prompt.indexOf("A pelican at the harbour."), prompt);
    assert.match(prompt, /search for "pelican" found \(2\)/);
    assert.ok(!prompt.includes("Pelican codes"), prompt);
    assert.equal(wireMessages(ask(EMPTY, "q"), null, found)[0]!.content, prompt.split("\n\nUser:")[0]);
  });

  test("a secure note a local model may read marks the results secure", async () => {
    const { found } = await gatherFound("x", [{ id: "s", title: "Keys", kind: "note" }], async () => ({ body: "k", secure: true }));
    assert.equal(found.secure, true);
  });

  const long = (n: number): FoundRead => ({ body: "w".repeat(n), secure: false });
  const cases: { name: string; sizes: number[]; limits: { notes: number; chars: number }; read: string[]; bodies: number[] }[] = [
    { name: "stops at the note count", sizes: [5, 5, 5], limits: { notes: 2, chars: 100 }, read: ["0", "1"], bodies: [5, 5] },
    { name: "cuts the note that crosses the budget and reads no more", sizes: [6, 10, 3], limits: { notes: 9, chars: 10 }, read: ["0", "1"], bodies: [6, 4 + 2] },
    { name: "a refusal spends none of the budget", sizes: [-1, 8, 2], limits: { notes: 2, chars: 10 }, read: ["0", "1", "2"], bodies: [8, 2] },
  ];
  for (const c of cases) {
    test(`limits: ${c.name}`, async () => {
      const asked: string[] = [];
      const list = c.sizes.map((_, i) => ({ id: String(i), title: `n${i}`, kind: "note" }));
      const { found } = await gatherFound("q", list, async (id) => {
        asked.push(id);
        const size = c.sizes[Number(id)]!;
        return size < 0 ? { refused: "no" } : long(size);
      }, c.limits);
      assert.deepEqual(asked, c.read);
      assert.deepEqual(found.notes.map((n) => n.body.length), c.bodies);
    });
  }
});
