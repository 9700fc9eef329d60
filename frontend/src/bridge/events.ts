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
}
