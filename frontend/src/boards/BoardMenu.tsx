// The board's own menus in its toolbar: where the board lives (move, archive,
// trash, restore, delete for good, reveal) and the vault's images to place
// on it. Moves and renames go through the same operations as notes'; a board
// that gets a new path stays open under it.
import { useMemo, useState } from "react";
import { noteById, useApp } from "../main/app";
import { laneOf } from "../main/listing";
import { MoveToFolder } from "../main/MoveToFolder";
import { archiveNote, purgeNote, restoreNote, revealNote, trashNote } from "../main/operations";
import { vaultImages } from "./images";

export function BoardMenu({ id, onDone }: { id: string; onDone: () => void }) {
  const lane = useApp((s) => noteById(id, s)?.folderId);
  const where = lane === undefined ? null : laneOf(lane);
  const retired = where === "trash" || where === "archive";
  const items: [string, () => Promise<void> | void][] = retired
    ? [["Restore", () => restoreNote(id)]]
    : [
        ["Archive", () => archiveNote(id)],
        ["Move to Trash", () => trashNote(id)],
      ];
  if (where === "trash") items.push(["Delete for good…", () => purgeNote(id)]);
  items.push(["Reveal in file manager", () => revealNote(id)]);
  return (
    <div className="menu" role="menu" aria-label="Board actions" onKeyDown={(e) => e.key === "Escape" && onDone()}>
      <MoveToFolder id={id} onDone={onDone} testId="board-move" />
      {items.map(([label, run]) => (
        <button key={label} type="button" role="menuitem" onClick={() => (onDone(), void run())}>
          {label}
        </button>
      ))}
    </div>
  );
}

/** The vault's images, narrowed by what is typed; choosing one places it on the board. */
export function VaultImagePicker({ onPick, onDone }: { onPick: (id: string) => void; onDone: () => void }) {
  const notes = useApp((s) => s.notes);
  const images = useMemo(() => vaultImages(notes), [notes]);
  const [query, setQuery] = useState("");
  const words = query.toLocaleLowerCase().split(/\s+/).filter(Boolean);
  const shown = images.filter((n) => words.every((w) => n.id.toLocaleLowerCase().includes(w))).slice(0, 50);
  return (
    <div className="menu board-images" role="dialog" aria-label="Images in the vault" onKeyDown={(e) => e.key === "Escape" && onDone()}>
      <input
        autoFocus
        aria-label="Find an image in the vault"
        placeholder="Find an image…"
        value={query}
        onChange={(e) => setQuery(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter" && shown[0]) {
            e.preventDefault();
            onDone();
            onPick(shown[0].id);
          }
        }}
        data-testid="board-image-query"
      />
      {shown.length === 0 ? (
        <p className="muted small">{images.length === 0 ? "The vault has no images yet. Paste or drop one on the board instead." : "No image matches."}</p>
      ) : (
        <ul role="listbox" aria-label="Images">
          {shown.map((n) => (
            <li key={n.id} role="option" aria-selected={false}>
              <button type="button" className="link truncate" title={n.id} onClick={() => (onDone(), onPick(n.id))} data-testid="board-image-option">
                {n.id}
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
