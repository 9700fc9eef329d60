// The hand-arranged Main tree and the named views (.velkin/main.json and
// views.json): parsing what the core hands out, and the edits the sidebar
// makes before it writes the tree back under its revision.

export type TreeNode = { folder: string; children: TreeNode[] } | { note: string };

export interface MainManifest {
  version: number;
  tree: TreeNode[];
}

export interface NamedView {
  name: string;
  tree: TreeNode[];
}

function nodesOf(value: unknown): TreeNode[] {
  if (!Array.isArray(value)) return [];
  const out: TreeNode[] = [];
  for (const item of value) {
    if (item && typeof item === "object") {
      const o = item as Record<string, unknown>;
      if (typeof o.note === "string") out.push({ note: o.note });
      else if (typeof o.folder === "string") out.push({ folder: o.folder, children: nodesOf(o.children) });
    }
  }
  return out;
}

/** Main as stored; "{}" (no file yet) is version 1 with an empty tree. */
export function parseMain(contents: string): MainManifest {
  const raw = JSON.parse(contents || "{}") as Record<string, unknown>;
  return { version: typeof raw.version === "number" ? raw.version : 1, tree: nodesOf(raw.tree) };
}

export function parseViews(contents: string): NamedView[] {
  const raw = JSON.parse(contents || "{}") as Record<string, unknown>;
  if (!Array.isArray(raw.views)) return [];
  return raw.views
    .filter((v): v is Record<string, unknown> => !!v && typeof v === "object" && typeof v.name === "string")
    .map((v) => ({ name: v.name as string, tree: nodesOf(v.tree) }));
}

export function serializeMain(main: MainManifest): string {
  return JSON.stringify({ version: main.version, tree: main.tree }, null, 2) + "\n";
}

/** Every note reference below these nodes, depth first. */
export function refsOf(nodes: readonly TreeNode[]): string[] {
  const out: string[] = [];
  const walk = (list: readonly TreeNode[]) => {
    for (const n of list) {
      if ("note" in n) out.push(n.note);
      else walk(n.children);
    }
  };
  walk(nodes);
  return out;
}

/** A position in the tree: child indexes from the top. */
export type TreePath = number[];

function listAt(tree: TreeNode[], parent: TreePath): TreeNode[] | null {
  let list = tree;
  for (const i of parent) {
    const n = list[i];
    if (!n || "note" in n) return null;
    list = n.children;
  }
  return list;
}

function clone(tree: readonly TreeNode[]): TreeNode[] {
  return tree.map((n) => ("note" in n ? { note: n.note } : { folder: n.folder, children: clone(n.children) }));
}

/** The tree with the node at `path` moved one place up (-1) or down (+1) among its siblings; null when it cannot move. */
export function moveSibling(tree: readonly TreeNode[], path: TreePath, delta: -1 | 1): TreeNode[] | null {
  if (path.length === 0) return null;
  const copy = clone(tree);
  const siblings = listAt(copy, path.slice(0, -1));
  const i = path[path.length - 1]!;
  const j = i + delta;
  if (!siblings || i < 0 || i >= siblings.length || j < 0 || j >= siblings.length) return null;
  [siblings[i], siblings[j]] = [siblings[j]!, siblings[i]!];
  return copy;
}

/**
 * The tree with the node at `from` moved to `to` (a path in the tree as it is
 * before the move: the node goes before the node now at `to`, or at the end
 * when `to` points one past the last child). Null for a move into itself.
 */
export function moveNode(tree: readonly TreeNode[], from: TreePath, to: TreePath): TreeNode[] | null {
  if (from.length === 0 || to.length === 0) return null;
  const inside = to.length > from.length && from.every((v, k) => to[k] === v);
  if (inside) return null;
  const copy = clone(tree);
  const source = listAt(copy, from.slice(0, -1));
  const target = listAt(copy, to.slice(0, -1));
  const fi = from[from.length - 1]!;
  let ti = to[to.length - 1]!;
  if (!source || !target || fi >= source.length || ti > target.length) return null;
  const [node] = source.splice(fi, 1);
  if (source === target && fi < ti) ti -= 1;
  target.splice(ti, 0, node!);
  return copy;
}

/** The tree with a note appended at the top level, unless Main already holds it. */
export function addNote(tree: readonly TreeNode[], ref: string): TreeNode[] {
  if (refsOf(tree).includes(ref)) return clone(tree);
  return [...clone(tree), { note: ref }];
}

/** The tree without the node at `path`. */
export function removeNode(tree: readonly TreeNode[], path: TreePath): TreeNode[] {
  const copy = clone(tree);
  const list = listAt(copy, path.slice(0, -1));
  if (list) list.splice(path[path.length - 1]!, 1);
  return copy;
}

// ---- Folders of the Main tree

/** Why a folder name cannot be used, or null. Names are trimmed first. */
export function folderNameProblem(name: string): string | null {
  const trimmed = name.trim();
  if (trimmed === "" || trimmed.includes("/") || trimmed.includes(":")) {
    return "a Main folder name must be one non-empty path component";
  }
  return null;
}

/** The name itself when no sibling folder has it, else "Name 2", "Name 3"… (notes do not count). */
export function uniqueFolderName(siblings: readonly TreeNode[], name: string): string {
  const taken = new Set(siblings.flatMap((n) => ("folder" in n ? [n.folder] : [])));
  if (!taken.has(name)) return name;
  for (let k = 2; ; k++) {
    const candidate = `${name} ${k}`;
    if (!taken.has(candidate)) return candidate;
  }
}

export type FolderEdit = { tree: TreeNode[]; path: TreePath } | { error: string };

/**
 * The tree with a new empty folder at the end of the folder at `parent`
 * (the top level for an empty path, or when `parent` is no folder), and
 * where it went.
 */
export function addFolder(tree: readonly TreeNode[], parent: TreePath, name: string): FolderEdit {
  const problem = folderNameProblem(name);
  if (problem) return { error: problem };
  const copy = clone(tree);
  let at = parent;
  let list = listAt(copy, parent);
  if (!list) {
    at = [];
    list = copy;
  }
  list.push({ folder: uniqueFolderName(list, name.trim()), children: [] });
  return { tree: copy, path: [...at, list.length - 1] };
}

/** The tree with the folder at `path` renamed (kept distinct from its siblings); null when `path` is no folder. */
export function renameFolder(tree: readonly TreeNode[], path: TreePath, name: string): FolderEdit | null {
  const problem = folderNameProblem(name);
  if (problem) return { error: problem };
  const copy = clone(tree);
  const siblings = listAt(copy, path.slice(0, -1));
  const i = path[path.length - 1];
  const node = i === undefined ? undefined : siblings?.[i];
  if (!siblings || !node || "note" in node) return null;
  const others = siblings.filter((n) => n !== node);
  node.folder = uniqueFolderName(others, name.trim());
  return { tree: copy, path };
}

// ---- Named views, edited on the file's own text so keys this screen does not know survive

function viewsObject(contents: string): { raw: Record<string, unknown>; views: Record<string, unknown>[] } {
  const parsed = JSON.parse(contents.trim() === "" ? "{}" : contents) as unknown;
  const raw = parsed && typeof parsed === "object" && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : {};
  if (raw.version === undefined) raw.version = 1;
  const views = Array.isArray(raw.views) ? (raw.views as Record<string, unknown>[]) : [];
  raw.views = views;
  return { raw, views };
}

const sameViewName = (a: string, b: string) => a.length === b.length && a.toLowerCase() === b.toLowerCase();

function viewNameProblem(name: string, others: readonly Record<string, unknown>[]): string | null {
  if (name === "") return "A view needs a name.";
  if (others.some((v) => typeof v.name === "string" && sameViewName(v.name, name))) return `a view named ${name} already exists`;
  return null;
}

const viewsText = (raw: Record<string, unknown>) => JSON.stringify(raw, null, 2) + "\n";

export type ViewsEdit = { contents: string } | { error: string };

/** views.json with an empty view appended (the name trimmed). */
export function createView(contents: string, name: string): ViewsEdit {
  const { raw, views } = viewsObject(contents);
  const wanted = name.trim();
  const problem = viewNameProblem(wanted, views);
  if (problem) return { error: problem };
  views.push({ name: wanted, tree: [] });
  return { contents: viewsText(raw) };
}

/** views.json with the view named exactly `from` renamed (its notes' view tags follow when it is written). */
export function renameView(contents: string, from: string, to: string): ViewsEdit {
  const { raw, views } = viewsObject(contents);
  const wanted = to.trim();
  const problem = viewNameProblem(wanted, views.filter((v) => v.name !== from));
  if (problem) return { error: problem };
  const view = views.find((v) => v.name === from);
  if (!view) return { error: `view not found: ${from}` };
  view.name = wanted;
  return { contents: viewsText(raw) };
}

/** views.json without the view named exactly `name`; its notes stay in Main. */
export function deleteView(contents: string, name: string): ViewsEdit {
  const { raw, views } = viewsObject(contents);
  const kept = views.filter((v) => v.name !== name);
  if (kept.length === views.length) return { error: `view not found: ${name}` };
  raw.views = kept;
  return { contents: viewsText(raw) };
}
