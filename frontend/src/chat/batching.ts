// The pieces of a streamed reply on their way into the conversation. A model
// may send hundreds of pieces a second: those that arrive before the next
// frame go in together, so the reply is drawn once a frame rather than once
// a piece. A frame that comes just after a key press paints that key alone
// and the reply waits one frame more: the person's own typing is what must
// show at once, and drawing a piece of a long reply in the same frame would
// hold it back. It never waits two frames in a row, so a person typing fast
// does not stop the reply.

export interface PieceClock {
  /** Runs `fn` at the page's next frame. */
  nextFrame(fn: () => void): void;
  /** How many keys were pressed in this window so far. */
  keys(): number;
}

export interface PieceBatcher {
  push(piece: string): void;
  /** Hands over the waiting pieces now: before the whole answer, and on Stop. */
  flush(): void;
}

export function pieceBatcher(deliver: (text: string) => void, clock: PieceClock): PieceBatcher {
  let waiting = "";
  // The frame callback that may still hand over; an older one that comes
  // after a flush finds nothing or gives way to the newer one.
  let turn = 0;
  let keysSeen = clock.keys();
  let held = false;
  const handOver = () => {
    if (waiting === "") return;
    const text = waiting;
    waiting = "";
    deliver(text);
  };
  const schedule = () => {
    const mine = ++turn;
    clock.nextFrame(() => {
      if (mine !== turn) return;
      turn += 1;
      const keys = clock.keys();
      const typed = keys !== keysSeen;
      keysSeen = keys;
      if (typed && !held) {
        held = true;
        schedule();
        return;
      }
      held = false;
      handOver();
    });
  };
  return {
    push(piece) {
      if (piece === "") return;
      const idle = waiting === "";
      waiting += piece;
      if (idle) schedule();
    },
    flush() {
      turn += 1;
      held = false;
      handOver();
    },
  };
}
