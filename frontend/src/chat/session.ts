// The chat of one window: the conversation on screen, the model chosen, the
// note attached as context, and the chats the vault keeps. Every call to the
// core goes through here; the views only read the store and call these
// actions. A refusal shows the core's sentence where it happened.
import { invoke, listen, openChannel, sentenceOf } from "../bridge/bridge";
import type { ChatModel, ChatSummary, DiscoveredModel } from "../bridge/commands";
import { registerSaver } from "../bridge/flush";
import { createStore } from "../ui/store";
import {
  EMPTY,
  agentImages,
  ask,
  chatFile,
  onReply,
  parseChatFile,
  retry as retryIn,
  slugFor,
  transcript,
  wireMessages,
  type Context,
  type Conversation,
} from "./conversation";
import {
  addFolder,
  moveChat as moveChatIn,
  NO_FOLDERS,
  parseFolders,
  removeFolder as removeFolderIn,
  renameChat as renameChatIn,
  serializeFolders,
  type FolderManifest,
} from "./folders";
import {
  AGENT_PROVIDERS,
  agentChoices,
  effortsFor,
  initialChoice,
  keyOf,
  localChoices,
  modelRef,
  nothingInstalled,
  tiersFor,
  type AgentStatus,
  type ModelChoice,
} from "./providers";
import { gatherFound, type FoundHit, type FoundNotes } from "./found";
import { readChatImages, type ChatImage } from "./images";
import { pieceBatcher } from "./batching";
import { newRequestId } from "./requestId";
import type { ReplyEvent } from "./stream";

export interface Pending {
  replyId: number;
  requestId: string;
  via: "local" | "agent";
}

export interface ChatState {
  root: string | null;
  chats: ChatSummary[];
  folders: { manifest: FolderManifest; revision: string };
  listProblem: string | null;
  conversation: Conversation;
  slug: string | null;
  revision: string | null;
  /** Why the open chat could not be kept in the vault. */
  saveProblem: string | null;
  modelsLoaded: boolean;
  local: ChatModel[];
  agents: AgentStatus[];
  choices: ModelChoice[];
  choiceKey: string | null;
  /** Why an agent program's model list could not be read, by program. */
  modelProblems: Record<string, string>;
  effort: string;
  tier: string;
  context: Context | null;
  /** The main screen's search results attached beside (or instead of) a note. */
  found: FoundNotes | null;
  /** What the core kept back from the model, in its words. */
  leftOut: string | null;
  /** The same for the attached search results, each note named. */
  foundLeftOut: string | null;
  pending: Pending | null;
  /** A sentence shown under the conversation (an unavailable image, say). */
  notice: string | null;
  /** Pictures waiting in the composer to go with the next message. */
  images: ChatImage[];
}

const REMEMBERED_MODEL = "velkin.chat.model";
const REMEMBERED_CHAT = "velkin.chat.open";

export const chat = createStore<ChatState>({
  root: null,
  chats: [],
  folders: { manifest: NO_FOLDERS, revision: "" },
  listProblem: null,
  conversation: EMPTY,
  slug: null,
  revision: null,
  saveProblem: null,
  modelsLoaded: false,
  local: [],
  agents: [],
  choices: [],
  choiceKey: null,
  modelProblems: {},
  effort: "",
  tier: "",
  context: null,
  found: null,
  leftOut: null,
  foundLeftOut: null,
  pending: null,
  notice: null,
  images: [],
});

function remember(key: string, value: string | null): void {
  try {
    if (value === null) localStorage.removeItem(key);
    else localStorage.setItem(key, value);
  } catch {
    // storage is a convenience
  }
}

function recall(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function currentChoice(s: ChatState = chat.get()): ModelChoice | null {
  return s.choices.find((c) => keyOf(c) === s.choiceKey) ?? null;
}

export function isNothingInstalled(s: ChatState): boolean {
  return s.modelsLoaded && nothingInstalled(s.local, s.agents);
}

// ── Models ──────────────────────────────────────────────────────────────

export async function loadModels(): Promise<void> {
  const [local, agents] = await Promise.all([
    invoke("chat_models").catch(() => [] as ChatModel[]),
    Promise.all(
      AGENT_PROVIDERS.map(async (provider): Promise<AgentStatus> => {
        try {
          const d = await invoke("cli_detect", { provider });
          return { provider, ...d };
        } catch {
          return { provider, installed: false, version: null, authenticated: false };
        }
      }),
    ),
  ]);
  const problems: Record<string, string> = {};
  const lists = await Promise.all(
    agents.map(async (a) => {
      if (!a.installed) return [];
      let discovered: DiscoveredModel[] | null = null;
      try {
        discovered = await invoke("cli_models", { provider: a.provider });
      } catch (err) {
        problems[a.provider] = sentenceOf(err);
      }
      return agentChoices(a.provider, discovered);
    }),
  );
  const choices = [...localChoices(local), ...lists.flat()];
  const first = initialChoice(choices, chat.get().choiceKey ?? recall(REMEMBERED_MODEL));
  chat.set({ local, agents, choices, modelProblems: problems, modelsLoaded: true });
  if (first) choose(keyOf(first));
}

export function choose(key: string): void {
  const s = chat.get();
  const c = s.choices.find((x) => keyOf(x) === key);
  if (!c) return;
  const efforts = effortsFor(c.provider, c.id, c.discovered ?? null);
  const tiers = tiersFor(c.provider, c.id, c.discovered ?? null);
  chat.set({
    choiceKey: key,
    effort: efforts.includes(s.effort) ? s.effort : "",
    tier: tiers.includes(s.tier) ? s.tier : "",
  });
  remember(REMEMBERED_MODEL, key);
}

export function setEffort(effort: string): void {
  chat.set({ effort });
}

export function setTier(tier: string): void {
  chat.set({ tier });
}

// ── Context ─────────────────────────────────────────────────────────────

/** A note as the core lets the chosen model read it, and whether it is a secure note. */
async function readForModel(id: string, c: ModelChoice) {
  const read = await invoke("corpus_read_ai", { id, ...modelRef(c) });
  const fm = await invoke("corpus_frontmatter", { id }).catch(() => null);
  return { read, secure: !!fm?.secure };
}

/**
 * Attaches a note (or a passage of it) for the chosen model. The core reads
 * it for that model: a secure note never reaches a remote model, and its
 * refusal is shown as what was left out.
 */
export async function attachNote(id: string, title: string, excerpt: string | null = null): Promise<void> {
  const c = currentChoice();
  if (!c) return;
  try {
    const { read, secure } = await readForModel(id, c);
    const passage = excerpt !== null && excerpt.trim() !== "" && read.body.includes(excerpt) ? excerpt : null;
    chat.set((s) => ({
      context: { noteId: id, title, body: read.body, revision: read.revision, excerpt: passage, secure },
      leftOut: null,
      conversation: secure ? { ...s.conversation, secureContext: true } : s.conversation,
    }));
  } catch (err) {
    chat.set({ context: null, leftOut: `${title}: ${sentenceOf(err)}` });
  }
}

export function detach(): void {
  chat.set({ context: null, leftOut: null });
}

/**
 * Attaches the notes a search found, each read for the chosen model through
 * the same AI-scoped read as an attached note; the ones the core refuses
 * are named as left out with its sentence.
 */
export async function attachFound(query: string, hits: readonly FoundHit[]): Promise<void> {
  const c = currentChoice();
  if (!c) return;
  const { found, leftOut } = await gatherFound(query, hits, async (id) => {
    try {
      const { read, secure } = await readForModel(id, c);
      return { body: read.body, secure };
    } catch (err) {
      return { refused: sentenceOf(err) };
    }
  });
  chat.set((s) => ({
    found: found.notes.length > 0 ? found : null,
    foundLeftOut: leftOut.length > 0 ? leftOut.join(" · ") : found.notes.length > 0 ? null : `No note found for “${query}” may be read by this model.`,
    conversation: found.secure ? { ...s.conversation, secureContext: true } : s.conversation,
  }));
}

export function detachFound(): void {
  chat.set({ found: null, foundLeftOut: null });
}

/** Adds pasted, dropped or picked pictures to the next message; the others are named in the notice. */
export async function attachImages(files: readonly File[]): Promise<void> {
  if (files.length === 0) return;
  const { images, refusals } = await readChatImages(files, chat.get().images.length);
  chat.set((s) => ({ images: [...s.images, ...images], notice: refusals.length > 0 ? refusals.join(" ") : s.notice }));
}

export function removeImage(index: number): void {
  chat.set((s) => ({ images: s.images.filter((_, i) => i !== index) }));
}

// ── A turn ──────────────────────────────────────────────────────────────

function apply(replyId: number, event: ReplyEvent): void {
  chat.set((s) => ({ conversation: onReply(s.conversation, replyId, event) }));
}

/** Runs `fn` at the next frame, or after a moment in a window that draws none (a hidden one). */
function nextFrame(fn: () => void): void {
  let ran = false;
  const once = () => {
    if (ran) return;
    ran = true;
    fn();
  };
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(once);
  setTimeout(once, 100);
}

/** Keys pressed in this window: a frame just after one paints it before the next piece of a reply. */
let keysPressed = 0;

/** Puts the arriving reply's waiting pieces into the conversation now. */
let flushPieces: () => void = () => {};

export async function send(text: string): Promise<void> {
  const question = text.trim();
  const s = chat.get();
  if (!question || s.pending || !currentChoice(s)) return;
  if (question.startsWith("/image ")) return void imageRequest(question.slice(7).trim());
  const conversation = ask(
    s.conversation,
    question,
    s.images.map((i) => i.dataUrl),
  );
  chat.set({ conversation, notice: null, images: [] });
  await run(conversation.messages[conversation.messages.length - 1]!.id);
}

export async function retry(replyId: number): Promise<void> {
  const s = chat.get();
  if (s.pending) return;
  const conversation = retryIn(s.conversation, replyId);
  if (!conversation) return;
  chat.set({ conversation });
  await run(conversation.messages[conversation.messages.length - 1]!.id);
}

async function run(replyId: number): Promise<void> {
  const s = chat.get();
  const choice = currentChoice(s);
  if (!choice) return;
  const requestId = newRequestId();
  const pending: Pending = { replyId, requestId, via: choice.local ? "local" : "agent" };
  chat.set({ pending });
  try {
    if (choice.local) {
      const pieces = pieceBatcher((text) => apply(replyId, { kind: "piece", text }), { nextFrame, keys: () => keysPressed });
      const flush = () => pieces.flush();
      flushPieces = flush;
      const channel = openChannel<unknown>((piece) => {
        if (typeof piece === "string") pieces.push(piece);
      });
      try {
        const whole = await invoke("chat_messages_stream", {
          messages: wireMessages(s.conversation, s.context, s.found),
          endpoint: choice.local.endpoint,
          model: choice.local.id,
          requestId,
          onToken: channel.arg,
        });
        flush();
        apply(replyId, { kind: "finished", text: whole });
      } finally {
        flush();
        channel.close();
        if (flushPieces === flush) flushPieces = () => {};
      }
    } else {
      const whole = await invoke("cli_complete", {
        requestId,
        provider: choice.provider,
        model: choice.id,
        prompt: transcript(s.conversation, s.context, s.found),
        ...(agentImages(s.conversation).length > 0 ? { images: agentImages(s.conversation) } : {}),
        ...(s.effort ? { reasoningEffort: s.effort } : {}),
        ...(s.tier ? { serviceTier: s.tier } : {}),
      });
      apply(replyId, { kind: "finished", text: whole });
    }
  } catch (err) {
    apply(replyId, { kind: "failed", sentence: sentenceOf(err) });
  } finally {
    if (chat.get().pending?.requestId === requestId) chat.set({ pending: null });
  }
  await save();
}

/** Stops the reply that is arriving; what arrived so far stays. */
export async function cancel(): Promise<void> {
  const p = chat.get().pending;
  if (!p) return;
  // What arrived before Stop is kept, pieces waiting for their frame too.
  flushPieces();
  apply(p.replyId, { kind: "cancel" });
  chat.set({ pending: null });
  try {
    if (p.via === "local") await invoke("local_queue_cancel", { requestId: p.requestId });
    else await invoke("cli_cancel", { requestId: p.requestId });
  } catch (err) {
    chat.set({ notice: sentenceOf(err) });
  }
  await save();
}

async function imageRequest(prompt: string): Promise<void> {
  const s = chat.get();
  try {
    await invoke("generate_image", { requestId: newRequestId(), root: s.root ?? "", slug: s.slug ?? "image", prompt, engine: "default" });
    chat.set({ notice: null });
  } catch (err) {
    chat.set({ notice: sentenceOf(err) });
  }
}

/** Writes the model's proposed text into the attached note, through the AI-scoped write. */
export async function applyEdit(body: string): Promise<string | null> {
  const s = chat.get();
  const c = currentChoice(s);
  if (!s.context || !c) return "Attach the note first.";
  try {
    const written = await invoke("corpus_write_ai", {
      id: s.context.noteId,
      body,
      ...modelRef(c),
      expectedRevision: s.context.revision,
    });
    chat.set((x) => ({ context: x.context && { ...x.context, body, revision: written.revision } }));
    return null;
  } catch (err) {
    return sentenceOf(err);
  }
}

// ── Chats in the vault ──────────────────────────────────────────────────

export async function loadChats(): Promise<void> {
  let root = chat.get().root;
  if (!root) {
    try {
      root = (await invoke("corpus_list_config")).corpus?.absPath ?? null;
    } catch (err) {
      chat.set({ listProblem: sentenceOf(err) });
      return;
    }
    chat.set({ root });
  }
  if (!root) return;
  try {
    const [chats, folders] = await Promise.all([invoke("tavrin_list_chats", { root }), invoke("tavrin_chat_folders", { root })]);
    chats.sort((a, b) => b.modifiedMs - a.modifiedMs);
    chat.set({ chats, folders: { manifest: parseFolders(folders.contents), revision: folders.revision }, listProblem: null });
  } catch (err) {
    chat.set({ listProblem: sentenceOf(err) });
  }
}

let saving: Promise<void> = Promise.resolve();

/** Keeps the open chat in the vault; writes one after another, each with the revision the last one left. */
export function save(): Promise<void> {
  saving = saving.then(saveNow, saveNow);
  return saving;
}

async function saveNow(): Promise<void> {
  const s = chat.get();
  if (!s.root || s.pending) return;
  if (!s.conversation.messages.some((m) => m.role === "assistant" && m.text !== "")) return;
  const choice = currentChoice(s);
  const contents = chatFile(s.conversation, {
    title: s.conversation.title,
    model: choice?.id ?? "",
    provider: choice?.provider ?? "",
    attachedTo: s.context?.title ?? "",
  });
  try {
    let slug = s.slug;
    if (!slug) {
      slug = slugFor(s.conversation.title, new Set(s.chats.map((c) => c.slug)));
      await invoke("tavrin_write_chat", { root: s.root, slug, contents });
    } else {
      await invoke("tavrin_write_chat", { root: s.root, slug, contents, expectedRevision: s.revision ?? "" });
    }
    const read = await invoke("tavrin_read_chat", { root: s.root, slug });
    chat.set({ slug, revision: read.revision, saveProblem: null });
    remember(REMEMBERED_CHAT, slug);
    await loadChats();
  } catch (err) {
    chat.set({ saveProblem: sentenceOf(err) });
  }
}

export async function newChat(): Promise<void> {
  await save();
  chat.set({ conversation: EMPTY, slug: null, revision: null, saveProblem: null, notice: null, images: [] });
  remember(REMEMBERED_CHAT, null);
}

export async function openChat(slug: string): Promise<void> {
  const root = chat.get().root;
  if (!root || chat.get().pending) return;
  await save();
  try {
    const read = await invoke("tavrin_read_chat", { root, slug });
    const { conversation } = parseChatFile(read.contents);
    chat.set({ conversation, slug, revision: read.revision, saveProblem: null, notice: null });
    remember(REMEMBERED_CHAT, slug);
  } catch (err) {
    chat.set({ listProblem: sentenceOf(err) });
  }
}

export async function reopenLast(): Promise<void> {
  const slug = recall(REMEMBERED_CHAT);
  if (slug && chat.get().chats.some((c) => c.slug === slug) && chat.get().slug !== slug) await openChat(slug);
}

async function writeFolders(change: (m: FolderManifest) => FolderManifest): Promise<string | null> {
  const { root, folders } = chat.get();
  if (!root) return null;
  try {
    const next = change(folders.manifest);
    const revision = await invoke("tavrin_write_chat_folders", { root, contents: serializeFolders(next), expectedRevision: folders.revision });
    chat.set({ folders: { manifest: next, revision } });
    return null;
  } catch (err) {
    await loadChats();
    return sentenceOf(err);
  }
}

/** Each action below answers the core's sentence when it refused, else null. */
export async function renameChat(slug: string, title: string): Promise<string | null> {
  const s = chat.get();
  if (!s.root || !title.trim()) return null;
  const taken = new Set(s.chats.map((c) => c.slug).filter((x) => x !== slug));
  const newSlug = slugFor(title, taken);
  try {
    if (s.slug === slug) await save();
    if (newSlug !== slug) await invoke("tavrin_rename_chat", { root: s.root, oldSlug: slug, newSlug });
    const read = await invoke("tavrin_read_chat", { root: s.root, slug: newSlug });
    const { conversation, meta } = parseChatFile(read.contents);
    const contents = chatFile({ ...conversation, title: title.trim() }, { ...meta, title: title.trim() });
    await invoke("tavrin_write_chat", { root: s.root, slug: newSlug, contents, expectedRevision: read.revision });
    if (chat.get().slug === slug) {
      const again = await invoke("tavrin_read_chat", { root: s.root, slug: newSlug });
      chat.set((x) => ({ slug: newSlug, revision: again.revision, conversation: { ...x.conversation, title: title.trim() } }));
      remember(REMEMBERED_CHAT, newSlug);
    }
    if (newSlug !== slug) await writeFolders((m) => renameChatIn(m, slug, newSlug));
    await loadChats();
    return null;
  } catch (err) {
    await loadChats();
    return sentenceOf(err);
  }
}

async function moveOut(slug: string, command: "tavrin_archive_chat" | "tavrin_delete_chat"): Promise<string | null> {
  const { root } = chat.get();
  if (!root) return null;
  try {
    if (chat.get().slug === slug) await save();
    await invoke(command, { root, slug });
    if (chat.get().slug === slug) {
      chat.set({ conversation: EMPTY, slug: null, revision: null });
      remember(REMEMBERED_CHAT, null);
    }
    await writeFolders((m) => moveChatIn(m, slug, null));
    await loadChats();
    return null;
  } catch (err) {
    return sentenceOf(err);
  }
}

export const archiveChat = (slug: string) => moveOut(slug, "tavrin_archive_chat");
export const deleteChat = (slug: string) => moveOut(slug, "tavrin_delete_chat");

export async function revealChat(slug: string): Promise<string | null> {
  const { root } = chat.get();
  if (!root) return null;
  try {
    await invoke("tavrin_reveal_chat", { root, slug });
    return null;
  } catch (err) {
    return sentenceOf(err);
  }
}

export const createFolder = (name: string) => writeFolders((m) => addFolder(m, name, newRequestId()));
export const removeFolder = (id: string) => writeFolders((m) => removeFolderIn(m, id));
export const putInFolder = (slug: string, folderId: string | null) => writeFolders((m) => moveChatIn(m, slug, folderId));

let started = false;

/** Loads models and chats once per window, keeps the list fresh, and saves the chat before a quit. */
export function startChat(): void {
  if (started) return;
  started = true;
  window.addEventListener("keydown", () => (keysPressed += 1), true);
  void loadModels();
  void loadChats().then(reopenLast);
  listen("velkin:corpus-changed", () => void loadChats());
  listen("velkin:vault-changed", () => {
    chat.set({ root: null, chats: [], conversation: EMPTY, slug: null, revision: null, context: null, found: null, leftOut: null, foundLeftOut: null });
    void loadChats();
  });
  registerSaver(save);
}
