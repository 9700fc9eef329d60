// The events the core sends to the page, with their payloads.

export interface Events {
  /** The active vault changed or was reloaded; everything shown from it is stale. */
  "velkin:vault-changed": null;
  /** Files of the vault changed; the front end lists the vault again. */
  "velkin:corpus-changed": unknown;
  /** An outside agent asked to open something; take it with workspace_take_open_request. */
  "velkin:open-request": null;
  /** The search shortcut was pressed anywhere in the system: bring up the search palette. */
  "velkin:summon-search": null;
  /** Save everything, then answer quit_flush_done with the same attemptId. */
  "velkin:flush-before-quit": { attemptId: number };
  /** A quit or restart was abandoned; the payload is the reason. */
  "velkin:quit-flush-failed": unknown;
  "velkin:close-tab": unknown;
  "velkin:native-drag": unknown;
  "velkin:native-drop-authorized": unknown;
  "velkin:native-drop-refused": unknown;

  // On-device models and the Librarian
  /** The compute queue changed: its whole status. */
  "velkin:local-queue": import("./commands").QueueStatus;
  /** The Librarian's progress: a record whose `phase` tells its kind. */
  "velkin:organizer-progress": { phase: string; [key: string]: unknown };
  /** The journal, or the Librarian's offline or secure-skipped status, changed. */
  "velkin:brain-journal": null;

  // Capture panel and quick note
  /** The capture panel was summoned and has focus. */
  "velkin:capture-show": null;
  /** The quick-note panel was shown. */
  "velkin:quick-show": null;
  // Private browser (src/browser/)
  /** A tab's page started or finished loading (`loading`) or has a new title (`title`). */
  "private-browser-state": { tabId: string; url: string; title?: string; loading?: boolean };
  /** A tab's page asked for a new window; the address may open in a tab of its own. */
  "private-browser-new-window": { tabId: string; url: string };
  // Chat
  /** The chat shortcut was pressed: bring up the chat (main window: its chat pane). */
  "velkin:summon-chat": null;
  /** The chat window was shown and focused. */
  "velkin:chat-window-show": null;
  /** The person asked to close the chat window: keep the chat, then hide the window. */
  "velkin:chat-window-regroup": null;
}
