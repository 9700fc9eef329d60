// A transcript following a reply as it grows: it rests at its end once the
// reply settled, holds its length and offset while the reply grows within
// the view, steps once the end passes the bottom edge, and never moves a
// reader who scrolled up.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { FOLLOW_SLACK, ROOM, atEnd, followStep, type FollowStep, type ViewAt } from "../../src/chat/follow.ts";

const H = 500;

describe("the next step of a transcript", () => {
  const cases: { name: string; view: ViewAt; arriving: boolean; following: boolean; extent: number | null; want: FollowStep }[] = [
    { name: "settled and following: to the very end", view: { top: 100, height: H, end: 900 }, arriving: false, following: true, extent: 1000, want: { top: 400, extent: null } },
    { name: "settled and already at the end: stays", view: { top: 400, height: H, end: 900 }, arriving: false, following: true, extent: null, want: { top: null, extent: null } },
    { name: "settled, shorter than the view: stays at the top", view: { top: 0, height: H, end: 300 }, arriving: false, following: true, extent: null, want: { top: null, extent: null } },
    { name: "settled, a reader scrolled up: stays", view: { top: 0, height: H, end: 900 }, arriving: false, following: false, extent: 1000, want: { top: null, extent: null } },
    { name: "arriving, the end in view: the length ends at the view's bottom", view: { top: 400, height: H, end: 700 }, arriving: true, following: true, extent: null, want: { top: null, extent: 900 } },
    { name: "arriving, the end at the bottom edge: no step yet", view: { top: 400, height: H, end: 900 }, arriving: true, following: true, extent: 900, want: { top: null, extent: 900 } },
    {
      name: "arriving, the end past the bottom edge: one step leaves room below it",
      view: { top: 400, height: H, end: 920 },
      arriving: true,
      following: true,
      extent: 900,
      want: { top: 920 - H * (1 - ROOM), extent: 920 - H * (1 - ROOM) + H },
    },
    { name: "arriving in a short transcript: the view stays at the top", view: { top: 0, height: H, end: 120 }, arriving: true, following: true, extent: null, want: { top: null, extent: H } },
    { name: "arriving, a reader scrolled up: stays, the length held while the reply grows within it", view: { top: 0, height: H, end: 850 }, arriving: true, following: false, extent: 900, want: { top: null, extent: 900 } },
    { name: "arriving, a reader scrolled up, the reply past the held length: the messages' length", view: { top: 0, height: H, end: 950 }, arriving: true, following: false, extent: 900, want: { top: null, extent: null } },
  ];
  for (const { name, view, arriving, following, extent, want } of cases) test(name, () => assert.deepEqual(followStep(view, { arriving, following, extent }), want));

  test("a reply growing a line at a time scrolls once per step, not once per line", () => {
    const line = 20;
    let view: ViewAt = { top: 0, height: H, end: 60 };
    let extent: number | null = null;
    let moves = 0;
    let lengths = 0;
    for (let lines = 0; lines < 200; lines++) {
      view = { ...view, end: view.end + line };
      const step = followStep(view, { arriving: true, following: true, extent });
      if (step.extent !== extent) lengths += 1;
      extent = step.extent;
      if (step.top !== null) {
        moves += 1;
        view = { ...view, top: step.top };
      }
      assert.ok(view.end <= view.top + view.height && view.end >= view.top, `the end stays in view after ${lines + 1} lines`);
      assert.ok(atEnd(view), "and the view still counts as at the end");
    }
    const perStep = Math.floor((H * ROOM) / line);
    assert.ok(moves <= Math.ceil(200 / perStep) + 1, `${moves} moves for 200 lines`);
    assert.ok(lengths <= moves + 1, `the length changed ${lengths} times`);
  });
});

describe("whether a reader is at the end", () => {
  const cases: { name: string; view: ViewAt; want: boolean }[] = [
    { name: "exactly at the end", view: { top: 400, height: H, end: 900 }, want: true },
    { name: "within the slack", view: { top: 400 - FOLLOW_SLACK, height: H, end: 900 }, want: true },
    { name: "scrolled up past the slack", view: { top: 400 - FOLLOW_SLACK - 1, height: H, end: 900 }, want: false },
    { name: "the end in view with room below it", view: { top: 400, height: H, end: 700 }, want: true },
  ];
  for (const { name, view, want } of cases) test(name, () => assert.equal(atEnd(view), want));
});
