// The application settings the front end keeps in app-settings.json (the
// core stores the text and checks only that it is a JSON object). Keys this
// screen does not know are kept as they are, so other screens' settings
// survive a write from here.
import { invoke, sentenceOf } from "../bridge/bridge";
import { createStore, useStore } from "../ui/store";

export type Theme = "system" | "light" | "dark";

/** The five system-wide summon shortcuts, in the core's order, with their defaults. */
export const SUMMON_ACTIONS = [
  { id: "capture.summon", label: "Capture", fallback: "Alt+C" },
  { id: "app.toggleWindow", label: "Show or hide Velkin", fallback: "Alt+Space" },
  { id: "quick.summon", label: "Quick note", fallback: "Alt+Q" },
  { id: "chat.summon", label: "Chat", fallback: "Alt+A" },
  { id: "palette.summon", label: "Search", fallback: "Alt+F" },
] as const;

export type SummonId = (typeof SUMMON_ACTIONS)[number]["id"];

export interface AppSettings {
  theme: Theme;
  hideOnBlur: boolean;
  /** Chosen accelerators; null unbinds; a missing key keeps the default. */
  shortcuts: Partial<Record<SummonId, string | null>>;
  /** The focus sound chosen in the sidebar (a loop's name), or none. */
  ambientSound: string | null;
  /** Its volume, 0 to 1. */
  ambientVolume: number;
  /** Everything else in the file, written back unchanged. */
  rest: Record<string, unknown>;
}

export const DEFAULT_SETTINGS: AppSettings = {
  theme: "system",
  hideOnBlur: false,
  shortcuts: {},
  ambientSound: null,
  ambientVolume: 0.5,
  rest: {},
};

/** Settings from the file's text; anything unreadable falls back to the defaults for that key. */
export function parseSettings(text: string): AppSettings {
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    raw = {};
  }
  const obj = raw && typeof raw === "object" && !Array.isArray(raw) ? { ...(raw as Record<string, unknown>) } : {};
  const theme = obj.theme === "light" || obj.theme === "dark" ? obj.theme : "system";
  const hideOnBlur = obj.hideOnBlur === true;
  const shortcuts: AppSettings["shortcuts"] = {};
  if (obj.shortcuts && typeof obj.shortcuts === "object") {
    for (const a of SUMMON_ACTIONS) {
      const v = (obj.shortcuts as Record<string, unknown>)[a.id];
      if (typeof v === "string" || v === null) shortcuts[a.id] = v;
    }
  }
  const ambientSound = typeof obj.ambientSound === "string" ? obj.ambientSound : null;
  const volume = obj.ambientVolume;
  const ambientVolume =
    typeof volume === "number" && Number.isFinite(volume) ? Math.min(1, Math.max(0, volume)) : DEFAULT_SETTINGS.ambientVolume;
  delete obj.theme;
  delete obj.hideOnBlur;
  delete obj.shortcuts;
  delete obj.ambientSound;
  delete obj.ambientVolume;
  return { theme, hideOnBlur, shortcuts, ambientSound, ambientVolume, rest: obj };
}

export function serializeSettings(s: AppSettings): string {
  return JSON.stringify(
    {
      ...s.rest,
      theme: s.theme,
      hideOnBlur: s.hideOnBlur,
      shortcuts: s.shortcuts,
      ambientSound: s.ambientSound,
      ambientVolume: s.ambientVolume,
    },
    null,
    2,
  );
}

/** The accelerator an action has under these settings (null: none). */
export function acceleratorOf(s: AppSettings, id: SummonId): string | null {
  const chosen = s.shortcuts[id];
  if (chosen !== undefined) return chosen;
  return SUMMON_ACTIONS.find((a) => a.id === id)!.fallback;
}

export const settingsStore = createStore<{ settings: AppSettings; loaded: boolean }>({
  settings: DEFAULT_SETTINGS,
  loaded: false,
});

export function useSettings(): AppSettings {
  return useStore(settingsStore, (s) => s.settings);
}

let loading: Promise<void> | null = null;

/** Reads the file once; every window's screens share what it says. */
export function loadSettings(): Promise<void> {
  loading ??= (async () => {
    let text = "{}";
    try {
      text = await invoke("app_settings_read");
    } catch {
      // Unreadable settings: the defaults serve, and the next save writes a fresh file.
    }
    settingsStore.set({ settings: parseSettings(text), loaded: true });
  })();
  return loading;
}

/**
 * Hands the chosen summon shortcuts and window behaviour to the shell, which
 * starts with its defaults. The main window does this once; the others only
 * read the settings.
 */
export async function applyDesktopSettings(): Promise<void> {
  await loadSettings();
  const { settings } = settingsStore.get();
  for (const a of SUMMON_ACTIONS) {
    if (settings.shortcuts[a.id] !== undefined) {
      await invoke("set_summon_shortcut", { actionId: a.id, accelerator: settings.shortcuts[a.id] ?? null }).catch(
        () => undefined,
      );
    }
  }
  if (settings.hideOnBlur) await invoke("set_hide_on_blur", { hide: true }).catch(() => undefined);
}

/** Stores new settings; rejects with the core's sentence and leaves the old ones shown. */
export async function saveSettings(next: AppSettings): Promise<void> {
  try {
    await invoke("app_settings_write", { contents: serializeSettings(next) });
  } catch (err) {
    throw new Error(sentenceOf(err));
  }
  settingsStore.set({ settings: next });
}
