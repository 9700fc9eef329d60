// Light or dark: the system's choice unless the settings pick one. The page
// always carries the theme in effect as data-theme on its root element, so
// the style sheets name each palette once.
import { useEffect, useSyncExternalStore } from "react";
import { loadSettings, useSettings } from "./appSettings";

const darkQuery = () => window.matchMedia?.("(prefers-color-scheme: dark)");

function followSystem(onChange: () => void): () => void {
  const q = darkQuery();
  q?.addEventListener("change", onChange);
  return () => q?.removeEventListener("change", onChange);
}

/** The theme in effect: the setting, or the system's choice while the setting follows it. */
export function useEffectiveTheme(): "light" | "dark" {
  const { theme } = useSettings();
  const systemDark = useSyncExternalStore(followSystem, () => darkQuery()?.matches ?? false);
  if (theme === "light" || theme === "dark") return theme;
  return systemDark ? "dark" : "light";
}

export function useTheme(): void {
  const theme = useEffectiveTheme();
  useEffect(() => {
    void loadSettings();
  }, []);
  useEffect(() => {
    document.documentElement.dataset.theme = theme;
  }, [theme]);
}
