// Which notes the list shows for a sidebar place, and in which order.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import type { FolderMeta, NoteMeta } from "../../src/bridge/commands";
import { folderForNewNote, folderTree, laneOf, notesIn, placeNote, sidebarCounts, sortNotes, type Place } from "../../src/main/listing";
import { note } from "./fixtures";

const folders: FolderMeta[] = [
  { id: "Inbox", name: "Inbox", parentId: null },
  { id: "Projects", name: "Projects", parentId: null },
  { id: "Projects/Alpha", name: "Alpha", parentId: "Projects" },
  { id: "Trash", name: "Trash", parentId: null },
];

const notes: NoteMeta[] = [
  note("root"),
  note("inbox", { folderId: "Inbox" }),
  note("proj", { folderId: "Projects" }),
  note("alpha", { folderId: "Projects/Alpha" }),
  note("gone", { folderId: "Trash", origin: "Projects" }),
  note("old", { folderId: "Archive/2024" }),
  note("vaultsecret", { folderId: "wiki/_secure" }),
  note("board", { kind: "board", folderId: "Projects" }),
  note("pdf", { kind: "file", folderId: "Projects" }),
];

describe("note list", () => {
  const places: { place: Place; ids: string[] }[] = [
    { place: { kind: "all" }, ids: ["root", "inbox", "proj", "alpha", "vaultsecret"] },
    { place: { kind: "folder", id: "Projects" }, ids: ["proj", "alpha", "board"] },
    { place: { kind: "folder", id: "Projects/Alpha" }, ids: ["alpha"] },
    { place: { kind: "lane", lane: "trash" }, ids: ["gone"] },
    { place: { kind: "lane", lane: "archive" }, ids: ["old"] },
    { place: { kind: "lane", lane: "secure" }, ids: ["vaultsecret"] },
    { place: { kind: "boards" }, ids: ["board"] },
    { place: { kind: "view", name: "Work", refs: ["alpha", "Inbox/inbox.md"] }, ids: ["inbox", "alpha"] },
  ];
  for (const { place, ids } of places) {
    it(`${JSON.stringify(place)} shows ${ids.join(", ")}`, () => {
      const refIds = new Map([["Inbox/inbox.md", "inbox"]]);
      assert.deepEqual(
        notesIn(notes, place, refIds).map((n) => n.id),
        ids,
      );
    });
  }

  it("counts lanes, All notes and boards as the places show them", () => {
    const { lanes, all, boards } = sidebarCounts(notes);
    assert.equal(all, notesIn(notes, { kind: "all" }).length);
    assert.equal(boards, 1);
    assert.deepEqual([...lanes].sort(), [["archive", 1], ["inbox", 1], ["secure", 1], ["trash", 1]]);
    // The lane of a folder is remembered, and stays the same when asked again.
    assert.deepEqual(["Trash/x", "wiki/_inbox", "Projects", "Trash/x"].map(laneOf), ["trash", "inbox", null, "trash"]);
  });

  it("sorts pinned first, then newest first or by title, ties by id", () => {
    const list = [
      note("b", { title: "beta", updatedAt: 30 }),
      note("a", { title: "Alpha", updatedAt: 10 }),
      note("p", { title: "zulu", updatedAt: 1, pinned: true }),
      note("c", { title: "item 10", updatedAt: 30 }),
      note("d", { title: "item 9", updatedAt: 20 }),
    ];
    assert.deepEqual(
      sortNotes(list, "modified").map((n) => n.id),
      ["p", "b", "c", "d", "a"],
    );
    assert.deepEqual(
      sortNotes(list, "title").map((n) => n.id),
      ["p", "a", "b", "d", "c"],
    );
  });

  it("puts a saved note where sorting would, replacing its old record", () => {
    const list = sortNotes(
      [
        note("b", { updatedAt: 30 }),
        note("a", { updatedAt: 10 }),
        note("p", { updatedAt: 1, pinned: true }),
        note("c", { updatedAt: 30 }),
        note("d", { updatedAt: 20 }),
      ],
      "modified",
    );
    const cases: [string, NoteMeta][] = [
      ["saved just now", note("a", { updatedAt: 99 })],
      ["pinned", note("d", { updatedAt: 20, pinned: true })],
      ["unpinned", note("p", { updatedAt: 1 })],
      ["a tie broken by id", note("bb", { updatedAt: 30 })],
      ["older than all", note("c", { updatedAt: 0 })],
    ];
    for (const [what, saved] of cases) {
      const expected = sortNotes([...list.filter((n) => n.id !== saved.id), saved], "modified");
      assert.deepEqual(placeNote(list, saved, "modified"), expected, what);
    }
  });

  it("lanes are recognised in both the plain folder and the vault form", () => {
    const cases: [string, string | null][] = [
      ["Trash", "trash"],
      ["trash/sub", "trash"],
      ["Trashcan", null],
      ["wiki/_inbox", "inbox"],
      ["Secure notes", "secure"],
      ["Projects", null],
      ["", null],
    ];
    for (const [folder, lane] of cases) assert.equal(laneOf(folder), lane, folder);
  });

  it("counts notes in folders and below them, lanes left out of the tree", () => {
    const tree = folderTree(folders, notes);
    assert.deepEqual(
      tree.map((n) => [n.folder.id, n.count, n.children.map((c) => [c.folder.id, c.count])]),
      [["Projects", 3, [["Projects/Alpha", 1]]]],
    );
  });

  it("a new note goes into the selected folder or lane, never into Trash", () => {
    assert.equal(folderForNewNote({ kind: "folder", id: "Projects" }, folders), "Projects");
    assert.equal(folderForNewNote({ kind: "lane", lane: "inbox" }, folders), "Inbox");
    assert.equal(folderForNewNote({ kind: "lane", lane: "trash" }, folders), "");
    assert.equal(folderForNewNote({ kind: "all" }, folders), "");
  });
});
