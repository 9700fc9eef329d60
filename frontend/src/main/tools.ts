// The main window's tool panels (chat, models, usage, the organizer…): each
// feature adds one entry here. A tool opens in the editor's place, from the
// command palette or its shortcut, and Esc or its close button returns to the
// note. Its module loads only when it is first opened.
import type { ComponentType } from "react";
import { trackEditorSelection } from "../chat/selection";

export interface Tool {
  id: string;
  /** The panel's heading and its entry in the command palette ("Open …"). */
  title: string;
  shortcut?: string;
  load: () => Promise<ComponentType>;
}

export const TOOLS: readonly Tool[] = [
  { id: "chat", title: "Chat", shortcut: "Mod+Shift+C", load: () => import("../chat/ChatPanel").then((m) => m.ChatPanel) },
];

// The chat attaches the passage last selected in the editor, which is gone
// once the chat takes the editor's place.
trackEditorSelection();
