// Files that come from outside the vault (a drop, copied files, a pasted
// image) and the documents that can be turned into editable copies. The
// page never reads the file system itself: the core authorises each dropped
// or copied path once, and corpus_import_file copies it into the vault's
// storage folder.
import { invoke, sentenceOf } from "../bridge/bridge";
import { imageFileName } from "../editor/images";
import { bytesToBase64 } from "../ui/base64";

const IMAGE_EXTENSIONS = new Set(["png", "jpg", "jpeg", "gif", "webp", "avif", "heic", "bmp", "svg"]);

/** Extensions of the documents the core converts into an editable DOCX copy. */
export const CONVERTIBLE_EXTENSIONS: readonly string[] = ["doc", "rtf", "odt", "pdf"];

/** The file name of a path ("/" separated). */
export function baseName(path: string): string {
  const trimmed = path.replace(/\/+$/, "");
  return trimmed.slice(trimmed.lastIndexOf("/") + 1);
}

/** The lower-cased extension of a path, or "" when its name has none. */
export function extensionOf(path: string): string {
  const name = baseName(path);
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : "";
}

export function isImagePath(path: string): boolean {
  return IMAGE_EXTENSIONS.has(extensionOf(path));
}

export function isConvertible(path: string): boolean {
  return CONVERTIBLE_EXTENSIONS.includes(extensionOf(path));
}

/**
 * A Markdown reference to a vault file: an inline image for pictures, a link
 * for anything else. The target is vault-relative with a leading "/" (the
 * editor resolves it from the vault's root), each part percent-encoded so
 * spaces and brackets in names survive.
 */
export function fileMarkdown(rel: string): string {
  const target = "/" + rel.split("/").filter(Boolean).map(encodeURIComponent).join("/");
  const label = baseName(rel).replace(/([\\[\]])/g, "\\$1");
  return isImagePath(rel) ? `![${label}](${target})` : `[${label}](${target})`;
}

/** The paths of a velkin:native-drop-authorized payload (anything malformed gives none). */
export function dropPaths(payload: unknown): string[] {
  const paths = (payload as { paths?: unknown } | null)?.paths;
  return Array.isArray(paths) ? paths.filter((p): p is string => typeof p === "string" && p !== "") : [];
}

export interface ImportOutcome {
  /** Vault paths of the copies, in the order of the paths given. */
  imported: string[];
  /** The core's sentence for each path it refused. */
  failures: string[];
}

/** Copies authorised paths into the vault one by one; a refusal of one does not stop the others. */
export async function importAuthorized(paths: readonly string[]): Promise<ImportOutcome> {
  const outcome: ImportOutcome = { imported: [], failures: [] };
  for (const path of paths) {
    try {
      outcome.imported.push(await invoke("corpus_import_file", { rootId: "default", path }));
    } catch (err) {
      outcome.failures.push(sentenceOf(err));
    }
  }
  return outcome;
}

/** Files copied in the file manager: granted by the core once per copy, then imported. */
export async function importCopiedFiles(): Promise<ImportOutcome> {
  const paths = await invoke("clipboard_file_paths");
  return importAuthorized(paths);
}

/** True when a paste carries files rather than text (files copied in a file manager, or image data). */
export function pasteCarriesFiles(data: Pick<DataTransfer, "types" | "files"> | null): boolean {
  if (!data) return false;
  if (data.files && data.files.length > 0) return true;
  const types = Array.from(data.types ?? []);
  return types.includes("Files") || types.includes("text/uri-list") || types.includes("x-special/gnome-copied-files");
}

/**
 * Stores image data (a paste, a drop) as an image of the vault under `name`,
 * by default the name imageFileName gives it; resolves with its vault path.
 */
export async function storePastedImage(file: Blob & { name?: string }, name?: string): Promise<string> {
  const bytes = new Uint8Array(await file.arrayBuffer());
  const stored = name ?? imageFileName({ type: file.type, name: file.name ?? "" }, new Date());
  return invoke("corpus_create_image_asset", { rootId: "default", name: stored, base64: bytesToBase64(bytes) });
}

/** The file name of a note's PDF copy: its title made safe for one path component. */
export function pdfNameFor(title: string): string {
  const stem = title
    .replace(/[/\\:*?"<>|\u0000-\u001f]/g, " ")
    .replace(/\s+/g, " ")
    .trim()
    .replace(/^\.+/, "")
    .slice(0, 120)
    .trim();
  return `${stem || "Note"}.pdf`;
}
