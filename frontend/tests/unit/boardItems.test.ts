// Boards are organised as notes are, but a board's id is its file's path: a
// move, rename, trash or restore makes a new id, which the open board must
// follow, and a board whose drawing cannot be saved must not move away from
// under it. Also the rules for placing a vault image on a board.
import assert from "node:assert/strict";
import { beforeEach, describe, it } from "node:test";
import { useTransport } from "../../src/bridge/bridge.ts";
import type { NoteMeta } from "../../src/bridge/commands.ts";
import { FakeTransport } from "../../src/bridge/fake.ts";
import { registerSaver } from "../../src/bridge/flush.ts";
import { fitSize, placeImage, roomForImage, vaultImages, MAX_BOARD_CHARS } from "../../src/boards/images.ts";
import { boardHits, withBoards } from "../../src/boards/search.ts";
import type { SearchHit } from "../../src/bridge/commands.ts";
import { ACTIONS } from "../../src/main/actions.ts";
import { app, guardLeaving } from "../../src/main/app.ts";
import { archiveNote, moveNote, renameBoard, restoreNote, trashNote } from "../../src/main/operations.ts";
import { note } from "./fixtures.ts";

const board = (id: string, folderId: string): NoteMeta => note(id, { kind: "board", title: id.split("/").pop()!.replace(/\.excalidraw$/, ""), folderId, diskFolderId: folderId });
const OLD = "Board/Plan.excalidraw";
const folders = ["Board", "Archive", "Trash", "Work"].map((id) => ({ id, name: id, parentId: null }));

/** A core whose every move answers `moved` and whose listing then holds it (and a note). */
function core(moved: NoteMeta): FakeTransport {
  const fake = new FakeTransport()
    .handle("corpus_move", () => moved)
    .handle("corpus_rename_board", () => moved)
    .handle("corpus_restore_file", () => moved.id)
    .handle("corpus_delete", () => null)
    .handle("corpus_list", () => ({ folders, notes: [note("n1"), moved] }));
  useTransport(fake);
  return fake;
}

describe("organising an open board", () => {
  beforeEach(() => {
    guardLeaving(null);
    app.set({ phase: "ready", folders, notes: [note("n1"), board(OLD, "Board")], listGeneration: 1, openId: OLD, toasts: [], renaming: false, tool: null });
  });

  const cases: { name: string; run: () => Promise<void>; from?: string; moved: NoteMeta; call: string; args: unknown }[] = [
    { name: "moved to a folder", run: () => moveNote(OLD, "Work"), moved: board("Work/Plan.excalidraw", "Work"), call: "corpus_move", args: { id: OLD, targetFolder: "Work" } },
    { name: "archived", run: () => archiveNote(OLD), moved: board("Archive/Board/Plan.excalidraw", "Archive/Board"), call: "corpus_move", args: { id: OLD, targetFolder: "Archive" } },
    // A move rather than a delete: only the move answers where the board went.
    { name: "trashed", run: () => trashNote(OLD), moved: board("Trash/Board/Plan.excalidraw", "Trash/Board"), call: "corpus_move", args: { id: OLD, targetFolder: "Trash" } },
    { name: "renamed", run: () => renameBoard(OLD, "  Roadmap "), moved: board("Board/Roadmap.excalidraw", "Board"), call: "corpus_rename_board", args: { id: OLD, name: "Roadmap" } },
    {
      name: "restored from the Trash",
      from: "Trash/Board/Plan.excalidraw",
      run: () => restoreNote("Trash/Board/Plan.excalidraw"),
      moved: board(OLD, "Board"),
      call: "corpus_restore_file",
      args: { id: "Trash/Board/Plan.excalidraw" },
    },
  ];
  for (const c of cases) {
    it(`stays open under its new id when ${c.name}`, async () => {
      if (c.from) app.set({ notes: [note("n1"), board(c.from, "Trash/Board")], openId: c.from });
      const fake = core(c.moved);
      await c.run();
      const sent = fake.calls.filter((x) => x.cmd.startsWith("corpus_") && x.cmd !== "corpus_list" && !x.cmd.includes("_read") && x.cmd !== "corpus_resolve_ref");
      assert.deepEqual(sent, [{ cmd: c.call, args: c.args }]);
      assert.equal(app.get().openId, c.moved.id);
      assert.deepEqual(
        app.get().notes.filter((n) => n.kind === "board").map((n) => n.id),
        [c.moved.id],
      );
    });
  }

  it("is not moved while its drawing cannot be saved, and says why", async () => {
    const fake = core(board("Trash/Board/Plan.excalidraw", "Trash/Board"));
    const off = registerSaver(() => Promise.reject("board has too many elements"));
    try {
      await trashNote(OLD);
      await renameBoard(OLD, "Other");
    } finally {
      off();
    }
    assert.deepEqual(fake.calls.map((c) => c.cmd), []);
    assert.equal(app.get().openId, OLD);
    assert.match(app.get().toasts.at(-1)?.text ?? "", /not saved, so it stays where it is/);
  });

  it("a note keeps its id and is trashed by the delete command", async () => {
    app.set({ openId: "n1" });
    const fake = core(note("n1", { folderId: "Trash" }));
    await trashNote("n1");
    assert.deepEqual(fake.calls.filter((c) => c.cmd === "corpus_delete" || c.cmd === "corpus_move").map((c) => c.cmd), ["corpus_delete"]);
    assert.equal(app.get().openId, "n1");
  });

  it("offers rename, archive and trash for a board, but not pinning or filing", () => {
    const available = (id: string) => ACTIONS.find((a) => a.id === id)!.available!();
    assert.deepEqual(
      ["note.rename", "note.archive", "note.trash", "note.pin", "note.file"].map(available),
      [true, true, true, false, false],
    );
  });
});

describe("vault images on a board", () => {
  it("fits a size within a longest side, never enlarging", () => {
    const table: [number, number, number, { width: number; height: number }][] = [
      [3000, 1500, 1440, { width: 1440, height: 720 }],
      [1000, 4000, 1440, { width: 360, height: 1440 }],
      [200, 100, 1440, { width: 200, height: 100 }],
      [5000, 1, 100, { width: 100, height: 1 }],
      [0, 0, 100, { width: 1, height: 1 }],
    ];
    for (const [w, h, max, want] of table) assert.deepEqual(fitSize(w, h, max), want, `${w}x${h} within ${max}`);
  });

  it("places an image in the middle of what is in sight, smaller when zoomed in", () => {
    const view = { scrollX: -1000, scrollY: 200, width: 800, height: 600, zoom: { value: 2 } };
    const placed = placeImage(view, { width: 1200, height: 600 });
    assert.deepEqual(placed, { x: 1000 + 200 - 120, y: -200 + 150 - 60, width: 240, height: 120 });
  });

  it("lists the vault's image files, leaving out notes, other files and the Trash", () => {
    const items = [
      note("Storage/b.png", { kind: "file", title: "b.png" }),
      note("Storage/a.JPG", { kind: "file", title: "a.JPG" }),
      note("Storage/doc.pdf", { kind: "file", title: "doc.pdf" }),
      note("Trash/Storage/c.png", { kind: "file", title: "c.png", folderId: "Trash/Storage" }),
      note("pic.png", { kind: "note", title: "pic.png" }),
    ];
    assert.deepEqual(vaultImages(items).map((n) => n.id), ["Storage/a.JPG", "Storage/b.png"]);
  });

  it("refuses an image the board has no room for, with a sentence", () => {
    assert.equal(roomForImage(1_000, 3, 2_000_000), null);
    assert.match(roomForImage(MAX_BOARD_CHARS - 1_000_000, 3, 2_000_000) ?? "", /larger than 8\.0 MB.*not added/);
    assert.match(roomForImage(10, 1000, 10) ?? "", /already holds 1000 images/);
  });
});

describe("boards in search", () => {
  const items = [
    board("Board/Road map.excalidraw", "Board"),
    board("Board/Café plans.excalidraw", "Board"),
    board("Trash/Board/Old road.excalidraw", "Trash/Board"),
    note("road-note", { title: "Road trip" }),
  ];
  it("finds boards by every word of their name, marks the words, and leaves out notes and retired boards", () => {
    const table: [string, string[], [number, number][][]][] = [
      ["road", ["Board/Road map.excalidraw"], [[[0, 4]]]],
      ["MAP road", ["Board/Road map.excalidraw"], [[[0, 4], [5, 3]]]],
      ["cafe", ["Board/Café plans.excalidraw"], [[[0, 4]]]],
      ["road plans", [], []],
      ["   ", [], []],
    ];
    for (const [query, ids, spans] of table) {
      const hits = boardHits(items, query);
      assert.deepEqual(hits.map((h) => h.id), ids, query);
      assert.deepEqual(hits.map((h) => h.spans), spans, query);
      assert.ok(hits.every((h) => h.kind === "board" && h.rank === 1), query);
    }
  });

  it("puts boards after the core's title matches and before its text matches", () => {
    const hit = (id: string, rank: number) => ({ id, rank }) as SearchHit;
    const merged = withBoards([hit("t0", 0), hit("t1", 1), hit("b2", 2), hit("b3", 3)], [hit("board", 1)]);
    assert.deepEqual(merged.map((h) => h.id), ["t0", "t1", "board", "b2", "b3"]);
  });
});
