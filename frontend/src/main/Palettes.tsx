// The three palettes: full-text search, the quick switcher by title and the
// command palette. Type to filter, Up and Down to move, Enter to open, Esc
// to close.
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { invoke, sentenceOf } from "../bridge/bridge";
import type { ListedNote, SearchHit } from "../bridge/commands";
import { Modal } from "../ui/Modal";
import { showChord } from "../ui/keys";
import { ACTIONS, type Action } from "./actions";
import { app, openNote, useApp, type Overlay } from "./app";
import { isRetired } from "./listing";
import { highlight, positionsToSpans, rank, type Piece } from "./ranking";
import { boardHits, withBoards } from "../boards/search";

function Highlighted({ pieces }: { pieces: Piece[] }) {
  return (
    <>
      {pieces.map((p, i) => (p.hit ? <mark key={i}>{p.text}</mark> : <span key={i}>{p.text}</span>))}
    </>
  );
}

interface Item {
  key: string;
  body: ReactNode;
  run: () => void;
}

function Palette(props: {
  label: string;
  placeholder: string;
  query: string;
  setQuery: (q: string) => void;
  items: Item[];
  status?: ReactNode;
  testId: string;
}) {
  const [cursor, setCursor] = useState(0);
  const listRef = useRef<HTMLUListElement>(null);
  // A new result list starts at its first entry; the same list re-rendered keeps the cursor.
  const listKey = props.items.map((i) => i.key).join("\n");
  useEffect(() => setCursor(0), [listKey]);
  useEffect(() => {
    listRef.current?.querySelector(`[data-index="${cursor}"]`)?.scrollIntoView({ block: "nearest" });
  }, [cursor]);
  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key === "ArrowDown") setCursor((c) => Math.min(props.items.length - 1, c + 1));
    else if (e.key === "ArrowUp") setCursor((c) => Math.max(0, c - 1));
    else if (e.key === "Enter") props.items[cursor]?.run();
    else return;
    e.preventDefault();
  };
  const listId = `${props.testId}-results`;
  return (
    <Modal label={props.label} onClose={() => app.set({ overlay: null })} className="palette" testId={props.testId}>
      <input
        autoFocus
        className="palette-input"
        role="combobox"
        aria-expanded="true"
        aria-controls={listId}
        aria-activedescendant={props.items[cursor] ? `${listId}-${cursor}` : undefined}
        aria-label={props.label}
        placeholder={props.placeholder}
        value={props.query}
        onChange={(e) => props.setQuery(e.target.value)}
        onKeyDown={onKeyDown}
        data-testid="palette-input"
      />
      {props.status && <div className="palette-status muted small">{props.status}</div>}
      <ul ref={listRef} id={listId} role="listbox" className="palette-results" aria-label="Results">
        {props.items.map((item, i) => (
          <li
            key={item.key}
            id={`${listId}-${i}`}
            data-index={i}
            role="option"
            aria-selected={i === cursor}
            className={i === cursor ? "selected" : undefined}
            onMouseMove={() => setCursor(i)}
            onClick={item.run}
            data-testid="palette-item"
          >
            {item.body}
          </li>
        ))}
      </ul>
    </Modal>
  );
}

function SearchPalette() {
  const [query, setQuery] = useState("");
  const [hits, setHits] = useState<SearchHit[]>([]);
  // The text the hits on screen answer (they lag the box while a search runs).
  const answered = useRef("");
  const [problem, setProblem] = useState<string | null>(null);
  const asked = useRef(0);
  // One search at a time: keys typed while one runs wait for it and then ask
  // once for the latest text, so a burst never queues a search per key and a
  // single key is searched at once.
  const running = useRef(false);
  const waiting = useRef<{ q: string; ticket: number } | null>(null);
  const search = (q: string, ticket: number): void => {
    running.current = true;
    invoke("corpus_search", { query: q, limit: 50 })
      .then(
        (reply) => {
          if (ticket !== asked.current) return;
          answered.current = q;
          setHits(reply);
          setProblem(null);
        },
        (err) => ticket === asked.current && setProblem(sentenceOf(err)),
      )
      .finally(() => {
        running.current = false;
        const next = waiting.current;
        waiting.current = null;
        if (next && next.ticket === asked.current) search(next.q, next.ticket);
      });
  };
  useEffect(() => {
    const q = query.trim();
    const ticket = ++asked.current;
    if (!q) {
      waiting.current = null;
      setHits([]);
      return;
    }
    if (running.current) waiting.current = { q, ticket };
    else search(q, ticket);
  }, [query]);
  // The core searches notes; boards are found by name in the listing.
  const notes = useApp((s) => s.notes);
  const shown = useMemo(() => withBoards(hits, boardHits(notes, query)), [hits, notes, query]);
  // Kept for the chat, which can attach them; an emptied box keeps the last ones.
  useEffect(() => {
    if (query.trim() && answered.current === query.trim()) app.set({ searchResults: { query: answered.current, hits: shown } });
  }, [shown]);
  const items: Item[] = shown.map((h) => {
    const titleSpans = h.rank <= 1 ? h.spans : [];
    const snippetSpans = h.rank === 2 || h.rank === 3 ? h.spans : [];
    return {
      key: h.id,
      run: () => openNote(h.id, { focus: true, query: query.trim() }),
      body: (
        <div>
          <div className="note-title">
            <Highlighted pieces={highlight(h.title || "Untitled", titleSpans)} />
          </div>
          {h.snippet && (
            <div className="small muted truncate">
              <Highlighted pieces={highlight(h.snippet, snippetSpans)} />
            </div>
          )}
        </div>
      ),
    };
  });
  return (
    <Palette
      label="Search notes"
      placeholder="Search every note…"
      query={query}
      setQuery={setQuery}
      items={items}
      testId="search-palette"
      status={problem ?? (query.trim() && shown.length === 0 ? "No notes match." : null)}
    />
  );
}

function QuickSwitcher() {
  const notes = useApp((s) => s.notes);
  const [query, setQuery] = useState("");
  const candidates = useMemo(() => notes.filter((n) => n.kind !== "file" && !isRetired(n)), [notes]);
  const ranked = useMemo(
    () =>
      rank<ListedNote>(candidates, query, (n) => [n.title, ...n.aliases], 50, (a, b) => b.updatedAt - a.updatedAt),
    [candidates, query],
  );
  const items: Item[] = ranked.map((r) => ({
    key: r.item.id,
    run: () => openNote(r.item.id, { focus: true }),
    body: (
      <div className="row">
        <span className="grow truncate">
          <Highlighted pieces={highlight(r.item.title || "Untitled", positionsToSpans(r.matched))} />
        </span>
        <span className="small muted">{r.item.folderId}</span>
      </div>
    ),
  }));
  return (
    <Palette
      label="Open note by title"
      placeholder="Note title…"
      query={query}
      setQuery={setQuery}
      items={items}
      testId="quick-switcher"
    />
  );
}

function CommandPalette() {
  const [query, setQuery] = useState("");
  const available = useMemo(() => ACTIONS.filter((a) => a.id !== "palette.commands" && (!a.available || a.available())), []);
  const ranked = rank<Action>(available, query, (a) => [a.label], 100);
  const items: Item[] = ranked.map((r) => ({
    key: r.item.id,
    run: () => {
      app.set({ overlay: null });
      void r.item.run();
    },
    body: (
      <div className="row">
        <span className="grow">
          <Highlighted pieces={highlight(r.item.label, positionsToSpans(r.matched))} />
        </span>
        {r.item.shortcut && <kbd>{showChord(r.item.shortcut)}</kbd>}
      </div>
    ),
  }));
  return (
    <Palette
      label="Commands"
      placeholder="Type an action…"
      query={query}
      setQuery={setQuery}
      items={items}
      testId="command-palette"
    />
  );
}

export function Palettes({ kind }: { kind: Exclude<Overlay, null | "settings"> }) {
  if (kind === "search") return <SearchPalette key="search" />;
  if (kind === "switcher") return <QuickSwitcher key="switcher" />;
  return <CommandPalette key="commands" />;
}
