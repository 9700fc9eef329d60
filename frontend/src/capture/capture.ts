// The capture panel's draft, with no window in it: the text being typed and
// the files brought in with it, saved as one new note in the vault's Inbox.
//
// The draft outlives the panel: hiding the panel (Esc, a click elsewhere)
// keeps it for the next summon, and the save handshake before a quit saves
// it as a note. Only a save that the core accepted clears it, so a refused
// save keeps every word.
import type { NoteMeta, VaultListRecord } from "../bridge/commands";
import { fileMarkdown } from "../documents/files";

/** Where captures land: the vault's intake lane. */
export function intakeFolder(config: Pick<VaultListRecord, "corpus"> | null): string {
  return config?.corpus?.isTavrin ? "wiki/_inbox" : "Inbox";
}

/** The note a capture becomes: the text as typed, then one line per attached file. */
export function captureBody(text: string, attachments: readonly string[]): string {
  const typed = text.replace(/\s+$/, "");
  const files = attachments.map(fileMarkdown).join("\n");
  const body = typed && files ? `${typed}\n\n${files}` : typed || files;
  return body ? `${body}\n` : "";
}

export interface CaptureIO {
  /** The folder new captures go to. */
  folder(): Promise<string>;
  create(folderId: string, body: string): Promise<NoteMeta>;
}

export interface CaptureState {
  text: string;
  /** Vault paths of the files brought in, in order. */
  attachments: readonly string[];
  saving: boolean;
  error: string | null;
}

export class CaptureDraft {
  private state: CaptureState = { text: "", attachments: [], saving: false, error: null };
  private inFlight: Promise<NoteMeta | null> | null = null;
  private readonly listeners = new Set<() => void>();

  constructor(private readonly io: CaptureIO) {}

  snapshot(): CaptureState {
    return this.state;
  }

  subscribe(fn: () => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  private update(patch: Partial<CaptureState>): void {
    this.state = { ...this.state, ...patch };
    for (const fn of [...this.listeners]) fn();
  }

  get empty(): boolean {
    return this.state.text.trim() === "" && this.state.attachments.length === 0;
  }

  setText(text: string): void {
    if (text !== this.state.text) this.update({ text });
  }

  attach(paths: readonly string[]): void {
    const fresh = [...new Set(paths)].filter((p) => !this.state.attachments.includes(p));
    if (fresh.length > 0) this.update({ attachments: [...this.state.attachments, ...fresh], error: null });
  }

  detach(path: string): void {
    this.update({ attachments: this.state.attachments.filter((p) => p !== path) });
  }

  /** Shows a sentence (a refused drop or import) without touching the draft. */
  fail(error: string | null): void {
    this.update({ error });
  }

  /**
   * Saves the draft as a new note; resolves with it, or null when there was
   * nothing to save. A save already running is joined, never repeated, so
   * a quick second Enter or the quit handshake cannot make two notes.
   * Rejects with the core's sentence and keeps the draft when refused.
   */
  save(): Promise<NoteMeta | null> {
    if (this.inFlight) return this.inFlight;
    if (this.empty) return Promise.resolve(null);
    const text = this.state.text;
    const attachments = this.state.attachments;
    const run = (async () => {
      this.update({ saving: true, error: null });
      try {
        const note = await this.io.create(await this.io.folder(), captureBody(text, attachments));
        // What was typed while the save ran stays as the next draft.
        const now = this.state.text;
        const rest = now.startsWith(text) ? now.slice(text.length).replace(/^\s+/, "") : now;
        this.update({
          text: rest,
          attachments: this.state.attachments.filter((p) => !attachments.includes(p)),
          saving: false,
        });
        return note;
      } catch (err) {
        this.update({ saving: false, error: err instanceof Error ? err.message : String(err) });
        throw err;
      }
    })();
    this.inFlight = run;
    const clear = () => {
      this.inFlight = null;
    };
    run.then(clear, clear);
    return run;
  }
}
