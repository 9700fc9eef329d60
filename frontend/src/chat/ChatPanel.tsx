// The chat in the main window, in the editor's place. The open note (or
// the passage last selected in it) and the results the search palette last
// showed can be attached as context, and the
// conversation can be pulled out into the chat window.
import { useEffect, useRef } from "react";
import { invoke } from "../bridge/bridge";
import { app, attempt, noteById, useApp } from "../main/app";
import { ChatView, type AttachSource } from "./ChatView";
import { attachNote, save } from "./session";
import { clearEditorSelection, lastEditorSelection } from "./selection";

export function ChatPanel() {
  const openId = useApp((s) => s.openId);
  const found = useApp((s) => s.searchResults);
  const composer = useRef<HTMLTextAreaElement>(null);
  useEffect(() => composer.current?.focus(), []);
  const attach: AttachSource = {
    current: () => {
      const note = noteById(openId);
      if (!note) return null;
      const excerpt = lastEditorSelection().trim();
      return { id: note.id, title: note.title, excerpt: excerpt || null };
    },
    attach: (what) => {
      clearEditorSelection();
      void attachNote(what.id, what.title, what.excerpt);
    },
    found,
  };
  const pullOut = async () => {
    await save();
    await attempt(() => invoke("show_chat_window"));
    app.set({ tool: null });
  };
  return (
    <ChatView
      attach={attach}
      composerRef={composer}
      extraActions={
        <button type="button" onClick={() => void pullOut()} data-testid="chat-pull-out">
          Open in chat window
        </button>
      }
    />
  );
}

export default ChatPanel;
