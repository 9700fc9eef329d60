// Where a transcript that follows its end scrolls to as a reply grows, and
// how far it can be scrolled meanwhile.
//
// A window drawn without compositing repaints the whole visible transcript
// whenever it scrolls, and its scrollbar, top to bottom, whenever the length
// it scrolls over changes. A reply that streams fast grows by a line nearly
// every frame: held exactly at its end, the view would scroll, and be painted
// whole, every frame. So while a reply arrives the length scrolled over is
// held a little past the reply's end, and the reply grows into that room with
// only its new lines painted: neither the offset nor the length changes. Once
// the reply's end passes the bottom edge, a view that follows moves in one
// step, leaving the end ROOM of the view's height above the edge again. A
// settled transcript is as long as its messages and rests at its very end.

/** The share of the view's height left free below a reply after each step. */
export const ROOM = 0.4;

/** How near the end (in pixels) the transcript counts as read to its end, and follows what arrives. */
export const FOLLOW_SLACK = 48;

export interface ViewAt {
  /** The view's scroll offset. */
  top: number;
  /** The view's height. */
  height: number;
  /** Where the transcript's messages end, in the same coordinates. */
  end: number;
}

export interface FollowStep {
  /** The scroll offset to take, or null to stay. */
  top: number | null;
  /** The length to hold scrollable (past `end` while a reply arrives), or null for just the messages. */
  extent: number | null;
}

/**
 * The next step of a transcript: `arriving` while a reply is on its way,
 * `following` while the reader is at the end, `extent` the length held
 * scrollable as last set (null for none).
 */
export function followStep(view: ViewAt, options: { arriving: boolean; following: boolean; extent: number | null }): FollowStep {
  const { top, height, end } = view;
  if (!options.arriving) {
    if (!options.following) return { top: null, extent: null };
    const bottom = Math.max(0, end - height);
    return { top: Math.abs(bottom - top) < 1 ? null : bottom, extent: null };
  }
  // A reader elsewhere stays put, and so does the length while the reply grows within it.
  if (!options.following) return { top: null, extent: options.extent !== null && options.extent > end ? options.extent : null };
  // The end is in view: it grows towards the view's bottom edge, where the length ends.
  if (end >= top && end <= top + height) return { top: null, extent: top + height };
  const next = Math.max(0, end - Math.round(height * (1 - ROOM)));
  return { top: next, extent: next + height };
}

/** Whether a reader at this offset is at the end (and the view follows what arrives). */
export function atEnd(view: ViewAt): boolean {
  return view.end - (view.top + view.height) <= FOLLOW_SLACK;
}
