// Who can answer a chat: the on-device models of the model registry and the
// agent programs installed on this machine, with the reasoning efforts and
// service tiers each program's model accepts. The core checks every request
// again; these rules only keep the choices offered to what it will accept.
import type { ChatModel, DiscoveredModel } from "../bridge/commands";

export const AGENT_PROVIDERS = ["claude", "codex", "cursor", "antigravity"] as const;
export type AgentProvider = (typeof AGENT_PROVIDERS)[number];

export const PROVIDER_LABEL: Record<string, string> = {
  local: "On this Mac",
  claude: "Claude Code",
  codex: "Codex",
  cursor: "Cursor agent",
  antigravity: "Antigravity",
};

/** The models each program accepts without asking it, in its own order. */
export const ALLOWLIST: Record<AgentProvider, readonly string[]> = {
  claude: ["default", "opus[1m]", "claude-fable-5-1[1m]", "sonnet", "haiku", "opus", "fable"],
  codex: ["gpt-6-sol", "gpt-6-astra", "gpt-6-luna", "gpt-5.6-sol", "gpt-5.6-terra", "gpt-5.6-luna", "gpt-5.5", "gpt-5.3-codex-spark"],
  cursor: ["grok-4.6", "cursor-auto"],
  antigravity: [
    "gemini-3.8-flash-high",
    "gemini-3.8-flash-medium",
    "gemini-3.8-flash-low",
    "gemini-3.7-flash-high",
    "gemini-3.7-flash-medium",
    "gemini-3.7-flash-low",
  ],
};

export const EFFORTS = ["minimal", "low", "medium", "high", "xhigh", "max", "ultra"] as const;

const UP_TO_MAX = ["low", "medium", "high", "xhigh", "max"];
const UP_TO_ULTRA = [...UP_TO_MAX, "ultra"];

/** The reasoning efforts a model accepts: its discovered list when known, else the built-in rules. */
export function effortsFor(provider: string, model: string, discovered: DiscoveredModel | null): string[] {
  if (discovered) return EFFORTS.filter((e) => discovered.efforts.includes(e));
  if (provider === "claude") return model === "haiku" ? [] : UP_TO_MAX;
  if (provider === "codex") {
    if (["gpt-6-sol", "gpt-6-astra", "gpt-5.6-sol", "gpt-5.6-terra"].includes(model)) return UP_TO_ULTRA;
    if (["gpt-6-luna", "gpt-5.6-luna"].includes(model)) return UP_TO_MAX;
    return ["low", "medium", "high", "xhigh"];
  }
  return [];
}

/** Service tiers a model accepts: only Codex models with the fast tier take "standard" and "fast". */
export function tiersFor(provider: string, model: string, discovered: DiscoveredModel | null): string[] {
  if (provider !== "codex") return [];
  const fast = discovered ? discovered.fastTier : model.startsWith("gpt-5.6-") || model.startsWith("gpt-6-");
  return fast ? ["standard", "fast"] : [];
}

export interface AgentStatus {
  provider: AgentProvider;
  installed: boolean;
  version: string | null;
  authenticated: boolean;
}

/** One choice of the model picker. */
export interface ModelChoice {
  /** "local" or an agent program's name. */
  provider: string;
  id: string;
  label: string;
  /** On-device models: where the server listens. */
  local?: ChatModel;
  discovered?: DiscoveredModel;
}

export const BUILT_IN_MODEL = "gemma-3-12b-it-qat-4bit";

/**
 * Nothing is set up: no agent program is installed and the on-device list is
 * only the built-in fallback the core answers when the registry holds no model.
 */
export function nothingInstalled(local: readonly ChatModel[], agents: readonly AgentStatus[]): boolean {
  const onlyBuiltIn = local.length === 0 || (local.length === 1 && local[0]!.id === BUILT_IN_MODEL && local[0]!.endpoint === "http://localhost:11435");
  return onlyBuiltIn && !agents.some((a) => a.installed);
}

/** The choices of one agent program: its discovered list, else its allowlist. */
export function agentChoices(provider: AgentProvider, discovered: readonly DiscoveredModel[] | null): ModelChoice[] {
  if (discovered && discovered.length > 0) {
    return discovered.map((d) => ({ provider, id: d.id, label: d.label || d.id, discovered: d }));
  }
  return ALLOWLIST[provider].map((id) => ({ provider, id, label: id }));
}

export function localChoices(models: readonly ChatModel[]): ModelChoice[] {
  return models.map((m) => ({ provider: "local", id: m.id, label: m.label, local: m }));
}

/** The choice to start with: the one remembered, else the on-device default, else the first. */
export function initialChoice(choices: readonly ModelChoice[], remembered: string | null): ModelChoice | null {
  return (
    choices.find((c) => keyOf(c) === remembered) ??
    choices.find((c) => c.local?.isDefault) ??
    choices[0] ??
    null
  );
}

export function keyOf(c: Pick<ModelChoice, "provider" | "id"> & { local?: ChatModel }): string {
  return c.local ? `local|${c.id}|${c.local.endpoint}` : `${c.provider}|${c.id}`;
}

/** The model reference the AI-scoped reads and writes judge: an agent program is never on this machine. */
export function modelRef(c: ModelChoice): { modelId: string; endpoint: string } {
  return c.local ? { modelId: c.local.id, endpoint: c.local.endpoint } : { modelId: c.id, endpoint: "" };
}
