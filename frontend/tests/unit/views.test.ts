// Views and Main name notes by id or by vault path; the listing carries no
// paths, so the screen asks the core which note each other reference names.
// And the edits the sidebar makes to views.json and to Main's folders.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { useTransport } from "../../src/bridge/bridge.ts";
import { FakeTransport } from "../../src/bridge/fake.ts";
import { app, refreshList } from "../../src/main/app.ts";
import { notesIn } from "../../src/main/listing.ts";
import {
  addFolder,
  createView,
  deleteView,
  refsOf,
  renameFolder,
  renameView,
  type TreeNode,
} from "../../src/main/mainTree.ts";
import { eventually, note } from "./fixtures.ts";

describe("view references", () => {
  it("selects the notes a view names by path, by id, and nothing for a path that names no note", async () => {
    const paths: Record<string, string> = { "Projects/plan.md": "01PLAN", "Inbox/idea.md": "01IDEA" };
    const views = {
      version: 1,
      views: [{ name: "Work", tree: [{ note: "Projects/plan.md" }, { folder: "Later", children: [{ note: "Inbox/idea.md" }] }, { note: "01DIRECT" }, { note: "Gone/old.md" }] }],
    };
    const fake = new FakeTransport()
      .handle("corpus_list", () => ({ folders: [], notes: ["01PLAN", "01IDEA", "01DIRECT", "01OTHER"].map((id) => note(id)) }))
      .handle("corpus_main_read", () => ({ contents: JSON.stringify({ version: 1, tree: [{ note: "Projects/plan.md" }] }), revision: "m" }))
      .handle("corpus_views_read", () => ({ contents: JSON.stringify(views), revision: "v" }))
      .handle("corpus_resolve_ref", (args) => {
        const id = paths[(args as { target: string }).target];
        if (!id) throw "note not found: Gone/old.md";
        return id;
      });
    useTransport(fake);
    app.set({ phase: "ready", refIds: new Map() });
    await refreshList();
    await eventually("both paths are resolved", () => app.get().refIds.size >= 2);

    const view = app.get().views[0]!;
    const shown = notesIn(app.get().notes, { kind: "view", name: view.name, refs: refsOf(view.tree) }, app.get().refIds);
    assert.deepEqual(shown.map((n) => n.id).sort(), ["01DIRECT", "01IDEA", "01PLAN"]);
    // Ids of the listing are never sent to the core.
    const asked = fake.calls.filter((c) => c.cmd === "corpus_resolve_ref").map((c) => (c.args as { target: string }).target);
    assert.deepEqual([...new Set(asked)].sort(), ["Gone/old.md", "Inbox/idea.md", "Projects/plan.md"]);

    // A listing that changes nothing keeps the trees and the references as
    // they were: new ones would make the note list filter and sort again.
    const before = app.get();
    await refreshList();
    await eventually("the references were asked for again", () => fake.calls.filter((c) => c.cmd === "corpus_resolve_ref").length >= 2 * asked.length);
    await new Promise((r) => setTimeout(r, 5));
    const after = app.get();
    assert.notEqual(after.notes, before.notes, "listed again");
    assert.equal(after.main, before.main);
    assert.equal(after.views, before.views);
    assert.equal(after.refIds, before.refIds);
  });
});

const parsed = (r: { contents: string } | { error: string }) => {
  assert.ok("contents" in r, "error" in r ? r.error : "");
  return JSON.parse(r.contents) as { version: number; views: { name: string; tree: unknown[]; color?: string }[] };
};
const errorOf = (r: { contents: string } | { error: string }) => ("error" in r ? r.error : null);

describe("views.json edits", () => {
  const file = JSON.stringify({ version: 1, views: [{ name: "Work", tree: [{ note: "a" }], color: "blue" }, { name: "Home", tree: [] }] });

  it("creates a view on a missing file, trimmed, after the others", () => {
    assert.deepEqual(parsed(createView("{}", "  Reading ")), { version: 1, views: [{ name: "Reading", tree: [] }] });
    assert.deepEqual(parsed(createView(file, "Later")).views.map((v) => v.name), ["Work", "Home", "Later"]);
  });

  it("renames and deletes by exact name, keeping what it does not know", () => {
    const renamed = parsed(renameView(file, "Work", " Job "));
    assert.deepEqual(renamed.views[0], { name: "Job", tree: [{ note: "a" }], color: "blue" });
    assert.deepEqual(parsed(renameView(file, "Work", "WORK")).views[0]!.name, "WORK", "a view is not compared with itself");
    assert.deepEqual(parsed(deleteView(file, "Work")).views.map((v) => v.name), ["Home"]);
  });

  const refusals: { name: string; edit: () => { contents: string } | { error: string }; error: string }[] = [
    { name: "a name taken in another case", edit: () => createView(file, "home"), error: "a view named home already exists" },
    { name: "renaming onto another view", edit: () => renameView(file, "Work", "HOME"), error: "a view named HOME already exists" },
    { name: "an empty name", edit: () => createView(file, "   "), error: "A view needs a name." },
    { name: "renaming a missing view", edit: () => renameView(file, "work", "Job"), error: "view not found: work" },
    { name: "deleting a missing view", edit: () => deleteView(file, "Nope"), error: "view not found: Nope" },
  ];
  for (const r of refusals) {
    it(`refuses ${r.name}`, () => assert.equal(errorOf(r.edit()), r.error));
  }
});

describe("Main folders", () => {
  const tree: TreeNode[] = [
    { folder: "Plans", children: [{ folder: "2026", children: [] }] },
    { folder: "Plans 2", children: [] },
    { note: "Plans 3" },
  ];

  it("makes a folder under the top level or a folder, with a name no sibling folder has", () => {
    const top = addFolder(tree, [], "  Plans ");
    assert.ok("tree" in top);
    assert.deepEqual(top.path, [3]);
    assert.deepEqual(top.tree[3], { folder: "Plans 3", children: [] }, "a note named like the folder does not count");
    const inside = addFolder(tree, [0], "2026");
    assert.ok("tree" in inside);
    assert.deepEqual(inside.path, [0, 1]);
    assert.deepEqual((inside.tree[0] as { children: TreeNode[] }).children[1], { folder: "2026 2", children: [] });
    const nowhere = addFolder(tree, [2], "Loose");
    assert.ok("tree" in nowhere);
    assert.deepEqual(nowhere.path, [3], "a parent that is no folder puts it at the top level");
    assert.equal(tree.length, 3, "the tree given is not changed");
  });

  it("renames a folder, keeping it apart from its siblings but not from itself", () => {
    const same = renameFolder(tree, [0], "Plans");
    assert.ok(same && "tree" in same);
    assert.equal((same.tree[0] as { folder: string }).folder, "Plans");
    const clash = renameFolder(tree, [0], "Plans 2");
    assert.ok(clash && "tree" in clash);
    assert.equal((clash.tree[0] as { folder: string }).folder, "Plans 2 2");
    assert.equal(renameFolder(tree, [2], "x"), null, "a note is not renamed here");
  });

  for (const bad of ["", "   ", "a/b", "c:d"]) {
    it(`refuses the folder name ${JSON.stringify(bad)}`, () => {
      const sentence = "a Main folder name must be one non-empty path component";
      assert.deepEqual(addFolder(tree, [], bad), { error: sentence });
      assert.deepEqual(renameFolder(tree, [0], bad), { error: sentence });
    });
  }
});
