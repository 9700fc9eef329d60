// The idle callback the page installs where the engine has none: it calls
// back after a frame with time left in it, at its timeout at the latest,
// never after being cancelled, and leaves an engine's own alone.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { installIdleCallback } from "../../src/ui/idleCallback.ts";

type Idle = (cb: (d: { didTimeout: boolean; timeRemaining(): number }) => void, o?: { timeout?: number }) => number;
const wait = (ms: number) => new Promise((r) => setTimeout(r, ms));

describe("the idle callback", () => {
  it("calls back once with the rest of a frame, and not when cancelled", async () => {
    const target: Record<string, unknown> = {};
    installIdleCallback(target);
    const request = target.requestIdleCallback as Idle;
    const calls: { didTimeout: boolean; left: number }[] = [];
    request((d) => calls.push({ didTimeout: d.didTimeout, left: d.timeRemaining() }), { timeout: 500 });
    const cancelled = request(() => calls.push({ didTimeout: true, left: -1 }));
    (target.cancelIdleCallback as (h: number) => void)(cancelled);
    await wait(600);
    assert.equal(calls.length, 1);
    assert.equal(calls[0]!.didTimeout, false);
    assert.ok(calls[0]!.left > 0 && calls[0]!.left <= 16);
  });
  it("keeps the engine's own", () => {
    const own = () => 7;
    const target: Record<string, unknown> = { requestIdleCallback: own };
    installIdleCallback(target);
    assert.equal(target.requestIdleCallback, own);
  });
});
