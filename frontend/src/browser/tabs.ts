// The private browser's tabs. The front end owns the list, the ids and the
// layout; the core owns one native web view per opened tab, found by the
// tab's id, lying over the main window at the area this page sends. A tab
// has no web view until its first address is entered.
import { invoke, listen, sentenceOf } from "../bridge/bridge";
import type { BrowserBounds } from "../bridge/commands";
import { createStore, useStore } from "../ui/store";

export type MediaState = "playing" | "paused" | "suspended" | "none";

export interface Tab {
  id: string;
  /** The address shown: the page's own once it reports one. */
  url: string;
  title: string;
  loading: boolean;
  /** A web view exists for the tab. */
  opened: boolean;
  media: MediaState;
}

export interface BrowserState {
  tabs: Tab[];
  activeId: string | null;
  /** The core's sentence for the last refusal, shown under the address bar. */
  error: string | null;
  /** Whether the tab area is on screen, and not under a dialog. */
  shown: boolean;
}

export const browser = createStore<BrowserState>({ tabs: [], activeId: null, error: null, shown: false });

export function useBrowser<T>(select: (s: BrowserState) => T): T {
  return useStore(browser, select);
}

let counter = 0;
/** A fresh tab id: letters, digits and "-", well within the core's 64. */
export function newTabId(): string {
  counter += 1;
  return `tab-${Date.now().toString(36)}-${counter}`;
}

/**
 * What an address typed into the bar is sent as: a bare host (with a dot,
 * or a loopback host with a port) gets a scheme; anything else goes as
 * typed, and the core says what is wrong with it.
 */
export function addressFrom(text: string): string {
  const t = text.trim();
  if (t === "" || /\s/.test(t)) return t;
  if (/^(localhost|127\.\d+\.\d+\.\d+|\[::1\])(:\d+)?([/?#]|$)/i.test(t)) return `http://${t}`;
  if (/^[a-z][a-z0-9+.-]*:/i.test(t)) return t;
  if (/^[^/?#]+\.[^/?#]+/.test(t)) return `https://${t}`;
  return t;
}

/** The label a tab shows in the strip. */
export function tabLabel(tab: Tab): string {
  if (tab.title.trim()) return tab.title.trim();
  if (!tab.url) return "New tab";
  try {
    return new URL(tab.url).host || tab.url;
  } catch {
    return tab.url;
  }
}

/** Rounds an element's area to what the core accepts (whole points, at least 1 wide). */
export function boundsOf(rect: { left: number; top: number; width: number; height: number }): BrowserBounds | null {
  const x = Math.max(0, Math.round(rect.left));
  const y = Math.max(0, Math.round(rect.top));
  const width = Math.min(20000, Math.round(rect.width));
  const height = Math.min(20000, Math.round(rect.height));
  if (!(width >= 1 && height >= 1)) return null;
  return { x, y, width, height };
}

function patchTab(id: string, patch: Partial<Tab>): void {
  browser.set((s) => ({ tabs: s.tabs.map((t) => (t.id === id ? { ...t, ...patch } : t)) }));
}

const tabById = (id: string | null) => browser.get().tabs.find((t) => t.id === id);

let area: BrowserBounds | null = null;

async function run(what: () => Promise<unknown>): Promise<boolean> {
  try {
    await what();
    browser.set({ error: null });
    return true;
  } catch (err) {
    browser.set({ error: sentenceOf(err) });
    return false;
  }
}

/** Shows exactly the active tab's web view while the area is shown; hides every other. */
async function syncVisibility(): Promise<void> {
  const { tabs, activeId, shown } = browser.get();
  for (const tab of tabs) {
    if (!tab.opened) continue;
    const visible = shown && tab.id === activeId;
    if (visible && area) await invoke("private_browser_set_bounds", { tabId: tab.id, bounds: area }).catch(() => undefined);
    await invoke("private_browser_set_visible", { tabId: tab.id, visible }).catch(() => undefined);
  }
}

/** Opens a new, empty tab (and makes it the active one); answers its id. */
export function newTab(url = ""): string {
  const id = newTabId();
  const tab: Tab = { id, url, title: "", loading: false, opened: false, media: "none" };
  browser.set((s) => ({ tabs: [...s.tabs, tab], activeId: id, error: null }));
  void syncVisibility();
  if (url) void go(url, id);
  return id;
}

/** Loads an address in a tab (the active one by default), creating its web view on the first. */
export async function go(text: string, id = browser.get().activeId): Promise<boolean> {
  const tab = tabById(id);
  if (!tab) return false;
  const url = addressFrom(text);
  if (tab.opened) {
    const ok = await run(() => invoke("private_browser_navigate", { tabId: tab.id, url }));
    if (ok) patchTab(tab.id, { url });
    return ok;
  }
  if (!area) {
    browser.set({ error: "The browser area is not on screen." });
    return false;
  }
  const ok = await run(() => invoke("private_browser_create", { tabId: tab.id, url, bounds: area! }));
  if (!ok) return false;
  patchTab(tab.id, { url, opened: true });
  // Another tab may have become active while this one was created.
  await syncVisibility();
  return true;
}

export async function activate(id: string): Promise<void> {
  if (!tabById(id)) return;
  browser.set({ activeId: id, error: null });
  await syncVisibility();
}

export async function closeTab(id: string): Promise<void> {
  const { tabs, activeId } = browser.get();
  const index = tabs.findIndex((t) => t.id === id);
  if (index < 0) return;
  const tab = tabs[index]!;
  if (tab.opened && !(await run(() => invoke("private_browser_close", { tabId: id })))) return;
  const rest = tabs.filter((t) => t.id !== id);
  const nextActive = activeId === id ? (rest[Math.min(index, rest.length - 1)]?.id ?? null) : activeId;
  browser.set({ tabs: rest, activeId: nextActive });
  await syncVisibility();
}

type Step = "private_browser_back" | "private_browser_forward" | "private_browser_reload";
export async function step(cmd: Step): Promise<void> {
  const tab = tabById(browser.get().activeId);
  if (!tab?.opened) return;
  await run(() => invoke(cmd, { tabId: tab.id }));
}

export async function refreshMedia(id = browser.get().activeId): Promise<void> {
  const tab = tabById(id);
  if (!tab?.opened) return;
  try {
    patchTab(tab.id, { media: await invoke("private_browser_media_state", { tabId: tab.id }) });
  } catch {
    // The tab closed meanwhile: nothing to show.
  }
}

/** Play when nothing plays, pause when something does. */
export async function toggleMedia(): Promise<void> {
  const tab = tabById(browser.get().activeId);
  if (!tab?.opened) return;
  const action = tab.media === "playing" ? "pause" : "play";
  if (await run(() => invoke("private_browser_media", { tabId: tab.id, action }))) {
    patchTab(tab.id, { media: action === "play" ? "playing" : "paused" });
    setTimeout(() => void refreshMedia(tab.id), 700);
  }
}

/** The tab area's new place on screen; the shown tab follows it. */
export async function placeArea(bounds: BrowserBounds | null): Promise<void> {
  if (!bounds) return;
  const same = area && area.x === bounds.x && area.y === bounds.y && area.width === bounds.width && area.height === bounds.height;
  area = bounds;
  if (same) return;
  const { activeId, shown } = browser.get();
  const tab = tabById(activeId);
  if (shown && tab?.opened) await invoke("private_browser_set_bounds", { tabId: tab.id, bounds }).catch(() => undefined);
}

/** Whether the tab area is on screen; hidden tabs keep their pages. */
export async function setShown(shown: boolean): Promise<void> {
  if (browser.get().shown === shown) return;
  browser.set({ shown });
  await syncVisibility();
}

let listening = false;
/** Follows the core's reports about the tabs' pages (once per page). */
export function followCore(): void {
  if (listening) return;
  listening = true;
  listen("private-browser-state", (e) => {
    if (!tabById(e.tabId)) return;
    const patch: Partial<Tab> = {};
    if (e.url) patch.url = e.url;
    if (typeof e.title === "string") patch.title = e.title;
    if (typeof e.loading === "boolean") patch.loading = e.loading;
    patchTab(e.tabId, patch);
    if (e.loading === false) void refreshMedia(e.tabId);
  });
  listen("private-browser-new-window", (e) => {
    if (tabById(e.tabId)) newTab(e.url);
  });
}
