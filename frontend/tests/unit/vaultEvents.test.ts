// The main screen follows the core's vault events: a vault whose folder
// vanished shows the recovery screen, and the screen leaves it by itself once
// the folder is back (the core then says only that files changed).
import assert from "node:assert/strict";
import { afterEach, beforeEach, describe, it } from "node:test";
import { useTransport } from "../../src/bridge/bridge.ts";
import { FakeTransport } from "../../src/bridge/fake.ts";
import { app, followVaultEvents, loadVault } from "../../src/main/app.ts";
import { eventually, note } from "./fixtures.ts";

const GONE = "The vault folder /home/me/Notes does not exist.";

/** Resolves once the store meets the condition; a failure says the phase it was left in. */
const until = (what: string, ok: () => boolean) => eventually(() => `${what}; phase is ${app.get().phase}`, ok);

describe("vault events", () => {
  let fake: FakeTransport;
  let folderThere: boolean;
  let listed: string[];
  let stop: () => void;

  beforeEach(async () => {
    folderThere = true;
    listed = ["a", "b"];
    fake = new FakeTransport()
      .handle("corpus_status", () => true)
      .handle("corpus_list_config", () => ({ corpus: null, brains: [], folders: [], activeBrainId: null, developmentReadOnly: false }))
      .handle("corpus_list", () => {
        if (!folderThere) throw GONE;
        return { folders: [], notes: listed.map((id) => note(id)) };
      })
      .handle("corpus_main_read", () => ({ contents: "{}", revision: "r" }))
      .handle("corpus_views_read", () => ({ contents: "{}", revision: "r" }));
    useTransport(fake);
    app.set({ phase: "loading", notes: [], openId: null, vaultProblem: null });
    stop = followVaultEvents();
    await loadVault();
    assert.equal(app.get().phase, "ready");
  });

  afterEach(() => stop());

  it("shows recovery when the folder vanishes and leaves it when the folder comes back", async () => {
    app.set({ openId: "a" });
    folderThere = false;
    fake.emit("velkin:vault-changed", null);
    await until("recovery shows", () => app.get().phase === "recovery");
    assert.equal(app.get().vaultProblem, GONE);

    // A change while the folder is still gone keeps the recovery screen.
    fake.emit("velkin:corpus-changed", null);
    await until("the vault was checked again", () => fake.calls.filter((c) => c.cmd === "corpus_status").length >= 3);
    await until("the listing was tried", () => fake.calls.at(-1)?.cmd !== "corpus_status");
    assert.equal(app.get().phase, "recovery");

    // The folder is back (without note a): the core re-arms its watcher and reports changed files only.
    folderThere = true;
    listed = ["b", "c"];
    const statusChecks = fake.calls.filter((c) => c.cmd === "corpus_status").length;
    fake.emit("velkin:corpus-changed", null);
    await until("the list shows", () => app.get().phase === "ready");
    assert.deepEqual(app.get().notes.map((n) => n.id).sort(), ["b", "c"]);
    assert.equal(app.get().vaultProblem, null);
    await until("the note that is gone is closed", () => app.get().openId === null);
    assert.ok(fake.calls.filter((c) => c.cmd === "corpus_status").length > statusChecks, "the whole vault was checked again");
  });

  it("lists again, without checking the vault, on changed files while the list shows", async () => {
    const statusChecks = fake.calls.filter((c) => c.cmd === "corpus_status").length;
    const listings = fake.calls.filter((c) => c.cmd === "corpus_list").length;
    fake.emit("velkin:corpus-changed", null);
    await until("listed again", () => fake.calls.filter((c) => c.cmd === "corpus_list").length > listings);
    assert.equal(fake.calls.filter((c) => c.cmd === "corpus_status").length, statusChecks);
    assert.equal(app.get().phase, "ready");
  });
});
