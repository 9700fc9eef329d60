// Images pasted or dropped into a note: each is stored in the vault as an
// image asset by the core, and a Markdown image link to it, relative to the
// note's folder, goes where the text cursor (or the drop) was. The editor
// then shows it inline like any other image of the note.
import { invoke } from "../bridge/bridge";

/** The image types the vault stores, by MIME type, with the extension the file gets. */
const EXTENSIONS: Record<string, string> = {
  "image/png": "png",
  "image/jpeg": "jpg",
  "image/gif": "gif",
  "image/webp": "webp",
  "image/heic": "heic",
  "image/heif": "heif",
  "image/avif": "avif",
  "image/bmp": "bmp",
  "image/tiff": "tiff",
};

const KNOWN = new Set(["png", "jpg", "jpeg", "gif", "webp", "heic", "heif", "avif", "bmp", "tiff", "tif"]);

/** The files of a paste or drop that are images the vault can store. */
export function imageFiles<T extends { type: string }>(files: ArrayLike<T> | null | undefined): T[] {
  return Array.from(files ?? []).filter((f) => f.type in EXTENSIONS);
}

function stamp(d: Date): string {
  const two = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}${two(d.getMonth() + 1)}${two(d.getDate())}-${two(d.getHours())}${two(d.getMinutes())}${two(d.getSeconds())}`;
}

/**
 * The file name an image is stored under: its own name when it has one with
 * a stored image extension (clipboard images are all called "image.png"),
 * else "pasted-<date>-<time>.<ext>". No folder part, no leading dot.
 */
export function imageFileName(file: { type: string; name: string }, now: Date): string {
  const ext = EXTENSIONS[file.type] ?? "png";
  const base = (file.name.split(/[\\/]/).pop() ?? "").replace(/^\.+/, "").trim();
  const dot = base.lastIndexOf(".");
  const ownExt = dot > 0 ? base.slice(dot + 1).toLowerCase() : "";
  if (base && base.toLowerCase() !== "image.png" && KNOWN.has(ownExt)) return base;
  return `pasted-${stamp(now)}.${ext}`;
}

/** The path of `target` (vault-relative) as seen from the folder of the note at `notePath`. */
export function relativeTo(notePath: string, target: string): string {
  const from = notePath.split("/").slice(0, -1).filter(Boolean);
  const to = target.split("/").filter(Boolean);
  let common = 0;
  while (common < from.length && common < to.length - 1 && from[common] === to[common]) common++;
  return [...from.slice(common).map(() => ".."), ...to.slice(common)].join("/");
}

/** A Markdown image link; the path is percent-encoded where Markdown or the editor's image pattern would stop. */
export function imageMarkdown(alt: string, path: string): string {
  const link = encodeURI(path).replace(/\(/g, "%28").replace(/\)/g, "%29");
  const text = alt.replace(/[\[\]\n]/g, " ").trim();
  return `![${text}](${link})`;
}

/** A "/"-separated path with its empty, "." and ".." parts worked out (never above the top). */
function normalize(path: string): string {
  const out: string[] = [];
  for (const part of path.split("/")) {
    if (part === "" || part === ".") continue;
    if (part === "..") out.pop();
    else out.push(part);
  }
  return out.join("/");
}

/**
 * Finds the file an image link of the note `noteId` shows: a link starting
 * with "/" is read from the vault's root, any other from the note's folder.
 * The note's path is asked once, on the first image.
 */
export function imageResolver(noteId: string): (src: string) => Promise<string | null> {
  let notePath: Promise<string> | null = null;
  return async (src) => {
    notePath ??= invoke("corpus_note_path", { id: noteId });
    const path = await notePath.catch(() => "");
    const dir = path.includes("/") ? path.slice(0, path.lastIndexOf("/")) : "";
    let decoded = src;
    try {
      decoded = decodeURI(src);
    } catch {
      // Keep it as written.
    }
    const rel = normalize(decoded.startsWith("/") ? decoded : `${dir}/${decoded}`);
    return invoke("corpus_abs", { rootId: "default", rel }).catch(() => null);
  };
}
