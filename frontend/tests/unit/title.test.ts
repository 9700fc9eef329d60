// Renaming a note rewrites the heading its title comes from.
import assert from "node:assert/strict";
import { it } from "node:test";
import { retitle } from "../../src/editor/title";

function apply(body: string, title: string): string {
  const c = retitle(body, title);
  return body.slice(0, c.from) + c.insert + body.slice(c.to);
}

it("rewrites the title's heading, or puts one on top", () => {
  const cases: [string, string, string][] = [
    ["# Old\n\ntext", "New", "# New\n\ntext"],
    ["\n\n## Old title ##\ntext", "New", "\n\n## New ##\ntext"],
    ["plain first line\n# Later heading", "New", "# New\n\nplain first line\n# Later heading"],
    ["", "New", "# New\n\n"],
    ["#   \n# Real", "New", "# New\n\n#   \n# Real"],
    ["# Old\r\nbody", "Two\nlines", "# Two lines\r\nbody"],
    // The title comes from the first level-one heading, wherever it is.
    ["## Context\n# Real title", "New", "# New\n\n## Context\n# Real title"],
    // Only a closing sequence after a space is markup; a "#" ending a word is text.
    ["# C#", "F#", "# F#"],
    ["\r\n# Old ##  \r\nbody", "New", "\r\n# New ##  \r\nbody"],
  ];
  for (const [body, title, want] of cases) assert.equal(apply(body, title), want, JSON.stringify(body));
});
