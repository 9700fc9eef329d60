// The middle pane: the note list, or the tasks across all notes, or the
// vault's journal.
import { useEffect, useMemo, useState, type ReactNode } from "react";
import { invoke, sentenceOf } from "../bridge/bridge";
import type { TaskItem } from "../bridge/commands";
import { attempt, openNote, refreshList, useApp } from "./app";
import { readJournal } from "./journal";

const journalTime = new Intl.DateTimeFormat(undefined, { dateStyle: "medium", timeStyle: "short" });

function TasksPanel() {
  const generation = useApp((s) => s.listGeneration);
  const [tasks, setTasks] = useState<TaskItem[] | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  useEffect(() => {
    invoke("corpus_tasks").then(
      (t) => {
        setTasks(t);
        setProblem(null);
      },
      (err) => setProblem(sentenceOf(err)),
    );
  }, [generation]);
  const done = async (t: TaskItem) => {
    if ((await attempt(() => invoke("corpus_toggle_task", { id: t.noteId, line: t.line, expect: t.text }))) !== undefined) {
      setTasks((list) => list?.filter((x) => x !== t) ?? null);
      await refreshList();
    }
  };
  return (
    <section className="list-pane" aria-labelledby="tasks-heading">
      <header className="list-header row">
        <h2 id="tasks-heading" className="grow">
          Tasks <span className="muted small">{tasks?.length ?? ""}</span>
        </h2>
      </header>
      <div className="note-scroll">
        {problem && <p role="alert">{problem}</p>}
        <ul className="task-list" aria-label="Open tasks">
          {tasks?.map((t) => (
            <li key={`${t.noteId}:${t.line}`} className="task-row">
              <input type="checkbox" aria-label={`Done: ${t.text}`} onChange={() => void done(t)} />
              <div className="grow">
                <div>{t.text}</div>
                <button type="button" className="link small muted" onClick={() => openNote(t.noteId)}>
                  {t.noteTitle}
                </button>
              </div>
            </li>
          ))}
        </ul>
        {tasks?.length === 0 && <p className="centered muted">No open tasks.</p>}
      </div>
    </section>
  );
}

function JournalPanel() {
  const generation = useApp((s) => s.listGeneration);
  const [text, setText] = useState("");
  const [line, setLine] = useState("");
  const load = () => void invoke("corpus_journal_read").then(setText, () => setText(""));
  useEffect(load, [generation]);
  const entries = useMemo(() => readJournal(text), [text]);
  return (
    <section className="list-pane" aria-labelledby="journal-heading">
      <header className="list-header row">
        <h2 id="journal-heading" className="grow">
          Journal
        </h2>
      </header>
      <form
        className="row pad"
        onSubmit={async (e) => {
          e.preventDefault();
          if (!line.trim()) return;
          if ((await attempt(() => invoke("corpus_journal_append", { line }))) !== undefined) {
            setLine("");
            load();
          }
        }}
      >
        <input className="grow" aria-label="Journal entry" placeholder="Add a line…" value={line} onChange={(e) => setLine(e.target.value)} />
        <button type="submit">Add</button>
      </form>
      <div className="note-scroll">
        <ol className="journal" aria-label="Journal entries, newest first">
          {entries.map((entry, i) => (
            <li key={i} className={`journal-entry ${entry.status}`}>
              {entry.ts !== null && (
                <time className="journal-when" dateTime={new Date(entry.ts).toISOString()}>
                  {journalTime.format(entry.ts)}
                </time>
              )}
              <div>
                {entry.text}
                {entry.status && <span className="journal-status">{entry.status}</span>}
              </div>
            </li>
          ))}
        </ol>
        {entries.length === 0 && <p className="centered muted">The journal is empty.</p>}
      </div>
    </section>
  );
}

export function SidePanels({ list }: { list: ReactNode }) {
  const side = useApp((s) => s.side);
  if (side === "tasks") return <TasksPanel />;
  if (side === "journal") return <JournalPanel />;
  return <>{list}</>;
}
