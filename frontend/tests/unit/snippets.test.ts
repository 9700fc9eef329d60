// The window keeps every note without its snippet; the rows in sight ask for
// theirs, one narrowed listing at a time, again when the note changed.
import assert from "node:assert/strict";
import { beforeEach, it } from "node:test";
import { useTransport } from "../../src/bridge/bridge.ts";
import { LISTED_FIELDS, type NoteMeta } from "../../src/bridge/commands.ts";
import { FakeTransport } from "../../src/bridge/fake.ts";
import { app, refreshList, upsertNote } from "../../src/main/app.ts";
import { KEPT_SNIPPETS, knowSnippets, snippetOf, snippets, wantSnippets } from "../../src/main/snippets.ts";
import { note } from "./fixtures.ts";

type ListArgs = { fields?: string[]; ids?: string[]; limit?: number };

/** A core listing `vault`, narrowing as asked; `hold` keeps narrowed replies back until released. */
function core(vault: NoteMeta[]) {
  let release: () => void = () => {};
  let held: Promise<void> | null = null;
  const fake = new FakeTransport()
    .handle("corpus_main_read", () => ({ contents: "{}", revision: "r" }))
    .handle("corpus_views_read", () => ({ contents: "{}", revision: "r" }))
    .handle("corpus_list", async (raw) => {
      const args = raw as ListArgs;
      if (args.ids && held) await held;
      let notes = args.ids ? vault.filter((n) => args.ids!.includes(n.id)) : vault;
      if (args.limit !== undefined) notes = notes.slice(0, args.limit);
      const narrowed = args.fields
        ? notes.map((n) => Object.fromEntries(args.fields!.map((f) => [f, n[f as keyof NoteMeta]])))
        : notes;
      return { folders: [], notes: narrowed };
    });
  useTransport(fake);
  const narrowedCalls = () => fake.calls.filter((c) => (c.args as ListArgs).ids).map((c) => [...(c.args as ListArgs).ids!].sort());
  return {
    fake,
    narrowedCalls,
    hold() {
      held = new Promise((r) => (release = r));
    },
    release() {
      held = null;
      release();
    },
  };
}

beforeEach(() => {
  snippets.set({ known: new Map() });
  app.set({ notes: [], listGeneration: 0, listComplete: false });
});

it("lists every note without its snippet and keeps only the listed members", async () => {
  const vault = [note("a", { snippet: "alpha text", updatedAt: 2 }), note("b", { snippet: "beta text", updatedAt: 1 })];
  const { fake } = core(vault);
  app.set({ listGeneration: 1 });
  await refreshList();
  const whole = fake.calls.find((c) => c.cmd === "corpus_list" && (c.args as ListArgs).limit === undefined)!;
  assert.deepEqual((whole.args as ListArgs).fields, [...LISTED_FIELDS]);
  assert.ok(!(LISTED_FIELDS as readonly string[]).includes("snippet"));
  assert.deepEqual(
    app.get().notes.map((n) => Object.keys(n).sort()),
    vault.map(() => [...LISTED_FIELDS].sort()),
  );
});

it("asks for missing and changed snippets only, one request at a time, gathering what is wanted meanwhile", async () => {
  const vault = ["a", "b", "c", "d"].map((id, i) => note(id, { snippet: `${id} text`, updatedAt: 10 + i }));
  const c = core(vault);
  const [a, b, cc, d] = vault as [NoteMeta, NoteMeta, NoteMeta, NoteMeta];

  c.hold();
  const first = wantSnippets([a, b]);
  void wantSnippets([b, cc]); // b is on its way already
  void wantSnippets([d]);
  c.release();
  await first;
  assert.deepEqual(c.narrowedCalls(), [["a", "b"], ["c", "d"]]);
  assert.deepEqual(vault.map((n) => snippetOf(n)), ["a text", "b text", "c text", "d text"]);

  // Known and unchanged: nothing asked. Changed since (a newer updatedAt): asked again,
  // the older snippet shown meanwhile. Gone from the vault: an empty snippet, asked once.
  const changedA = { ...a, snippet: "a again", updatedAt: 99 };
  vault[0] = changedA;
  c.hold();
  const second = wantSnippets([changedA, b, note("gone", { updatedAt: 5 })]);
  assert.equal(snippetOf(a), "a text");
  c.release();
  await second;
  await wantSnippets([changedA, b, note("gone", { updatedAt: 5 })]);
  assert.deepEqual(c.narrowedCalls().slice(2), [["a", "gone"]]);
  assert.equal(snippetOf(a), "a again");
  assert.equal(snippetOf({ id: "gone" }), "");
});

it("takes the snippets of whole records it is given: the first rows and the answers to writes", async () => {
  const vault = Array.from({ length: 3 }, (_, i) => note(`n${i}`, { snippet: `text ${i}`, updatedAt: 100 - i }));
  const c = core(vault);
  await refreshList();
  upsertNote({ ...note("w", { snippet: "written", updatedAt: 500 }), revision: "r1" });
  await wantSnippets([...vault, note("w", { updatedAt: 500 })]);
  assert.deepEqual(c.narrowedCalls(), [], "nothing left to ask");
  assert.equal(snippetOf({ id: "w" }), "written");
  assert.equal(snippetOf({ id: "n2" }), "text 2");
  assert.equal(app.get().notes[0]!.id, "w");
  assert.ok(!("snippet" in app.get().notes[0]!));
});

it("keeps only the latest snippets, so scrolling a large vault does not gather them all; a row seen again asks again", async () => {
  const vault = Array.from({ length: KEPT_SNIPPETS + 500 }, (_, i) => note(`n${i}`, { snippet: `text ${i}`, updatedAt: i }));
  const c = core(vault);
  knowSnippets(vault.slice(0, 10));
  for (let i = 10; i < vault.length; i += 50) await wantSnippets(vault.slice(i, i + 50));
  // n0 came again just now, so it stays; the others of the first screen went.
  knowSnippets([vault[0]!]);
  assert.equal(snippets.get().known.size, KEPT_SNIPPETS);
  assert.equal(snippetOf(vault[0]!), "text 0");
  assert.equal(snippetOf(vault[1]!), undefined);
  assert.equal(snippetOf(vault.at(-1)!), `text ${vault.length - 1}`);
  const asked = c.narrowedCalls().length;
  await wantSnippets(vault.slice(0, 3));
  assert.deepEqual(c.narrowedCalls().slice(asked), [["n1", "n2"]]);
});
