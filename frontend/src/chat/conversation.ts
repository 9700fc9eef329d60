// A conversation and the ways it leaves the page: as the messages an
// on-device model reads, as the one prompt an agent program reads, and as
// the Markdown file the vault keeps in its chats folder.
import { foundPrompt, type FoundNotes } from "./found";
import { WAITING, advance, isSettled, type ReplyEvent, type ReplyState } from "./stream";

export type Role = "user" | "assistant";

export interface Message {
  id: number;
  role: Role;
  text: string;
  /** Assistant messages only: how the reply went. */
  reply?: ReplyState;
  /** User messages only: pictures sent with the text, as data addresses. */
  images?: string[];
}

/** What was attached as context for the next turn, as the core let it through. */
export interface Context {
  noteId: string;
  title: string;
  /** The note's whole text as the AI-scoped read answered it. */
  body: string;
  revision: string;
  /** Only this part of the note, when a selection was attached. */
  excerpt: string | null;
  secure: boolean;
}

export interface Conversation {
  title: string;
  messages: Message[];
  nextId: number;
  /** The chat carries text from a secure note; the vault keeps that mark. */
  secureContext: boolean;
}

export const EMPTY: Conversation = { title: "", messages: [], nextId: 1, secureContext: false };

/** The person's message and an assistant reply waiting for the model. */
export function ask(c: Conversation, text: string, images: readonly string[] = []): Conversation {
  const user: Message = images.length > 0 ? { id: c.nextId, role: "user", text, images: [...images] } : { id: c.nextId, role: "user", text };
  const reply: Message = { id: c.nextId + 1, role: "assistant", text: "", reply: WAITING };
  return {
    ...c,
    title: c.title || titleFrom(text),
    messages: [...c.messages, user, reply],
    nextId: c.nextId + 2,
  };
}

/** Applies a stream event to the reply with this id. */
export function onReply(c: Conversation, id: number, event: ReplyEvent): Conversation {
  let changed = false;
  const messages = c.messages.map((m) => {
    if (m.id !== id || !m.reply) return m;
    const reply = advance(m.reply, event);
    if (reply === m.reply) return m;
    changed = true;
    return { ...m, reply, text: reply.text };
  });
  return changed ? { ...c, messages } : c;
}

/**
 * Asks again for the reply with this id: it and everything after it go, and
 * a fresh reply to the same question waits. Null when there is nothing to retry.
 */
export function retry(c: Conversation, id: number): Conversation | null {
  const at = c.messages.findIndex((m) => m.id === id && m.role === "assistant");
  if (at < 1 || c.messages[at - 1]!.role !== "user") return null;
  const reply: Message = { id: c.nextId, role: "assistant", text: "", reply: WAITING };
  return { ...c, messages: [...c.messages.slice(0, at), reply], nextId: c.nextId + 1 };
}

/** A title from the first words of the first question. */
export function titleFrom(text: string): string {
  const line = text.replace(/\s+/g, " ").trim();
  if (line.length <= 60) return line || "New chat";
  const cut = line.slice(0, 60);
  const space = cut.lastIndexOf(" ");
  return `${space > 30 ? cut.slice(0, space) : cut}…`;
}

/** A chat file name the vault accepts: lower-case letters, digits and "-", 1 to 80 of them, not taken. */
export function slugFor(title: string, taken: ReadonlySet<string>): string {
  const base =
    title
      .normalize("NFKD")
      .toLowerCase()
      .replace(/[^a-z0-9]+/g, "-")
      .replace(/^-+|-+$/g, "")
      .slice(0, 60)
      .replace(/-+$/, "") || "chat";
  if (!taken.has(base)) return base;
  for (let n = 2; ; n++) {
    const candidate = `${base}-${n}`;
    if (!taken.has(candidate)) return candidate;
  }
}

// ── What the model reads ────────────────────────────────────────────────

export const EDIT_FENCE = "velkin-edit";

export function systemPrompt(context: Context | null, found: FoundNotes | null = null): string {
  const lines = ["You are the assistant inside Velkin, a notes application. Answer in Markdown."];
  if (context) {
    lines.push(
      "",
      `The person attached ${context.excerpt !== null ? "a passage of" : ""} their note "${context.title}".`.replace("  ", " "),
      `To propose a change to that note, answer with its complete new text in one fenced block opened by \`\`\`${EDIT_FENCE}; the person decides whether to apply it.`,
      "",
      `--- ${context.excerpt !== null ? "passage" : "note"} ---`,
      context.excerpt ?? context.body,
      "--- end ---",
    );
  }
  if (found && found.notes.length > 0) lines.push("", ...foundPrompt(found));
  return lines.join("\n");
}

export interface WireMsg {
  role: string;
  content: string;
  /** Data addresses, on the user turns that carry pictures only. */
  images?: string[];
}

/** The conversation as an on-device model reads it: the system prompt, then every settled turn. */
export function wireMessages(c: Conversation, context: Context | null, found: FoundNotes | null = null): WireMsg[] {
  const out: WireMsg[] = [{ role: "system", content: systemPrompt(context, found) }];
  for (const m of c.messages) {
    if (m.role === "assistant" && (!m.reply || !isSettled(m.reply))) continue;
    if (m.role === "assistant" && m.text === "") continue;
    out.push(m.images?.length ? { role: m.role, content: m.text, images: m.images } : { role: m.role, content: m.text });
  }
  return out;
}

/**
 * The pictures an agent program reads beside the one prompt: every user
 * turn's, in the order they were sent (the program remembers nothing of
 * earlier runs).
 */
export function agentImages(c: Conversation): string[] {
  return c.messages.flatMap((m) => (m.role === "user" ? (m.images ?? []) : []));
}

/** The conversation as one prompt for an agent program. */
export function transcript(c: Conversation, context: Context | null, found: FoundNotes | null = null): string {
  const parts = wireMessages(c, context, found).map((m) =>
    m.role === "system" ? m.content : `${m.role === "user" ? "User" : "Assistant"}: ${m.content}`,
  );
  return `${parts.join("\n\n")}\n\nAssistant:`;
}

const EDIT_OPEN = new RegExp(`^ {0,3}(\`{3,}|~{3,})\\s*${EDIT_FENCE}\\s*$`);

/** A line that closes a fence opened by `marker`: only the marker's character, at least as many. */
function closesFence(line: string, marker: string): boolean {
  const t = line.trim();
  return t.length >= marker.length && [...t].every((ch) => ch === marker[0]);
}

/** The new note text a reply proposes, or null. The last proposal of a reply counts. */
export function proposedEdit(reply: string): string | null {
  const lines = reply.split("\n");
  let found: string | null = null;
  for (let i = 0; i < lines.length; i++) {
    const open = EDIT_OPEN.exec(lines[i]!);
    if (!open) continue;
    const marker = open[1]!;
    const body: string[] = [];
    let j = i + 1;
    for (; j < lines.length; j++) {
      const line = lines[j]!;
      if (closesFence(line, marker)) break;
      body.push(line);
    }
    if (j === lines.length) continue; // still streaming, or never closed
    found = body.join("\n");
    i = j;
  }
  return found === null ? null : found.endsWith("\n") ? found : `${found}\n`;
}

// ── The chat file ───────────────────────────────────────────────────────

export interface ChatMeta {
  title: string;
  model: string;
  provider: string;
  attachedTo: string;
}

const MARK = /^\\*<!-- chat:(user|assistant) -->$/;

/** Front-matter values are one line each; quotes are not interpreted, so only breaks need care. */
function oneLine(value: string): string {
  return value.replace(/[\r\n]+/g, " ").trim();
}

/** The chat as the vault keeps it: front matter, then each turn after a marker line. */
export function chatFile(c: Conversation, meta: ChatMeta): string {
  const head = ["---", `title: ${oneLine(meta.title || c.title || "New chat")}`, "source: velkin-chat"];
  if (meta.provider) head.push(`provider: ${oneLine(meta.provider)}`);
  if (meta.model) head.push(`model: ${oneLine(meta.model)}`);
  if (meta.attachedTo) head.push(`attachedTo: [[${oneLine(meta.attachedTo)}]]`);
  if (c.secureContext) head.push("secureContext: true");
  head.push("---", "");
  const body: string[] = [];
  for (const m of c.messages) {
    if (m.role === "assistant" && m.reply && !isSettled(m.reply)) continue;
    if (m.role === "assistant" && m.text === "") continue;
    // A line of the text that looks like a marker gets one more backslash.
    const text = m.text.split("\n").map((line) => (MARK.test(line) ? `\\${line}` : line)).join("\n");
    body.push(`<!-- chat:${m.role} -->`, text, "");
  }
  return `${head.join("\n")}\n${body.join("\n")}`;
}

/** Reads a chat file back; text before the first marker (besides front matter) is ignored. */
export function parseChatFile(text: string): { conversation: Conversation; meta: ChatMeta } {
  const norm = text.replace(/\r\n/g, "\n");
  const meta: ChatMeta = { title: "", model: "", provider: "", attachedTo: "" };
  let secureContext = false;
  let rest = norm;
  if (norm.startsWith("---\n")) {
    const end = norm.indexOf("\n---", 4);
    if (end >= 0) {
      for (const line of norm.slice(4, end).split("\n")) {
        const colon = line.indexOf(":");
        if (colon < 0) continue;
        const key = line.slice(0, colon).trim();
        const value = line.slice(colon + 1).trim();
        if (key === "title") meta.title = value;
        else if (key === "model") meta.model = value;
        else if (key === "provider") meta.provider = value;
        else if (key === "attachedTo") meta.attachedTo = value.replace(/^(\[\[)+|(\]\])+$/g, "").trim();
        else if (key === "secureContext") secureContext = value === "true";
      }
      const after = norm.indexOf("\n", end + 1);
      rest = after < 0 ? "" : norm.slice(after + 1);
    }
  }
  const messages: Message[] = [];
  let current: { role: Role; lines: string[] } | null = null;
  const close = () => {
    if (!current) return;
    const body = current.lines.join("\n").replace(/\n+$/, "");
    const id = messages.length + 1;
    messages.push(
      current.role === "assistant"
        ? { id, role: "assistant", text: body, reply: { phase: "done", text: body, error: null } }
        : { id, role: "user", text: body },
    );
  };
  for (const line of rest.split("\n")) {
    const m = /^<!-- chat:(user|assistant) -->$/.exec(line);
    if (m) {
      close();
      current = { role: m[1] as Role, lines: [] };
      continue;
    }
    if (current) current.lines.push(MARK.test(line) ? line.slice(1) : line);
  }
  close();
  return {
    conversation: { title: meta.title, messages, nextId: messages.length + 1, secureContext },
    meta,
  };
}
