// The autosave of one open note, as a state machine with no window in it.
//
// The editor reports every change with edit(); about a second after typing
// stops (and at once on flush(): blur, hide, switching notes, quit) the text
// is written under the revision it was read at. The core refuses the write
// when another writer changed the note in between; the machine then reads
// the note again and, when its text really differs, holds both texts in a
// conflict until the person keeps theirs, takes the other, or writes a merge.
// A change made outside while nothing is typed here is taken over live.
//
// Nothing typed is ever dropped: the local text is only replaced by a
// deliberate takeTheirs() or by an outside change when there were no local
// edits, and flush() rejects while a conflict or a failed write keeps text
// unsaved, so the quit handshake can stop the quit.
//
// Reads and writes run one at a time through a queue, so an outside-change
// check never interleaves with a save.

export interface NoteText {
  body: string;
  revision: string;
}

/** The two calls the machine needs from the core. */
export interface AutosaveIO {
  read(id: string): Promise<NoteText>;
  /** Writes `body` unless the note changed since `expectedRevision`/`expectedBody`; resolves with the new revision. */
  write(id: string, body: string, expectedRevision: string, expectedBody: string): Promise<string>;
}

/** Runs fn once after ms; returns the function that cancels it. */
export type Schedule = (ms: number, fn: () => void) => () => void;

export type SaveStatus = "saved" | "unsaved" | "saving" | "conflict" | "failed";

export interface Conflict {
  /** The text typed here. */
  mine: string;
  /** The text the other writer left on disk, and its revision. */
  theirs: string;
  theirRevision: string;
}

export interface AutosaveSnapshot {
  status: SaveStatus;
  error: string | null;
  conflict: Conflict | null;
}

export const AUTOSAVE_DELAY_MS = 1000;
export const CONFLICT_SENTENCE = "This note was changed elsewhere; choose which text to keep before it can be saved.";

function sentence(err: unknown): string {
  if (typeof err === "string") return err;
  if (err instanceof Error) return err.message;
  return String(err);
}

export class NoteAutosave {
  readonly id: string;
  private base: NoteText;
  private current: string;
  /** A change the editor reported but that is not read yet (editLazily). */
  private unread: { read: () => string; length: number } | null = null;
  private conflict: Conflict | null = null;
  private error: string | null = null;
  private saving = false;
  private cancelTimer: (() => void) | null = null;
  private queue: Promise<unknown> = Promise.resolve();
  private disposed = false;
  private lastSnapshot: AutosaveSnapshot | null = null;
  private readonly listeners = new Set<(s: AutosaveSnapshot) => void>();
  private readonly replacers = new Set<(body: string) => void>();

  constructor(
    id: string,
    initial: NoteText,
    private readonly io: AutosaveIO,
    private readonly schedule: Schedule,
    private readonly delayMs = AUTOSAVE_DELAY_MS,
  ) {
    this.id = id;
    this.base = { ...initial };
    this.current = initial.body;
  }

  /** The text typed here, read from the editor first when a change is still unread. */
  private get local(): string {
    if (this.unread) {
      this.current = this.unread.read();
      this.unread = null;
    }
    return this.current;
  }

  private set local(text: string) {
    this.unread = null;
    this.current = text;
  }

  /** Whether the local text is the saved one; a change of length says no without reading it. */
  private localIsSaved(): boolean {
    if (this.unread && this.unread.length !== this.base.body.length) return false;
    return this.local === this.base.body;
  }

  /** The text the editor should show (the local text). */
  get text(): string {
    return this.local;
  }

  /** The revision the next save is guarded by. */
  get revision(): string {
    return this.base.revision;
  }

  /** The current state; the same object until something in it changes (React compares by identity). */
  snapshot(): AutosaveSnapshot {
    const fresh = this.computeSnapshot();
    const last = this.lastSnapshot;
    if (last && last.status === fresh.status && last.error === fresh.error && last.conflict === fresh.conflict) return last;
    this.lastSnapshot = fresh;
    return fresh;
  }

  private computeSnapshot(): AutosaveSnapshot {
    let status: SaveStatus;
    if (this.conflict) status = "conflict";
    else if (this.saving) status = "saving";
    else if (this.error) status = "failed";
    else status = this.localIsSaved() ? "saved" : "unsaved";
    return { status, error: this.error, conflict: this.conflict };
  }

  /** Calls fn on every change of the snapshot; returns the function that stops it. */
  onChange(fn: (s: AutosaveSnapshot) => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  /** Calls fn when the editor must show another text (an outside change, or the other text taken). */
  onReplace(fn: (body: string) => void): () => void {
    this.replacers.add(fn);
    return () => this.replacers.delete(fn);
  }

  private notify(): void {
    const s = this.snapshot();
    for (const fn of [...this.listeners]) fn(s);
  }

  private replace(body: string): void {
    for (const fn of [...this.replacers]) fn(body);
  }

  private enqueue<T>(op: () => Promise<T>): Promise<T> {
    const run = this.queue.then(op, op);
    this.queue = run.catch(() => undefined);
    return run;
  }

  private clearTimer(): void {
    this.cancelTimer?.();
    this.cancelTimer = null;
  }

  private arm(): void {
    this.clearTimer();
    if (this.disposed || this.conflict || this.localIsSaved()) return;
    this.cancelTimer = this.schedule(this.delayMs, () => {
      this.cancelTimer = null;
      // A failed background save stays visible in the status; flush() reports it.
      this.flush().catch(() => undefined);
    });
  }

  /** The editor's text changed. */
  edit(text: string): void {
    if (text === this.local) return;
    this.local = text;
    if (this.conflict) {
      this.conflict = { ...this.conflict, mine: text };
    } else {
      this.arm();
    }
    this.notify();
  }

  /**
   * The editor's text changed to what `read` gives, `length` long. It is
   * read only when it is needed (a save, a conflict, a length equal to the
   * saved text's), so a key in a long note costs no copy of the note.
   */
  editLazily(read: () => string, length: number): void {
    if (this.conflict) return this.edit(read());
    this.unread = { read, length };
    this.arm();
    this.notify();
  }

  /** Saves the local text now; rejects with a sentence while text stays unsaved. */
  flush(): Promise<void> {
    this.clearTimer();
    return this.enqueue(() => this.save());
  }

  private async save(): Promise<void> {
    if (this.conflict) throw new Error(CONFLICT_SENTENCE);
    const body = this.local;
    if (body === this.base.body && !this.error) return;
    if (body === this.base.body) {
      this.error = null;
      this.notify();
      return;
    }
    this.saving = true;
    this.notify();
    try {
      const revision = await this.io.write(this.id, body, this.base.revision, this.base.body);
      this.base = { body, revision };
      this.error = null;
    } catch (err) {
      await this.afterRefusal(body, sentence(err));
    } finally {
      this.saving = false;
    }
    this.notify();
    if (this.conflict) throw new Error(CONFLICT_SENTENCE);
    if (this.error) throw new Error(this.error);
    this.arm();
  }

  // A refused write: either another writer got there first (the text on disk
  // differs from the text this editor started from) or the write failed for
  // another reason, which is kept as the error.
  private async afterRefusal(body: string, why: string): Promise<void> {
    let disk: NoteText;
    try {
      disk = await this.io.read(this.id);
    } catch {
      this.error = why;
      return;
    }
    if (disk.body === body) {
      this.base = disk;
      this.error = null;
      this.conflict = null;
    } else if (disk.body !== this.base.body) {
      this.conflict = { mine: this.local, theirs: disk.body, theirRevision: disk.revision };
      this.error = null;
    } else {
      // Same text on disk: only the front matter moved on. Keep its revision
      // so the next attempt is guarded by what is really there.
      this.base = disk;
      this.error = why;
    }
  }

  /** The note may have changed on disk (an outside writer, another window). */
  outsideChange(): Promise<void> {
    return this.enqueue(async () => {
      if (this.disposed) return;
      let disk: NoteText;
      try {
        disk = await this.io.read(this.id);
      } catch {
        return; // moved away or gone: the listing tells the rest
      }
      if (this.conflict) {
        if (disk.revision !== this.conflict.theirRevision) {
          this.conflict = { ...this.conflict, theirs: disk.body, theirRevision: disk.revision };
          this.notify();
        }
        return;
      }
      if (disk.revision === this.base.revision) return;
      if (disk.body === this.base.body || disk.body === this.local) {
        this.base = disk;
      } else if (this.local === this.base.body) {
        this.base = disk;
        this.local = disk.body;
        this.replace(disk.body);
      } else {
        this.clearTimer();
        this.conflict = { mine: this.local, theirs: disk.body, theirRevision: disk.revision };
      }
      this.notify();
    });
  }

  /** Ends a conflict by writing `text` (the local text, or a hand merge) over the other writer's. */
  keep(text: string = this.local): Promise<void> {
    return this.enqueue(async () => {
      const conflict = this.conflict;
      if (!conflict) return;
      this.saving = true;
      this.local = text;
      this.conflict = { ...conflict, mine: text };
      this.notify();
      try {
        const revision = await this.io.write(this.id, text, conflict.theirRevision, conflict.theirs);
        this.base = { body: text, revision };
        this.conflict = null;
        this.error = null;
      } catch (err) {
        this.base = { body: conflict.theirs, revision: conflict.theirRevision };
        await this.afterRefusal(text, sentence(err));
      } finally {
        this.saving = false;
      }
      this.replace(this.local);
      this.notify();
      if (this.error) throw new Error(this.error);
    });
  }

  /** Ends a conflict by taking the other writer's text; the local text is given up on purpose. */
  takeTheirs(): void {
    const conflict = this.conflict;
    if (!conflict) return;
    this.base = { body: conflict.theirs, revision: conflict.theirRevision };
    this.local = conflict.theirs;
    this.conflict = null;
    this.error = null;
    this.replace(this.local);
    this.notify();
  }

  dispose(): void {
    this.disposed = true;
    this.clearTimer();
    this.listeners.clear();
    this.replacers.clear();
  }
}
