// The main screen's search results as context for the chat. Each note found
// is read again for the chosen model through the AI-scoped read, exactly as
// an attached note is: what the core refuses (a secure note, say) is left
// out and named with its sentence, never taken from the search's snippets.

/** A search result as the main screen shows it. */
export interface FoundHit {
  id: string;
  title: string;
  kind: string;
}

/** The notes of one search, as the core let them through for the model. */
export interface FoundNotes {
  query: string;
  notes: { id: string; title: string; body: string }[];
  /** Any of them is a secure note (a local model may read those); the kept chat says so. */
  secure: boolean;
}

/** What the AI-scoped read answered for one note: its text, or the core's refusal. */
export type FoundRead = { body: string; secure: boolean } | { refused: string };

export interface FoundLimits {
  /** At most this many notes are read. */
  notes: number;
  /** Characters of note text in all, so a broad search does not fill the model's window. */
  chars: number;
}

export const FOUND_LIMITS: FoundLimits = { notes: 20, chars: 24_000 };

/**
 * Reads the results in the order shown (the best first) and keeps what the
 * core lets through, within the limits; a note past the character budget is
 * cut at it and the ones after it are not read. Boards and other files are
 * not notes the model reads and are passed over.
 */
export async function gatherFound(
  query: string,
  hits: readonly FoundHit[],
  read: (id: string) => Promise<FoundRead>,
  limits: FoundLimits = FOUND_LIMITS,
): Promise<{ found: FoundNotes; leftOut: string[] }> {
  const found: FoundNotes = { query, notes: [], secure: false };
  const leftOut: string[] = [];
  let room = limits.chars;
  for (const hit of hits) {
    if (hit.kind !== "note") continue;
    if (found.notes.length >= limits.notes || room <= 0) break;
    const title = hit.title || "Untitled";
    const answer = await read(hit.id);
    if ("refused" in answer) {
      leftOut.push(`${title}: ${answer.refused}`);
      continue;
    }
    const body = answer.body.length > room ? `${answer.body.slice(0, room)}\n…` : answer.body;
    room -= answer.body.length;
    found.notes.push({ id: hit.id, title, body });
    found.secure ||= answer.secure;
  }
  return { found, leftOut };
}

/** The results as the system prompt gives them to the model. */
export function foundPrompt(found: FoundNotes): string[] {
  const lines = [`The person attached the notes their search for "${found.query}" found (${found.notes.length}).`];
  for (const note of found.notes) lines.push("", `--- note "${note.title}" ---`, note.body, "--- end ---");
  return lines;
}
