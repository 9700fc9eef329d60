// uPlot formats numbers in navigator.language, which WebKit takes from the
// process's language; a POSIX one such as "C" is no language tag, and uPlot
// would throw as it loads. When the page's locale had to fall back, uPlot is
// given the same fallback before it is imported (this module is imported
// first).
import { uiLocale } from "../ui/locale";

if (uiLocale !== undefined && typeof navigator !== "undefined") {
  Object.defineProperty(navigator, "language", { value: uiLocale, configurable: true });
}
