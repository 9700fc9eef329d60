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
  // Documents: editable copies of DOC/RTF/ODT/PDF files, PDF copies of notes, copied files.
  { id: "documents", title: "Documents", load: () => import("../documents/DocumentsPanel").then((m) => m.DocumentsPanel) },
  // Private browser (src/browser/)
  { id: "browser", title: "Private browser", shortcut: "Mod+Shift+B", load: () => import("../browser/BrowserPanel").then((m) => m.BrowserPanel) },
  // Daily brief (src/brief/)
  { id: "brief", title: "Daily brief", load: () => import("../brief/BriefPanel").then((m) => m.BriefPanel) },
  { id: "chat", title: "Chat", shortcut: "Mod+Shift+C", load: () => import("../chat/ChatPanel").then((m) => m.ChatPanel) },
  // On-device models, usage, the Librarian, the agent programs
  { id: "models", title: "On-device models", load: () => import("../models/ModelsPanel").then((m) => m.ModelsPanel) },
  { id: "usage", title: "Usage", load: () => import("../usage/UsagePanel").then((m) => m.UsagePanel) },
  { id: "organizer", title: "Librarian", load: () => import("../organizer/OrganizerPanel").then((m) => m.OrganizerPanel) },
  { id: "agents", title: "Agents", load: () => import("../agents/AgentsPanel").then((m) => m.AgentsPanel) },
];

// The chat attaches the passage last selected in the editor, which is gone
// once the chat takes the editor's place.
trackEditorSelection();
