// The private browser: a tab strip, an address bar with back, forward,
// reload and a media button, and the area the active tab's native web view
// lies over. The web view is not part of this page, so the area's place is
// sent to the core whenever the layout moves it, and the tab is hidden while
// the panel is closed or a dialog is open over it.
import { useEffect, useRef, useState, type FormEvent } from "react";
import { useApp } from "../main/app";
import {
  activate,
  boundsOf,
  browser,
  closeTab,
  followCore,
  go,
  newTab,
  placeArea,
  refreshMedia,
  setShown,
  step,
  tabLabel,
  toggleMedia,
  useBrowser,
} from "./tabs";
import "./browser.css";

function AddressBar() {
  const active = useBrowser((s) => s.tabs.find((t) => t.id === s.activeId));
  const [text, setText] = useState(active?.url ?? "");
  const input = useRef<HTMLInputElement>(null);
  // The bar follows the page's address unless it is being typed into.
  useEffect(() => {
    if (document.activeElement !== input.current) setText(active?.url ?? "");
  }, [active?.id, active?.url]);
  useEffect(() => {
    if (active && !active.opened) input.current?.focus();
  }, [active?.id]);
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (!text.trim()) return;
    void go(text).then((ok) => {
      if (!ok) return;
      // The bar shows the address as the tab went to it ("example.org" becomes "https://example.org/").
      input.current?.blur();
      const { tabs, activeId } = browser.get();
      setText(tabs.find((t) => t.id === activeId)?.url ?? text);
    });
  };
  const disabled = !active?.opened;
  const playing = active?.media === "playing";
  return (
    <form className="browser-bar row" onSubmit={submit} role="search" aria-label="Address">
      <button type="button" onClick={() => void step("private_browser_back")} disabled={disabled} aria-label="Back" title="Back (Alt+Left)">
        ←
      </button>
      <button type="button" onClick={() => void step("private_browser_forward")} disabled={disabled} aria-label="Forward" title="Forward (Alt+Right)">
        →
      </button>
      <button type="button" onClick={() => void step("private_browser_reload")} disabled={disabled} aria-label="Reload" title="Reload (F5)">
        {active?.loading ? "×" : "↻"}
      </button>
      <input
        ref={input}
        className="grow"
        type="text"
        inputMode="url"
        spellCheck={false}
        autoComplete="off"
        aria-label="Address"
        placeholder="Type an address, e.g. example.org"
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Escape" && text !== (active?.url ?? "")) {
            e.preventDefault();
            setText(active?.url ?? "");
          }
        }}
        data-testid="browser-address"
        disabled={!active}
      />
      <button
        type="button"
        onClick={() => void toggleMedia()}
        disabled={disabled}
        aria-label={playing ? "Pause media" : "Play media"}
        aria-pressed={playing}
        data-testid="browser-media"
      >
        {playing ? "❚❚" : "▶"}
      </button>
    </form>
  );
}

function TabStrip() {
  const tabs = useBrowser((s) => s.tabs);
  const activeId = useBrowser((s) => s.activeId);
  const onKey = (e: React.KeyboardEvent, index: number) => {
    const move = e.key === "ArrowRight" ? 1 : e.key === "ArrowLeft" ? -1 : 0;
    if (move) {
      e.preventDefault();
      const next = tabs[(index + move + tabs.length) % tabs.length];
      if (next) {
        void activate(next.id);
        document.getElementById(`browser-tab-${next.id}`)?.focus();
      }
    } else if (e.key === "Delete") {
      e.preventDefault();
      void closeTab(tabs[index]!.id);
    }
  };
  return (
    <div className="browser-strip row">
      <div role="tablist" aria-label="Browser tabs" className="row grow browser-tabs">
        {tabs.map((tab, index) => (
          <div key={tab.id} className={`browser-tab row${tab.id === activeId ? " active" : ""}`}>
            <button
              type="button"
              role="tab"
              id={`browser-tab-${tab.id}`}
              aria-selected={tab.id === activeId}
              aria-controls="browser-area"
              tabIndex={tab.id === activeId ? 0 : -1}
              className="grow truncate"
              title={tab.url || "New tab"}
              onClick={() => void activate(tab.id)}
              onKeyDown={(e) => onKey(e, index)}
              data-testid="browser-tab"
            >
              {tab.loading && <span className="browser-spinner" aria-label="Loading" />}
              {tabLabel(tab)}
            </button>
            <button
              type="button"
              className="browser-tab-close"
              aria-label={`Close ${tabLabel(tab)}`}
              onClick={() => void closeTab(tab.id)}
              data-testid="browser-tab-close"
            >
              ×
            </button>
          </div>
        ))}
      </div>
      <button type="button" onClick={() => newTab()} aria-label="New tab" title="New tab" data-testid="browser-new-tab">
        +
      </button>
    </div>
  );
}

export function BrowserPanel() {
  const area = useRef<HTMLDivElement>(null);
  const count = useBrowser((s) => s.tabs.length);
  const active = useBrowser((s) => s.tabs.find((t) => t.id === s.activeId));
  const error = useBrowser((s) => s.error);
  // A dialog over the panel would lie under the native web view: hide it meanwhile.
  const covered = useApp((s) => s.overlay !== null || s.confirmation !== null);

  useEffect(() => {
    followCore();
    if (count === 0) newTab();
  }, []);

  useEffect(() => {
    const el = area.current;
    if (!el) return;
    const place = () => void placeArea(boundsOf(el.getBoundingClientRect()));
    place();
    const observer = new ResizeObserver(place);
    observer.observe(el);
    // A move without a change of size (the sidebar resized) is seen through the window.
    window.addEventListener("resize", place);
    return () => {
      observer.disconnect();
      window.removeEventListener("resize", place);
    };
  }, []);

  useEffect(() => {
    void setShown(!covered);
  }, [covered]);
  useEffect(() => () => void setShown(false), []);

  // The media button follows the page while the panel is shown.
  useEffect(() => {
    if (!active?.opened || covered) return;
    const timer = window.setInterval(() => void refreshMedia(active.id), 4000);
    return () => window.clearInterval(timer);
  }, [active?.id, active?.opened, covered]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented) return;
      const mod = e.ctrlKey || e.metaKey;
      if (mod && e.key.toLowerCase() === "t") newTab();
      else if (mod && e.key.toLowerCase() === "w" && active) void closeTab(active.id);
      else if (e.key === "F5" || (mod && e.key.toLowerCase() === "r")) void step("private_browser_reload");
      else if (e.altKey && e.key === "ArrowLeft") void step("private_browser_back");
      else if (e.altKey && e.key === "ArrowRight") void step("private_browser_forward");
      else return;
      e.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [active?.id]);

  return (
    <div className="browser" data-testid="browser">
      <TabStrip />
      <AddressBar />
      {error && (
        <p className="browser-error" role="alert" data-testid="browser-error">
          {error}
        </p>
      )}
      <div ref={area} id="browser-area" className="browser-area" role="tabpanel" aria-label={active ? tabLabel(active) : "No tab"}>
        {!active?.opened && (
          <div className="centered muted">
            <p>Pages open here privately: nothing they store outlives the tab.</p>
          </div>
        )}
      </div>
    </div>
  );
}
