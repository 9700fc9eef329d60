// Loads the board screen the first time a board is opened: Excalidraw is
// large, and the main screen's first paint must not wait for it.
//
// Excalidraw fetches its fonts by URL, from window.EXCALIDRAW_ASSET_PATH and
// else from a public CDN. The build copies its fonts to /fonts/<Family>/ and
// its style sheet to /excalidraw.css (whose url()s name ./fonts/…), so the
// path is this page's own origin and nothing is fetched from elsewhere. The
// path is set before the package is first evaluated.
import type { ComponentType } from "react";

declare global {
  interface Window {
    EXCALIDRAW_ASSET_PATH?: string | string[];
    EXCALIDRAW_THROTTLE_RENDER?: boolean;
  }
}

export const BOARD_STYLESHEET = "/excalidraw.css";

function addStylesheet(): Promise<void> {
  if (document.querySelector(`link[data-board-styles]`)) return Promise.resolve();
  return new Promise((resolve) => {
    const link = document.createElement("link");
    link.rel = "stylesheet";
    link.href = BOARD_STYLESHEET;
    link.dataset.boardStyles = "";
    // A missing sheet leaves the board unstyled, not unusable.
    link.onload = link.onerror = () => resolve();
    document.head.appendChild(link);
  });
}

export async function loadBoardEditor(): Promise<{ default: ComponentType<{ id: string }> }> {
  // Whole, not "/": Excalidraw resolves a rooted path against
  // location.origin, which is "null" for the application's own scheme.
  window.EXCALIDRAW_ASSET_PATH = new URL("/", window.location.href).href;
  // Excalidraw draws the scene at most once a frame rather than on every
  // pointer move: on a large board one drawing takes longer than a frame,
  // and a drag would otherwise queue a drawing per move.
  window.EXCALIDRAW_THROTTLE_RENDER = true;
  const [, module] = await Promise.all([addStylesheet(), import("./BoardEditor")]);
  return { default: module.BoardEditor };
}
