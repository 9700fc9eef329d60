// Light or dark: the system's choice unless the settings pick one.
import { useEffect } from "react";
import { loadSettings, useSettings } from "./appSettings";

export function useTheme(): void {
  const { theme } = useSettings();
  useEffect(() => {
    void loadSettings();
  }, []);
  useEffect(() => {
    const root = document.documentElement;
    if (theme === "system") delete root.dataset.theme;
    else root.dataset.theme = theme;
  }, [theme]);
}
