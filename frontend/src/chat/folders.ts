// Chat folders: the vault keeps the grouping of chats in
// .velkin/chat-folders.json, a document only the front end reads. Every
// change is a pure step on the manifest; the caller writes it back with the
// revision it read, so two windows never overwrite each other's grouping.

export interface ChatFolder {
  id: string;
  name: string;
  /** Chat slugs, in the order shown. */
  chats: string[];
}

export interface FolderManifest {
  version: 1;
  folders: ChatFolder[];
}

export const NO_FOLDERS: FolderManifest = { version: 1, folders: [] };

/** Reads the manifest; an empty file has no folders, and a document of another shape is read as far as it fits. */
export function parseFolders(text: string): FolderManifest {
  if (text.trim() === "") return NO_FOLDERS;
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return NO_FOLDERS;
  }
  const list = (raw as { folders?: unknown })?.folders;
  if (!Array.isArray(list)) return NO_FOLDERS;
  const folders: ChatFolder[] = [];
  const seen = new Set<string>();
  for (const f of list) {
    const id = (f as { id?: unknown })?.id;
    const name = (f as { name?: unknown })?.name;
    if (typeof id !== "string" || typeof name !== "string" || seen.has(id)) continue;
    seen.add(id);
    const chats = (f as { chats?: unknown }).chats;
    folders.push({ id, name, chats: Array.isArray(chats) ? chats.filter((c): c is string => typeof c === "string") : [] });
  }
  return { version: 1, folders };
}

export function serializeFolders(m: FolderManifest): string {
  return `${JSON.stringify(m, null, 2)}\n`;
}

export function addFolder(m: FolderManifest, name: string, id: string): FolderManifest {
  return { ...m, folders: [...m.folders, { id, name: name.trim() || "Folder", chats: [] }] };
}

/** Removes a folder; its chats stay, outside any folder. */
export function removeFolder(m: FolderManifest, id: string): FolderManifest {
  return { ...m, folders: m.folders.filter((f) => f.id !== id) };
}

/** Puts a chat into one folder (or none, with a null folder id); a chat is in at most one folder. */
export function moveChat(m: FolderManifest, slug: string, folderId: string | null): FolderManifest {
  return {
    ...m,
    folders: m.folders.map((f) => {
      const without = f.chats.filter((c) => c !== slug);
      return f.id === folderId ? { ...f, chats: [...without, slug] } : { ...f, chats: without };
    }),
  };
}

/** Follows a renamed chat. */
export function renameChat(m: FolderManifest, from: string, to: string): FolderManifest {
  return { ...m, folders: m.folders.map((f) => ({ ...f, chats: f.chats.map((c) => (c === from ? to : c)) })) };
}

export function folderOf(m: FolderManifest, slug: string): string | null {
  return m.folders.find((f) => f.chats.includes(slug))?.id ?? null;
}

/** The chats grouped for the list: each folder with the chats it holds that exist, then the rest. */
export function groupChats<T extends { slug: string }>(m: FolderManifest, chats: readonly T[]): { folder: ChatFolder | null; chats: T[] }[] {
  const bySlug = new Map(chats.map((c) => [c.slug, c]));
  const placed = new Set<string>();
  const groups: { folder: ChatFolder | null; chats: T[] }[] = m.folders.map((folder) => {
    const inside = folder.chats.flatMap((slug) => {
      const chat = bySlug.get(slug);
      if (!chat || placed.has(slug)) return [];
      placed.add(slug);
      return [chat];
    });
    return { folder, chats: inside };
  });
  groups.push({ folder: null, chats: chats.filter((c) => !placed.has(c.slug)) });
  return groups;
}
