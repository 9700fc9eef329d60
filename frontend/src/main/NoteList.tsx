// The note list of the selected place: only the rows in sight are in the
// page, so a vault of tens of thousands of notes scrolls smoothly. Arrow
// keys move through it, Enter opens the note in the editor.
import { useVirtualizer } from "@tanstack/react-virtual";
import { memo, useEffect, useMemo, useRef, useState } from "react";
import type { ListedNote } from "../bridge/commands";
import { app, openNote, useApp } from "./app";
import { isSecure, laneLabel, notesIn, sortNotes, type Place } from "./listing";
import { createNote, emptyTrash } from "./operations";
import { useSnippet, wantSnippets } from "./snippets";
import { LockIcon, PinIcon, ICON_SIZE } from "../ui/icons";

const ROW_HEIGHT = 64;

function placeTitle(place: Place): string {
  switch (place.kind) {
    case "all":
      return "All notes";
    case "folder":
      return place.id.split("/").pop() || "Vault";
    case "lane":
      return laneLabel(place.lane);
    case "view":
      return place.name;
    case "main":
      return "Main";
    case "boards":
      return "Boards";
  }
}

const dateFormat = new Intl.DateTimeFormat(undefined, { dateStyle: "medium" });
const timeFormat = new Intl.DateTimeFormat(undefined, { timeStyle: "short" });

function when(ms: number): string {
  const d = new Date(ms);
  const today = new Date();
  return d.toDateString() === today.toDateString() ? timeFormat.format(d) : dateFormat.format(d);
}

// Rows render again only when their own note or state changes, not on every scroll step.
const Row = memo(function Row({ note, active, selected }: { note: ListedNote; active: boolean; selected: boolean }) {
  const secure = isSecure(note);
  const snippet = useSnippet(note);
  return (
    <div
      className={`note-row${active ? " open" : ""}${selected ? " selected" : ""}`}
      role="option"
      aria-selected={selected}
      id={`note-row-${note.id}`}
      data-testid="note-row"
      data-note-id={note.id}
      onClick={() => openNote(note.id)}
    >
      <div className="row">
        {note.pinned && (
          <span className="badge" title="Pinned" aria-label="Pinned">
            <PinIcon size={ICON_SIZE} aria-hidden="true" />
          </span>
        )}
        {secure && (
          <span className="badge" title="Secure note" aria-label="Secure note">
            <LockIcon size={ICON_SIZE} aria-hidden="true" />
          </span>
        )}
        {note.kind === "board" && <span className="badge">Board</span>}
        <span className="note-title truncate grow">{note.title || "Untitled"}</span>
        <span className="muted small">{when(note.updatedAt)}</span>
      </div>
      <div className="snippet truncate muted small">{secure ? "Secure note" : snippet === undefined ? "\u00a0" : snippet || "No text"}</div>
    </div>
  );
});

// Marks the page's timeline once, when the first rows of a start are on
// screen (after the frame that shows them), for the start-up benchmark.
let firstRowsMarked = false;
function markFirstRowsPainted(): void {
  if (firstRowsMarked) return;
  firstRowsMarked = true;
  requestAnimationFrame(() => setTimeout(() => performance.mark("velkin:first-rows-painted"), 0));
}

export function NoteList() {
  const notes = useApp((s) => s.notes);
  const complete = useApp((s) => s.listComplete);
  const place = useApp((s) => s.place);
  const sort = useApp((s) => s.sort);
  const openId = useApp((s) => s.openId);
  const refIds = useApp((s) => s.refIds);
  // The listing is kept newest first (each listing is sorted, each write is
  // put in its place), and choosing a place keeps its order.
  const shown = useMemo(() => {
    const inPlace = notesIn(notes, place, refIds);
    return sort === "modified" ? inPlace : sortNotes(inPlace, sort);
  }, [notes, place, sort, refIds]);
  const [cursor, setCursor] = useState(0);
  const scrollRef = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count: shown.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => ROW_HEIGHT,
    overscan: 8,
  });

  useEffect(() => {
    const i = shown.findIndex((n) => n.id === openId);
    if (i >= 0) setCursor(i);
    else setCursor((c) => Math.min(c, Math.max(0, shown.length - 1)));
  }, [shown, openId]);

  useEffect(() => {
    if (shown.length > 0) markFirstRowsPainted();
  }, [shown.length]);

  // The snippets of the rows in sight (secure notes show none).
  const inSight = virtualizer.getVirtualItems();
  const first = inSight[0]?.index ?? 0;
  const last = inSight[inSight.length - 1]?.index ?? -1;
  useEffect(() => {
    void wantSnippets(shown.slice(first, last + 1).filter((n) => !isSecure(n)));
  }, [shown, first, last]);

  const move = (to: number) => {
    if (shown.length === 0) return;
    const i = Math.max(0, Math.min(shown.length - 1, to));
    setCursor(i);
    virtualizer.scrollToIndex(i);
  };
  const onKeyDown = (e: React.KeyboardEvent) => {
    const page = Math.max(1, Math.floor((scrollRef.current?.clientHeight ?? ROW_HEIGHT) / ROW_HEIGHT) - 1);
    const keys: Record<string, () => void> = {
      ArrowDown: () => move(cursor + 1),
      ArrowUp: () => move(cursor - 1),
      PageDown: () => move(cursor + page),
      PageUp: () => move(cursor - page),
      Home: () => move(0),
      End: () => move(shown.length - 1),
      Enter: () => {
        const n = shown[cursor];
        if (n) openNote(n.id, { focus: true });
      },
    };
    const fn = keys[e.key];
    if (fn && !e.ctrlKey && !e.metaKey && !e.altKey) {
      e.preventDefault();
      fn();
    }
  };
  const active = shown[cursor];
  const inTrash = place.kind === "lane" && place.lane === "trash";

  return (
    <section className="list-pane" aria-labelledby="list-heading">
      <header className="list-header row">
        <h2 id="list-heading" className="grow truncate">
          {placeTitle(place)} {complete && <span className="muted small">{shown.length}</span>}
        </h2>
        <label className="sr-only" htmlFor="sort-order">
          Sort notes
        </label>
        <select
          id="sort-order"
          value={sort}
          onChange={(e) => app.set({ sort: e.target.value as "modified" | "title" })}
          aria-label="Sort notes"
        >
          <option value="modified">Newest</option>
          <option value="title">Title</option>
        </select>
        {inTrash ? (
          <button type="button" onClick={emptyTrash}>
            Empty
          </button>
        ) : (
          <button type="button" className="icon-button" aria-label="New note (Ctrl+N)" title="New note (Ctrl+N)" onClick={() => createNote()} data-testid="new-note">
            ✎
          </button>
        )}
      </header>
      <div
        ref={scrollRef}
        className="note-scroll"
        role="listbox"
        aria-label={`Notes in ${placeTitle(place)}`}
        aria-activedescendant={active ? `note-row-${active.id}` : undefined}
        tabIndex={0}
        onKeyDown={onKeyDown}
        data-testid="note-list"
      >
        {shown.length === 0 ? (
          <p className="centered muted">
            {place.kind === "all" ? "No notes yet. Ctrl+N writes the first one." : "Nothing here."}
          </p>
        ) : (
          <div style={{ height: virtualizer.getTotalSize(), position: "relative" }}>
            {virtualizer.getVirtualItems().map((v) => {
              const note = shown[v.index]!;
              return (
                <div
                  key={note.id}
                  style={{ position: "absolute", top: 0, left: 0, right: 0, height: v.size, transform: `translateY(${v.start}px)` }}
                >
                  <Row note={note} active={note.id === openId} selected={v.index === cursor} />
                </div>
              );
            })}
          </div>
        )}
      </div>
    </section>
  );
}
