// A reply's Markdown cut into the top-level blocks it is made of, so that a
// reply that grows piece by piece renders only its last block again and a
// long one on screen costs nothing while the person types.
//
// A block ends at a blank line outside a fenced code block when the next line
// starts at the margin and does not start a list item: an indented line may
// belong to the block before (a list item's paragraph, indented code), and
// list items parted by blank lines make one loose list, which rendered in
// pieces would lose its spacing or numbering. A reference definition or a
// footnote can reach back over any distance, so text holding one stays whole.

const FENCE = /^ {0,3}(`{3,}|~{3,})/;
const LIST_ITEM = /^ {0,3}([-+*]|\d{1,9}[.)])([ \t]|$)/;
const DEFINITION = /^ {0,3}\[[^\]\n]+\]:/m;

/** The blocks of `text`, each with the blank lines after it; joined they give `text` back. */
export function markdownBlocks(text: string): string[] {
  if (DEFINITION.test(text)) return [text];
  const blocks: string[] = [];
  let start = 0;
  let at = 0;
  let fence: string | null = null;
  let afterBlank = false;
  while (at <= text.length) {
    const newline = text.indexOf("\n", at);
    const end = newline < 0 ? text.length : newline;
    const line = text.slice(at, end);
    const blank = line.trim() === "";
    if (fence === null && afterBlank && !blank && at > start && !/^[ \t]/.test(line) && !LIST_ITEM.test(line)) {
      blocks.push(text.slice(start, at));
      start = at;
    }
    const marker = FENCE.exec(line)?.[1];
    if (fence === null) {
      if (marker) fence = marker;
    } else if (marker && marker[0] === fence[0] && marker.length >= fence.length && line.trim() === marker) {
      fence = null;
      afterBlank = false;
      at = end + 1;
      continue;
    }
    afterBlank = fence === null && blank;
    at = end + 1;
  }
  blocks.push(text.slice(start));
  return blocks;
}

/** The blocks of one text, kept so the same text grown longer is cut again from its last block only. */
export interface SplitText {
  text: string;
  blocks: string[];
}

/**
 * The blocks of `text`, reusing `before` when `text` only grew from it: every
 * block but the last stays as it was (a cut is made only outside a fence, so
 * cutting again from the start of the last block gives what cutting the
 * whole text would), and a reply that streams is cut in time proportional to
 * its last block, not to everything it said. The unchanged blocks keep their
 * identity, so a view keyed on them compares nothing.
 */
export function splitGrown(before: SplitText | null, text: string): SplitText {
  if (before !== null && before.text === text) return before;
  if (before === null || before.blocks.length === 0 || !text.startsWith(before.text)) return { text, blocks: markdownBlocks(text) };
  const kept = before.blocks.slice(0, -1);
  const from = before.text.length - before.blocks[before.blocks.length - 1]!.length;
  // A reference definition anywhere holds the whole text together; only the
  // part cut again can hold a new one (the kept blocks were cut, so had none).
  const rest = text.slice(from);
  if (DEFINITION.test(rest)) return { text, blocks: [text] };
  return { text, blocks: [...kept, ...markdownBlocks(rest)] };
}

/** About how many characters of a reply's text go into one text node. */
export const TEXT_PIECE = 64;

/**
 * `text` cut into pieces of about `size` characters, each ending just after
 * a white space (the last one where the text ends), so a growing paragraph is
 * drawn as many short text nodes: the engine lays out and paints again only
 * the lines from the node that changed, not the whole paragraph as it does
 * when one long node changes. The cuts of a text that only grew stay where
 * they were, so only its last piece changes and new ones follow it.
 */
export function textPieces(text: string, size: number = TEXT_PIECE): string[] {
  const pieces: string[] = [];
  let start = 0;
  while (text.length - start > size) {
    let at = start + size;
    while (at < text.length && !/\s/.test(text[at]!)) at += 1;
    if (at >= text.length) break;
    pieces.push(text.slice(start, at + 1));
    start = at + 1;
  }
  if (start < text.length || pieces.length === 0) pieces.push(text.slice(start));
  return pieces;
}
