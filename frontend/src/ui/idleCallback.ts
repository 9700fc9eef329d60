// requestIdleCallback where the engine has none (WebKit ships it switched
// off). The editor parses a long note in the background between frames: with
// no idle callback it takes slices of 100 ms on a timer, which lands in the
// middle of typing as a frame missed; with one it takes what is left of a
// frame (25 ms at most). The callback runs after the next frame is drawn,
// with the rest of that frame as its deadline.
const FRAME_MS = 16;

interface Deadline {
  readonly didTimeout: boolean;
  timeRemaining(): number;
}

export function installIdleCallback(target: Record<string, unknown> = globalThis as unknown as Record<string, unknown>): void {
  if (typeof target.requestIdleCallback === "function") return;
  const timers = new Map<number, ReturnType<typeof setTimeout>>();
  let next = 1;
  target.requestIdleCallback = (callback: (deadline: Deadline) => void, options?: { timeout?: number }): number => {
    const handle = next++;
    let fired = false;
    const run = (didTimeout: boolean) => {
      if (fired || !timers.has(handle)) return;
      fired = true;
      clearTimeout(timers.get(handle));
      timers.delete(handle);
      const end = performance.now() + (didTimeout ? 0 : FRAME_MS);
      callback({ didTimeout, timeRemaining: () => Math.max(0, end - performance.now()) });
    };
    const frame = typeof requestAnimationFrame === "function" ? requestAnimationFrame : (fn: () => void) => setTimeout(fn, FRAME_MS);
    // After the frame: a timer set in the frame's callback runs once it is drawn.
    frame(() => setTimeout(() => run(false), 0));
    timers.set(handle, setTimeout(() => run(true), options?.timeout ?? 1000));
    return handle;
  };
  target.cancelIdleCallback = (handle: number): void => {
    clearTimeout(timers.get(handle));
    timers.delete(handle);
  };
}
