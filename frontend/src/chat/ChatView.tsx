// The chat, shared by the main window's chat pane and the chat window: the
// chats the vault keeps (in their folders), the model picker, the
// conversation with its replies rendered as Markdown while they arrive, and
// the composer. Keyboard first: Enter sends, Shift+Enter breaks the line,
// Esc stops a reply that is arriving.
import { createElement, memo, useEffect, useLayoutEffect, useRef, useState, type HTMLAttributes, type KeyboardEvent as ReactKeyboardEvent, type ReactNode } from "react";
import Markdown, { type Components, type ExtraProps } from "react-markdown";
import remarkGfm from "remark-gfm";
import { ConfirmBox } from "../ui/ConfirmBox";
import { ImageIcon } from "../ui/icons";
import { Modal } from "../ui/Modal";
import { useShown } from "../ui/shown";
import { useStore } from "../ui/store";
import { announcement, heardOf } from "./announce";
import { splitGrown, textPieces, type SplitText } from "./blocks";
import { proposedEdit, type Message } from "./conversation";
import { folderOf, groupChats } from "./folders";
import type { FoundHit } from "./found";
import { atEnd, followStep } from "./follow";
import { CHAT_IMAGE_TYPES, imageFiles } from "./images";
import { PROVIDER_LABEL, effortsFor, keyOf, tiersFor, type ModelChoice } from "./providers";
import {
  applyEdit,
  archiveChat,
  attachImages,
  attachFound,
  cancel,
  chat,
  choose,
  createFolder,
  currentChoice,
  deleteChat,
  detach,
  detachFound,
  isNothingInstalled,
  newChat,
  openChat,
  putInFolder,
  removeFolder,
  removeImage,
  renameChat,
  retry,
  revealChat,
  send,
  setEffort,
  setTier,
  startChat,
  type ChatState,
} from "./session";
import { isSettled, renderable } from "./stream";

const use = <T,>(select: (s: ChatState) => T) => useStore(chat, select);

export interface AttachSource {
  /** What can be attached right now, or null. */
  current: () => { id: string; title: string; excerpt: string | null } | null;
  attach: (what: { id: string; title: string; excerpt: string | null }) => void;
  /**
   * The results the main screen's search shows, where there is one: null
   * before any search. Attaching reads each for the model again.
   */
  found?: { query: string; hits: readonly FoundHit[] } | null;
}

async function copyText(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
    return;
  } catch {
    // The clipboard API may be closed to this page: fall back to a selection copy.
  }
  const area = document.createElement("textarea");
  area.value = text;
  area.setAttribute("readonly", "");
  area.style.position = "fixed";
  area.style.opacity = "0";
  document.body.append(area);
  area.select();
  document.execCommand("copy");
  area.remove();
}

export function ChatView(props: { attach?: AttachSource; extraActions?: React.ReactNode; composerRef?: React.RefObject<HTMLTextAreaElement | null> }) {
  // The chat window's page loads hidden at start-up: the models, the agent
  // programs' checks and the chat list are fetched once it is first seen.
  const shown = useShown();
  useEffect(() => {
    if (shown) startChat();
  }, [shown]);
  const nothing = use(isNothingInstalled);
  const loaded = use((s) => s.modelsLoaded);
  return (
    <div className="chat" data-testid="chat-view">
      <ChatList />
      <section className="chat-main" aria-label="Conversation">
        <ChatHeader extra={props.extraActions} />
        {loaded && nothing && <NothingInstalled />}
        <Transcript />
        <Announcer />
        <ContextBar attach={props.attach} />
        <Composer composerRef={props.composerRef} />
      </section>
    </div>
  );
}

function NothingInstalled() {
  return (
    <div className="chat-empty-state" role="note" data-testid="chat-nothing-installed">
      <h3>No model is set up on this machine</h3>
      <p>
        Chat answers with an on-device model or with an agent program you are signed in to. Install an on-device model from
        the Models panel (it runs on this machine and nothing leaves it), or install one of the agent programs — Claude Code
        (<code>claude</code>), Codex (<code>codex</code>) or Cursor's agent (<code>agent</code>) — and sign in to it, then reopen
        the chat.
      </p>
      <p className="muted">The built-in model below works once its server runs on port 11435.</p>
    </div>
  );
}

function ChatHeader({ extra }: { extra?: React.ReactNode }) {
  const choices = use((s) => s.choices);
  const choiceKey = use((s) => s.choiceKey);
  const agents = use((s) => s.agents);
  const problems = use((s) => s.modelProblems);
  const effort = use((s) => s.effort);
  const tier = use((s) => s.tier);
  const pending = use((s) => !!s.pending);
  const choice = use((s) => currentChoice(s));
  const groups = new Map<string, ModelChoice[]>();
  for (const c of choices) groups.set(c.provider, [...(groups.get(c.provider) ?? []), c]);
  const efforts = choice ? effortsFor(choice.provider, choice.id, choice.discovered ?? null) : [];
  const tiers = choice ? tiersFor(choice.provider, choice.id, choice.discovered ?? null) : [];
  const unsigned = agents.filter((a) => a.installed && !a.authenticated).map((a) => PROVIDER_LABEL[a.provider]);
  return (
    <header className="chat-header row">
      <label className="chat-field">
        <span>Model</span>
        <select
          data-testid="chat-model"
          value={choiceKey ?? ""}
          disabled={pending}
          onChange={(e) => choose(e.target.value)}
        >
          {choices.length === 0 && <option value="">Looking for models…</option>}
          {[...groups].map(([provider, list]) => (
            <optgroup key={provider} label={PROVIDER_LABEL[provider] ?? provider}>
              {list.map((c) => (
                <option key={keyOf(c)} value={keyOf(c)}>
                  {c.label}
                </option>
              ))}
            </optgroup>
          ))}
        </select>
      </label>
      {efforts.length > 0 && (
        <label className="chat-field">
          <span>Effort</span>
          <select value={effort} disabled={pending} onChange={(e) => setEffort(e.target.value)}>
            <option value="">Program's default</option>
            {efforts.map((e) => (
              <option key={e}>{e}</option>
            ))}
          </select>
        </label>
      )}
      {tiers.length > 0 && (
        <label className="chat-field">
          <span>Tier</span>
          <select value={tier} disabled={pending} onChange={(e) => setTier(e.target.value)}>
            <option value="">Program's default</option>
            {tiers.map((t) => (
              <option key={t}>{t}</option>
            ))}
          </select>
        </label>
      )}
      <span className="grow" />
      {extra}
      {(unsigned.length > 0 || Object.keys(problems).length > 0) && (
        <p className="chat-hint muted">
          {unsigned.length > 0 && <>Not signed in: {unsigned.join(", ")}. </>}
          {Object.entries(problems).map(([p, why]) => (
            <span key={p}>
              {PROVIDER_LABEL[p]}: {why}{" "}
            </span>
          ))}
        </p>
      )}
    </header>
  );
}

function Transcript() {
  const messages = use((s) => s.conversation.messages);
  const notice = use((s) => s.notice);
  const saveProblem = use((s) => s.saveProblem);
  const box = useRef<HTMLDivElement>(null);
  const content = useRef<HTMLDivElement>(null);
  // Whether the view is at the end: it then follows a reply as it grows; a
  // person who scrolled up to read stays where they are.
  const following = useRef(true);
  const count = useRef(messages.length);
  const last = messages[messages.length - 1];
  const arriving = !!last?.reply && !isSettled(last.reply);
  const arrivingNow = useRef(arriving);
  arrivingNow.current = arriving;
  // The length held scrollable as last set, marked by an empty element
  // placed at its end (null: none, the transcript is as long as its messages).
  const extent = useRef<number | null>(null);
  const mark = useRef<HTMLDivElement>(null);
  const viewAt = (el: HTMLDivElement, inner: HTMLDivElement) => ({ top: el.scrollTop, height: el.clientHeight, end: inner.offsetTop + inner.offsetHeight });
  const follow = () => {
    const el = box.current;
    const inner = content.current;
    if (!el || !inner) return;
    const step = followStep(viewAt(el, inner), { arriving: arrivingNow.current, following: following.current, extent: extent.current });
    if (step.extent !== extent.current) {
      extent.current = step.extent;
      // Moved only at a step, so the scrollbar is not drawn again in between.
      if (mark.current) mark.current.style.top = `${Math.max(0, (step.extent ?? 1) - 1)}px`;
    }
    if (step.top !== null) el.scrollTop = step.top;
  };
  // Before the paint, so the frame that draws new text draws it in view.
  // Also when a reply settles: its Copy and Retry buttons appear then, below
  // the last line that was scrolled into view.
  useLayoutEffect(() => {
    // A message sent or a chat opened is always shown from its end.
    if (messages.length !== count.current) following.current = true;
    count.current = messages.length;
    follow();
  }, [messages.length, last?.text, last?.reply?.phase, notice, saveProblem]);
  // Blocks out of view are laid out at a placeholder height until they come
  // near: scrolled to the end, the last ones take their real height and push
  // the end further down. While following, the view goes with it, in the
  // frame that laid them out.
  useEffect(() => {
    const inner = content.current;
    if (!inner || typeof ResizeObserver !== "function") return;
    const observer = new ResizeObserver(follow);
    observer.observe(inner);
    return () => observer.disconnect();
  }, []);
  const onScroll = () => {
    const el = box.current;
    const inner = content.current;
    if (el && inner) following.current = atEnd(viewAt(el, inner));
  };
  // Not a live region: the status line beside it announces replies (a live
  // region over the whole transcript would read out every piece).
  return (
    <div ref={box} onScroll={onScroll} className="chat-transcript" role="log" aria-live="off" aria-label="Messages" data-testid="chat-transcript">
      <div ref={content} className="chat-transcript-content">
        {messages.length === 0 && <p className="muted chat-hello">Ask anything. Attach a note to talk about it.</p>}
        {messages.map((m) => (
          <MessageView key={m.id} message={m} />
        ))}
        {notice && (
          <p className="chat-notice" role="alert" data-testid="chat-notice">
            {notice}
          </p>
        )}
        {saveProblem && (
          <p className="chat-notice muted" role="status" data-testid="chat-save-problem">
            This chat is not kept in the vault: {saveProblem}
          </p>
        )}
      </div>
      <div ref={mark} className="chat-transcript-mark" aria-hidden="true" />
    </div>
  );
}

/** The status line a screen reader hears: a reply arriving, then what it came to. */
function Announcer() {
  const id = use((s) => s.conversation.messages.at(-1)?.id);
  const phase = use((s) => s.conversation.messages.at(-1)?.reply?.phase);
  const heard = useRef(heardOf(chat.get().conversation.messages.at(-1)));
  const [said, setSaid] = useState("");
  useEffect(() => {
    const last = chat.get().conversation.messages.at(-1);
    const say = announcement(heard.current, last);
    heard.current = heardOf(last);
    if (say !== null) setSaid(say);
  }, [id, phase]);
  return (
    <p className="sr-only" role="status" data-testid="chat-announcement">
      {said}
    </p>
  );
}

// A reply arriving changes only its own message: the others keep their
// identity, so they are not drawn again for every piece.
const MessageView = memo(function MessageView({ message }: { message: Message }) {
  const pending = use((s) => s.pending?.replyId === message.id);
  const busy = use((s) => !!s.pending);
  const hasContext = use((s) => !!s.context);
  const [applying, setApplying] = useState<string | null>(null);
  const phase = message.reply?.phase;
  const streaming = !!message.reply && !isSettled(message.reply);
  const edit = message.role === "assistant" && !streaming ? proposedEdit(message.text) : null;
  return (
    <article
      className={`chat-message ${message.role}`}
      data-testid={`chat-message-${message.role}`}
      data-phase={phase ?? "sent"}
      aria-busy={streaming}
    >
      <div className="chat-role">{message.role === "user" ? "You" : "Assistant"}</div>
      <div className="chat-text">
        {message.role === "user" ? (
          <>
            <p className="chat-plain">{message.text}</p>
            {message.images && message.images.length > 0 && (
              <div className="chat-images row wrap" data-testid="chat-message-images">
                {message.images.map((src, i) => (
                  <img key={i} className="chat-thumb" src={src} alt={`Picture ${i + 1} sent`} />
                ))}
              </div>
            )}
          </>
        ) : (
          <ReplyMarkdown text={message.text} streaming={streaming} />
        )}
        {phase === "waiting" && <span className="muted">Thinking…</span>}
        {phase === "cancelled" && <p className="muted" data-testid="chat-cancelled">Stopped.</p>}
        {phase === "failed" && (
          <p className="chat-error" role="alert">
            {message.reply?.error}
          </p>
        )}
      </div>
      {message.role === "assistant" && !streaming && (
        <div className="chat-actions row">
          <button type="button" onClick={() => void copyText(message.text)} disabled={message.text === ""}>
            Copy
          </button>
          <button type="button" onClick={() => void retry(message.id)} disabled={busy} data-testid="chat-retry">
            Retry
          </button>
          {edit !== null && (
            <button type="button" onClick={() => setApplying(edit)} disabled={!hasContext} title={hasContext ? undefined : "Attach the note first"}>
              Apply to note…
            </button>
          )}
        </div>
      )}
      {pending && <span className="sr-only">Reply arriving</span>}
      {applying !== null && <ApplyEdit text={applying} onClose={() => setApplying(null)} />}
    </article>
  );
});

const MARKDOWN_PLUGINS = [remarkGfm];

/** Children with their long strings cut into pieces (separate text nodes). */
function inPieces(children: ReactNode): ReactNode {
  if (typeof children === "string") {
    const pieces = textPieces(children);
    return pieces.length === 1 ? children : pieces;
  }
  if (Array.isArray(children)) return children.flatMap((child: ReactNode) => (typeof child === "string" ? textPieces(child) : [child]));
  return children;
}

/** An element whose text is drawn in pieces, so a reply growing inside it repaints only its last lines. */
function inPiecesOf(tag: "p" | "li" | "code" | "td" | "th" | "h1" | "h2" | "h3" | "h4" | "h5" | "h6") {
  return ({ node: _node, children, ...rest }: HTMLAttributes<HTMLElement> & ExtraProps) => createElement(tag, rest, inPieces(children));
}

const MARKDOWN_COMPONENTS: Components = {
  p: inPiecesOf("p"),
  li: inPiecesOf("li"),
  code: inPiecesOf("code"),
  td: inPiecesOf("td"),
  th: inPiecesOf("th"),
  h1: inPiecesOf("h1"),
  h2: inPiecesOf("h2"),
  h3: inPiecesOf("h3"),
  h4: inPiecesOf("h4"),
  h5: inPiecesOf("h5"),
  h6: inPiecesOf("h6"),
  // Pictures would load from outside the page: show their description and address instead.
  img: ({ alt, src }) => <span className="muted">[{alt || "image"}{typeof src === "string" ? `: ${src}` : ""}]</span>,
  a: ({ href, children }) => (
    <a href={href} target="_blank" rel="noreferrer noopener">
      {children}
    </a>
  ),
};

// One block of a reply: drawn again only when its own text changes. A block
// out of view is laid out and painted only when it comes near (the style
// sheet's content-visibility), so a long reply on screen costs a key or a
// piece nothing.
const MarkdownBlock = memo(function MarkdownBlock({ text }: { text: string }) {
  return (
    <div className="chat-block">
      <Markdown remarkPlugins={MARKDOWN_PLUGINS} skipHtml components={MARKDOWN_COMPONENTS}>
        {text}
      </Markdown>
    </div>
  );
});

/**
 * A reply rendered block by block: while it streams only the block that
 * grows is cut, parsed and drawn again, not the whole reply for every piece.
 * An open code fence can only be in that last block, which is where it is
 * closed while the reply streams.
 */
function ReplyMarkdown({ text, streaming }: { text: string; streaming: boolean }) {
  const split = useRef<SplitText | null>(null);
  split.current = splitGrown(split.current, text);
  const { blocks } = split.current;
  return blocks.map((block, i) => <MarkdownBlock key={i} text={i === blocks.length - 1 ? renderable(block, streaming) : block} />);
}

function ApplyEdit({ text, onClose }: { text: string; onClose: () => void }) {
  const context = use((s) => s.context);
  const [problem, setProblem] = useState<string | null>(null);
  if (!context) return null;
  return (
    <Modal label="Apply the proposed change" onClose={onClose} className="confirm chat-apply" testId="chat-apply">
      <h2>Replace the text of “{context.title}”?</h2>
      <p className="muted">The note's new text, as the model proposed it:</p>
      <pre className="chat-proposal">{text}</pre>
      {problem && (
        <p className="chat-error" role="alert">
          {problem}
        </p>
      )}
      <div className="row end">
        <button type="button" autoFocus onClick={onClose}>
          Cancel
        </button>
        <button
          type="button"
          className="primary"
          onClick={async () => {
            const why = await applyEdit(text);
            if (why) setProblem(why);
            else onClose();
          }}
        >
          Apply
        </button>
      </div>
    </Modal>
  );
}

function ContextBar({ attach }: { attach?: AttachSource }) {
  const context = use((s) => s.context);
  const found = use((s) => s.found);
  const leftOut = use((s) => s.leftOut);
  const foundLeftOut = use((s) => s.foundLeftOut);
  const ready = use((s) => !!s.choiceKey);
  const available = attach?.current() ?? null;
  return (
    <div className="chat-context row" role="group" aria-label="Context">
      {context ? (
        <span className="chat-chip" data-testid="chat-context">
          {context.excerpt !== null ? "Passage of " : ""}“{context.title}”{context.secure ? " (secure)" : ""}
          <button type="button" aria-label="Remove the attached note" onClick={detach}>
            ×
          </button>
        </span>
      ) : (
        available && (
          <button type="button" onClick={() => attach!.attach(available)} data-testid="chat-attach">
            Attach {available.excerpt ? "selection of" : ""} “{available.title}”
          </button>
        )
      )}
      {found ? (
        <span className="chat-chip" data-testid="chat-found">
          Search “{found.query}”: {found.notes.length === 1 ? "1 note" : `${found.notes.length} notes`}
          {found.secure ? " (secure)" : ""}
          <button type="button" aria-label="Remove the attached search results" onClick={detachFound}>
            ×
          </button>
        </span>
      ) : (
        attach?.found !== undefined && <AttachFound results={attach.found} ready={ready} />
      )}
      {leftOut && (
        <span className="chat-left-out" role="status" data-testid="chat-left-out">
          Left out — {leftOut}
        </span>
      )}
      {foundLeftOut && (
        <span className="chat-left-out" role="status" data-testid="chat-found-left-out">
          Left out of the results — {foundLeftOut}
        </span>
      )}
    </div>
  );
}

/**
 * The button that attaches the search's results. With none it stays in the
 * tab order, marked unavailable, and says why beside it.
 */
function AttachFound({ results, ready }: { results: { query: string; hits: readonly FoundHit[] } | null; ready: boolean }) {
  const notes = results?.hits.filter((h) => h.kind === "note").length ?? 0;
  const why = !results
    ? "No search yet — search with Ctrl+Shift+F first."
    : notes === 0
      ? `The search for “${results.query}” found no notes.`
      : !ready
        ? "Choose a model first."
        : null;
  return (
    <>
      <button
        type="button"
        aria-disabled={why !== null}
        aria-describedby={why !== null ? "chat-attach-found-why" : undefined}
        aria-label={results && notes > 0 ? `Attach the ${notes} search results for “${results.query}”` : "Attach search results"}
        onClick={() => {
          if (why === null && results) void attachFound(results.query, results.hits);
        }}
        data-testid="chat-attach-found"
      >
        {results && notes > 0 ? `Attach search results (${notes})` : "Attach search results"}
      </button>
      {why !== null && (
        <span id="chat-attach-found-why" className="muted small" data-testid="chat-attach-found-why">
          {why}
        </span>
      )}
    </>
  );
}

// The message box keeps its own text: a key changes the box and nothing
// else, with no render of this view and no write to the page's DOM by it.
// Only whether the box is empty lives here, for the Send button.
function Composer({ composerRef }: { composerRef?: React.RefObject<HTMLTextAreaElement | null> }) {
  const [empty, setEmpty] = useState(true);
  const pending = use((s) => !!s.pending);
  const ready = use((s) => !!s.choiceKey);
  const own = useRef<HTMLTextAreaElement>(null);
  const picker = useRef<HTMLInputElement>(null);
  const ref = composerRef ?? own;
  const submit = () => {
    const box = ref.current;
    if (!box || !box.value.trim() || pending || !ready) return;
    const question = box.value;
    box.value = "";
    setEmpty(true);
    void send(question);
  };
  const onKeyDown = (e: ReactKeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      submit();
    } else if (e.key === "Escape" && pending) {
      e.preventDefault();
      e.stopPropagation();
      void cancel();
    }
  };
  const onPaste = (e: React.ClipboardEvent<HTMLTextAreaElement>) => {
    const files = imageFiles(e.clipboardData?.files);
    if (files.length === 0) return;
    e.preventDefault();
    void attachImages(files);
  };
  const onDrop = (e: React.DragEvent<HTMLDivElement>) => {
    const files = imageFiles(e.dataTransfer?.files);
    if (files.length === 0) return;
    e.preventDefault();
    void attachImages(files);
  };
  return (
    <div className="chat-composer-wrap" onDragOver={(e) => e.preventDefault()} onDrop={onDrop}>
      <ImageChips />
      <div className="chat-composer row">
        <textarea
          ref={ref}
          data-testid="chat-input"
          aria-label="Message"
          placeholder="Message (Enter sends, Shift+Enter for a new line, /image to draw; paste or drop pictures)"
          rows={3}
          defaultValue=""
          onChange={(e) => setEmpty(e.target.value.trim() === "")}
          onKeyDown={onKeyDown}
          onPaste={onPaste}
        />
        <input
          ref={picker}
          type="file"
          accept={CHAT_IMAGE_TYPES.join(",")}
          multiple
          hidden
          data-testid="chat-image-input"
          onChange={(e) => {
            const files = Array.from(e.target.files ?? []);
            e.target.value = "";
            void attachImages(files);
          }}
        />
        <button type="button" onClick={() => picker.current?.click()} aria-label="Attach pictures" title="Attach pictures" data-testid="chat-attach-image">
          <ImageIcon size={18} aria-hidden="true" />
        </button>
        {pending ? (
          <button type="button" className="danger" onClick={() => void cancel()} data-testid="chat-stop">
            Stop
          </button>
        ) : (
          <button type="button" className="primary" onClick={submit} disabled={!ready || empty} data-testid="chat-send">
            Send
          </button>
        )}
      </div>
    </div>
  );
}

/** The pictures waiting to go with the next message, each with its remove button. */
function ImageChips() {
  const images = use((s) => s.images);
  if (images.length === 0) return null;
  return (
    <ul className="chat-image-chips row wrap" aria-label="Pictures to send">
      {images.map((image, i) => (
        <li key={`${i}-${image.name}`} className="chat-chip chat-image-chip" data-testid="chat-image-chip">
          <img className="chat-thumb" src={image.dataUrl} alt={image.name} />
          <button type="button" aria-label={`Remove ${image.name}`} onClick={() => removeImage(i)}>
            ×
          </button>
        </li>
      ))}
    </ul>
  );
}

function ChatList() {
  const chats = use((s) => s.chats);
  const folders = use((s) => s.folders.manifest);
  const open = use((s) => s.slug);
  const problem = use((s) => s.listProblem);
  const busy = use((s) => !!s.pending);
  const [error, setError] = useState<string | null>(null);
  const [naming, setNaming] = useState<null | { kind: "folder" } | { kind: "rename"; slug: string; title: string }>(null);
  const [deleting, setDeleting] = useState<string | null>(null);
  const report = (p: Promise<string | null>) => void p.then(setError);
  return (
    <nav className="chat-list" aria-label="Chats">
      <div className="row">
        <button type="button" onClick={() => void newChat()} disabled={busy} data-testid="chat-new">
          New chat
        </button>
        <button type="button" onClick={() => setNaming({ kind: "folder" })}>
          New folder
        </button>
      </div>
      {(problem || error) && (
        <p className="chat-error" role="alert">
          {error ?? problem}
        </p>
      )}
      {groupChats(folders, chats).map(({ folder, chats: list }) => (
        <section key={folder?.id ?? "loose"} aria-label={folder?.name ?? "Chats"}>
          {folder && (
            <h3 className="chat-folder row">
              <span className="grow">{folder.name}</span>
              <button type="button" aria-label={`Remove folder ${folder.name}`} onClick={() => report(removeFolder(folder.id))}>
                ×
              </button>
            </h3>
          )}
          <ul>
            {list.map((c) => (
              <li key={c.slug} className={c.slug === open ? "active" : undefined}>
                <button type="button" className="chat-open" onClick={() => void openChat(c.slug)} disabled={busy} aria-current={c.slug === open}>
                  {c.pinned ? "★ " : ""}
                  {c.title || c.slug}
                </button>
                <details className="chat-more">
                  <summary aria-label={`More for ${c.title || c.slug}`}>⋯</summary>
                  <div className="chat-menu">
                    <button type="button" onClick={() => setNaming({ kind: "rename", slug: c.slug, title: c.title || c.slug })}>
                      Rename…
                    </button>
                    <button type="button" onClick={() => report(archiveChat(c.slug))}>
                      Archive
                    </button>
                    <button type="button" onClick={() => setDeleting(c.slug)}>
                      Delete…
                    </button>
                    <button type="button" onClick={() => report(revealChat(c.slug))}>
                      Reveal in file manager
                    </button>
                    {folders.folders.length > 0 && (
                      <label>
                        Folder{" "}
                        <select value={folderOf(folders, c.slug) ?? ""} onChange={(e) => report(putInFolder(c.slug, e.target.value || null))}>
                          <option value="">None</option>
                          {folders.folders.map((f) => (
                            <option key={f.id} value={f.id}>
                              {f.name}
                            </option>
                          ))}
                        </select>
                      </label>
                    )}
                  </div>
                </details>
              </li>
            ))}
          </ul>
        </section>
      ))}
      {naming && (
        <NameDialog
          title={naming.kind === "folder" ? "New chat folder" : "Rename chat"}
          initial={naming.kind === "rename" ? naming.title : ""}
          onClose={() => setNaming(null)}
          onDone={(name) => {
            setNaming(null);
            report(naming.kind === "folder" ? createFolder(name) : renameChat(naming.slug, name));
          }}
        />
      )}
      {deleting && (
        <ConfirmBox
          title="Delete this chat?"
          detail="It moves to the vault's chats/trash folder."
          confirmLabel="Delete"
          testId="chat-delete"
          onCancel={() => setDeleting(null)}
          onConfirm={() => {
            setDeleting(null);
            report(deleteChat(deleting));
          }}
        />
      )}
    </nav>
  );
}

function NameDialog(props: { title: string; initial: string; onClose: () => void; onDone: (name: string) => void }) {
  const [name, setName] = useState(props.initial);
  return (
    <Modal label={props.title} onClose={props.onClose} className="confirm">
      <form
        onSubmit={(e) => {
          e.preventDefault();
          if (name.trim()) props.onDone(name.trim());
        }}
      >
        <h2>{props.title}</h2>
        <input autoFocus aria-label="Name" value={name} onChange={(e) => setName(e.target.value)} />
        <div className="row end">
          <button type="button" onClick={props.onClose}>
            Cancel
          </button>
          <button type="submit" className="primary" disabled={!name.trim()}>
            Save
          </button>
        </div>
      </form>
    </Modal>
  );
}
