// Images from the vault placed on a board, with no Excalidraw in it (so it is
// tested on its own): which vault files can go on a board, how large an image
// is drawn, where it goes, and whether the board still has room for it.
//
// A board carries its images inside its file (the document's "files", as
// data URLs), so it shows the same on every device and in every other
// Excalidraw. The core reads a vault image as a data URL; large pictures are
// scaled down before they go in, as Excalidraw does with pasted ones.
import type { ListedNote } from "../bridge/commands";
import { isImagePath } from "../documents/files";
import { isRetired } from "../main/listing";

/** The most text the core accepts for one board (its validator's limit, 8 MB). */
export const MAX_BOARD_CHARS = 8_000_000;
/** The most embedded images the core accepts for one board. */
export const MAX_BOARD_FILES = 1000;
/** Images larger than this on either side are scaled down before they go on a board. */
export const MAX_IMAGE_SIDE = 1440;
/** The longest side an inserted image is first drawn with, in scene units at zoom 1. */
export const PLACED_IMAGE_SIDE = 480;

/** The vault's image files that can go on a board, by name (none from the Trash or Archive). */
export function vaultImages<T extends ListedNote>(items: readonly T[]): T[] {
  return items
    .filter((n) => n.kind === "file" && isImagePath(n.id) && !isRetired(n))
    .sort((a, b) => a.title.localeCompare(b.title) || (a.id < b.id ? -1 : 1));
}

/** `width` × `height` scaled down (never up) so its longer side is at most `max`; whole numbers, at least 1. */
export function fitSize(width: number, height: number, max: number): { width: number; height: number } {
  const w = Math.max(1, width);
  const h = Math.max(1, height);
  const scale = Math.min(1, max / Math.max(w, h));
  return { width: Math.max(1, Math.round(w * scale)), height: Math.max(1, Math.round(h * scale)) };
}

/** The parts of Excalidraw's view state that say what is in sight. */
export interface ViewState {
  scrollX: number;
  scrollY: number;
  width: number;
  height: number;
  zoom: { value: number };
}

/** Where an image of this size goes: centred in what is in sight, at the size that reads well at the current zoom. */
export function placeImage(view: ViewState, natural: { width: number; height: number }) {
  const zoom = view.zoom.value > 0 ? view.zoom.value : 1;
  const size = fitSize(natural.width, natural.height, PLACED_IMAGE_SIDE / zoom);
  const centerX = -view.scrollX + view.width / 2 / zoom;
  const centerY = -view.scrollY + view.height / 2 / zoom;
  return { x: Math.round(centerX - size.width / 2), y: Math.round(centerY - size.height / 2), ...size };
}

/**
 * Why an image cannot go on a board whose text is `boardChars` long and
 * which embeds `files` images, or null when it fits. The core would refuse
 * the save anyway; saying so before the image is placed keeps the board savable.
 */
export function roomForImage(boardChars: number, files: number, dataUrlChars: number): string | null {
  if (files + 1 > MAX_BOARD_FILES) return `This board already holds ${MAX_BOARD_FILES} images, the most a board can hold.`;
  if (boardChars + dataUrlChars > MAX_BOARD_CHARS) {
    const mb = (n: number) => (n / 1_000_000).toFixed(1);
    return `This image (${mb(dataUrlChars)} MB) would make the board larger than ${mb(MAX_BOARD_CHARS)} MB, the most a board can hold; it was not added.`;
  }
  return null;
}

/** The MIME type of a data URL ("" when it is not one). */
export function dataUrlType(url: string): string {
  const match = /^data:([^;,]+)[;,]/.exec(url);
  return match ? match[1]!.toLowerCase() : "";
}
