// uPlot formats numbers in navigator.language, which WebKit takes from the
// process's language; a POSIX one such as "C" is no language tag, and uPlot
// would throw as it loads. Such a value is replaced by English before uPlot
// is imported (this module is imported first).
if (typeof navigator !== "undefined") {
  try {
    new Intl.NumberFormat(navigator.language);
  } catch {
    Object.defineProperty(navigator, "language", { value: "en", configurable: true });
  }
}
export {};
