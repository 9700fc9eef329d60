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
