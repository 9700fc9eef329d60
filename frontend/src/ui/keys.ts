// Keyboard shortcuts as note-takers expect them: "Mod" is Ctrl here (and
// Command on a Mac keyboard), written like "Mod+Shift+F".

export interface Chord {
  mod: boolean;
  shift: boolean;
  alt: boolean;
  key: string;
}

export function parseChord(text: string): Chord {
  const parts = text.split("+");
  const key = parts.pop()!.toLowerCase();
  const has = (m: string) => parts.some((p) => p.toLowerCase() === m);
  return { mod: has("mod") || has("ctrl"), shift: has("shift"), alt: has("alt"), key };
}

function keyOf(e: Pick<KeyboardEvent, "key" | "code">): string {
  // With Shift held, "f" arrives as "F" and "," may arrive as "<": prefer the physical key.
  if (/^Key[A-Z]$/.test(e.code)) return e.code.slice(3).toLowerCase();
  if (/^Digit[0-9]$/.test(e.code)) return e.code.slice(5);
  if (e.code === "Comma") return ",";
  return e.key.toLowerCase();
}

export function matches(
  e: Pick<KeyboardEvent, "key" | "code" | "ctrlKey" | "metaKey" | "shiftKey" | "altKey">,
  chord: string,
): boolean {
  const c = parseChord(chord);
  return (
    c.mod === (e.ctrlKey || e.metaKey) && c.shift === e.shiftKey && c.alt === e.altKey && c.key === keyOf(e)
  );
}

/** The chord as shown to a person: "Ctrl+Shift+F". */
export function showChord(chord: string): string {
  return chord.replace(/\bMod\b/g, "Ctrl");
}

/** The accelerator a key press stands for, in the shell's notation ("Alt+Shift+K"), or null for a lone modifier. */
export function acceleratorFromEvent(e: Pick<KeyboardEvent, "key" | "code" | "ctrlKey" | "altKey" | "shiftKey" | "metaKey">): string | null {
  if (["Control", "Alt", "Shift", "Meta", "AltGraph"].includes(e.key)) return null;
  let key: string;
  if (/^Key[A-Z]$/.test(e.code)) key = e.code.slice(3);
  else if (/^Digit[0-9]$/.test(e.code)) key = e.code.slice(5);
  else if (e.code === "Space") key = "Space";
  else if (/^F\d{1,2}$/.test(e.key)) key = e.key;
  else if (e.key.length === 1) key = e.key.toUpperCase();
  else key = e.key;
  const parts = [e.ctrlKey && "Ctrl", e.altKey && "Alt", e.shiftKey && "Shift", e.metaKey && "Super", key].filter(Boolean);
  return parts.join("+");
}
