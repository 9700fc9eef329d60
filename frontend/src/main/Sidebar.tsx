// The sidebar: the vault switcher, the places whose notes the list shows
// (all notes, lanes, folders, the Main tree, views, boards) and the switches
// to the tasks and the journal. The Main tree is reordered with Alt+Up and
// Alt+Down or by dragging, its folders are made with its + button and
// renamed with F2, and it is written back under its revision. Views are
// made, renamed (F2) and deleted (Delete) here too.
import { useMemo, useState } from "react";
import { app, idOfRef, noteById, openNote, selectPlace, useApp } from "./app";
import { folderTree, LANES, notesIn, sidebarCounts, type FolderNode, type Place } from "./listing";
import { moveNode, moveSibling, refsOf, removeNode, type TreeNode, type TreePath } from "./mainTree";
import {
  createFolder,
  createMainFolder,
  deleteViewNamed,
  newView,
  renameMainFolder,
  renameViewNamed,
  writeMain,
} from "./operations";
import { connectVault, openFolder, switchVault } from "./FirstRun";
import { AmbientControl } from "../ambient/AmbientControl";
import { NameField } from "../ui/NameField";

function samePlace(a: Place, b: Place): boolean {
  if (a.kind !== b.kind) return false;
  if (a.kind === "folder" && b.kind === "folder") return a.id === b.id;
  if (a.kind === "lane" && b.kind === "lane") return a.lane === b.lane;
  if (a.kind === "view" && b.kind === "view") return a.name === b.name;
  return true;
}

/** A section's heading, with a + button when something can be added to it. */
function SideHeading(props: { id: string; title: string; addLabel?: string; onAdd?: () => void; testId?: string }) {
  return (
    <div className="side-heading row">
      <h2 id={props.id} className="grow">
        {props.title}
      </h2>
      {props.onAdd && (
        <button type="button" className="icon-button" aria-label={props.addLabel} onClick={props.onAdd} data-testid={props.testId}>
          +
        </button>
      )}
    </div>
  );
}

function PlaceButton(props: {
  place: Place;
  label: string;
  count?: number;
  depth?: number;
  testId?: string;
  onKeyDown?: (e: React.KeyboardEvent) => void;
}) {
  const current = useApp((s) => s.place);
  const side = useApp((s) => s.side);
  const complete = useApp((s) => s.listComplete);
  const active = side === "notes" && samePlace(current, props.place);
  return (
    <button
      type="button"
      className={`place${active ? " active" : ""}`}
      aria-current={active ? "page" : undefined}
      style={props.depth ? { paddingInlineStart: `${0.75 + props.depth * 0.9}rem` } : undefined}
      onClick={() => selectPlace(props.place)}
      onKeyDown={props.onKeyDown}
      data-testid={props.testId}
    >
      <span className="grow truncate">{props.label}</span>
      {props.count !== undefined && complete && <span className="count">{props.count}</span>}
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
  const note = noteById(idOfRef(ref));
  return note?.title ?? ref.split("/").pop()!.replace(/\.md$/, "");
}

function MainTree() {
  const main = useApp((s) => s.main);
  useApp((s) => s.notes); // titles follow the listing
  useApp((s) => s.refIds);
  const [dragging, setDragging] = useState<TreePath | null>(null);
  /** The folder being renamed, or the parent of a folder being made ("new"). */
  const [naming, setNaming] = useState<{ kind: "rename" | "new"; path: TreePath } | null>(null);
  if (!main) return null;
  const tree = main.manifest.tree;
  const save = (next: TreeNode[] | null) => {
    if (next) void writeMain({ ...main.manifest, tree: next });
  };
  /** Focuses the item at `path` once the tree renders again. */
  const focusPath = (path: TreePath) =>
    requestAnimationFrame(() => document.querySelector<HTMLElement>(`[data-tree-path="${path.join(".")}"]`)?.focus());
  const onKey = (e: React.KeyboardEvent, path: TreePath) => {
    if (!e.altKey) return;
    if (e.key === "ArrowUp" || e.key === "ArrowDown") {
      e.preventDefault();
      const step = e.key === "ArrowUp" ? -1 : 1;
      save(moveSibling(tree, path, step));
      focusPath([...path.slice(0, -1), path[path.length - 1]! + step]);
    } else if (e.key === "Delete" || e.key === "Backspace") {
      e.preventDefault();
      save(removeNode(tree, path));
    }
  };
  const finishNaming = (name: string | null) => {
    const current = naming;
    setNaming(null);
    if (!current || name === null) return;
    if (current.kind === "rename") void renameMainFolder(current.path, name).then(() => focusPath(current.path));
    else void createMainFolder(name, current.path).then((path) => path && focusPath(path));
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
        onKeyDown: (e: React.KeyboardEvent) => {
          if (e.key === "F2" && !("note" in n)) {
            e.preventDefault();
            setNaming({ kind: "rename", path });
            return;
          }
          onKey(e, path);
        },
      };
      if ("note" in n) {
        return (
          <li key={path.join(".")} role="treeitem" aria-level={path.length}>
            <button type="button" className="place" {...common} onClick={() => openNote(idOfRef(n.note))} style={{ paddingInlineStart: `${0.75 + parent.length * 0.9}rem` }}>
              <span className="grow truncate">{labelOfRef(n.note)}</span>
            </button>
          </li>
        );
      }
      const indent = { paddingInlineStart: `${0.75 + parent.length * 0.9}rem` };
      const renaming = naming?.kind === "rename" && naming.path.join(".") === path.join(".");
      const adding = naming?.kind === "new" && naming.path.join(".") === path.join(".");
      return (
        <li key={path.join(".")} role="treeitem" aria-level={path.length} aria-expanded="true">
          {renaming ? (
            <div style={indent}>
              <NameField label="Folder name" initial={n.folder} onDone={finishNaming} testId="main-folder-name" />
            </div>
          ) : (
            <div className="place-row">
              <button
                type="button"
                className="place folderish grow"
                {...common}
                title="F2 renames"
                style={indent}
                onClick={() => selectPlace({ kind: "main", refs: refsOf(n.children) })}
              >
                <span className="grow truncate">{n.folder}</span>
                <span className="count">{refsOf(n.children).length}</span>
              </button>
              <button type="button" className="icon-button row-action" aria-label={`Rename folder ${n.folder}`} title="Rename (F2)" onClick={() => setNaming({ kind: "rename", path })}>
                ✎
              </button>
              <button type="button" className="icon-button row-action" aria-label={`New folder in ${n.folder}`} title="New folder inside" onClick={() => setNaming({ kind: "new", path })}>
                +
              </button>
            </div>
          )}
          <ul role="group">
            {render(n.children, path)}
            {adding && (
              <li style={{ paddingInlineStart: `${0.75 + path.length * 0.9}rem` }}>
                <NameField label="New folder name" onDone={finishNaming} testId="main-folder-name" />
              </li>
            )}
          </ul>
        </li>
      );
    });
  return (
    <section aria-labelledby="main-tree-heading">
      <SideHeading
        id="main-tree-heading"
        title="Main"
        addLabel="New folder in Main"
        onAdd={() => setNaming({ kind: "new", path: [] })}
        testId="new-main-folder"
      />
      {tree.length === 0 && naming?.kind !== "new" ? (
        <p className="muted small">Arrange notes here with “Add note to Main”.</p>
      ) : (
        <ul role="tree" aria-label="Main tree (Alt+Up and Alt+Down reorder, F2 renames a folder)">
          {render(tree, [])}
          {naming?.kind === "new" && naming.path.length === 0 && (
            <li>
              <NameField label="New folder name" onDone={finishNaming} testId="main-folder-name" />
            </li>
          )}
        </ul>
      )}
    </section>
  );
}

function Views() {
  const views = useApp((s) => s.views);
  const canWrite = useApp((s) => s.viewsFile !== null);
  const notes = useApp((s) => s.notes);
  const refIds = useApp((s) => s.refIds);
  const [naming, setNaming] = useState<{ kind: "new" } | { kind: "rename"; name: string } | null>(null);
  const counts = useMemo(
    () => new Map(views.map((v) => [v.name, notesIn(notes, { kind: "view", name: v.name, refs: refsOf(v.tree) }, refIds).length])),
    [views, notes, refIds],
  );
  const finish = (name: string | null) => {
    const current = naming;
    setNaming(null);
    if (!current || name === null) return;
    if (current.kind === "new") void newView(name);
    else void renameViewNamed(current.name, name);
  };
  if (!canWrite && views.length === 0) return null;
  return (
    <section aria-labelledby="views-heading">
      <SideHeading
        id="views-heading"
        title="Views"
        addLabel="New view"
        onAdd={canWrite ? () => setNaming({ kind: "new" }) : undefined}
        testId="new-view"
      />
      <ul className="places" aria-label="Views (F2 renames, Delete deletes)">
        {views.map((v) =>
          naming?.kind === "rename" && naming.name === v.name ? (
            <li key={v.name}>
              <NameField label="View name" initial={v.name} onDone={finish} testId="view-name" />
            </li>
          ) : (
            <li key={v.name} className="place-row">
              <PlaceButton
                place={{ kind: "view", name: v.name, refs: refsOf(v.tree) }}
                label={v.name}
                count={counts.get(v.name)}
                testId="view-place"
                onKeyDown={(e) => {
                  if (!canWrite) return;
                  if (e.key === "F2") {
                    e.preventDefault();
                    setNaming({ kind: "rename", name: v.name });
                  } else if (e.key === "Delete") {
                    e.preventDefault();
                    deleteViewNamed(v.name);
                  }
                }}
              />
              {canWrite && (
                <>
                  <button type="button" className="icon-button row-action" aria-label={`Rename view ${v.name}`} title="Rename (F2)" onClick={() => setNaming({ kind: "rename", name: v.name })}>
                    ✎
                  </button>
                  <button type="button" className="icon-button row-action" aria-label={`Delete view ${v.name}`} title="Delete (Delete)" onClick={() => deleteViewNamed(v.name)}>
                    ×
                  </button>
                </>
              )}
            </li>
          ),
        )}
        {naming?.kind === "new" && (
          <li>
            <NameField label="New view name" onDone={finish} testId="view-name" />
          </li>
        )}
        {views.length === 0 && naming === null && <li className="muted small">No views yet.</li>}
      </ul>
    </section>
  );
}

export function Sidebar() {
  const notes = useApp((s) => s.notes);
  const folders = useApp((s) => s.folders);
  const side = useApp((s) => s.side);
  const tree = useMemo(() => folderTree(folders, notes), [folders, notes]);
  const counts = useMemo(() => sidebarCounts(notes), [notes]);
  const lanes = counts.lanes;
  const present = useMemo(() => new Set(folders.map((f) => f.id)), [folders]);
  const [newFolder, setNewFolder] = useState(false);

  return (
    <nav className="sidebar" aria-label="Vault">
      <VaultSwitcher />
      <ul className="places">
        <li>
          <PlaceButton place={{ kind: "all" }} label="All notes" count={counts.all} testId="place-all" />
        </li>
        {LANES.filter((l) => l.folders.some((f) => present.has(f)) || (lanes.get(l.id) ?? 0) > 0).map((l) => (
          <li key={l.id}>
            <PlaceButton place={{ kind: "lane", lane: l.id }} label={l.label} count={lanes.get(l.id) ?? 0} />
          </li>
        ))}
      </ul>
      <section aria-labelledby="folders-heading">
        <SideHeading id="folders-heading" title="Folders" addLabel="New folder" onAdd={() => setNewFolder(true)} />
        {newFolder && (
          <NameField
            label="New folder name"
            onDone={(name) => {
              setNewFolder(false);
              const place = app.get().place;
              if (name) void createFolder(name.trim(), place.kind === "folder" ? place.id : null);
            }}
          />
        )}
        <ul className="places" role="tree" aria-label="Folders">
          <FolderItems nodes={tree} depth={0} />
        </ul>
      </section>
      <MainTree />
      <Views />
      <section aria-labelledby="more-heading">
        <h2 id="more-heading" className="side-heading">
          More
        </h2>
        <ul className="places">
          <li>
            <PlaceButton place={{ kind: "boards" }} label="Boards" count={counts.boards} />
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
