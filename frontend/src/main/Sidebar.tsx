// The sidebar: the vault switcher, the places whose notes the list shows
// (all notes, lanes, folders, the Main tree, views, boards) and the switches
// to the tasks and the journal. The Main tree is reordered with Alt+Up and
// Alt+Down or by dragging, and written back under its revision.
import { useMemo, useState } from "react";
import { app, noteById, openNote, selectPlace, useApp } from "./app";
import { folderTree, LANES, laneCounts, notesIn, type FolderNode, type Place } from "./listing";
import { moveNode, moveSibling, refsOf, removeNode, type TreeNode, type TreePath } from "./mainTree";
import { createFolder, writeMain } from "./operations";
import { connectVault, openFolder, switchVault } from "./FirstRun";
import { AmbientControl } from "../ambient/AmbientControl";

function samePlace(a: Place, b: Place): boolean {
  if (a.kind !== b.kind) return false;
  if (a.kind === "folder" && b.kind === "folder") return a.id === b.id;
  if (a.kind === "lane" && b.kind === "lane") return a.lane === b.lane;
  if (a.kind === "view" && b.kind === "view") return a.name === b.name;
  return true;
}

function PlaceButton(props: { place: Place; label: string; count?: number; depth?: number; testId?: string }) {
  const current = useApp((s) => s.place);
  const side = useApp((s) => s.side);
  const active = side === "notes" && samePlace(current, props.place);
  return (
    <button
      type="button"
      className={`place${active ? " active" : ""}`}
      aria-current={active ? "page" : undefined}
      style={props.depth ? { paddingInlineStart: `${0.75 + props.depth * 0.9}rem` } : undefined}
      onClick={() => selectPlace(props.place)}
      data-testid={props.testId}
    >
      <span className="grow truncate">{props.label}</span>
      {props.count !== undefined && <span className="count">{props.count}</span>}
    </button>
  );
}

function FolderItems({ nodes, depth }: { nodes: FolderNode[]; depth: number }) {
  return (
    <>
      {nodes.map((n) => (
        <li key={n.folder.id}>
          <PlaceButton place={{ kind: "folder", id: n.folder.id }} label={n.folder.name} count={n.count} depth={depth} />
          {n.children.length > 0 && (
            <ul role="group">
              <FolderItems nodes={n.children} depth={depth + 1} />
            </ul>
          )}
        </li>
      ))}
    </>
  );
}

function VaultSwitcher() {
  const vaults = useApp((s) => s.vaults);
  const [open, setOpen] = useState(false);
  const path = vaults?.corpus?.absPath ?? "";
  const name = path.split("/").filter(Boolean).pop() ?? "Vault";
  const close = () => setOpen(false);
  return (
    <div className="vault-switcher">
      <button
        type="button"
        className="vault-name"
        aria-haspopup="menu"
        aria-expanded={open}
        title={path}
        onClick={() => setOpen(!open)}
        data-testid="vault-switcher"
      >
        <span className="truncate">{name}</span> <span aria-hidden="true">▾</span>
      </button>
      {open && (
        <div
          className="menu"
          role="menu"
          aria-label="Vaults"
          onKeyDown={(e) => {
            if (e.key === "Escape") close();
          }}
        >
          {vaults?.brains.map((b) => (
            <button key={b.id} type="button" role="menuitem" onClick={() => (close(), void switchVault(b.id))}>
              Switch to {b.label}
            </button>
          ))}
          <button type="button" role="menuitem" autoFocus onClick={() => (close(), void openFolder(null))}>
            Open another folder…
          </button>
          <button type="button" role="menuitem" onClick={() => (close(), app.set({ phase: "welcome" }))}>
            Create a new vault…
          </button>
          <button type="button" role="menuitem" onClick={() => (close(), void connectVault())}>
            Connect another vault…
          </button>
        </div>
      )}
    </div>
  );
}

function labelOfRef(ref: string): string {
  const note = noteById(ref);
  if (note) return note.title;
  const byPath = app.get().notes.find((n) => ref.endsWith(`/${n.aliases[0] ?? ""}.md`));
  return byPath?.title ?? ref.split("/").pop()!.replace(/\.md$/, "");
}

function MainTree() {
  const main = useApp((s) => s.main);
  useApp((s) => s.notes); // titles follow the listing
  const [dragging, setDragging] = useState<TreePath | null>(null);
  if (!main) return null;
  const tree = main.manifest.tree;
  const save = (next: TreeNode[] | null) => {
    if (next) void writeMain({ ...main.manifest, tree: next });
  };
  const onKey = (e: React.KeyboardEvent, path: TreePath) => {
    if (!e.altKey) return;
    if (e.key === "ArrowUp" || e.key === "ArrowDown") {
      e.preventDefault();
      save(moveSibling(tree, path, e.key === "ArrowUp" ? -1 : 1));
      // Keep the focus on the moved item once the tree renders again.
      const to = [...path.slice(0, -1), path[path.length - 1]! + (e.key === "ArrowUp" ? -1 : 1)];
      requestAnimationFrame(() =>
        document.querySelector<HTMLElement>(`[data-tree-path="${to.join(".")}"]`)?.focus(),
      );
    } else if (e.key === "Delete" || e.key === "Backspace") {
      e.preventDefault();
      save(removeNode(tree, path));
    }
  };
  const render = (nodes: TreeNode[], parent: TreePath) =>
    nodes.map((n, i) => {
      const path = [...parent, i];
      const common = {
        "data-tree-path": path.join("."),
        draggable: true,
        onDragStart: (e: React.DragEvent) => {
          e.stopPropagation();
          setDragging(path);
          e.dataTransfer.effectAllowed = "move";
        },
        onDragOver: (e: React.DragEvent) => {
          if (dragging) e.preventDefault();
        },
        onDrop: (e: React.DragEvent) => {
          e.preventDefault();
          e.stopPropagation();
          if (dragging) save(moveNode(tree, dragging, path));
          setDragging(null);
        },
        onKeyDown: (e: React.KeyboardEvent) => onKey(e, path),
      };
      if ("note" in n) {
        return (
          <li key={path.join(".")} role="treeitem" aria-level={path.length}>
            <button type="button" className="place" {...common} onClick={() => openNote(noteById(n.note)?.id ?? n.note)} style={{ paddingInlineStart: `${0.75 + parent.length * 0.9}rem` }}>
              <span className="grow truncate">{labelOfRef(n.note)}</span>
            </button>
          </li>
        );
      }
      return (
        <li key={path.join(".")} role="treeitem" aria-level={path.length} aria-expanded="true">
          <button
            type="button"
            className="place folderish"
            {...common}
            style={{ paddingInlineStart: `${0.75 + parent.length * 0.9}rem` }}
            onClick={() => selectPlace({ kind: "main", refs: refsOf(n.children) })}
          >
            <span className="grow truncate">{n.folder}</span>
            <span className="count">{refsOf(n.children).length}</span>
          </button>
          <ul role="group">{render(n.children, path)}</ul>
        </li>
      );
    });
  return (
    <section aria-labelledby="main-tree-heading">
      <h2 id="main-tree-heading" className="side-heading">
        Main
      </h2>
      {tree.length === 0 ? (
        <p className="muted small">Arrange notes here with “Add note to Main”.</p>
      ) : (
        <ul role="tree" aria-label="Main tree (Alt+Up and Alt+Down reorder)">
          {render(tree, [])}
        </ul>
      )}
    </section>
  );
}

export function Sidebar() {
  const notes = useApp((s) => s.notes);
  const folders = useApp((s) => s.folders);
  const views = useApp((s) => s.views);
  const side = useApp((s) => s.side);
  const tree = useMemo(() => folderTree(folders, notes), [folders, notes]);
  const lanes = useMemo(() => laneCounts(notes), [notes]);
  const present = useMemo(() => new Set(folders.map((f) => f.id)), [folders]);
  const allCount = useMemo(() => notesIn(notes, { kind: "all" }).length, [notes]);
  const boardCount = useMemo(() => notes.filter((n) => n.kind === "board").length, [notes]);
  const [newFolder, setNewFolder] = useState<string | null>(null);

  return (
    <nav className="sidebar" aria-label="Vault">
      <VaultSwitcher />
      <ul className="places">
        <li>
          <PlaceButton place={{ kind: "all" }} label="All notes" count={allCount} testId="place-all" />
        </li>
        {LANES.filter((l) => l.folders.some((f) => present.has(f)) || (lanes.get(l.id) ?? 0) > 0).map((l) => (
          <li key={l.id}>
            <PlaceButton place={{ kind: "lane", lane: l.id }} label={l.label} count={lanes.get(l.id) ?? 0} />
          </li>
        ))}
      </ul>
      <section aria-labelledby="folders-heading">
        <div className="side-heading row">
          <h2 id="folders-heading" className="grow">
            Folders
          </h2>
          <button type="button" className="icon-button" aria-label="New folder" onClick={() => setNewFolder("")}>
            +
          </button>
        </div>
        {newFolder !== null && (
          <form
            onSubmit={(e) => {
              e.preventDefault();
              const name = newFolder.trim();
              setNewFolder(null);
              if (name) void createFolder(name, app.get().place.kind === "folder" ? (app.get().place as { id: string }).id : null);
            }}
          >
            <input
              autoFocus
              aria-label="New folder name"
              value={newFolder}
              onChange={(e) => setNewFolder(e.target.value)}
              onKeyDown={(e) => e.key === "Escape" && setNewFolder(null)}
              onBlur={() => setNewFolder(null)}
            />
          </form>
        )}
        <ul className="places" role="tree" aria-label="Folders">
          <FolderItems nodes={tree} depth={0} />
        </ul>
      </section>
      <MainTree />
      {views.length > 0 && (
        <section aria-labelledby="views-heading">
          <h2 id="views-heading" className="side-heading">
            Views
          </h2>
          <ul className="places">
            {views.map((v) => (
              <li key={v.name}>
                <PlaceButton place={{ kind: "view", name: v.name, refs: refsOf(v.tree) }} label={v.name} count={refsOf(v.tree).length} />
              </li>
            ))}
          </ul>
        </section>
      )}
      <section aria-labelledby="more-heading">
        <h2 id="more-heading" className="side-heading">
          More
        </h2>
        <ul className="places">
          <li>
            <PlaceButton place={{ kind: "boards" }} label="Boards" count={boardCount} />
          </li>
          <li>
            <button type="button" className={`place${side === "tasks" ? " active" : ""}`} onClick={() => app.set({ side: "tasks" })}>
              <span className="grow">Tasks</span>
            </button>
          </li>
          <li>
            <button type="button" className={`place${side === "journal" ? " active" : ""}`} onClick={() => app.set({ side: "journal" })}>
              <span className="grow">Journal</span>
            </button>
          </li>
          <li>
            <button type="button" className="place" onClick={() => app.set({ overlay: "settings" })}>
              <span className="grow">Settings</span>
              <span className="count">Ctrl+,</span>
            </button>
          </li>
        </ul>
      </section>
      <AmbientControl />
    </nav>
  );
}
