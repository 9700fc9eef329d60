// A note's title is its first level-one heading anywhere in the text (or,
// without one, its first line of text), and its file name follows the
// title. Renaming a note therefore rewrites that heading, as the person
// would by typing.

/** A level-one heading with text, as the core reads one for the title. */
const H1 = /^\s*#\s+[#\s]*[^#\s]/;
/** Any heading: its marker, the space after it, its text and an optional closing sequence (" ##"). */
const HEADING = /^(\s*#{1,6})(\s+)(.*?)(?:\s+#+)?\s*$/;

/**
 * The change that gives `body` the title `title`: the first line rewritten
 * when it is the heading the title comes from (a level-one heading, or any
 * heading of a note without one), else a heading put on top.
 */
export function retitle(body: string, title: string): { from: number; to: number; insert: string } {
  const clean = title.replace(/[\r\n]+/g, " ").trim();
  const lines = body.split("\n");
  const hasH1 = lines.some((l) => H1.test(l));
  let offset = 0;
  for (const raw of lines) {
    const line = raw.replace(/\r$/, "");
    if (line.trim() !== "") {
      const heading = HEADING.exec(line);
      if (heading && heading[3]!.trim() !== "" && (H1.test(line) || !hasH1)) {
        const start = offset + heading[1]!.length + heading[2]!.length;
        return { from: start, to: start + heading[3]!.length, insert: clean };
      }
      break;
    }
    offset += raw.length + 1;
  }
  return { from: 0, to: 0, insert: `# ${clean}\n\n` };
}
