// A new, empty board, in the Board lane of a plain folder (the core moves it
// to a vault's own boards folder where boards live there), under a free name.
import { invoke } from "../bridge/bridge";
import { app, attempt, openNote, refreshList } from "../main/app";
import { laneFolderId } from "../main/listing";

export const NEW_BOARD_NAME = "Untitled board";

export async function createBoard(): Promise<void> {
  const folderId = laneFolderId("board", app.get().folders);
  const created = await attempt(() => invoke("corpus_create_board", { folderId, name: NEW_BOARD_NAME }));
  if (!created) return;
  await refreshList();
  openNote(created.id, { focus: true });
}
