// A window's first listing shows the first rows before the whole listing,
// which for a large vault is megabytes on its way; counts wait for the whole.
import assert from "node:assert/strict";
import { it } from "node:test";
import { useTransport } from "../../src/bridge/bridge.ts";
import { FakeTransport } from "../../src/bridge/fake.ts";
import { app, FIRST_ROWS, loadVault, refreshList } from "../../src/main/app.ts";
import { eventually, note } from "./fixtures.ts";

it("shows the first rows, then the whole listing, and asks for the first rows only once", async () => {
  const all = Array.from({ length: FIRST_ROWS + 50 }, (_, i) => note(`n${String(i).padStart(4, "0")}`, { updatedAt: 10_000 - i }));
  let releaseWhole!: () => void;
  const wholeMayGo = new Promise<void>((resolve) => (releaseWhole = resolve));
  const fake = new FakeTransport()
    .handle("corpus_status", () => true)
    .handle("corpus_list_config", () => null)
    .handle("corpus_main_read", () => ({ contents: "{}", revision: "r" }))
    .handle("corpus_views_read", () => ({ contents: "{}", revision: "r" }))
    .handle("corpus_list", async (args) => {
      const limit = (args as { limit?: number }).limit;
      if (limit !== undefined) return { folders: [], notes: all.slice(0, limit) };
      await wholeMayGo;
      return { folders: [], notes: all };
    });
  useTransport(fake);

  const loading = loadVault();
  await eventually("the first rows come", () => app.get().notes.length > 0);
  assert.equal(app.get().phase, "ready");
  assert.equal(app.get().notes.length, FIRST_ROWS);
  assert.equal(app.get().notes[0]!.id, "n0000");
  assert.equal(app.get().listComplete, false);

  releaseWhole();
  await loading;
  assert.equal(app.get().notes.length, all.length);
  assert.equal(app.get().listComplete, true);

  await refreshList();
  const limited = fake.calls.filter((c) => c.cmd === "corpus_list" && (c.args as { limit?: number }).limit !== undefined);
  assert.equal(limited.length, 1, "later listings are whole at once");
});
