// The bridge on the FakeTransport: how a refusal reaches the caller, and how
// events and channel messages are routed.
import assert from "node:assert/strict";
import { beforeEach, describe, test } from "node:test";
import { BridgeError, invoke, invokeUntyped, listen, openChannel, useTransport } from "../../src/bridge/bridge.ts";
import { FakeTransport } from "../../src/bridge/fake.ts";

let fake: FakeTransport;
beforeEach(() => {
  fake = new FakeTransport();
  useTransport(fake);
});

describe("a refused command", () => {
  const sentence = "note not found: 20240101-abc";
  const cases: { name: string; reject: () => unknown; want: string }[] = [
    { name: "a string", reject: () => Promise.reject(sentence), want: sentence },
    { name: "an Error", reject: () => Promise.reject(new Error(sentence)), want: sentence },
    { name: "a thrown string", reject: () => { throw sentence; }, want: sentence },
    { name: "an object with a message", reject: () => Promise.reject({ message: sentence }), want: sentence },
    { name: "a number", reject: () => Promise.reject(42), want: "42" },
    { name: "null", reject: () => Promise.reject(null), want: "null" },
    { name: "an empty sentence", reject: () => Promise.reject(""), want: "" },
    { name: "a sentence with quotes and a line break", reject: () => Promise.reject('a "b"\nc'), want: 'a "b"\nc' },
  ];
  for (const { name, reject, want } of cases) {
    test(`rejecting with ${name} gives a BridgeError with the sentence unchanged`, async () => {
      fake.handle("corpus_read", reject);
      const err = await invoke("corpus_read", { id: "x" }).then(
        () => assert.fail("the call should fail"),
        (e: unknown) => e,
      );
      assert.ok(err instanceof BridgeError);
      assert.equal(err.sentence, want);
      assert.equal(err.message, want);
      assert.equal(err.command, "corpus_read");
    });
  }

  test("a command no handler answers is refused the same way", async () => {
    await assert.rejects(invokeUntyped("no_such_command"), (e: unknown) => e instanceof BridgeError && e.command === "no_such_command");
  });
});

test("a command's arguments and reply pass through unchanged; no arguments send {}", async () => {
  const listing = { folders: [{ id: "f", name: "F", parentId: null }], notes: [] };
  fake.handle("corpus_list", () => listing).handle("corpus_read", (args) => ({ echoed: args }));
  assert.deepEqual(await invoke("corpus_list"), listing);
  assert.deepEqual(await invokeUntyped("corpus_read", { id: "n1" }), { echoed: { id: "n1" } });
  assert.deepEqual(fake.calls, [
    { cmd: "corpus_list", args: {} },
    { cmd: "corpus_read", args: { id: "n1" } },
  ]);
});

test("events reach the listeners of their name only, until unlistened", () => {
  const seen: string[] = [];
  const stop = listen("velkin:corpus-changed", () => seen.push("corpus"));
  listen("velkin:flush-before-quit", (p) => seen.push(`flush ${p.attemptId}`));
  listen("velkin:corpus-changed", () => {
    throw new Error("a faulty listener does not stop the others");
  });
  listen("velkin:corpus-changed", () => seen.push("corpus again"));
  const quiet = console.error;
  console.error = () => {};
  try {
    fake.emit("velkin:corpus-changed", null);
    fake.emit("velkin:flush-before-quit", { attemptId: 7 });
    fake.emit("velkin:vault-changed", null);
    stop();
    fake.emit("velkin:corpus-changed", null);
  } finally {
    console.error = quiet;
  }
  assert.deepEqual(seen, ["corpus", "corpus again", "flush 7", "corpus again"]);
});

test("channel messages reach their own channel, in order, until it is closed", () => {
  const a: unknown[] = [];
  const b: unknown[] = [];
  const first = openChannel<string>((m) => a.push(m));
  const second = openChannel<number>((m) => b.push(m));
  assert.notEqual(first.arg.__velkinChannel, second.arg.__velkinChannel);
  fake.send(first.arg.__velkinChannel, "one");
  fake.send(second.arg.__velkinChannel, 2);
  fake.send(first.arg.__velkinChannel, "three");
  fake.send(999, "nobody's");
  first.close();
  fake.send(first.arg.__velkinChannel, "after close");
  assert.deepEqual(a, ["one", "three"]);
  assert.deepEqual(b, [2]);
});
