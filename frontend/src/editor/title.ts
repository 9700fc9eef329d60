// A note's title is its first heading (or, without one, its first line of
// text), and its file name follows the title. Renaming a note therefore
// rewrites that heading, as the person would by typing.

/** The change that gives `body` the title `title`: its first heading rewritten, or a heading put on top. */
export function retitle(body: string, title: string): { from: number; to: number; insert: string } {
  const clean = title.replace(/[\r\n]+/g, " ").trim();
  const lines = body.split("\n");
  let offset = 0;
  for (const line of lines) {
    if (line.trim() !== "") {
      const heading = /^(\s{0,3}#{1,6})(\s+)(.*?)\s*#*\s*$/.exec(line.replace(/\r$/, ""));
      if (heading && heading[3]!.trim() !== "") {
        const start = offset + heading[1]!.length + heading[2]!.length;
        return { from: start, to: start + heading[3]!.length, insert: clean };
      }
      break;
    }
    offset += line.length + 1;
  }
  return { from: 0, to: 0, insert: `# ${clean}\n\n` };
}
