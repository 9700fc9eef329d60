// The snippets of the note list's rows. The window's listing leaves them
// out (for a large vault they are most of its megabytes); the rows in sight
// ask for theirs, gathered into one narrowed listing at a time, and each
// is kept with the change time of the note it was taken from, so a note
// changed since asks again (showing the older snippet meanwhile).
import { invoke } from "../bridge/bridge";
import type { ListedNote, NoteMeta } from "../bridge/commands";
import { createStore, useStore } from "../ui/store";

interface Known {
  snippet: string;
  updatedAt: number;
}

export const snippets = createStore<{ known: ReadonlyMap<string, Known> }>({ known: new Map() });

/**
 * How many snippets are kept, the latest come: many screens of rows. Kept
 * for every note, a scroll through a large vault left the page holding the
 * whole vault's snippets (and a copy of them made for each batch); a row
 * scrolled back into sight after that many others asks again.
 */
export const KEPT_SNIPPETS = 2000;

/** Keeps the snippets of whole note records (first rows, the answers to writes). */
export function knowSnippets(notes: readonly Pick<NoteMeta, "id" | "snippet" | "updatedAt">[]): void {
  if (notes.length === 0) return;
  snippets.set((s) => {
    const known = new Map(s.known);
    for (const n of notes) {
      // Taken out first, so the map's order is the order they came in.
      known.delete(n.id);
      known.set(n.id, { snippet: n.snippet, updatedAt: n.updatedAt });
    }
    for (const id of known.keys()) {
      if (known.size <= KEPT_SNIPPETS) break;
      known.delete(id);
    }
    return { known };
  });
}

/** The snippet shown for a note: undefined until it is here, the older one until a changed note's comes. */
export function snippetOf(note: Pick<ListedNote, "id">, state = snippets.get()): string | undefined {
  return state.known.get(note.id)?.snippet;
}

export function useSnippet(note: Pick<ListedNote, "id">): string | undefined {
  return useStore(snippets, (s) => snippetOf(note, s));
}

// Notes whose snippet is to be asked for next, and those asked for now, with the change time each was wanted at.
const wanted = new Map<string, number>();
let onTheWay = new Map<string, number>();
let asking: Promise<void> | null = null;

function stale(note: Pick<ListedNote, "id" | "updatedAt">): boolean {
  const k = snippets.get().known.get(note.id);
  return k === undefined || k.updatedAt !== note.updatedAt;
}

/**
 * Asks for the snippets of these notes that are missing or older than the
 * note. One request is on its way at a time; notes wanted meanwhile go in
 * the next. Resolves when what was wanted so far has come (or failed: the
 * rows then keep what they show).
 */
export function wantSnippets(notes: readonly Pick<ListedNote, "id" | "updatedAt">[]): Promise<void> {
  for (const n of notes) if (stale(n) && onTheWay.get(n.id) !== n.updatedAt) wanted.set(n.id, n.updatedAt);
  if (asking || wanted.size === 0) return asking ?? Promise.resolve();
  asking = (async () => {
    while (wanted.size > 0) {
      const batch = new Map(wanted);
      onTheWay = batch;
      wanted.clear();
      try {
        const reply = await invoke("corpus_list", { fields: ["id", "snippet", "updatedAt"], ids: [...batch.keys()] });
        const answered = new Set(reply.notes.map((n) => n.id));
        // A note the core no longer lists keeps an empty snippet rather than asking on every frame.
        const gone = [...batch].filter(([id]) => !answered.has(id)).map(([id, updatedAt]) => ({ id, snippet: "", updatedAt }));
        knowSnippets([...reply.notes, ...gone]);
      } catch {
        // Nothing to show beyond the rows' titles; the next rows in sight ask again.
      }
    }
    onTheWay = new Map();
    asking = null;
  })();
  return asking;
}
