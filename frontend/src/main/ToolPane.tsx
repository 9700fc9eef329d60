// Shows one tool panel (tools.ts) in the editor's place, loading its module
// on first use. Esc or the close button goes back to the open note. Focus
// moves into the tool as it opens, so the keyboard is not left on the page.
import { lazy, Suspense, useEffect, useRef, type ComponentType, type LazyExoticComponent } from "react";
import { app, useApp } from "./app";
import { TOOLS, type Tool } from "./tools";

const loaded = new Map<string, LazyExoticComponent<ComponentType>>();

/** The tool's panel, made once so React keeps it between openings. */
function panelFor(tool: Tool): LazyExoticComponent<ComponentType> {
  let panel = loaded.get(tool.id);
  if (!panel) {
    panel = lazy(() => tool.load().then((component) => ({ default: component })));
    loaded.set(tool.id, panel);
  }
  return panel;
}

const close = () => app.set({ tool: null });

export function ToolPane({ id }: { id: string }) {
  const tool = TOOLS.find((t) => t.id === id);
  const section = useRef<HTMLElement>(null);
  useEffect(() => {
    // A dialog over the tool handles its own Esc and marks it handled.
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !e.defaultPrevented) close();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
  useEffect(() => {
    const el = section.current;
    if (el && !el.contains(document.activeElement)) el.focus();
  }, [id]);
  // A palette that closes gives focus back to where it was before, which
  // may be gone (the editor the tool replaced): then the tool takes it.
  const overlay = useApp((s) => s.overlay);
  useEffect(() => {
    const active = document.activeElement;
    if (!overlay && (!active || active === document.body)) section.current?.focus();
  }, [overlay]);
  if (!tool) return null;
  const Panel = panelFor(tool);
  return (
    <section ref={section} className="tool-pane" tabIndex={-1} aria-labelledby="tool-heading" data-testid={`tool-${id}`}>
      <header className="tool-header row">
        <h2 id="tool-heading" className="grow">
          {tool.title}
        </h2>
        <button type="button" onClick={close} aria-label={`Close ${tool.title}`}>
          Close
        </button>
      </header>
      <div className="tool-body">
        <Suspense fallback={<div className="centered">Loading…</div>}>
          <Panel />
        </Suspense>
      </div>
    </section>
  );
}
