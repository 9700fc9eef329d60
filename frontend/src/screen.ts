export type ScreenName = "main" | "capture" | "quick" | "chat";

const OTHER_SCREENS: readonly ScreenName[] = ["capture", "quick", "chat"];

/** Exactly "capture", "quick" or "chat" pick that screen; anything else (or nothing) is the main screen. */
export function screenFromSearch(search: string): ScreenName {
  const value = new URLSearchParams(search).get("window");
  return OTHER_SCREENS.find((s) => s === value) ?? "main";
}
