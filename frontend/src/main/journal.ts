// The vault's journal as people read it: one entry per line of
// brain-journal.jsonl, newest first, each with its time, what happened and
// its state. The organizer writes one JSON object per line; the lines a
// person adds and anything that is not such an object are shown as written.

export interface JournalEntry {
  /** Milliseconds since the epoch, or null when the line carries no time. */
  ts: number | null;
  /** What happened, as a sentence. */
  text: string;
  /** "proposed", "applied", "dismissed"…, or "" for a plain line. */
  status: string;
}

const str = (v: unknown): string => (typeof v === "string" ? v : "");

function describe(o: Record<string, unknown>): string {
  const note = str(o.noteTitle) || str(o.noteId) || "a note";
  const before = str(o.before);
  const after = str(o.after);
  const proposed = str(o.status) === "proposed";
  switch (str(o.action)) {
    case "field": {
      const field = str(o.field) || "a field";
      return proposed ? `Suggests ${field} of “${note}”: ${after}` : `Set ${field} of “${note}” to ${after}`;
    }
    case "file": {
      const to = str(o.area) || after || "its area";
      return proposed ? `Suggests filing “${note}” into ${to}` : `Filed “${note}” into ${to}`;
    }
    case "index":
      return `Rebuilt the index of ${str(o.area) || after || "an area"}`;
    case "repair":
      return `Moved secure note “${note}” from ${before || "the vault root"} to ${after}`;
    default: {
      const action = str(o.action) || "Entry";
      const change = before || after ? `: ${before || "—"} → ${after || "—"}` : "";
      return `${action[0]!.toUpperCase()}${action.slice(1)} “${note}”${change}`;
    }
  }
}

function parseLine(line: string): { id: string | null; entry: JournalEntry } {
  const plain = { id: null, entry: { ts: null, text: line.trim(), status: "" } };
  let parsed: unknown;
  try {
    parsed = JSON.parse(line);
  } catch {
    return plain;
  }
  if (!parsed || typeof parsed !== "object" || Array.isArray(parsed)) return plain;
  const o = parsed as Record<string, unknown>;
  const ts = typeof o.ts === "number" && Number.isSafeInteger(o.ts) && o.ts > 0 ? o.ts : null;
  return { id: typeof o.id === "string" ? o.id : null, entry: { ts, text: describe(o), status: str(o.status) } };
}

/** One journal line read for people. */
export function readJournalLine(line: string): JournalEntry {
  return parseLine(line).entry;
}

/**
 * The entries of the whole journal, newest first. An action is journalled
 * line after line under one id (proposed, then applied or dismissed); only
 * its last line is shown.
 */
export function readJournal(text: string): JournalEntry[] {
  const parsed = text
    .split(/\r?\n/)
    .filter((l) => l.trim() !== "")
    .map(parseLine);
  const lastOf = new Map<string, number>();
  parsed.forEach((p, i) => p.id !== null && lastOf.set(p.id, i));
  return parsed.filter((p, i) => p.id === null || lastOf.get(p.id) === i).map((p) => p.entry).reverse();
}
