// The pulled-out chat window. It opens on the chat last kept, comes forward
// with the chat shortcut, and, when the person closes it, keeps the chat in
// the vault before hiding (the window itself is never destroyed). A note is
// attached from the notes this model may read, as the core lists them.
import { useEffect, useRef, useState } from "react";
import { invoke, listen } from "../bridge/bridge";
import type { NoteMeta } from "../bridge/commands";
import { useStore } from "../ui/store";
import { useShown } from "../ui/shown";
import { ChatView } from "./ChatView";
import { attachNote, chat, currentChoice, loadChats, reopenLast, save } from "./session";
import { modelRef } from "./providers";
import { useTheme } from "../settings/theme";

export function ChatScreen() {
  useTheme();
  const composer = useRef<HTMLTextAreaElement>(null);
  const choice = useStore(chat, (s) => currentChoice(s));
  const [notes, setNotes] = useState<NoteMeta[]>([]);
  const [picked, setPicked] = useState("");

  useEffect(() => {
    const focus = () => window.setTimeout(() => composer.current?.focus(), 0);
    const offs = [
      listen("velkin:chat-window-show", () => {
        void loadChats().then(reopenLast);
        focus();
      }),
      listen("velkin:summon-chat", focus),
      listen("velkin:chat-window-regroup", () => {
        void save().finally(() => void invoke("hide_chat_window").catch(() => undefined));
      }),
    ];
    const onKey = (e: KeyboardEvent) => {
      if (e.altKey && !e.ctrlKey && !e.metaKey && e.code === "KeyA") {
        e.preventDefault();
        focus();
      }
    };
    window.addEventListener("keydown", onKey);
    focus();
    return () => {
      offs.forEach((off) => off());
      window.removeEventListener("keydown", onKey);
    };
  }, []);

  // The notes offered for attaching are those the chosen model may read.
  const shown = useShown();
  useEffect(() => {
    if (!choice || !shown) return;
    let live = true;
    invoke("corpus_notes_ai", modelRef(choice))
      .then((list) => {
        if (live) setNotes(list.filter((n) => n.kind === "note").sort((a, b) => b.updatedAt - a.updatedAt).slice(0, 300));
      })
      .catch(() => live && setNotes([]));
    return () => {
      live = false;
    };
  }, [choice?.provider, choice?.id, choice?.local?.endpoint, shown]);

  return (
    <main className="chat-window" data-testid="chat-screen" aria-label="Chat">
      <ChatView
        composerRef={composer}
        extraActions={
          notes.length > 0 && (
            <label className="chat-field">
              <span>Attach</span>
              <select
                value={picked}
                aria-label="Attach a note"
                onChange={(e) => {
                  const note = notes.find((n) => n.id === e.target.value);
                  setPicked("");
                  if (note) void attachNote(note.id, note.title);
                }}
              >
                <option value="">A note…</option>
                {notes.map((n) => (
                  <option key={n.id} value={n.id}>
                    {n.title}
                  </option>
                ))}
              </select>
            </label>
          )
        }
      />
    </main>
  );
}

export default ChatScreen;
