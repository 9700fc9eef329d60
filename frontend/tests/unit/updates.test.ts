// The update flow on the FakeTransport: progress in whole percent from the
// install's events, and the order check → install → restart, with no
// restart after a failed install.
import assert from "node:assert/strict";
import { beforeEach, describe, test } from "node:test";
import { useTransport } from "../../src/bridge/bridge.ts";
import { FakeTransport } from "../../src/bridge/fake.ts";
import { advance, installAndRestart, NO_PROGRESS, noticeShown, updates, type InstallEvent, type UpdatePhase } from "../../src/updates/updates.ts";

const started = (contentLength: number | null): InstallEvent => ({ event: "Started", data: { contentLength } });
const chunk = (chunkLength: number): InstallEvent => ({ event: "Progress", data: { chunkLength } });
const finished: InstallEvent = { event: "Finished" };

describe("install progress", () => {
  test("counts received bytes against the announced length, rounded and capped", () => {
    const cases: { name: string; events: InstallEvent[]; percents: number[] }[] = [
      { name: "a known length", events: [started(1000), chunk(250), chunk(500), chunk(400), finished], percents: [0, 25, 75, 100, 100] },
      { name: "rounding", events: [started(3), chunk(1), chunk(1)], percents: [0, 33, 67] },
      { name: "no length announced", events: [started(null), chunk(500), finished], percents: [0, 0, 100] },
      { name: "a zero length", events: [started(0), chunk(10), finished], percents: [0, 0, 100] },
    ];
    for (const { name, events, percents } of cases) {
      let p = NO_PROGRESS;
      const seen = events.map((e) => (p = advance(p, e)).percent);
      assert.deepEqual(seen, percents, name);
    }
  });
});

describe("the notice", () => {
  test("shows an offer until it is put away, a failed install included; an install under way stays", () => {
    const offer = { rid: 1, currentVersion: "1.6.0", version: "1.7.0", date: null, body: null, rawJson: {} };
    const cases: [UpdatePhase, boolean, boolean][] = [
      ["idle", false, false],
      ["available", false, true],
      ["available", true, false],
      ["failed", false, true],
      ["failed", true, false],
      ["installing", false, true],
      ["installing", true, true],
      ["restarting", true, true],
    ];
    for (const [phase, dismissed, shown] of cases) {
      assert.equal(noticeShown({ phase, offer, dismissed }), shown, `${phase}${dismissed ? ", put away" : ""}`);
    }
    assert.equal(noticeShown({ phase: "available", offer: null, dismissed: false }), false, "no offer, no notice");
  });
});

describe("install and restart", () => {
  let fake: FakeTransport;
  const offer = (rid: number) => ({ rid, currentVersion: "1.6.0", version: "1.7.0", date: null, body: null, rawJson: {} });
  beforeEach(() => {
    fake = new FakeTransport();
    useTransport(fake);
    updates.set({ phase: "available", offer: offer(1), progress: NO_PROGRESS, error: null, dismissed: false });
    fake.handle("plugin:updater|check", () => offer(2));
    fake.handle("restart_after_flush", () => null);
  });

  test("checks again, installs what that check named with progress, then restarts", async () => {
    fake.handle("plugin:updater|download_and_install", (args) => {
      const { rid, onEvent } = args as { rid: number; onEvent: { __velkinChannel: number } };
      assert.equal(rid, 2, "the fresh check's update");
      for (const e of [started(200), chunk(100)]) fake.send(onEvent.__velkinChannel, e);
      assert.equal(updates.get().progress.percent, 50);
      fake.send(onEvent.__velkinChannel, finished);
      return null;
    });
    await installAndRestart();
    assert.deepEqual(
      fake.calls.map((c) => c.cmd),
      ["plugin:updater|check", "plugin:updater|download_and_install", "restart_after_flush"],
    );
    assert.equal(updates.get().phase, "restarting");
    assert.equal(updates.get().progress.percent, 100);
  });

  test("a refused install shows the updater's sentence and does not restart", async () => {
    const sentence = "the update's signature was refused: wrong key";
    fake.handle("plugin:updater|download_and_install", () => Promise.reject(sentence));
    await installAndRestart();
    assert.equal(updates.get().phase, "failed");
    assert.equal(updates.get().error, sentence);
    assert.equal(fake.calls.some((c) => c.cmd === "restart_after_flush"), false);
  });

  test("an offer withdrawn since the notice installs nothing", async () => {
    fake.handle("plugin:updater|check", () => null);
    await installAndRestart();
    assert.equal(updates.get().phase, "idle");
    assert.deepEqual(fake.calls.map((c) => c.cmd), ["plugin:updater|check"]);
  });
});
