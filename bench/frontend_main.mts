// The main screen in the real engine (WebKitGTK) on a large vault, driven
// through the end-to-end harness: bench/frontend_main.sh unpacks the corpus
// and runs this; each launch gets an X screen of its own, 1920×1080.
// Measures, and prints beside each goal:
//  - start to the first rows of the note list painted, cold (a new home: no
//    caches of the application) and warm (the same home started again);
//  - opening a note: the click to the editor painted (the first open also
//    loads the editor's code, so it is shown apart);
//  - a key press to the frame that shows it, typing into a 200 KB note;
//  - search as you type: each key press to its results painted (warm);
//  - scrolling the whole list: long tasks (or frame gaps) over 50 ms and the
//    most rows in the document at any time;
//  - the main screen's scripts, Brotli-compressed (the build's bundle report);
//  - the proportional set size of the application and its WebKit processes.
//
// Environment: VELKIN_BIN, CORPUS_DIR (an unpacked vault to use; it gets a
// note of 200 KB), FRONTEND_REPORT (the build's frontend-dist-report.json),
// EXPORT (a file for the figures as JSON).
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import type { WebDriver } from "selenium-webdriver";
import { By, Key, launch, START_DEADLINE_MS, until, type Launch } from "../frontend/tests/e2e/harness.ts";

const corpus = process.env.CORPUS_DIR!;
const LONG_TITLE = "Benchmark long note";
const SCREEN = "1920x1080";

function percentile(values: number[], p: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  if (sorted.length === 0) return NaN;
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)]!;
}

/** A note of about 200 KB made of the corpus's own pages. */
function writeLongNote(): void {
  const pages: string[] = [];
  const walk = (dir: string) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      if (pages.join("").length > 200_000) return;
      const full = path.join(dir, entry.name);
      if (entry.isDirectory() && !entry.name.startsWith(".")) walk(full);
      else if (entry.name.endsWith(".md")) pages.push(readFileSync(full, "utf8").replace(/^# /gm, "## "));
    }
  };
  walk(path.join(corpus, "pages", "common"));
  const body = `# ${LONG_TITLE}\n\n${pages.join("\n")}`.slice(0, 200 * 1024);
  writeFileSync(path.join(corpus, `${LONG_TITLE}.md`), body + "\n");
}

/** The PSS of a process and all its descendants, from /proc/PID/smaps_rollup, in KiB. */
function pssTree(root: number): { kib: number; processes: string[]; web: number | null } {
  const parent = new Map<number, number>();
  const name = new Map<number, string>();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const close = stat.lastIndexOf(")");
      name.set(Number(entry), stat.slice(stat.indexOf("(") + 1, close));
      parent.set(Number(entry), Number(stat.slice(close + 2).split(" ")[1]));
    } catch {
      // gone meanwhile
    }
  }
  const tree = new Set([root]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const [pid, ppid] of parent) {
      if (tree.has(ppid) && !tree.has(pid)) {
        tree.add(pid);
        grew = true;
      }
    }
  }
  let kib = 0;
  const processes: string[] = [];
  let web: number | null = null;
  for (const pid of tree) {
    if (name.get(pid)?.startsWith("WebKitWebProces")) web = pid;
    try {
      const pss = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"));
      if (pss) {
        kib += Number(pss[1]);
        processes.push(`${name.get(pid)} ${(Number(pss[1]) / 1024).toFixed(0)} MB`);
      }
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return { kib, processes, web };
}

/**
 * Where a process's PSS lies, from /proc/PID/smaps: the mappings with the
 * most, by what they map (a file's name, or anonymous memory and the heap),
 * in MB, largest first.
 */
function pssByMapping(pid: number, top = 6): string[] {
  const by = new Map<string, number>();
  let what = "";
  try {
    for (const line of readFileSync(`/proc/${pid}/smaps`, "utf8").split("\n")) {
      const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
      if (head) {
        const name = head[1]!.trim();
        what = name === "" ? "anonymous" : name.startsWith("/") ? path.basename(name) : name;
        continue;
      }
      const pss = /^Pss:\s+(\d+) kB/.exec(line);
      if (pss) by.set(what, (by.get(what) ?? 0) + Number(pss[1]));
    }
  } catch {
    return [];
  }
  return [...by].sort((a, b) => b[1] - a[1]).slice(0, top).map(([name, kib]) => `${name} ${(kib / 1024).toFixed(0)} MB`);
}

/**
 * The start's timeline, in ms after the process began: the page's own marks
 * (navigation, scripts, the screen's module, the first rows asked, answered
 * and painted) and, from the bridge trace, when the core heard and answered
 * the first listings.
 */
async function startTimeline(app: Launch): Promise<Record<string, number>> {
  const began = app.startedAt();
  const page = await app.driver.executeScript<Record<string, number>>(`
    const at = (t) => Math.round(performance.timeOrigin + t);
    const out = { "page navigation began": at(0) };
    const nav = performance.getEntriesByType("navigation")[0];
    if (nav) {
      out["page html fetched"] = at(nav.responseEnd);
      out["page DOM loaded"] = at(nav.domContentLoadedEventEnd);
    }
    const scripts = performance.getEntriesByType("resource").filter((e) => e.name.endsWith(".js"));
    if (scripts.length) out["page scripts fetched"] = at(Math.max(...scripts.map((e) => e.responseEnd)));
    for (const m of performance.getEntriesByType("mark")) {
      if (m.name.startsWith("velkin:")) out["page " + m.name.slice(7)] = at(m.startTime);
    }
    return out;`);
  const trace: Record<string, number> = {};
  for (const line of readFileSync(path.join(app.home, "trace.jsonl"), "utf8").split("\n")) {
    if (!line.includes('"cmd":"corpus_list"') && !line.startsWith('{"kind":"page"') && !line.startsWith('{"kind":"window"') && !line.startsWith('{"kind":"startup"')) continue;
    let entry: { kind?: string; window?: string; cmd?: string; at?: number; detail?: string };
    try {
      entry = JSON.parse(line);
    } catch {
      continue;
    }
    // The trace of an earlier launch in the same home comes first.
    if (entry.at === undefined || entry.at < began) continue;
    const key =
      entry.kind === "startup" ? `core start-up ${entry.detail}`
      : entry.kind === "window" ? `core window ${JSON.parse(entry.detail ?? "{}").label} made`
      : entry.kind === "page" ? `core page ${entry.window} loaded`
      : entry.cmd === "corpus_list" && entry.window === "main" ? `core main corpus_list ${entry.kind}`
      : null;
    if (key) {
      let k = key;
      for (let n = 2; k in trace; n++) k = `${key} #${n}`;
      trace[k] = entry.at;
    }
  }
  const all = { ...page, ...trace };
  return Object.fromEntries(Object.entries(all).map(([k, v]) => [k, v - began] as const).sort((a, b) => a[1] - b[1]));
}

async function startOn(home?: string): Promise<{ app: Launch; firstRowsMs: number }> {
  const app = await launch(
    home ? {} : { "config/com.velkin.app/corpus.json": JSON.stringify({ version: 1, corpus: { absPath: corpus } }) },
    { ...(home ? { home } : {}), screen: SCREEN },
  );
  const { driver } = app;
  await driver.manage().setTimeouts({ script: 600_000, pageLoad: START_DEADLINE_MS });
  const painted = await driver.wait(
    async () =>
      driver.executeScript<number | null>(
        `const m = performance.getEntriesByName("velkin:first-rows-painted")[0];
         return m ? performance.timeOrigin + m.startTime : null;`,
      ),
    START_DEADLINE_MS * 2,
  );
  // The figures are for this screen, not whatever X server happened to be there.
  const screen = await driver.executeScript<string>("return `${screen.width}x${screen.height}`");
  if (screen !== SCREEN) throw new Error(`the launch's screen is ${screen}, not ${SCREEN}`);
  return { app, firstRowsMs: painted - app.startedAt() };
}

// In the page: the time from the next key press to the frame after the first
// change of the elements `selector` names (the key press's own frame when
// none is given), or null when nothing changed within `waitMs`.
const ARM_KEY_TO_PAINT = `
  const [selector, waitMs] = arguments;
  window.__bench = new Promise((resolve) => {
    const onKey = (e) => {
      document.removeEventListener("keydown", onKey, true);
      const start = e.timeStamp > 0 && e.timeStamp <= performance.now() ? e.timeStamp : performance.now();
      const painted = () => requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0));
      if (!selector) return painted();
      const targets = [...document.querySelectorAll(selector)];
      const observer = new MutationObserver(() => { observer.disconnect(); clearTimeout(timer); painted(); });
      for (const t of targets) observer.observe(t, { childList: true, subtree: true, characterData: true });
      const timer = setTimeout(() => { observer.disconnect(); resolve(null); }, waitMs);
    };
    document.addEventListener("keydown", onKey, true);
  });`;
const TAKE = `const done = arguments[0]; window.__bench.then((ms) => done(ms), (e) => done(null));`;

async function keyToPaint(driver: WebDriver, text: string, selector: string | null, pauseMs: number): Promise<number[]> {
  const times: number[] = [];
  for (const ch of text) {
    await driver.executeScript(ARM_KEY_TO_PAINT, selector, 3000);
    await driver.switchTo().activeElement().sendKeys(ch);
    let ms: number | null = null;
    try {
      ms = await driver.executeAsyncScript<number | null>(TAKE);
    } catch (err) {
      console.error(`no figure for ${JSON.stringify(ch)}: ${(err as Error).name} ${(err as Error).message}`);
    }
    if (ms !== null) times.push(ms);
    await sleep(pauseMs);
  }
  return times;
}

// In the page: clicks the row at `index` and answers the time to the frame
// after the editor showed that row's note, with the open's steps the page
// marked (velkin:open-*) and the editor's appearance, each in ms after the
// click. (The editor's text area may be the same element from note to note.)
const OPEN_ROW = `
  const [index, done] = arguments;
  const row = document.querySelectorAll('[data-testid="note-row"]')[index];
  const id = row.getAttribute("data-note-id");
  const before = document.querySelector('[data-testid="note-editor"]');
  const start = performance.now();
  const observer = new MutationObserver(() => {
    const panes = [...document.querySelectorAll('[data-testid="editor"]')];
    // An editor that does not name its note (an older build) is new for each note.
    const named = panes.some((e) => e.hasAttribute("data-note-id"));
    const editor = named
      ? panes.find((e) => e.getAttribute("data-note-id") === id)?.querySelector('[data-testid="note-editor"]')
      : document.querySelector('[data-testid="note-editor"]');
    if (!editor || (!named && editor === before)) return;
    observer.disconnect();
    const shown = performance.now() - start;
    requestAnimationFrame(() => setTimeout(() => {
      const steps = { "editor in the page": shown };
      for (const m of performance.getEntriesByType("mark")) {
        if (m.name.startsWith("velkin:open-") && m.startTime >= start) steps[m.name.slice(12)] = m.startTime - start;
      }
      done({ ms: performance.now() - start, steps });
    }, 0));
  });
  observer.observe(document.body, { childList: true, subtree: true });
  row.click();`;

// In the page: scrolls the note list from top to bottom, two screens a frame.
const SCROLL_ALL = `
  const done = arguments[0];
  const list = document.querySelector('[data-testid="note-list"]');
  const longtask = (PerformanceObserver.supportedEntryTypes || []).includes("longtask");
  const long = [];
  let observer = null;
  if (longtask) {
    observer = new PerformanceObserver((l) => l.getEntries().forEach((e) => long.push(e.duration)));
    observer.observe({ type: "longtask" });
  }
  const gaps = [];
  let maxRows = 0, frames = 0, last = performance.now();
  const begin = last;
  list.scrollTop = 0;
  const step = () => {
    const now = performance.now();
    if (now - last > 50) gaps.push(now - last);
    last = now;
    frames++;
    maxRows = Math.max(maxRows, document.querySelectorAll('[data-testid="note-row"]').length);
    if (list.scrollTop + list.clientHeight >= list.scrollHeight - 1) {
      observer?.disconnect();
      done({ longtask, long, gaps, maxRows, frames, ms: now - begin, height: list.scrollHeight });
      return;
    }
    list.scrollTop += 2 * list.clientHeight;
    requestAnimationFrame(step);
  };
  requestAnimationFrame(step);`;

const fmt = (n: number, digits = 0) => (Number.isFinite(n) ? n.toFixed(digits) : "n/a");

async function main(): Promise<void> {
  writeLongNote();
  const figures: Record<string, unknown> = {};

  // Cold: a home of its own, so nothing of the application's is cached yet.
  const cold = await startOn();
  figures.firstRowsColdMs = cold.firstRowsMs;
  figures.startTimelineCold = await startTimeline(cold.app);
  // The count shows once the whole listing is here (the first rows come before it).
  const rowsListed = await cold.app.driver.wait(
    async () =>
      cold.app.driver.executeScript<string | null>(`return document.querySelector("#list-heading .muted")?.textContent ?? null`),
    START_DEADLINE_MS,
  );
  figures.wholeListingMs = Date.now() - cold.app.startedAt();
  figures.notesListed = Number(rowsListed);
  const home = cold.app.home;
  await cold.app.close({ keepHome: true });

  const warm = await startOn(home);
  figures.firstRowsWarmMs = warm.firstRowsMs;
  figures.startTimelineWarm = await startTimeline(warm.app);
  const { app } = warm;
  const { driver } = app;
  try {
    await sleep(2000); // let the start settle (the listing's follow-ups, the trees)
    const started = pssTree(app.pid());
    figures.pssAfterStartKiB = started.kib;
    figures.pssProcessesAfterStart = started.processes;
    figures.pssCoreAfterStart = pssByMapping(app.pid());
    figures.pssWebAfterStart = started.web ? pssByMapping(started.web) : [];

    // Opening notes from the list: the first loads the editor's code.
    const opened: { ms: number; steps: Record<string, number> }[] = [];
    for (let i = 0; i < 11; i++) opened.push(await driver.executeAsyncScript<{ ms: number; steps: Record<string, number> }>(OPEN_ROW, (i + 1) % 8));
    const opens = opened.map((o) => o.ms);
    figures.openFirstMs = opens[0];
    figures.openMs = { p50: percentile(opens.slice(1), 50), p95: percentile(opens.slice(1), 95), n: opens.length - 1 };
    // Where an open's time goes: the median of each step after the click.
    const stepNames = [...new Set(opened.slice(1).flatMap((o) => Object.keys(o.steps)))];
    figures.openSteps = Object.fromEntries(
      stepNames
        .map((name) => [name, percentile(opened.slice(1).map((o) => o.steps[name] ?? NaN).filter(Number.isFinite), 50)] as const)
        .sort((a, b) => a[1] - b[1]),
    );

    // Typing into the 200 KB note, at its end.
    await driver.findElement(By.xpath(`//*[@data-testid="note-row"][.//*[text()="${LONG_TITLE}"]]`)).click();
    const editor = await driver.wait(until.elementLocated(By.css('[data-testid="note-editor"]')), 30_000);
    await driver.wait(async () => (await editor.getText()).includes(LONG_TITLE), 30_000);
    await editor.click();
    await driver.switchTo().activeElement().sendKeys(Key.chord(Key.CONTROL, Key.END));
    const typing = await keyToPaint(driver, " the quick brown fox jumps over the lazy dog and keeps on typing", null, 40);
    figures.keyToPaintMs = { p50: percentile(typing, 50), p95: percentile(typing, 95), max: Math.max(...typing), n: typing.length };

    // Search as you type, warm: one search first, then each key to its results painted.
    await driver.findElement(By.css("body")).sendKeys(Key.ESCAPE);
    await driver.executeScript(`document.activeElement?.blur()`);
    await driver.findElement(By.css("body")).sendKeys(Key.chord(Key.CONTROL, Key.SHIFT, "f"));
    const input = await driver.wait(until.elementLocated(By.css('[data-testid="search-palette"] [data-testid="palette-input"]')), 30_000);
    await input.sendKeys("archive");
    await driver.wait(until.elementLocated(By.css('[data-testid="search-palette"] [data-testid="palette-item"]')), 30_000);
    await input.sendKeys(Key.chord(Key.CONTROL, "a"), Key.BACK_SPACE);
    await sleep(500);
    const results = '[data-testid="search-palette"] .palette-results, [data-testid="search-palette"] .palette-status';
    const search: number[] = [];
    for (const word of ["compress", "docker", "network"]) {
      search.push(...(await keyToPaint(driver, word, results, 300)));
      await input.sendKeys(Key.chord(Key.CONTROL, "a"), Key.BACK_SPACE);
      await sleep(500);
    }
    figures.searchMs = { p50: percentile(search, 50), p95: percentile(search, 95), max: Math.max(...search), n: search.length };
    await input.sendKeys(Key.ESCAPE);

    // Scrolling the whole list of all notes.
    await driver.findElement(By.css('[data-testid="place-all"]')).click();
    await sleep(500);
    const scroll = await driver.executeAsyncScript<{
      longtask: boolean; long: number[]; gaps: number[]; maxRows: number; frames: number; ms: number; height: number;
    }>(SCROLL_ALL);
    figures.scroll = {
      measuredBy: scroll.longtask ? "longtask entries" : "frame gaps (longtask is not supported)",
      over50ms: scroll.longtask ? scroll.long.length : scroll.gaps.length,
      worstMs: Math.max(0, ...(scroll.longtask ? scroll.long : scroll.gaps)),
      frameGapsOver50ms: scroll.gaps.length,
      maxRows: scroll.maxRows,
      frames: scroll.frames,
      ms: scroll.ms,
    };

    const pss = pssTree(app.pid());
    figures.pssAfterUseKiB = pss.kib;
    figures.pssProcesses = pss.processes;
    figures.pssCoreAfterUse = pssByMapping(app.pid());
    figures.pssWebAfterUse = pss.web ? pssByMapping(pss.web) : [];
    // What of that is kept, and what is garbage or freed memory not yet handed back.
    await sleep(15_000);
    const settled = pssTree(app.pid());
    figures.pssSettledKiB = settled.kib;
    figures.pssProcessesSettled = settled.processes;
  } finally {
    console.error(`figures so far: ${JSON.stringify(figures)}`);
    await app.close();
  }

  const report = JSON.parse(readFileSync(process.env.FRONTEND_REPORT!, "utf8"));
  figures.mainScriptsBrotli = report.mainScreen.brotli;
  figures.mainScriptsWithLazyPartsBrotli = report.mainScreenWithLazyParts.brotli;

  const f = figures as any;
  const rows: [string, string, string][] = [
    ["notes in the list", `${f.notesListed}`, ""],
    ["start to first rows painted, cold", `${fmt(f.firstRowsColdMs)} ms`, "≤ 1500 ms"],
    ["start to first rows painted, warm", `${fmt(f.firstRowsWarmMs)} ms`, "≤ 1500 ms"],
    ["start to the whole listing shown, cold", `${fmt(f.wholeListingMs)} ms`, ""],
    ["open a note, first (loads the editor)", `${fmt(f.openFirstMs)} ms`, ""],
    [`open a note, p50 / p95 (n=${f.openMs.n})`, `${fmt(f.openMs.p50)} / ${fmt(f.openMs.p95)} ms`, "≤ 50 ms"],
    [`key to paint, 200 KB note, p50 / p95 (n=${f.keyToPaintMs.n})`, `${fmt(f.keyToPaintMs.p50, 1)} / ${fmt(f.keyToPaintMs.p95, 1)} ms`, "p95 ≤ 16 ms"],
    [`search key to results painted, p50 / p95 (n=${f.searchMs.n})`, `${fmt(f.searchMs.p50)} / ${fmt(f.searchMs.p95)} ms`, "≤ 100 ms"],
    [`scroll all: tasks over 50 ms (${f.scroll.measuredBy})`, `${f.scroll.over50ms} (worst ${fmt(f.scroll.worstMs)} ms, ${f.scroll.frames} frames)`, "none"],
    ["scroll all: most rows in the document", `${f.scroll.maxRows}`, "≤ 100"],
    ["main screen scripts, Brotli", `${fmt(f.mainScriptsBrotli / 1024, 1)} KiB`, "≤ 400 KB"],
    ["  with its lazy parts (editor, settings)", `${fmt(f.mainScriptsWithLazyPartsBrotli / 1024, 1)} KiB`, ""],
    ["PSS after start", `${fmt(f.pssAfterStartKiB / 1024)} MB`, "≤ 400 MB"],
    ["PSS after the above", `${fmt(f.pssAfterUseKiB / 1024)} MB`, "≤ 400 MB"],
    ["  and 15 s later", `${fmt(f.pssSettledKiB / 1024)} MB`, ""],
  ];
  const width = Math.max(...rows.map((r) => r[0].length));
  for (const [what, value, goal] of rows) console.log(`${what.padEnd(width)}  ${value.padStart(24)}  ${goal}`);
  console.log(`processes after start: ${f.pssProcessesAfterStart.join(", ")}`);
  console.log(`processes after use: ${f.pssProcesses.join(", ")}`);
  console.log(`processes 15 s later: ${f.pssProcessesSettled.join(", ")}`);
  console.log(`velkin's largest mappings after start: ${f.pssCoreAfterStart.join(", ")}`);
  console.log(`velkin's largest mappings after use: ${f.pssCoreAfterUse.join(", ")}`);
  console.log(`the web process's largest mappings after start: ${f.pssWebAfterStart.join(", ")}`);
  console.log(`the web process's largest mappings after use: ${f.pssWebAfterUse.join(", ")}`);
  console.log("opening a note, median ms after the click:");
  for (const [what, ms] of Object.entries(f.openSteps as Record<string, number>)) console.log(`  ${fmt(ms, 1).padStart(6)}  ${what}`);
  for (const which of ["Cold", "Warm"] as const) {
    console.log(`start, ${which.toLowerCase()} (ms after the process began):`);
    for (const [what, ms] of Object.entries(f[`startTimeline${which}`] as Record<string, number>)) {
      console.log(`  ${String(ms).padStart(6)}  ${what}`);
    }
  }
  if (process.env.EXPORT) writeFileSync(process.env.EXPORT, JSON.stringify(figures, null, 2) + "\n");
}

await main().catch((err) => {
  console.error(err);
  process.exit(1);
});
