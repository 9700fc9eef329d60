// What the model picker offers: the efforts and tiers each agent program's
// model accepts, the "nothing installed" state, and chat folders.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import type { ChatModel, DiscoveredModel } from "../../src/bridge/commands.ts";
import { addFolder, groupChats, moveChat, NO_FOLDERS, parseFolders, removeFolder, renameChat, serializeFolders } from "../../src/chat/folders.ts";
import { agentChoices, effortsFor, initialChoice, localChoices, modelRef, nothingInstalled, tiersFor } from "../../src/chat/providers.ts";

const record = (efforts: string[], fastTier = false): DiscoveredModel => ({ id: "m", label: "M", efforts, fastTier, vision: false, isDefault: false });

describe("reasoning efforts offered", () => {
  const all5 = ["low", "medium", "high", "xhigh", "max"];
  const cases: { provider: string; model: string; discovered: DiscoveredModel | null; want: string[] }[] = [
    { provider: "claude", model: "haiku", discovered: null, want: [] },
    { provider: "claude", model: "sonnet", discovered: null, want: all5 },
    { provider: "codex", model: "gpt-6-sol", discovered: null, want: [...all5, "ultra"] },
    { provider: "codex", model: "gpt-6-luna", discovered: null, want: all5 },
    { provider: "codex", model: "gpt-5.5", discovered: null, want: ["low", "medium", "high", "xhigh"] },
    { provider: "cursor", model: "cursor-auto", discovered: null, want: [] },
    { provider: "antigravity", model: "gemini-3.8-flash-high", discovered: null, want: [] },
    { provider: "codex", model: "gpt-5.5", discovered: record(["high", "minimal", "bogus"]), want: ["minimal", "high"] },
    { provider: "claude", model: "sonnet", discovered: record([]), want: [] },
  ];
  for (const { provider, model, discovered, want } of cases) {
    test(`${provider} ${model}${discovered ? " (discovered)" : ""}`, () => assert.deepEqual(effortsFor(provider, model, discovered), want));
  }
});

describe("service tiers offered", () => {
  const cases: { provider: string; model: string; discovered: DiscoveredModel | null; want: string[] }[] = [
    { provider: "codex", model: "gpt-6-anything", discovered: null, want: ["standard", "fast"] },
    { provider: "codex", model: "gpt-5.6-luna", discovered: null, want: ["standard", "fast"] },
    { provider: "codex", model: "gpt-5.5", discovered: null, want: [] },
    { provider: "codex", model: "gpt-6-sol", discovered: record([], false), want: [] },
    { provider: "codex", model: "gpt-5.5", discovered: record([], true), want: ["standard", "fast"] },
    { provider: "claude", model: "opus", discovered: record([], true), want: [] },
  ];
  for (const { provider, model, discovered, want } of cases) {
    test(`${provider} ${model}${discovered ? " (discovered)" : ""}`, () => assert.deepEqual(tiersFor(provider, model, discovered), want));
  }
});

const builtIn: ChatModel = {
  id: "gemma-3-12b-it-qat-4bit",
  label: "gemma-3-12b-it-qat-4bit · MLX",
  provider: "mlx",
  endpoint: "http://localhost:11435",
  api: "generate",
  vision: true,
  isDefault: true,
  localDefault: true,
};
const installed = { provider: "codex" as const, installed: true, version: "1", authenticated: true };
const absent = { provider: "claude" as const, installed: false, version: null, authenticated: false };

describe("models set up", () => {
  test("only the built-in fallback and no program installed is nothing installed", () => {
    assert.equal(nothingInstalled([builtIn], [absent]), true);
    assert.equal(nothingInstalled([], []), true);
    assert.equal(nothingInstalled([builtIn], [absent, installed]), false);
    assert.equal(nothingInstalled([{ ...builtIn, id: "qwen" }], [absent]), false);
    assert.equal(nothingInstalled([builtIn, { ...builtIn, id: "qwen" }], []), false);
  });

  test("a program's discovered list wins over its allowlist; the on-device default is chosen first", () => {
    assert.deepEqual(agentChoices("cursor", null).map((c) => c.id), ["grok-4.6", "cursor-auto"]);
    assert.deepEqual(agentChoices("cursor", [record(["low"])]).map((c) => c.id), ["m"]);
    const choices = [...agentChoices("cursor", null), ...localChoices([{ ...builtIn, isDefault: false, id: "a" }, builtIn])];
    assert.equal(initialChoice(choices, null)!.id, builtIn.id);
    assert.equal(initialChoice(choices, "cursor|cursor-auto")!.id, "cursor-auto");
    assert.equal(initialChoice([], null), null);
  });

  test("an agent program is judged a remote model; an on-device one by its id and endpoint", () => {
    assert.deepEqual(modelRef(agentChoices("claude", null)[0]!), { modelId: "default", endpoint: "" });
    assert.deepEqual(modelRef(localChoices([builtIn])[0]!), { modelId: builtIn.id, endpoint: "http://localhost:11435" });
  });
});

describe("chat folders", () => {
  test("an empty, broken or foreign manifest has no folders; a folder without chats keeps its name", () => {
    for (const text of ["", "not json", "[]", '{"folders": 3}']) assert.deepEqual(parseFolders(text), NO_FOLDERS);
    assert.deepEqual(parseFolders('{"folders":[{"id":"a","name":"A"},{"id":"a","name":"dup"},{"name":"no id"}]}').folders, [
      { id: "a", name: "A", chats: [] },
    ]);
  });

  test("a chat is in one folder at most; renames follow it; a removed folder frees its chats", () => {
    let m = addFolder(addFolder(NO_FOLDERS, "Work", "w"), " ", "p");
    assert.equal(m.folders[1]!.name, "Folder");
    m = moveChat(m, "plan", "w");
    m = moveChat(m, "plan", "p");
    assert.deepEqual(m.folders.map((f) => f.chats), [[], ["plan"]]);
    m = renameChat(m, "plan", "plan-2");
    assert.deepEqual(parseFolders(serializeFolders(m)), m);
    const groups = groupChats(m, [{ slug: "plan-2" }, { slug: "other" }]);
    assert.deepEqual(groups.map((g) => [g.folder?.id ?? null, g.chats.map((c) => c.slug)]), [["w", []], ["p", ["plan-2"]], [null, ["other"]]]);
    m = removeFolder(m, "p");
    assert.deepEqual(groupChats(m, [{ slug: "plan-2" }]).at(-1)!.chats, [{ slug: "plan-2" }]);
  });
});
