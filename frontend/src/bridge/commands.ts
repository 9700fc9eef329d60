// The commands the page sends, with their arguments and replies. Add an
// entry when a screen starts using a command; invokeUntyped reaches the rest.

export interface FolderMeta {
  id: string;
  name: string;
  parentId: string | null;
}

/** "note", "board" or "file". */
export type ItemKind = "note" | "board" | "file" | (string & {});

export interface NoteMeta {
  id: string;
  title: string;
  snippet: string;
  bodyEmpty: boolean;
  aliases: string[];
  folderId: string;
  diskFolderId: string;
  createdAt: number;
  updatedAt: number;
  pinned: boolean;
  origin: string | null;
  kind: ItemKind;
}

/** A member of the note summary, by which corpus_list may narrow its records. */
export type NoteField = keyof NoteMeta;

/**
 * The members the main window keeps of every note: what the list, the
 * sidebar and the palettes use. The snippet (the largest member) is asked
 * for only for the rows in sight.
 */
export const LISTED_FIELDS = [
  "id",
  "title",
  "bodyEmpty",
  "aliases",
  "folderId",
  "updatedAt",
  "pinned",
  "origin",
  "kind",
] as const satisfies readonly NoteField[];

/** A note as the main window's listing holds it. */
export type ListedNote = Pick<NoteMeta, (typeof LISTED_FIELDS)[number]>;

/** A note summary after a write: the same record with the file's new revision. */
export interface WrittenNote extends NoteMeta {
  revision: string;
}

export interface NoteRecord {
  id: string;
  folderId: string;
  diskFolderId: string;
  body: string;
  revision: string;
  createdAt: number;
  updatedAt: number;
  pinned: boolean;
  origin: string | null;
}

export interface OpenRequest {
  id: string;
  kind: string;
}

export interface FrontMatter {
  id: string;
  created: string;
  updated: string;
  locked: boolean;
  secure: boolean;
  localAiAllowed: boolean;
  pinned: boolean;
  /** The note's other front-matter lines, each "key: value". */
  fields: string[];
}

export interface SearchHit {
  id: string;
  title: string;
  folderId: string;
  kind: ItemKind;
  rank: number;
  snippet: string;
  matchStart: number;
  matchLen: number;
  /** [start, length] pairs in code points: into `title` for rank 0 and 1, into `snippet` for rank 2 and 3. */
  spans: [number, number][];
  updatedAt: number;
}

export interface TaskItem {
  noteId: string;
  noteTitle: string;
  line: number;
  text: string;
}

export interface ContentsRevision {
  contents: string;
  revision: string;
}

export interface VaultEntry {
  absPath: string;
  isTavrin: boolean;
  tavrinId: string | null;
  perms: "read-only" | "chats+inbox" | null;
  brainEnabled: boolean;
}

/** A connected vault ("brains") or a linked plain folder ("folders") of the vault list. */
export interface LinkedVault {
  id: string;
  label: string;
  absPath: string;
  tavrinId?: string | null;
  mode?: string | null;
  perms?: "read-only" | "chats+inbox";
  brainEnabled?: boolean;
  adopted?: boolean;
}

/** The vault list record the Settings screen shows. */
export interface VaultListRecord {
  corpus: VaultEntry | null;
  brains: LinkedVault[];
  folders: LinkedVault[];
  activeBrainId: string | null;
  developmentReadOnly: boolean;
}

export interface InspectReport {
  path: string;
  label: string;
  kind: "tavrin" | "markdown" | "empty";
  source: string;
  markdownFiles: number;
  otherFiles: number;
  folders: number;
  warnings: string[];
}

/** One view of the in-app Home folder browser. */
export interface VaultBrowserView {
  absolutePath: string;
  displayPath: string;
  homePath: string;
  directories: { name: string }[];
  canGoBack: boolean;
  canSelect: boolean;
  selectDisabledReason: string | null;
}

// On-device models, usage, the Librarian and the agent programs (the
// assistant tool panels).

/** The machine's processor, memory and the free space of the model store's volume. */
export interface MachineProfile {
  chip: string;
  ramGb: number;
  cpuCores: number;
  freeDiskGb: number;
}

export interface InstallProgress {
  bytes: number;
  done: boolean;
}

/** One on-device request in the compute queue; running entries have position 0 and no reason. */
export interface QueueEntry {
  requestId: string;
  model: string;
  reason: string;
  position: number;
}

export interface QueueStatus {
  waiting: QueueEntry[];
  running: QueueEntry[];
}

export interface UsageTokens {
  uncachedInputTokens: number;
  cachedInputTokens: number;
  cacheCreationTokens: number;
  outputTokens: number;
  reasoningTokens: number;
}

export type UsageRange = "24h" | "7d" | "30d" | "90d";

export interface UsageBucket {
  bucketStartMs: number;
  provider: string;
  model: string;
  tokens: UsageTokens;
  responses: number;
  sessions: number;
}

export interface UsageModel {
  provider: string;
  model: string;
  tokens: UsageTokens;
  responses: number;
  sessions: number;
}

export interface UsageSource {
  provider: string;
  status: "ok" | "partial" | "missing" | (string & {});
  scannedFiles: number;
  skippedFiles: number;
  malformedRecords: number;
  message: string | null;
}

export interface UsageReport {
  range: string;
  readAtMs: number;
  sinceMs: number;
  untilMs: number;
  bucketMs: number;
  totalSessions: number;
  buckets: UsageBucket[];
  models: UsageModel[];
  sources: UsageSource[];
}

export type TrustLevel = "off" | "suggest" | "tidy" | "organize";

export interface OrganizerStatus {
  running: boolean;
  trust: TrustLevel | (string & {});
  queued: number;
  lastRunAt: string | null;
  lastError: string | null;
  secureSkipped: number;
  modelOffline: boolean;
  busy: boolean;
}

/** A secure note the Librarian passed over, for review. */
export interface SecureHint {
  rel: string;
  title: string;
  flagged: boolean;
}

export interface AgentDetection {
  installed: boolean;
  version: string | null;
  authenticated: boolean;
}

export interface AntigravityStatus {
  platformSupported: boolean;
  installed: boolean;
  version: string | null;
  latestVersion: string;
  updateAvailable: boolean;
  signedIn: boolean;
  authorizationUrl?: string;
}

export type AntigravityAction = "status" | "install" | "remove" | "sign_in" | "sign_out";

export interface RemoteAgentStatus {
  paired: boolean;
  active: boolean;
  connected: boolean;
  relayUrl: string | null;
  lastError: string | null;
}

/** A private browser tab's area, in logical points from the main window's content area. */
export interface BrowserBounds {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** An update the updater's check found; `rid` names it for the install. */
export interface UpdateOffer {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: unknown;
}


// Chat: models, agent programs, on-device completions, AI-scoped note
// access and the chats the vault keeps.
export interface ChatModel {
  id: string;
  label: string;
  provider: string;
  endpoint: string;
  api: string;
  vision: boolean;
  isDefault: boolean;
  localDefault: boolean;
}

export interface DiscoveredModel {
  id: string;
  label: string;
  efforts: string[];
  fastTier: boolean;
  vision: boolean;
  isDefault: boolean;
}

export interface ChatSummary {
  slug: string;
  title: string;
  source: string;
  attachedTo: string;
  path: string;
  modifiedMs: number;
  pinned: boolean;
  model: string;
  provider: string;
}

/** The argument that names a channel a streaming command sends its messages to (openChannel makes one). */
export type Channel = { __velkinChannel: number };
type RootArgs = { root: string };
type ChatArgs = { root: string; slug: string };

type IdArgs = { id: string };

export interface Commands {
  // Listing, reading and writing notes
  /**
   * With `fields`, each note carries only those members (the reply's type
   * names the whole record: narrow it where the fields are asked for); with
   * `ids`, only those notes, in the listing's order.
   */
  corpus_list: {
    args: { limit?: number; fields?: readonly NoteField[]; ids?: readonly string[] } | undefined;
    reply: { folders: FolderMeta[]; notes: NoteMeta[] };
  };
  corpus_read: { args: IdArgs; reply: NoteRecord };
  corpus_write: {
    args: { id: string; body: string; expectedRevision: string; expectedBody?: string | null };
    reply: WrittenNote;
  };
  corpus_create: { args: { folderId: string; body: string; secure?: boolean | null }; reply: NoteMeta };
  corpus_discard_blank: { args: IdArgs; reply: null };
  corpus_search: { args: { query: string; limit?: number; includeReference?: boolean }; reply: SearchHit[] };
  corpus_tasks: { args: void; reply: TaskItem[] };
  corpus_toggle_task: { args: { id: string; line: number; expect: string }; reply: null };
  corpus_note_path: { args: IdArgs; reply: string };
  corpus_abs: { args: { rootId: string; rel: string }; reply: string };
  corpus_resolve_ref: { args: { target: string }; reply: string };

  // Front matter
  corpus_frontmatter: { args: IdArgs; reply: FrontMatter };
  corpus_set_pinned: { args: { id: string; pinned: boolean }; reply: null };
  corpus_set_locked: { args: { id: string; locked: boolean }; reply: null };
  corpus_set_secure: { args: { id: string; secure: boolean }; reply: null };
  corpus_set_local_ai_access: { args: { id: string; allowed: boolean }; reply: null };
  corpus_set_field: { args: { id: string; key: string; value: string }; reply: null };
  corpus_set_ai_field: { args: { id: string; key: string; value: string }; reply: null };

  // Moving items around
  corpus_move: { args: { id: string; targetFolder: string }; reply: NoteMeta };
  corpus_file_note: { args: IdArgs; reply: string };
  corpus_delete: { args: IdArgs; reply: null };
  corpus_purge: { args: IdArgs; reply: null };
  corpus_restore_file: { args: IdArgs; reply: string };
  corpus_create_folder: { args: { name: string; parentId?: string | null }; reply: FolderMeta };
  corpus_reveal_file: { args: IdArgs; reply: null };
  corpus_reveal: { args: void; reply: null };
  corpus_open_file: { args: IdArgs; reply: null };
  corpus_open_with_apps: { args: void; reply: string[] };
  corpus_open_file_with: { args: { id: string; app: string }; reply: null };
  corpus_import_file: { args: { rootId: string; path: string }; reply: string };
  corpus_pick_images: { args: void; reply: string[] };

  // Main tree, views, journal
  corpus_main_read: { args: void; reply: ContentsRevision };
  corpus_main_write: { args: { contents: string; expectedRevision: string }; reply: string };
  corpus_views_read: { args: void; reply: ContentsRevision };
  corpus_views_write: { args: { contents: string; expectedRevision: string }; reply: string };
  corpus_journal_read: { args: void; reply: string };
  corpus_journal_append: { args: { line: string }; reply: null };

  // Vaults
  corpus_status: { args: void; reply: boolean };
  corpus_list_config: { args: void; reply: VaultListRecord };
  tavrin_pick_folder: { args: void; reply: string | null };
  corpus_inspect_folder: { args: { path: string }; reply: InspectReport };
  corpus_init_tavrin: { args: { path: string; brainEnabled: boolean }; reply: string };
  corpus_choose_folder: { args: { path?: string | null }; reply: boolean };
  corpus_connect_brain: { args: { path?: string | null }; reply: boolean };
  corpus_switch_vault: { args: IdArgs; reply: boolean };
  corpus_refresh_active_vault: { args: void; reply: null };
  corpus_forget_brain: { args: IdArgs; reply: null };
  corpus_forget_folder: { args: IdArgs; reply: null };
  vault_browser_start: { args: { requireEmpty: boolean }; reply: VaultBrowserView };
  vault_browser_open_child: { args: { name: string }; reply: VaultBrowserView };
  vault_browser_go_back: { args: void; reply: VaultBrowserView };
  vault_browser_create_folder: { args: { name: string }; reply: VaultBrowserView };
  vault_browser_select: { args: void; reply: string };
  vault_browser_select_child: { args: { name: string }; reply: string };
  vault_browser_cancel: { args: void; reply: null };

  // Application settings, shortcuts, secrets
  app_settings_read: { args: void; reply: string };
  app_settings_write: { args: { contents: string }; reply: null };
  set_summon_shortcut: { args: { actionId: string; accelerator: string | null }; reply: null };
  set_hide_on_blur: { args: { hide: boolean }; reply: null };
  secret_store: { args: { name: string; value: string }; reply: null };
  secret_exists: { args: { name: string }; reply: boolean };
  secret_delete: { args: { name: string }; reply: null };

  // Windows and the save handshake
  hide_main_window: { args: void; reply: null };
  quit_flush_done: { args: { attemptId: number; ok: boolean; error?: string | null }; reply: null };
  workspace_take_open_request: { args: void; reply: OpenRequest | null };
  "plugin:app|version": { args: void; reply: string };

  // On-device models, usage, the Librarian, the agent programs
  system_profile: { args: void; reply: MachineProfile };
  local_model_install: {
    args: { requestId: string; repo: string; name: string; approxMb?: number | null; vision?: boolean | null };
    reply: null;
  };
  local_model_install_progress: { args: { name: string }; reply: InstallProgress };
  local_model_install_cancel: { args: { requestId: string }; reply: null };
  local_model_uninstall: { args: IdArgs; reply: null };
  local_model_default: { args: void; reply: string | null };
  local_model_set_default: { args: IdArgs; reply: null };
  local_queue_status: { args: void; reply: QueueStatus };
  local_queue_cancel: { args: { requestId: string }; reply: null };
  local_queue_prioritize: { args: { requestId: string }; reply: null };
  model_usage: { args: { range: UsageRange; refresh?: boolean }; reply: UsageReport };
  organizer_status: { args: void; reply: OrganizerStatus };
  organizer_set_trust: { args: { level: TrustLevel }; reply: null };
  organizer_set_brain: { args: { enabled: boolean }; reply: null };
  organizer_run_once: { args: void; reply: null };
  organizer_stop: { args: void; reply: null };
  organizer_secure_hints: { args: void; reply: SecureHint[] };
  organizer_dismiss_secure: { args: { rel: string }; reply: null };
  organizer_learn_field: { args: { note: string; key: string; value: string }; reply: null };
  cli_detect: { args: { provider: string }; reply: AgentDetection };
  antigravity_manage: { args: { action: AntigravityAction }; reply: AntigravityStatus };
  remote_agent_status: { args: void; reply: RemoteAgentStatus };
  remote_agent_pair: { args: { relayUrl: string }; reply: RemoteAgentStatus };
  remote_agent_start: { args: { relayUrl: string }; reply: RemoteAgentStatus };
  remote_agent_stop: { args: void; reply: RemoteAgentStatus };
  remote_agent_unpair: { args: void; reply: RemoteAgentStatus };

  // Main screen gaps: images pasted or dropped into the editor
  corpus_create_image_asset: { args: { rootId: string; name: string; base64: string }; reply: string };
  // Capture panel, quick note, documents: panels, imports, conversions
  summon: { args: void; reply: null };
  hide_capture_window: { args: void; reply: null };
  finish_capture_window: { args: void; reply: null };
  toggle_quick_window: { args: void; reply: null };
  hide_quick_window: { args: void; reply: null };
  show_main_window: { args: void; reply: null };
  corpus_settings_read: { args: { file: string }; reply: string };
  corpus_settings_write: { args: { file: string; contents: string }; reply: null };
  clipboard_has_files: { args: void; reply: boolean };
  clipboard_file_paths: { args: void; reply: string[] };
  corpus_convert_document: { args: IdArgs; reply: string };
  corpus_export_note_pdf: { args: { id: string; name: string; title: string }; reply: string };
  /** The note's PDF at a place picked in a save dialog; null when the dialog was cancelled. */
  corpus_export_note_pdf_to: { args: { id: string; name: string; title: string }; reply: string | null };
  // Private browser (src/browser/): tabs as native web views over the main window
  private_browser_create: { args: { tabId: string; url: string; bounds: BrowserBounds }; reply: null };
  private_browser_navigate: { args: { tabId: string; url: string }; reply: null };
  private_browser_back: { args: { tabId: string }; reply: null };
  private_browser_forward: { args: { tabId: string }; reply: null };
  private_browser_reload: { args: { tabId: string }; reply: null };
  private_browser_set_visible: { args: { tabId: string; visible: boolean }; reply: null };
  private_browser_set_bounds: { args: { tabId: string; bounds: BrowserBounds }; reply: null };
  private_browser_close: { args: { tabId: string }; reply: null };
  private_browser_media: { args: { tabId: string; action: "play" | "pause" | "stop" | "next" | "previous" }; reply: null };
  private_browser_media_state: { args: { tabId: string }; reply: "playing" | "paused" | "suspended" | "none" };

  // Updates (src/updates/): the updater's built-in operations and the restart after an install
  "plugin:updater|check": { args: void; reply: UpdateOffer | null };
  "plugin:updater|download_and_install": { args: { rid: number; onEvent: Channel }; reply: null };
  restart_after_flush: { args: void; reply: null };

  // Daily brief (src/brief/): development builds only; a release build refuses every one
  orlet_snapshot: { args: void; reply: unknown };
  orlet_write_config: { args: { config: unknown }; reply: unknown };
  orlet_write_watchlist: { args: { markdown: string }; reply: unknown };
  orlet_brief_skill: { args: void; reply: unknown };
  orlet_write_brief_skill: { args: { text: string | null }; reply: unknown };
  orlet_delivery_settings: { args: void; reply: unknown };
  orlet_write_delivery_settings: { args: { settings: unknown }; reply: unknown };
  // Chat
  chat_models: { args: void; reply: ChatModel[] };
  chat_messages_stream: {
    args: {
      messages: { role: string; content: string; images?: string[] }[];
      endpoint: string;
      model: string;
      requestId: string;
      onToken: Channel;
      temperature?: number;
      maxTokens?: number;
    };
    reply: string;
  };
  cli_models: { args: { provider: string; refresh?: boolean }; reply: DiscoveredModel[] };
  cli_complete: {
    args: {
      requestId: string;
      provider: string;
      model: string;
      prompt: string;
      timeoutMs?: number;
      reasoningEffort?: string;
      serviceTier?: string;
      /** Data addresses or bare Base64; a program that takes no pictures refuses with its sentence. */
      images?: string[];
    };
    reply: string;
  };
  cli_cancel: { args: { requestId: string }; reply: null };
  generate_image: { args: { requestId: string; root: string; slug: string; prompt: string; engine: string }; reply: string };
  corpus_notes_ai: { args: { modelId: string; endpoint: string }; reply: NoteMeta[] };
  corpus_read_ai: { args: { id: string; modelId: string; endpoint: string }; reply: { body: string; revision: string } };
  corpus_write_ai: {
    args: { id: string; body: string; modelId: string; endpoint: string; expectedRevision: string };
    reply: WrittenNote;
  };
  tavrin_list_chats: { args: RootArgs; reply: ChatSummary[] };
  tavrin_read_chat: { args: ChatArgs; reply: ContentsRevision };
  tavrin_write_chat: { args: ChatArgs & { contents: string; expectedRevision?: string }; reply: string };
  tavrin_rename_chat: { args: { root: string; oldSlug: string; newSlug: string }; reply: string };
  tavrin_archive_chat: { args: ChatArgs; reply: null };
  tavrin_delete_chat: { args: ChatArgs; reply: null };
  tavrin_reveal_chat: { args: ChatArgs; reply: null };
  tavrin_chat_folders: { args: RootArgs; reply: ContentsRevision };
  tavrin_write_chat_folders: { args: { root: string; contents: string; expectedRevision: string }; reply: string };
  show_chat_window: { args: void; reply: null };
  hide_chat_window: { args: void; reply: null };
  // Boards drawn in Excalidraw (src/boards/)
  corpus_read_board: { args: { id: string; knownRevision?: string }; reply: BoardRecord };
  corpus_write_board: { args: { id: string; body: string; expectedRevision: string }; reply: WrittenNote };
  corpus_create_board: { args: { folderId: string; name: string; body?: string | null }; reply: NoteMeta };
  corpus_rename_board: { args: { id: string; name: string }; reply: NoteMeta };
  corpus_image_data_url: { args: { rootId: string; rel: string }; reply: string };
}

/** A board as read: its Excalidraw document text and the revision a write is guarded by. */
export interface BoardRecord {
  id: string;
  folderId: string;
  /** Null when the read named a `knownRevision` that is still the board's. */
  body: string | null;
  revision: string;
  createdAt: number;
  updatedAt: number;
}
