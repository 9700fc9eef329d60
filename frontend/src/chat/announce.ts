// What a screen reader hears of a reply. The transcript is not a live region:
// a reply streamed into one would be read out piece by piece, and a long one
// would have the page tell the reader about every change it makes. One polite
// status line says instead when a reply starts arriving and, once it
// settled, what it came to: a short reply itself, a long one by its length
// and first words, a stopped or failed one as such. A chat opened from the
// vault is not announced; its replies are read where they stand.
import type { Message } from "./conversation";
import type { ReplyPhase } from "./stream";

/** The last message of the conversation as the status line last saw it. */
export interface Heard {
  id: number;
  phase: ReplyPhase | null;
}

/** A reply of at most this many words is read out whole. */
const WHOLE_WORDS = 60;
/** A longer one is introduced by this many of its first words. */
const FIRST_WORDS = 25;

export function heardOf(last: Message | undefined): Heard {
  return { id: last?.id ?? 0, phase: last?.reply?.phase ?? null };
}

const arriving = (phase: ReplyPhase | null): phase is "waiting" | "streaming" => phase === "waiting" || phase === "streaming";

/** Markdown read as plain words: no fence lines, markers or link addresses. */
export function plainWords(markdown: string): string[] {
  const text = markdown
    .split("\n")
    .filter((line) => !/^ {0,3}(`{3,}|~{3,})/.test(line))
    .join("\n")
    .replace(/!?\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/^ {0,3}(#{1,6}|>|[-+*]|\d{1,9}[.)])[ \t]+/gm, "")
    .replace(/[*_`~]+/g, "");
  return text.split(/\s+/).filter((w) => w !== "");
}

/** The sentence to announce now that `last` is the last message, or null when nothing new happened to a reply. */
export function announcement(before: Heard, last: Message | undefined): string | null {
  const reply = last?.role === "assistant" ? last.reply : undefined;
  if (!last || !reply) return null;
  const sameReply = before.id === last.id;
  if (arriving(reply.phase)) return sameReply && arriving(before.phase) ? null : "The reply is arriving.";
  if (!sameReply || !arriving(before.phase)) return null;
  const words = plainWords(reply.text);
  switch (reply.phase) {
    case "done":
      if (words.length <= WHOLE_WORDS) return `Reply: ${words.join(" ")}`;
      return `The reply is complete, ${words.length} words. It begins: ${words.slice(0, FIRST_WORDS).join(" ")}…`;
    case "cancelled":
      return `Stopped. What arrived is kept: ${words.length} ${words.length === 1 ? "word" : "words"}.`;
    case "failed":
      return `The reply failed: ${reply.error ?? ""}`;
  }
}
