// A new, empty board: the core picks where boards live in this vault (its
// boards folder, or the Board lane of a plain folder) and a free name.
import { invoke } from "../bridge/bridge";
import { attempt, openNote, refreshList } from "../main/app";

export const NEW_BOARD_NAME = "Untitled board";

export async function createBoard(): Promise<void> {
  const created = await attempt(() => invoke("corpus_create_board", { folderId: "", name: NEW_BOARD_NAME }));
  if (!created) return;
  await refreshList();
  openNote(created.id, { focus: true });
}
