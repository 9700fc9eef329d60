// The editor's Markdown: styled headings, emphasis, code, quotes and lists;
// task boxes that tick with a click; [[wikilinks]] that follow on click (or
// Ctrl+Enter) and complete from note titles; images shown inline through
// the asset protocol.
import { autocompletion, type CompletionContext, type CompletionResult } from "@codemirror/autocomplete";
import { markdown, markdownLanguage } from "@codemirror/lang-markdown";
import { HighlightStyle, syntaxHighlighting } from "@codemirror/language";
import { RangeSetBuilder, type Extension } from "@codemirror/state";
import {
  Decoration,
  EditorView,
  MatchDecorator,
  ViewPlugin,
  WidgetType,
  keymap,
  type DecorationSet,
  type ViewUpdate,
} from "@codemirror/view";
import { tags as t } from "@lezer/highlight";

export interface MarkdownHooks {
  /** Note titles for link completion. */
  titles(): string[];
  /** Opens the note a wikilink names. */
  follow(target: string): void;
  /** The absolute path of an image the note refers to (relative to the note), or null. */
  resolveImage(src: string): Promise<string | null>;
}

const highlight = HighlightStyle.define([
  { tag: t.heading1, fontSize: "1.6em", fontWeight: "700" },
  { tag: t.heading2, fontSize: "1.35em", fontWeight: "700" },
  { tag: t.heading3, fontSize: "1.15em", fontWeight: "650" },
  { tag: [t.heading4, t.heading5, t.heading6], fontWeight: "650" },
  { tag: t.emphasis, fontStyle: "italic" },
  { tag: t.strong, fontWeight: "700" },
  { tag: t.strikethrough, textDecoration: "line-through" },
  { tag: t.monospace, fontFamily: "var(--font-mono)", fontSize: "0.92em", class: "cm-code" },
  { tag: t.quote, class: "cm-quote" },
  { tag: t.link, class: "cm-md-link" },
  { tag: t.url, class: "cm-md-url" },
  { tag: [t.processingInstruction, t.meta], class: "cm-md-mark" },
  { tag: t.list, class: "cm-md-list" },
]);

// ---- Task boxes

const TASK = /^(\s*(?:[-*+]|\d+[.)])\s)\[( |x|X|\/)\]/;

class TaskBox extends WidgetType {
  constructor(
    readonly checked: boolean,
    readonly pos: number,
  ) {
    super();
  }
  override eq(other: TaskBox): boolean {
    return other.checked === this.checked && other.pos === this.pos;
  }
  toDOM(view: EditorView): HTMLElement {
    const box = document.createElement("input");
    box.type = "checkbox";
    box.checked = this.checked;
    box.className = "cm-task";
    box.setAttribute("aria-label", this.checked ? "Done task" : "Open task");
    box.addEventListener("mousedown", (e) => e.preventDefault());
    box.addEventListener("click", (e) => {
      e.preventDefault();
      if (view.state.readOnly) return;
      const mark = view.state.sliceDoc(this.pos + 1, this.pos + 2);
      const insert = mark === " " || mark === "/" ? "x" : " ";
      view.dispatch({ changes: { from: this.pos + 1, to: this.pos + 2, insert } });
    });
    return box;
  }
  override ignoreEvent(): boolean {
    return false;
  }
}

function taskBoxes(view: EditorView): DecorationSet {
  const builder = new RangeSetBuilder<Decoration>();
  for (const { from, to } of view.visibleRanges) {
    for (let pos = from; pos <= to; ) {
      const line = view.state.doc.lineAt(pos);
      const m = TASK.exec(line.text);
      if (m) {
        const start = line.from + m[1]!.length;
        builder.add(start, start + 3, Decoration.replace({ widget: new TaskBox(m[2] !== " " && m[2] !== "/", start) }));
      }
      pos = line.to + 1;
    }
  }
  return builder.finish();
}

const tasks = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = taskBoxes(view);
    }
    update(u: ViewUpdate) {
      if (u.docChanged || u.viewportChanged) this.decorations = taskBoxes(u.view);
    }
  },
  { decorations: (v) => v.decorations },
);

// ---- Wikilinks

const WIKILINK = /\[\[([^\[\]\n|#]+)(#[^\[\]\n|]*)?(\|[^\[\]\n]*)?\]\]/g;

const wikilinkMatcher = new MatchDecorator({
  regexp: WIKILINK,
  decoration: (m) =>
    Decoration.mark({ class: "cm-wikilink", attributes: { "data-target": m[1]!.trim(), title: `Open ${m[1]!.trim()}` } }),
});

const wikilinks = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = wikilinkMatcher.createDeco(view);
    }
    update(u: ViewUpdate) {
      this.decorations = wikilinkMatcher.updateDeco(u, this.decorations);
    }
  },
  { decorations: (v) => v.decorations },
);

/** The wikilink target under the cursor, if any. */
export function linkAt(text: string, offset: number): string | null {
  WIKILINK.lastIndex = 0;
  for (let m = WIKILINK.exec(text); m; m = WIKILINK.exec(text)) {
    if (offset >= m.index && offset <= m.index + m[0].length) return m[1]!.trim();
  }
  return null;
}

function linkCompletion(hooks: MarkdownHooks) {
  return (ctx: CompletionContext): CompletionResult | null => {
    const before = ctx.matchBefore(/\[\[[^\[\]\n]*/);
    if (!before) return null;
    const from = before.from + 2;
    const after = ctx.state.sliceDoc(ctx.pos, ctx.pos + 2);
    const close = after === "]]" ? "" : "]]";
    return {
      from,
      options: hooks.titles().map((title) => ({ label: title, type: "text", apply: title + close })),
      validFor: /^[^\[\]\n]*$/,
    };
  };
}

// ---- Images

const IMAGE = /!\[([^\]\n]*)\]\(([^)\s]+)(?:\s+"[^"\n]*")?\)/g;

class ImageWidget extends WidgetType {
  constructor(
    readonly src: string,
    readonly alt: string,
    readonly hooks: MarkdownHooks,
  ) {
    super();
  }
  override eq(other: ImageWidget): boolean {
    return other.src === this.src && other.alt === this.alt;
  }
  toDOM(): HTMLElement {
    const wrap = document.createElement("span");
    wrap.className = "cm-image";
    if (/^[a-z][a-z0-9+.-]*:/i.test(this.src) && !this.src.startsWith("asset:")) {
      // Remote images are never fetched: no request leaves the page.
      wrap.textContent = `🖼 ${this.alt || this.src}`;
      wrap.title = "Images from the web are not loaded";
      return wrap;
    }
    const img = document.createElement("img");
    img.alt = this.alt;
    img.loading = "lazy";
    wrap.appendChild(img);
    void this.hooks.resolveImage(this.src).then((abs) => {
      if (abs) img.src = `asset://localhost/${encodeURIComponent(abs)}`;
      else wrap.textContent = `🖼 ${this.alt || this.src} (not found)`;
    });
    return wrap;
  }
}

function images(hooks: MarkdownHooks) {
  const matcher = new MatchDecorator({
    regexp: IMAGE,
    decorate: (add, _from, to, m) => {
      add(to, to, Decoration.widget({ widget: new ImageWidget(m[2]!, m[1]!, hooks), side: 1 }));
    },
  });
  return ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      constructor(view: EditorView) {
        this.decorations = matcher.createDeco(view);
      }
      update(u: ViewUpdate) {
        this.decorations = matcher.updateDeco(u, this.decorations);
      }
    },
    { decorations: (v) => v.decorations },
  );
}

export function markdownEditing(hooks: MarkdownHooks): Extension {
  return [
    markdown({ base: markdownLanguage }),
    syntaxHighlighting(highlight),
    tasks,
    wikilinks,
    images(hooks),
    autocompletion({ override: [linkCompletion(hooks)], activateOnTyping: true }),
    EditorView.domEventHandlers({
      click(e) {
        const el = (e.target as HTMLElement | null)?.closest?.(".cm-wikilink");
        const target = el?.getAttribute("data-target");
        if (!target) return false;
        e.preventDefault();
        hooks.follow(target);
        return true;
      },
    }),
    keymap.of([
      {
        key: "Mod-Enter",
        run(view) {
          const line = view.state.doc.lineAt(view.state.selection.main.head);
          const target = linkAt(line.text, view.state.selection.main.head - line.from);
          if (!target) return false;
          hooks.follow(target);
          return true;
        },
      },
    ]),
    EditorView.lineWrapping,
  ];
}
