// Images sent with a chat message: pasted, dropped or picked into the
// composer, shown as thumbnails, and sent as data addresses (the form both
// the on-device model and the agent programs' commands take).
import { bytesToBase64 } from "../ui/base64";

/** Picture formats the models read. */
export const CHAT_IMAGE_TYPES: readonly string[] = ["image/png", "image/jpeg", "image/gif", "image/webp"];
/** Per image: larger ones are refused before they are read. */
export const MAX_CHAT_IMAGE_BYTES = 10_000_000;
/** Per message. */
export const MAX_CHAT_IMAGES = 6;

export interface ChatImage {
  name: string;
  /** "data:<type>;base64,…" */
  dataUrl: string;
}

interface Candidate {
  name: string;
  type: string;
  size: number;
}

/**
 * Which of the offered files may go with the message (their indexes, in
 * order) and a sentence for each that may not; `already` images are
 * attached before these.
 */
export function screenImages(files: readonly Candidate[], already: number): { accepted: number[]; refusals: string[] } {
  const accepted: number[] = [];
  const refusals: string[] = [];
  files.forEach((f, i) => {
    const name = f.name || "pasted image";
    if (!CHAT_IMAGE_TYPES.includes(f.type.toLowerCase())) {
      refusals.push(`${name} is not a PNG, JPEG, GIF or WebP picture, so it was not attached.`);
    } else if (f.size > MAX_CHAT_IMAGE_BYTES) {
      refusals.push(`${name} is larger than ${MAX_CHAT_IMAGE_BYTES / 1_000_000} MB, so it was not attached.`);
    } else if (already + accepted.length >= MAX_CHAT_IMAGES) {
      refusals.push(`A message takes at most ${MAX_CHAT_IMAGES} pictures; ${name} was not attached.`);
    } else {
      accepted.push(i);
    }
  });
  return { accepted, refusals };
}

/** The files that may go with the message, read as data addresses, and the sentences for the others. */
export async function readChatImages(files: readonly File[], already: number): Promise<{ images: ChatImage[]; refusals: string[] }> {
  const { accepted, refusals } = screenImages(files, already);
  const images: ChatImage[] = [];
  for (const i of accepted) {
    const file = files[i]!;
    try {
      const bytes = new Uint8Array(await file.arrayBuffer());
      images.push({ name: file.name || "pasted image", dataUrl: `data:${file.type.toLowerCase()};base64,${bytesToBase64(bytes)}` });
    } catch {
      refusals.push(`${file.name || "The pasted image"} could not be read, so it was not attached.`);
    }
  }
  return { images, refusals };
}

/** The image files among a paste's or a drop's items. */
export function imageFiles(list: FileList | readonly File[] | null | undefined): File[] {
  return list ? Array.from(list).filter((f) => f.type.startsWith("image/")) : [];
}
