// Shows one tool panel (tools.ts) in the editor's place, loading its module
// on first use. Esc or the close button goes back to the open note.
import { lazy, Suspense, useEffect, useMemo, type ComponentType, type LazyExoticComponent } from "react";
import { app } from "./app";
import { TOOLS } from "./tools";

const loaded = new Map<string, LazyExoticComponent<ComponentType>>();

function panelFor(id: string): LazyExoticComponent<ComponentType> | null {
  const tool = TOOLS.find((t) => t.id === id);
  if (!tool) return null;
  let panel = loaded.get(id);
  if (!panel) {
    panel = lazy(() => tool.load().then((component) => ({ default: component })));
    loaded.set(id, panel);
  }
  return panel;
}

export function ToolPane({ id }: { id: string }) {
  const tool = TOOLS.find((t) => t.id === id);
  const Panel = useMemo(() => panelFor(id), [id]);
  const close = () => app.set({ tool: null });
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !e.defaultPrevented && !app.get().overlay) close();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
  if (!tool || !Panel) return null;
  return (
    <section className="tool-pane" aria-labelledby="tool-heading" data-testid={`tool-${id}`}>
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
