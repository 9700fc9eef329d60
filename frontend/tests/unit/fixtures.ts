// Small listing records shared by the unit tests.
import type { NoteMeta } from "../../src/bridge/commands.ts";

/** A plain note at the vault's root, titled by its id; `over` sets what a case needs. */
export function note(id: string, over: Partial<NoteMeta> = {}): NoteMeta {
  return {
    id,
    title: id,
    snippet: "",
    bodyEmpty: false,
    aliases: [],
    folderId: "",
    diskFolderId: "",
    createdAt: 0,
    updatedAt: 0,
    pinned: false,
    origin: null,
    kind: "note",
    ...over,
  };
}
