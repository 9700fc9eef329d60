// Whether a window's page has been on screen yet. The hidden windows load at
// start-up so that they answer at once when summoned; what they show is
// fetched only once the person first sees them, keeping start-up's work
// (and its share of the vault registry's lock) for the main window.
import { useEffect, useState } from "react";

export function useShown(): boolean {
  const [shown, setShown] = useState(() => document.visibilityState === "visible");
  useEffect(() => {
    if (shown) return;
    const onVisible = () => {
      if (document.visibilityState === "visible") setShown(true);
    };
    document.addEventListener("visibilitychange", onVisible);
    onVisible();
    return () => document.removeEventListener("visibilitychange", onVisible);
  }, [shown]);
  return shown;
}
