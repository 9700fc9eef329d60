// The journal as people read it: when, what happened, and its state.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { readJournal, readJournalLine } from "../../src/main/journal.ts";

const line = (o: Record<string, unknown>) => JSON.stringify(o);

describe("journal", () => {
  const cases: { name: string; line: string; text: string; ts: number | null; status: string }[] = [
    {
      name: "a field the organizer set",
      line: line({ action: "field", after: "payments, q3", before: "", field: "tags", id: "J1", noteTitle: "Budget", status: "applied", ts: 1767225600000 }),
      text: "Set tags of “Budget” to payments, q3",
      ts: 1767225600000,
      status: "applied",
    },
    {
      name: "a proposed filing",
      line: line({ action: "file", after: "wiki/finance", area: "finance", before: "Inbox", id: "J2", noteTitle: "Budget", status: "proposed", ts: 5 }),
      text: "Suggests filing “Budget” into finance",
      ts: 5,
      status: "proposed",
    },
    {
      name: "a secure-note repair without a title",
      line: line({ action: "repair", after: "wiki/_secure", before: "Inbox", id: "J3", noteId: "01ABC", noteTitle: "", status: "applied", ts: 7 }),
      text: "Moved secure note “01ABC” from Inbox to wiki/_secure",
      ts: 7,
      status: "applied",
    },
    {
      name: "an action this screen does not know",
      line: line({ action: "retag", after: "b", before: "a", id: "J4", noteTitle: "N", status: "applied", ts: "soon" }),
      text: "Retag “N”: a → b",
      ts: null,
      status: "applied",
    },
    { name: "a line someone typed", line: "  Cleaned up the inbox  ", text: "Cleaned up the inbox", ts: null, status: "" },
    { name: "JSON that is not an object", line: "[1,2]", text: "[1,2]", ts: null, status: "" },
  ];
  for (const c of cases) {
    it(`reads ${c.name}`, () => assert.deepEqual(readJournalLine(c.line), { ts: c.ts, text: c.text, status: c.status }));
  }

  it("shows each action once, by its last line, newest first, with plain lines and without blank ones", () => {
    const text = [
      line({ action: "field", after: "x", field: "summary", id: "A", noteTitle: "One", status: "proposed", ts: 1 }),
      "by hand",
      "",
      line({ action: "field", after: "x", field: "summary", id: "A", noteTitle: "One", status: "dismissed", ts: 3 }),
      line({ action: "index", area: "home", id: "B", status: "applied", ts: 2 }) + "\r",
    ].join("\n");
    assert.deepEqual(
      readJournal(text).map((e) => [e.text, e.status]),
      [
        ["Rebuilt the index of home", "applied"],
        ["Set summary of “One” to x", "dismissed"],
        ["by hand", ""],
      ],
    );
  });
});
