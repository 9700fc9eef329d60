// A Markdown parse in pieces, so that a key pressed in a long note re-parses
// only the piece around it.
//
// Lezer's Markdown parser re-parses a changed document by reusing its
// unchanged blocks, but it still walks every block of the note and builds a
// new top node over all of them: in a 200 KB note that is milliseconds of
// work and garbage on every key, before the frame can be drawn. Here the
// note is cut into pieces of a few kilobytes, each parsed on its own, and
// the tree is one top node over the pieces (anonymous nodes, which cursors
// and the highlighter look through). An edit re-parses the pieces it
// touches; the others are taken as they were.
//
// A piece starts only where a fresh parse cannot differ from a parse of the
// whole note: at a line that is not indented, after a blank line, with the
// piece before it ended by a blank line after its last block. A piece whose
// last block runs to its end (an unclosed code fence, an HTML block) swallows
// the next piece, so opening a fence still turns the rest of the note into
// code, as one parse of the whole would.
import { NodeType, Parser, Tree, TreeFragment, type Input, type PartialParse } from "@lezer/common";

/** The least length of a piece; a piece ends at the first place it may end after this. */
export const PIECE_LENGTH = 2048;

// A boundary: a blank line, then a line that starts with neither space nor
// tab (which could go on with a list item or code) nor a list marker (a
// list goes on across blank lines with its next item).
const BOUNDARY = /\n[ \t]*\n(?=[^ \t\r\n])(?![-+*](?:[ \t]|\n|$)|\d{1,9}[.)](?:[ \t]|\n|$))/g;
const BLANK_LINE = /\n[ \t]*\n/;
const SCAN_WINDOW = 8192;
const SCAN_OVERLAP = 256;

interface Piece {
  from: number;
  tree: Tree;
}

class ChunkedParse implements PartialParse {
  parsedPos = 0;
  stoppedAt: number | null = null;
  private readonly pieces: Tree[] = [];
  private readonly positions: number[] = [];
  /** The earlier parse's pieces still good, in this document's positions, in order. */
  private readonly reusable: Piece[];
  private next = 0;

  constructor(
    private readonly inner: Parser,
    private readonly top: NodeType,
    private readonly input: Input,
    fragments: readonly TreeFragment[],
    private readonly pieceLength: number,
  ) {
    this.reusable = reusablePieces(fragments, top, input.length);
  }

  advance(): Tree | null {
    const end = Math.min(this.input.length, this.stoppedAt ?? this.input.length);
    if (this.parsedPos >= end) return this.finish();
    // Unchanged pieces are taken all at once: they cost nothing.
    while (this.parsedPos < end) {
      while (this.next < this.reusable.length && this.reusable[this.next]!.from < this.parsedPos) this.next++;
      const piece = this.reusable[this.next];
      if (!piece || piece.from !== this.parsedPos) break;
      this.push(piece.tree);
      this.next++;
    }
    if (this.parsedPos >= end) return this.finish();
    this.parsePiece();
    return this.parsedPos >= end ? this.finish() : null;
  }

  stopAt(pos: number): void {
    this.stoppedAt = pos;
  }

  private push(tree: Tree): void {
    this.pieces.push(tree);
    this.positions.push(this.parsedPos);
    this.parsedPos += tree.length;
  }

  /** Parses one new piece from parsedPos, up to the next piece still good at most (unless it must run on). */
  private parsePiece(): void {
    const from = this.parsedPos;
    const length = this.input.length;
    let to = this.boundaryAfter(from + this.pieceLength);
    for (;;) {
      const text = this.input.read(from, to);
      const doc = this.inner.parse(text);
      if (to >= length || endsClosed(doc, text)) {
        this.push(new Tree(NodeType.none, doc.children, doc.positions, doc.length));
        return;
      }
      // The last block runs on into what follows: parse further, and the
      // earlier pieces it runs into are no longer good.
      while (this.next < this.reusable.length && this.reusable[this.next]!.from <= to) this.next++;
      to = this.boundaryAfter(to + this.pieceLength);
    }
  }

  /** The first boundary at or after `at` (or the end), never past the start of the next good piece. */
  private boundaryAfter(at: number): number {
    const length = this.input.length;
    const good = this.reusable[this.next]?.from ?? length;
    if (at >= good) return good;
    for (let start = Math.max(0, at - SCAN_OVERLAP); start < length; ) {
      const stop = Math.min(length, start + SCAN_WINDOW);
      const text = this.input.read(start, stop);
      BOUNDARY.lastIndex = 0;
      for (let m = BOUNDARY.exec(text); m; m = BOUNDARY.exec(text)) {
        const pos = start + m.index + m[0].length;
        if (pos >= good) return good;
        if (pos >= at) return pos;
      }
      if (stop >= good) return good;
      start = stop - SCAN_OVERLAP;
    }
    return length;
  }

  private finish(): Tree {
    return new Tree(this.top, this.pieces, this.positions, this.parsedPos);
  }
}

/** Whether a blank line follows the last block of a piece, so the next piece starts afresh. */
function endsClosed(doc: Tree, text: string): boolean {
  const last = doc.topNode.lastChild;
  return !last || BLANK_LINE.test(text.slice(last.to));
}

/**
 * The pieces of earlier parses that the fragments keep whole, moved to
 * where they are now. A piece is good while its own text and the first
 * character after it (which made its end a boundary) are unchanged; the
 * last piece of a note is good while the note still ends with it.
 */
function reusablePieces(fragments: readonly TreeFragment[], top: NodeType, length: number): Piece[] {
  const out: Piece[] = [];
  for (const f of fragments) {
    if (f.tree.type !== top) continue;
    const tree = f.tree;
    for (let i = 0; i < tree.children.length; i++) {
      const child = tree.children[i];
      if (!(child instanceof Tree) || child.type !== NodeType.none) continue;
      const from = tree.positions[i]! - f.offset;
      const to = from + child.length;
      if (from < f.from || (f.openStart && from === f.from)) continue;
      const endsNote = to === length && tree.length - f.offset === to;
      if (!(to < f.to || (to === f.to && endsNote))) continue;
      out.push({ from, tree: child });
    }
  }
  return out.sort((a, b) => a.from - b.from);
}

/**
 * A parser that gives the same tree as `inner` (seen through its anonymous
 * pieces), made of pieces of at least `pieceLength` characters. Parses over
 * several ranges (a nested language) go to `inner` as they are.
 */
export class ChunkedParser extends Parser {
  private readonly top: NodeType;
  constructor(
    private readonly inner: Parser,
    private readonly pieceLength = PIECE_LENGTH,
  ) {
    super();
    this.top = inner.parse("").type;
  }

  createParse(input: Input, fragments: readonly TreeFragment[], ranges: readonly { from: number; to: number }[]): PartialParse {
    if (ranges.length !== 1 || ranges[0]!.from !== 0 || ranges[0]!.to !== input.length) {
      return this.inner.startParse(input, fragments, ranges);
    }
    return new ChunkedParse(this.inner, this.top, input, fragments, this.pieceLength);
  }
}
