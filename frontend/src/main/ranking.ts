// Ranking for the palettes: the quick switcher's title match, the command
// palette's filter, and cutting a search hit's text into highlighted and
// plain pieces.

export interface Ranked<T> {
  item: T;
  score: number;
  /** Positions (code points) of the label that matched, for highlighting. */
  matched: number[];
}

/**
 * How well `query` matches `label`, higher is better, or null for no match.
 * Whole label > prefix > start of a word > anywhere > letters in order.
 */
export function matchScore(label: string, query: string): { score: number; matched: number[] } | null {
  const q = Array.from(query.trim().toLocaleLowerCase());
  if (q.length === 0) return { score: 0, matched: [] };
  const l = Array.from(label.toLocaleLowerCase());
  const qs = q.join("");
  const ls = l.join("");
  const range = (start: number) => q.map((_, k) => start + k);
  if (ls === qs) return { score: 1000, matched: range(0) };
  if (ls.startsWith(qs)) return { score: 800 - l.length, matched: range(0) };
  // Substring positions in code points.
  for (let i = 0; i + q.length <= l.length; i++) {
    let ok = true;
    for (let k = 0; k < q.length && ok; k++) ok = l[i + k] === q[k];
    if (!ok) continue;
    const wordStart = i === 0 || !/[\p{L}\p{N}]/u.test(l[i - 1]!);
    if (wordStart) return { score: 600 - i, matched: range(i) };
  }
  const at = indexOfSeq(l, q);
  if (at >= 0) return { score: 400 - at, matched: range(at) };
  // Letters in order, fewer gaps better.
  const matched: number[] = [];
  let from = 0;
  for (const ch of q) {
    if (ch === " ") continue;
    const found = l.indexOf(ch, from);
    if (found < 0) return null;
    matched.push(found);
    from = found + 1;
  }
  const spread = matched[matched.length - 1]! - matched[0]!;
  return { score: 200 - spread, matched };
}

function indexOfSeq(l: string[], q: string[]): number {
  outer: for (let i = 0; i + q.length <= l.length; i++) {
    for (let k = 0; k < q.length; k++) if (l[i + k] !== q[k]) continue outer;
    return i;
  }
  return -1;
}

/**
 * Items ranked by their best label (a title and its aliases, say); ties go to
 * the item `tieBreak` puts first. An empty query keeps the given order.
 */
export function rank<T>(
  items: readonly T[],
  query: string,
  labels: (item: T) => string[],
  limit: number,
  tieBreak: (a: T, b: T) => number = () => 0,
): Ranked<T>[] {
  if (query.trim() === "") return items.slice(0, limit).map((item) => ({ item, score: 0, matched: [] }));
  const out: Ranked<T>[] = [];
  for (const item of items) {
    let best: Ranked<T> | null = null;
    labels(item).forEach((label, k) => {
      const m = matchScore(label, query);
      if (!m) return;
      // A match in the main label (the title) outranks the same match in an alias.
      const score = m.score - (k === 0 ? 0 : 1);
      if (!best || score > best.score) best = { item, score, matched: k === 0 ? m.matched : [] };
    });
    if (best) out.push(best);
  }
  out.sort((a, b) => b.score - a.score || tieBreak(a.item, b.item));
  return out.slice(0, limit);
}

export interface Piece {
  text: string;
  hit: boolean;
}

/** `text` cut at the [start, length] spans (code points), for highlighting. Spans past the end are clipped. */
export function highlight(text: string, spans: readonly (readonly [number, number])[]): Piece[] {
  const chars = Array.from(text);
  const pieces: Piece[] = [];
  let at = 0;
  const sorted = [...spans].sort((a, b) => a[0] - b[0]);
  for (const [start, length] of sorted) {
    const s = Math.max(at, Math.min(start, chars.length));
    const e = Math.min(chars.length, start + length);
    if (s > at) pieces.push({ text: chars.slice(at, s).join(""), hit: false });
    if (e > s) pieces.push({ text: chars.slice(s, e).join(""), hit: true });
    at = Math.max(at, e);
  }
  if (at < chars.length) pieces.push({ text: chars.slice(at).join(""), hit: false });
  return pieces;
}

/** Positions as single-character spans, merged where they touch. */
export function positionsToSpans(positions: readonly number[]): [number, number][] {
  const spans: [number, number][] = [];
  for (const p of [...positions].sort((a, b) => a - b)) {
    const last = spans[spans.length - 1];
    if (last && last[0] + last[1] === p) last[1] += 1;
    else spans.push([p, 1]);
  }
  return spans;
}
