// Which note the quick panel edits: one note per vault, remembered by its id
// in the vault's front-end view state (.velkin/viewstate.json, key
// "quickNoteId"), so the note can be renamed, filed or moved and stays the
// quick note. When the remembered note is gone, a note titled "Quick note"
// is taken over; only when there is none is a new one made in the Inbox.
import type { NoteMeta, NoteRecord } from "../bridge/commands";
import { isRetired } from "../main/listing";

export const QUICK_NOTE_KEY = "quickNoteId";
export const QUICK_NOTE_TITLE = "Quick note";
export const QUICK_NOTE_BODY = `# ${QUICK_NOTE_TITLE}\n\n`;

export interface QuickNoteIO {
  readViewState(): Promise<string>;
  writeViewState(contents: string): Promise<void>;
  read(id: string): Promise<NoteRecord>;
  list(): Promise<NoteMeta[]>;
  /** The folder new notes of this kind go to (the Inbox). */
  folder(): Promise<string>;
  create(folderId: string, body: string): Promise<NoteMeta>;
}

/** The view state as an object; null when the file holds something else (which is then never overwritten). */
export function parseViewState(text: string): Record<string, unknown> | null {
  try {
    const value: unknown = JSON.parse(text.trim() === "" ? "{}" : text);
    return value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

/** Finds the quick note, making it when there is none; resolves with its record. */
export async function resolveQuickNote(io: QuickNoteIO): Promise<NoteRecord> {
  const state = parseViewState(await io.readViewState().catch(() => "{}"));
  const remembered = state?.[QUICK_NOTE_KEY];
  if (typeof remembered === "string" && remembered !== "") {
    try {
      return await io.read(remembered);
    } catch {
      // Deleted or purged: find or make another below.
    }
  }
  const notes = await io.list();
  const named = notes
    .filter((n) => n.kind === "note" && !isRetired(n) && n.title.trim().toLocaleLowerCase() === QUICK_NOTE_TITLE.toLocaleLowerCase())
    .sort((a, b) => b.updatedAt - a.updatedAt)[0];
  const id = named ? named.id : (await io.create(await io.folder(), QUICK_NOTE_BODY)).id;
  if (state) {
    // Remembering is a convenience: a vault that cannot store it still has
    // the note, found again by its title next time.
    await io.writeViewState(JSON.stringify({ ...state, [QUICK_NOTE_KEY]: id }, null, 2)).catch(() => undefined);
  }
  return io.read(id);
}
