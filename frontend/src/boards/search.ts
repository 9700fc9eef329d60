// Boards in the search palette. The core's full-text search holds notes
// only; a board is found by its name, from the listing the window has, and
// shown among the title matches.
import type { ListedNote, SearchHit } from "../bridge/commands";
import { isRetired } from "../main/listing";

/** At most this many boards join a search's results. */
export const BOARD_HITS = 10;

/**
 * The boards whose name holds every word of the query (case and accents of
 * letters aside), as search hits of the title kind (rank 1), with the words
 * marked. Boards in the Trash and Archive are left out, as notes there are.
 */
export function boardHits(items: readonly ListedNote[], query: string): SearchHit[] {
  const fold = (s: string) => s.normalize("NFD").replace(/\p{M}/gu, "").toLocaleLowerCase();
  const words = fold(query).split(/\s+/).filter(Boolean);
  if (words.length === 0) return [];
  const hits: SearchHit[] = [];
  for (const item of items) {
    if (item.kind !== "board" || isRetired(item)) continue;
    // Folding may change a title's length; marks are placed only where it does not.
    const title = fold(item.title);
    const found = words.map((w) => title.indexOf(w));
    if (found.some((at) => at < 0)) continue;
    const spans: [number, number][] =
      title.length === item.title.length
        ? found.map((at, i) => [[...item.title.slice(0, at)].length, [...item.title.slice(at, at + words[i]!.length)].length] as [number, number]).sort((a, b) => a[0] - b[0])
        : [];
    hits.push({
      id: item.id,
      title: item.title,
      folderId: item.folderId,
      kind: "board",
      rank: 1,
      snippet: "Board",
      matchStart: found[0]!,
      matchLen: words[0]!.length,
      spans,
      updatedAt: item.updatedAt,
    });
    if (hits.length === BOARD_HITS) break;
  }
  return hits;
}

/** The core's hits with the boards put after its title matches (ranks 0 and 1), before the text matches. */
export function withBoards(core: readonly SearchHit[], boards: readonly SearchHit[]): SearchHit[] {
  const titles = core.filter((h) => h.rank <= 1);
  const rest = core.filter((h) => h.rank > 1);
  return [...titles, ...boards, ...rest];
}
