// The locale numbers and dates are written in. The page's default comes from
// the process's language, and a POSIX one such as "C" is no language tag:
// WebKit's number formatting then throws. Such a default falls back to
// English.
function usable(): string | undefined {
  try {
    new Intl.NumberFormat().format(1);
    if (typeof navigator !== "undefined") new Intl.NumberFormat(navigator.language);
    new Intl.DateTimeFormat().format(0);
    return undefined;
  } catch {
    return "en";
  }
}

export const uiLocale: string | undefined = usable();
