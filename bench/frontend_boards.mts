// Boards in the real engine (WebKitGTK under Xvfb), driven through the
// end-to-end harness; bench/frontend_boards.sh runs this. Each figure is
// printed beside its goal and beside a peer measured in the same run, on the
// same window:
//  - opening a board of 2,000 elements, warm: the click on its row to the
//    frame after Excalidraw's first report of the scene (the
//    "velkin:board-painted" mark); the peer is opening a note holding the
//    same text (the board's JSON) in the note editor, click to its editor
//    painted. The first board open also loads the Excalidraw chunk and is
//    shown apart;
//  - dragging an element of that board with the pointer (WebDriver actions):
//    the gaps between animation frames during the drag; the peer is the
//    same window's frame gaps while nothing happens, measured just before.
//    Where a drag frame goes is shown beside it: the script run in animation
//    frames (Excalidraw draws the scene there), and the same drag back with
//    Excalidraw's own panels hidden, which the engine otherwise paints again
//    over the changed canvas on every frame;
//  - the Excalidraw chunk's size, Brotli-compressed (the build's bundle
//    report), beside the main screen's scripts.
//
// Environment: VELKIN_BIN, FRONTEND_REPORT (the build's
// frontend-dist-report.json), EXPORT (a file for the figures as JSON).
import { readFileSync, writeFileSync } from "node:fs";
import { setTimeout as sleep } from "node:timers/promises";
import type { WebDriver } from "selenium-webdriver";
import { By, launch, START_DEADLINE_MS, until } from "../frontend/tests/e2e/harness.ts";

const SCREEN = "1920x1080";
const ELEMENTS = 2000;
const BOARD_ID = "Board/Two thousand.excalidraw";
const PEER_TITLE = "Same text as the board";
const OPENS = 8;

function percentile(values: number[], p: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  if (sorted.length === 0) return NaN;
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)]!;
}

/**
 * A board of `ELEMENTS` filled shapes and texts in a grid that covers the
 * window, as a working board does: rectangles, ellipses, diamonds and a text
 * in every tenth cell. The last element is a larger rectangle at (200, 150)
 * to drag.
 */
function bigBoard(): string {
  const kinds = ["rectangle", "ellipse", "diamond"];
  const elements: object[] = [];
  for (let i = 1; i < ELEMENTS; i++) {
    const x = 20 + (i % 50) * 36;
    const y = 20 + Math.floor(i / 50) * 28;
    const base = { id: `e${i}`, x, y, version: 1, versionNonce: i, isDeleted: false, strokeColor: "#1e1e1e" };
    elements.push(
      i % 10 === 0
        ? { ...base, type: "text", width: 30, height: 20, text: `t${i}`, originalText: `t${i}`, fontSize: 14, fontFamily: 5, textAlign: "left", verticalAlign: "top", lineHeight: 1.25 }
        : { ...base, type: kinds[i % 3], width: 30, height: 20, backgroundColor: "#a5d8ff", fillStyle: "solid" },
    );
  }
  // Last, so it lies on top of the grid and a press on it takes it.
  elements.push({ id: "drag-me", type: "rectangle", x: 200, y: 150, width: 160, height: 120, backgroundColor: "#ffc9c9", fillStyle: "solid", version: 1, versionNonce: 1, isDeleted: false });
  return JSON.stringify({ type: "excalidraw", version: 2, source: "velkin-bench", elements, appState: { viewBackgroundColor: "#ffffff" }, files: {} });
}

// In the page: clicks the row whose item id is `id` and answers the time to
// the frame after the board is first reported painted (`board`), or to the
// frame after a new note editor appeared.
const OPEN_ROW = `
  const [id, board, done] = arguments;
  for (const m of performance.getEntriesByType("mark")) if (m.name.startsWith("velkin:board-")) performance.clearMarks(m.name);
  const before = document.querySelector('[data-testid="note-editor"]');
  const row = document.querySelector('[data-testid="note-row"][data-note-id="' + CSS.escape(id) + '"]');
  if (!row) return done(null);
  const start = performance.now();
  if (board) {
    const poll = () => {
      const mark = performance.getEntriesByName("velkin:board-painted")[0];
      if (mark) {
        // Each step of the open, from the click: the board's own marks.
        const steps = {};
        for (const m of performance.getEntriesByType("mark")) {
          if (m.name.startsWith("velkin:board-") && m.startTime >= start) steps[m.name.slice(13)] = Math.round(m.startTime - start);
        }
        window.__boardSteps = (window.__boardSteps || []).concat([steps]);
        return done(mark.startTime - start);
      }
      if (performance.now() - start > 60000) return done(null);
      setTimeout(poll, 5);
    };
    poll();
  } else {
    const timer = setTimeout(() => (observer.disconnect(), done(null)), 60000);
    const observer = new MutationObserver(() => {
      const editor = document.querySelector('[data-testid="note-editor"]');
      if (!editor || editor === before) return;
      observer.disconnect();
      clearTimeout(timer);
      requestAnimationFrame(() => setTimeout(() => done(performance.now() - start), 0));
    });
    observer.observe(document.body, { childList: true, subtree: true });
  }
  row.click();`;

// In the page: starts recording the gaps between animation frames.
const FRAMES_START = `
  window.__frames = { gaps: [], last: performance.now(), on: true };
  const step = () => {
    const f = window.__frames;
    if (!f.on) return;
    const now = performance.now();
    f.gaps.push(now - f.last);
    f.last = now;
    requestAnimationFrame(step);
  };
  requestAnimationFrame(step);`;
const FRAMES_STOP = `window.__frames.on = false; return window.__frames.gaps.slice(1);`;

// In the page: from now on, adds up the time animation-frame callbacks take
// (Excalidraw draws its canvases in them) into window.__frameScript.
const FRAME_SCRIPT_START = `
  window.__frameScript = { ms: 0, frames: 0 };
  if (!window.__frameScriptWrapped) {
    window.__frameScriptWrapped = true;
    const request = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (callback) => request((t) => {
      const start = performance.now();
      try { callback(t); } finally { window.__frameScript.ms += performance.now() - start; }
    });
  }`;

function gapFigures(gaps: number[]) {
  return { p50: percentile(gaps, 50), p95: percentile(gaps, 95), max: Math.max(...gaps), over16: gaps.filter((g) => g > 16.7).length, n: gaps.length };
}

/** With the note `other` open: opens the note `id` n times, and `other` after each, answering each open's time. */
async function noteOpenTimes(driver: WebDriver, id: string, other: string, n: number): Promise<number[]> {
  const times: number[] = [];
  for (let i = 0; i < n; i++) {
    const ms = await driver.executeAsyncScript<number | null>(OPEN_ROW, id, false);
    if (ms === null) throw new Error(`${id} did not open`);
    times.push(ms);
    await sleep(300);
    if ((await driver.executeAsyncScript(OPEN_ROW, other, false)) === null) throw new Error(`${other} did not open`);
    await sleep(300);
  }
  return times;
}

const place = (label: string) => By.xpath(`//nav//button[contains(@class,"place")][.//span[normalize-space(.)=${JSON.stringify(label)}]]`);

async function main(): Promise<void> {
  const board = bigBoard();
  const figures: Record<string, unknown> = { boardBytes: board.length };
  const app = await launch(
    {
      [`Vault/${BOARD_ID}`]: board,
      // The peer: a note of the same text, opened in the note editor.
      [`Vault/${PEER_TITLE}.md`]: `# ${PEER_TITLE}\n\n\`\`\`json\n${board}\n\`\`\`\n`,
    },
    { screen: SCREEN },
  );
  const { driver } = app;
  try {
    await driver.manage().setTimeouts({ script: 600_000, pageLoad: START_DEADLINE_MS });
    await driver.wait(until.elementLocated(By.css('[data-testid="main-screen"][data-phase="ready"]')), START_DEADLINE_MS);
    // The window as a person with a large screen has it, so most of the board is in sight.
    await driver.manage().window().setRect({ x: 0, y: 0, width: 1800, height: 1000 }).catch((err: Error) => console.error(`window kept its size: ${err.message}`));
    figures.window = await driver.executeScript<string>("return `${innerWidth}x${innerHeight}`");
    // Every item in one list: the folder of the vault's root holds the note, the board is in its Board lane.
    await driver.wait(until.elementLocated(By.css('[data-testid="note-row"]')), START_DEADLINE_MS);
    await sleep(2000);
    const peerId = await driver.executeScript<string>(
      `return [...document.querySelectorAll('[data-testid="note-row"]')].find((r) => r.textContent.includes(${JSON.stringify(PEER_TITLE)}))?.dataset.noteId ?? null`,
    );
    const welcomeId = await driver.executeScript<string>(
      `return [...document.querySelectorAll('[data-testid="note-row"]')].find((r) => r.textContent.includes("Welcome aboard"))?.dataset.noteId ?? null`,
    );
    if (!peerId || !welcomeId) throw new Error("the peer note or the welcome note is not listed");

    // The note editor's code loads once before the peer is measured; the welcome note is then open.
    if ((await driver.executeAsyncScript(OPEN_ROW, welcomeId, false)) === null) throw new Error("the welcome note did not open");
    await sleep(500);
    figures.peerNoteOpenMs = await noteOpenTimes(driver, peerId, welcomeId, OPENS);

    // The board, from the sidebar's Boards: the first open loads Excalidraw.
    const openBoard = async () => {
      await driver.findElement(place("Boards")).click();
      await driver.wait(until.elementLocated(By.css(`[data-testid="note-row"][data-note-id=${JSON.stringify(BOARD_ID)}]`)), 30_000);
      const ms = await driver.executeAsyncScript<number | null>(OPEN_ROW, BOARD_ID, true);
      if (ms === null) throw new Error("the board did not open");
      return ms;
    };
    figures.boardOpenFirstMs = await openBoard();
    await sleep(1000);
    // Warm: the welcome note first (which unmounts Excalidraw), then the board again.
    const boardOpens: number[] = [];
    for (let i = 0; i < OPENS; i++) {
      await driver.findElement(place("All notes")).click();
      await driver.wait(until.elementLocated(By.css(`[data-testid="note-row"][data-note-id=${JSON.stringify(welcomeId)}]`)), 30_000);
      // Only opened, not timed: a reply the driver could not read (WebKit's
      // driver now and then loses one on a loaded machine) is checked in the page.
      const opened = await driver.executeAsyncScript(OPEN_ROW, welcomeId, false).catch(async (err: Error) => {
        if (!/Could not parse script result/.test(err.message)) throw err;
        await driver.wait(until.elementLocated(By.css('[data-testid="note-editor"]')), 30_000);
        return 0;
      });
      if (opened === null) throw new Error("the welcome note did not open");
      await sleep(300);
      boardOpens.push(await openBoard());
      await sleep(300);
    }
    figures.boardOpenMs = boardOpens;
    // Where the warm opens' time goes: each step's time from the click, the median over the warm opens.
    const steps = (await driver.executeScript<Record<string, number>[]>("return window.__boardSteps || []")).slice(1);
    const names = [...new Set(steps.flatMap((s) => Object.keys(s)))];
    figures.boardOpenSteps = Object.fromEntries(
      names.map((n) => [n, percentile(steps.map((s) => s[n]).filter((v): v is number => v !== undefined), 50)] as const).sort((a, b) => a[1] - b[1]),
    );

    // Frame gaps with nothing happening, then while dragging the large rectangle.
    await driver.wait(until.elementLocated(By.css(`[data-testid="board-canvas"][data-elements="${ELEMENTS}"]`)), 30_000);
    await sleep(1000);
    await driver.executeScript(FRAMES_START);
    await sleep(2000);
    figures.idleGaps = await driver.executeScript<number[]>(FRAMES_STOP);
    const canvas = await driver.findElement(By.css('[data-testid="board-canvas"] canvas.interactive'));
    const rect = await driver.executeScript<{ x: number; y: number }>(
      `const r = arguments[0].getBoundingClientRect(); return { x: Math.round(r.left), y: Math.round(r.top) };`,
      canvas,
    );
    // The drag grabs the rectangle's middle (scene 280, 210 at zoom 1, no scroll) and moves it 240 px right and 120 down.
    const at = (dx: number, dy: number) => ({ origin: "viewport" as const, x: rect.x + 280 + dx, y: rect.y + 210 + dy });
    // The same renderer drawing the whole board again with nothing of ours
    // changing: the frame gaps while the board scrolls (wheel events, one a frame).
    await driver.executeScript(FRAMES_START);
    await driver.executeAsyncScript(`
      const [canvas, done] = arguments;
      let n = 0;
      const step = () => {
        canvas.dispatchEvent(new WheelEvent("wheel", { deltaY: n % 2 ? 3 : -3, bubbles: true, cancelable: true, clientX: 400, clientY: 300 }));
        if (++n < 60) requestAnimationFrame(step); else setTimeout(done, 100);
      };
      requestAnimationFrame(step);`, canvas);
    figures.scrollGaps = await driver.executeScript<number[]>(FRAMES_STOP);
    await sleep(500);
    // The time our editor spends on Excalidraw's change reports during the drag.
    await driver.executeScript("window.velkinBoardProfile = { reports: 0, ms: 0, maxMs: 0 }");
    // The drag from (x, y) by 60 moves of (dx, dy), one a frame.
    const drag = async (x: number, y: number, dx: number, dy: number) => {
      let chain = driver.actions().move(at(x, y)).press();
      for (let i = 1; i <= 60; i++) chain = chain.move({ ...at(x + i * dx, y + i * dy), duration: 16 });
      await chain.release().perform();
    };
    await driver.executeScript(FRAME_SCRIPT_START);
    await driver.executeScript(FRAMES_START);
    await drag(0, 0, 4, 2);
    figures.dragGaps = await driver.executeScript<number[]>(FRAMES_STOP);
    figures.dragFrameScriptMs = await driver.executeScript<number>("return window.__frameScript.ms");
    figures.dragReports = await driver.executeScript("const p = window.velkinBoardProfile; delete window.velkinBoardProfile; return p");
    // The drag moved the rectangle, and the move reaches the board's file.
    await app.screenshot("bench-board-dragged");
    const moved = await (async () => {
      for (let i = 0; i < 100; i++) {
        const doc = JSON.parse(readFileSync(`${app.vault}/${BOARD_ID}`, "utf8")) as { elements: { id: string; x: number }[] };
        const x = doc.elements.find((e) => e.id === "drag-me")?.x;
        if (x !== undefined && x !== 200) return x;
        await sleep(100);
      }
      return null;
    })();
    figures.draggedToX = moved;
    // The same drag back with Excalidraw's panels out of the page.
    await driver.executeScript(`for (const e of document.querySelectorAll(".board-stage .layer-ui__wrapper")) e.style.display = "none";`);
    await sleep(500);
    await driver.executeScript(FRAMES_START);
    await drag(240, 120, -4, -2);
    figures.dragNoPanelsGaps = await driver.executeScript<number[]>(FRAMES_STOP);
    await driver.executeScript(`for (const e of document.querySelectorAll(".board-stage .layer-ui__wrapper")) e.style.display = "";`);
  } catch (err) {
    console.error(app.story().slice(-6000));
    throw err;
  } finally {
    console.error(`figures so far: ${JSON.stringify(figures)}`);
    await app.close();
  }

  const report = JSON.parse(readFileSync(process.env.FRONTEND_REPORT!, "utf8"));
  figures.excalidrawChunkBrotli = report.boardEditor.brotli;
  figures.mainScriptsBrotli = report.mainScreen.brotli;

  const f = figures as any;
  const fmt = (n: number, digits = 0) => (Number.isFinite(n) ? n.toFixed(digits) : "n/a");
  const open = { p50: percentile(f.boardOpenMs, 50), p95: percentile(f.boardOpenMs, 95) };
  const peer = { p50: percentile(f.peerNoteOpenMs, 50), p95: percentile(f.peerNoteOpenMs, 95) };
  const drag = gapFigures(f.dragGaps);
  const idle = gapFigures(f.idleGaps);
  const scroll = gapFigures(f.scrollGaps);
  const noPanels = gapFigures(f.dragNoPanelsGaps);
  const reports = f.dragReports as { reports: number; ms: number; maxMs: number };
  const rows: [string, string, string, string][] = [
    [`what (window ${f.window})`, "ours", "peer (same run)", "goal"],
    [`board of ${ELEMENTS} elements (${fmt(f.boardBytes / 1024)} KiB), first open (loads Excalidraw)`, `${fmt(f.boardOpenFirstMs)} ms`, "", ""],
    [`open it, warm, p50 / p95 (n=${f.boardOpenMs.length}); peer: a note of the same text`, `${fmt(open.p50)} / ${fmt(open.p95)} ms`, `${fmt(peer.p50)} / ${fmt(peer.p95)} ms`, "≤ 500 ms"],
    ...Object.entries(f.boardOpenSteps as Record<string, number>).map(
      ([step, ms]): [string, string, string, string] => [`  warm open: "${step}" from the click, p50`, `${fmt(ms)} ms`, "", ""],
    ),
    [`drag an element: frame gaps p50 / p95 / max (n=${drag.n}); peer: idle`, `${fmt(drag.p50, 1)} / ${fmt(drag.p95, 1)} / ${fmt(drag.max, 1)} ms`, `${fmt(idle.p50, 1)} / ${fmt(idle.p95, 1)} / ${fmt(idle.max, 1)} ms`, "< 16 ms"],
    ["  frames over 16.7 ms during the drag / idle", `${drag.over16}`, `${idle.over16}`, ""],
    [`  script in animation frames during the drag (Excalidraw's drawing), per frame`, `${fmt(f.dragFrameScriptMs / drag.n, 1)} ms`, "", ""],
    [`  peer: the same drag back with Excalidraw's panels hidden, p50 / p95 / max (n=${noPanels.n})`, "", `${fmt(noPanels.p50, 1)} / ${fmt(noPanels.p95, 1)} / ${fmt(noPanels.max, 1)} ms`, ""],
    [`  peer: Excalidraw drawing the board again while it scrolls, p50 / p95 / max (n=${scroll.n})`, "", `${fmt(scroll.p50, 1)} / ${fmt(scroll.p95, 1)} / ${fmt(scroll.max, 1)} ms`, ""],
    [`  our work on Excalidraw's ${reports.reports} change reports during the drag: total / max one`, `${fmt(reports.ms, 1)} / ${fmt(reports.maxMs, 2)} ms`, "", ""],
    ["  the dragged rectangle's x in the file (was 200)", `${f.draggedToX}`, "", ""],
    ["Excalidraw chunk, Brotli; peer: main screen scripts", `${fmt(f.excalidrawChunkBrotli / 1024, 1)} KiB`, `${fmt(f.mainScriptsBrotli / 1024, 1)} KiB`, "reported"],
  ];
  const widths = [0, 1, 2].map((i) => Math.max(...rows.map((r) => r[i]!.length)));
  for (const r of rows) console.log(`${r[0].padEnd(widths[0]!)}  ${r[1].padStart(widths[1]!)}  ${r[2].padStart(widths[2]!)}  ${r[3]}`);
  figures.summary = { open, peer, drag, idle, scroll, noPanels };
  if (process.env.EXPORT) writeFileSync(process.env.EXPORT, JSON.stringify(figures, null, 2) + "\n");
}

await main().catch((err) => {
  console.error(err);
  process.exit(1);
});
