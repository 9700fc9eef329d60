// Folding the Librarian's progress events into what its panel shows.
import assert from "node:assert/strict";
import { test } from "node:test";
import { foldProgress, initialProgress, outcomeLine, type ProgressView } from "../../src/organizer/progress.ts";

const fold = (events: object[]): ProgressView => events.reduce<ProgressView>((v, e) => foldProgress(v, e as never), initialProgress);

test("a pass: queued, started, two notes, ended", () => {
  let v = fold([{ phase: "queued", queued: 3 }]);
  assert.equal(v.state, "queued");
  assert.equal(v.queued, 3);
  v = fold([{ phase: "queued", queued: 3 }, { phase: "start", total: 2 }, { phase: "note", rel: "Inbox/a.md", title: "A" }]);
  assert.deepEqual([v.state, v.seen, v.total, v.current], ["running", 1, 2, { rel: "Inbox/a.md", title: "A" }]);
  v = foldProgress(v, { phase: "note", rel: "b.md", title: "" });
  v = foldProgress(v, { phase: "end", applied: 1, proposals: 2, requeued: 0, secureSkipped: 1, stopped: false });
  assert.equal(v.state, "ended");
  assert.equal(v.current, null);
  assert.deepEqual(v.last, { failed: false, applied: 1, proposals: 2, requeued: 0, secureSkipped: 1, stopped: false });
  assert.equal(outcomeLine(v.last!), "The last pass finished: 1 change made, 2 proposals, 1 secure note skipped.");
});

test("notes queued during a pass leave the pass shown", () => {
  const v = fold([{ phase: "start", total: 4 }, { phase: "queued", queued: 9 }]);
  assert.equal(v.state, "running");
  assert.equal(v.queued, 9);
});

test("a failed pass and a stopped one say so", () => {
  const failed = fold([{ phase: "start", total: 1 }, { phase: "end", error: true }]);
  assert.equal(failed.last?.failed, true);
  assert.equal(outcomeLine(failed.last!), "The last pass failed.");
  const stopped = fold([{ phase: "end", applied: 0, proposals: 0, requeued: 3, secureSkipped: 0, stopped: true }]);
  assert.equal(outcomeLine(stopped.last!), "The last pass was stopped: 0 changes made, 0 proposals, 3 notes left for later.");
});

test("a note beyond the announced total raises the total; unknown phases and odd payloads change nothing", () => {
  const v = fold([{ phase: "start", total: 1 }, { phase: "note", rel: "a" }, { phase: "note", rel: "b" }]);
  assert.deepEqual([v.seen, v.total], [2, 2]);
  assert.equal(foldProgress(v, { phase: "something-new" }), v);
  assert.equal(foldProgress(v, null), v);
  const bad = foldProgress(initialProgress, { phase: "start", total: "many" });
  assert.equal(bad.total, 0);
});
