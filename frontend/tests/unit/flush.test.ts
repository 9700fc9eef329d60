// The save handshake: every saver runs, one failure makes the answer false,
// and the answer carries the attempt id it was asked with.
import assert from "node:assert/strict";
import { beforeEach, test } from "node:test";
import { useTransport } from "../../src/bridge/bridge.ts";
import { FakeTransport } from "../../src/bridge/fake.ts";
import { flushAll, installFlushHandshake, registerSaver } from "../../src/bridge/flush.ts";

let fake: FakeTransport;
let answered: Promise<unknown>;
let unregister: (() => void)[] = [];

beforeEach(() => {
  for (const stop of unregister) stop();
  unregister = [];
  fake = new FakeTransport();
  answered = new Promise((resolve) => fake.handle("quit_flush_done", (args) => (resolve(args), null)));
  useTransport(fake);
});

installFlushHandshake();

function saver(log: string[], name: string, outcome: "ok" | "reject" | "throw") {
  unregister.push(
    registerSaver(async () => {
      log.push(name);
      if (outcome === "reject") throw new Error(`${name} could not be saved`);
      if (outcome === "throw") throw `${name} failed`;
    }),
  );
}

const cases: { name: string; savers: ("ok" | "reject" | "throw")[]; ok: boolean }[] = [
  { name: "no saver", savers: [], ok: true },
  { name: "every saver succeeds", savers: ["ok", "ok", "ok"], ok: true },
  { name: "the first of three fails", savers: ["reject", "ok", "ok"], ok: false },
  { name: "the last fails with a string", savers: ["ok", "ok", "throw"], ok: false },
];

for (const c of cases) {
  test(`flushAll: ${c.name}`, async () => {
    const log: string[] = [];
    c.savers.forEach((outcome, i) => saver(log, `s${i}`, outcome));
    assert.equal(await flushAll(), c.ok);
    assert.deepEqual(log.sort(), c.savers.map((_, i) => `s${i}`));
  });
}

test("a saver that throws before its promise still fails the flush, and the others run", async () => {
  const log: string[] = [];
  unregister.push(
    registerSaver(() => {
      throw new Error("synchronous");
    }),
  );
  saver(log, "later", "ok");
  assert.equal(await flushAll(), false);
  assert.deepEqual(log, ["later"]);
});

test("an unregistered saver no longer runs", async () => {
  const log: string[] = [];
  saver(log, "gone", "reject");
  unregister.pop()!();
  assert.equal(await flushAll(), true);
  assert.deepEqual(log, []);
});

test("the save request is answered with its attempt id and ok true", async () => {
  const log: string[] = [];
  saver(log, "editor", "ok");
  fake.emit("velkin:flush-before-quit", { attemptId: 41 });
  assert.deepEqual(await answered, { attemptId: 41, ok: true });
  assert.deepEqual(log, ["editor"]);
});

test("a failed save answers ok false with the saver's sentence", async () => {
  const log: string[] = [];
  saver(log, "editor", "ok");
  saver(log, "board", "reject");
  fake.emit("velkin:flush-before-quit", { attemptId: 3 });
  assert.deepEqual(await answered, { attemptId: 3, ok: false, error: "board could not be saved" });
  assert.deepEqual(log.sort(), ["board", "editor"]);
});
