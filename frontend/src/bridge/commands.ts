// The commands the page sends, with their arguments and replies. Add an
// entry when a screen starts using a command; invokeUntyped reaches the rest.

export interface FolderMeta {
  id: string;
  name: string;
  parentId: string | null;
}

export interface NoteMeta {
  id: string;
  title: string;
  snippet: string;
  bodyEmpty: boolean;
  aliases: string[];
  folderId: string;
  diskFolderId: string;
  createdAt: number;
  updatedAt: number;
  pinned: boolean;
  origin: string | null;
  kind: string;
}

export interface NoteRecord {
  id: string;
  folderId: string;
  diskFolderId: string;
  body: string;
  revision: string;
  createdAt: number;
  updatedAt: number;
  pinned: boolean;
  origin: string | null;
}

export interface OpenRequest {
  id: string;
  kind: string;
}

export interface Commands {
  corpus_list: { args: void; reply: { folders: FolderMeta[]; notes: NoteMeta[] } };
  corpus_read: { args: { id: string }; reply: NoteRecord };
  quit_flush_done: { args: { attemptId: number; ok: boolean; error?: string | null }; reply: null };
  workspace_take_open_request: { args: void; reply: OpenRequest | null };
  "plugin:app|version": { args: void; reply: string };
}
