// The panels in the real engine (WebKitGTK), driven through the end-to-end
// harness (bench/frontend_panels.sh runs this). Each figure is printed
// beside its goal and beside a peer measured in the same run, on the same
// X server and engine:
//  - a panel's shortcut pressed with xdotool (capture Alt+C, quick note
//    Alt+Q) to the panel's first frame (the first
//    requestAnimationFrame after the page turns visible or takes the focus);
//    peer: a key typed with xdotool into the visible main window to the
//    frame after its input event (the same way in, with no window to show);
//  - a streamed chat reply: each piece from the fake model server's write to
//    the frame that paints it, split into the core's send and the main
//    loop's hand-over to the web view (the bridge trace's channel lines), the
//    page's receipt and the reply's change; the first piece, which comes
//    while the newly shown chat window draws its first frames, apart; peer:
//    the page's own frame interval;
//  - the capture panel: Enter to the note on disk (no peer yet);
//  - Alt+A with the chat window hidden: the press to the first frame of the
//    chat pane it brings into the main window (same peer as the panels);
//  - typing in the chat window's message box while a 20,000-token reply
//    streams in, and once it is all on screen: each key from its keydown
//    (the event's own time stamp) to the frame painted after it, and from
//    the moment before xdotool pressed it; peer: the same keys typed into
//    the same box of a new chat, with no reply on screen.
// Times on both sides are the wall clock of this one machine
// (performance.timeOrigin + performance.now() in the pages, Date.now() here).
//
// Environment: VELKIN_BIN, ROUNDS (presses per panel), EXPORT (a file for the
// figures as JSON), ONLY (the parts to measure, by name, comma-separated:
// key, panels, capture, stream, alt-a, typing; default all).
import { execFile, spawnSync } from "node:child_process";
import { createServer, type IncomingMessage, type ServerResponse } from "node:http";
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { promisify } from "node:util";
import type { WebDriver } from "selenium-webdriver";
import { By, Key, launch, mainScreen, pressThroughX, START_DEADLINE_MS, until, windowsByScreen } from "../frontend/tests/e2e/harness.ts";

const ROUNDS = Number(process.env.ROUNDS ?? "15");
const PIECES = 60;
const PIECE_GAP_MS = 80;
/** The long reply: this many tokens, one a line as an on-device server sends them, LONG_BATCH lines every LONG_GAP_MS. */
const LONG_TOKENS = Number(process.env.LONG_TOKENS ?? "20000");
const LONG_BATCH = 10;
const LONG_GAP_MS = 25;
const LONG_PROMPT = "Write a long report";
/** Keys typed in each typing round, KEY_GAP_MS apart. */
const KEY_GAP_MS = 150;
const PARTS = ["key", "panels", "capture", "stream", "alt-a", "typing"] as const;
const ONLY = new Set((process.env.ONLY ?? PARTS.join(",")).split(",").map((p) => p.trim()));
for (const part of ONLY) if (!(PARTS as readonly string[]).includes(part)) throw new Error(`ONLY names ${part}: the parts are ${PARTS.join(", ")}`);
const measures = (part: (typeof PARTS)[number]) => ONLY.has(part);

function percentile(values: number[], p: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  if (sorted.length === 0) return NaN;
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)]!;
}

const summary = (values: number[]) =>
  values.length === 0 ? "no samples" : `median ${percentile(values, 50).toFixed(1)} ms, p95 ${percentile(values, 95).toFixed(1)} ms, max ${Math.max(...values).toFixed(1)} ms (n=${values.length})`;

// Frames after the page turns visible or takes the focus, and after input.
const FRAME_PROBE = `
  if (!window.__benchFrames) {
    window.__benchFrames = [];
    const mark = () => requestAnimationFrame(() => window.__benchFrames.push(performance.timeOrigin + performance.now()));
    document.addEventListener("visibilitychange", () => { if (document.visibilityState === "visible") mark(); });
    window.addEventListener("focus", mark);
    document.addEventListener("input", mark, true);
  }`;

// The end of the frame being drawn: a task queued from an animation frame
// callback runs once that frame's paint is done. A zero timeout, not a
// MessageChannel message: WebKit carries every MessagePort message through
// its network process and back, so under load such a message comes long after
// the paint, and a stream of them queues up behind one another (it made
// typing beside a long reply look seconds slow).
const AFTER_PAINT = "const afterPaint = (fn) => setTimeout(fn, 0);";

// Each key pressed in the chat window's message box: when its keydown ran,
// and the end of the frame painted after it, and how much of the
// reply was on screen then (its blocks, counted without reading its text). The keydown's own
// time stamp is not on the page's clock in WebKitGTK, so the wait before the
// page could take the key shows only in the press-to-paint figure.
const TYPING_PROBE = `
  ${AFTER_PAINT}
  window.__typing = [];
  document.addEventListener("keydown", (e) => {
    if (!(e.target instanceof HTMLElement) || e.target.dataset.testid !== "chat-input" || e.key !== "x") return;
    const key = performance.timeOrigin + performance.now();
    requestAnimationFrame(() => afterPaint(() => {
      const painted = performance.timeOrigin + performance.now();
      const replies = document.querySelectorAll('[data-testid="chat-message-assistant"]');
      const text = replies.length ? replies[replies.length - 1].querySelector(".chat-text") : null;
      window.__typing.push({ key, painted, shown: text ? text.childElementCount : 0 });
    }));
  }, true);`;

// A streamed reply in the chat window, piece by piece: when each channel
// message reached the page (the page's own handler, wrapped), and when the
// reply's words first held it (the reply's text only: a status line for
// screen readers that follows it would glue onto its last word) with the end
// of the frame that painted it. A change made while a frame is being drawn
// (the reply takes its pieces at the frame) is painted in that frame, so its
// paint is the end of the current task; a change made between frames waits
// for the next one. Also the page's frame interval, from frames drawn until
// the reply is done. It reads the reply's whole text at every change, so it
// is taken down once the reply is done (window.__benchStopPieces): left on,
// it would weigh on every later change of a long reply in this window.
const PIECE_PROBE = `
  window.__benchReceived = [];
  window.__benchShown = [];
  window.__benchFrameGaps = [];
  const now = () => performance.timeOrigin + performance.now();
  ${AFTER_PAINT}
  const afterTask = afterPaint;
  const handler = window.__velkinChannel;
  window.__velkinChannel = (id, message) => { window.__benchReceived.push([now(), String(message)]); handler(id, message); };
  let drawing = false, last = 0;
  const tick = (t) => {
    drawing = true;
    afterTask(() => { drawing = false; });
    if (last && window.__benchFrameGaps.length < 400) window.__benchFrameGaps.push(t - last);
    last = t;
    if (!window.__benchPiecesDone) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  let said = "";
  const observer = new MutationObserver(() => {
    const all = document.querySelectorAll('[data-testid="chat-message-assistant"] .chat-text');
    const text = all.length ? all[all.length - 1].textContent : "";
    if (text === said) return;
    said = text;
    const shown = now();
    const painted = () => { const at = now(); window.__benchShown.push([shown, at, text]); };
    if (drawing) afterTask(painted);
    else requestAnimationFrame(() => afterTask(painted));
  });
  observer.observe(document.body, { subtree: true, childList: true, characterData: true });
  window.__benchStopPieces = () => { window.__benchPiecesDone = true; observer.disconnect(); window.__velkinChannel = handler; };`;

/** The channel messages of the bridge trace: when the core sent each, and when it was handed to the page's web view. */
function channelLines(trace: string): { message: unknown; sent: number; at: number }[] {
  let text = "";
  try {
    text = readFileSync(trace, "utf8");
  } catch {
    return [];
  }
  const lines: { message: unknown; sent: number; at: number }[] = [];
  for (const line of text.split("\n")) {
    if (!line.includes('"kind":"channel"')) continue;
    try {
      const parsed = JSON.parse(line) as { message: unknown; sent: number; at: number };
      lines.push(parsed);
    } catch {
      // a line cut short by the end of the run
    }
  }
  return lines;
}

/**
 * A key pressed through the X server without holding up this process, whose
 * fake model server must go on writing meanwhile.
 */
async function pressKey(key: string): Promise<void> {
  await promisify(execFile)("xdotool", ["key", key], { env: process.env });
}

/** Gives the X keyboard focus to the top-level window with this title (there is no window manager under Xvfb). */
function focusWindow(title: string): void {
  const run = spawnSync("xdotool", ["search", "--sync", "--name", `^${title}$`, "windowfocus", "--sync"], { env: process.env, encoding: "utf8", timeout: 10_000 });
  if (run.status !== 0) console.error(`no window titled ${title} to focus: ${run.stderr}`);
}

async function firstFrameAfter(driver: WebDriver, since: number, deadlineMs: number): Promise<number | null> {
  const end = Date.now() + deadlineMs;
  while (Date.now() < end) {
    const frames = await driver.executeScript<number[]>("return window.__benchFrames || []");
    const first = frames.find((t: number) => t >= since);
    if (first !== undefined) return first;
    await sleep(5);
  }
  return null;
}

async function invokeHere(driver: WebDriver, cmd: string): Promise<void> {
  const failure = await driver.executeAsyncScript<string | null>(
    `const [cmd, done] = arguments;
     window.webkit.messageHandlers.velkin.postMessage({ cmd, args: {} }).then(() => done(null), (e) => done(String(e?.message ?? e)));`,
    cmd,
  );
  if (failure) throw new Error(`${cmd}: ${failure}`);
}

async function visibility(driver: WebDriver): Promise<string> {
  return driver.executeScript<string>("return document.visibilityState");
}

/**
 * The i-th token of a long Markdown reply: sections with a heading, paragraphs
 * with bold and inline code, lists and a fenced block now and then, the way
 * a model writes a report.
 */
function longToken(i: number): string {
  const at = i % 400;
  if (at === 0) return `${i === 0 ? "" : "\n\n"}## Part ${i / 400 + 1}\n\n`;
  if (at === 120 || at === 240) return "\n\n";
  if (at >= 300 && at < 340) return at % 8 === 0 ? `\n- item ${at} ` : `word${at} `;
  if (at === 340) return "\n\n```ts\n";
  if (at > 340 && at < 370) return at % 6 === 0 ? `\nconst v${at} = ${at};` : ` /* ${at} */`;
  if (at === 370) return "\n```\n\n";
  if (at % 37 === 0) return `**strong${at}** `;
  if (at % 53 === 0) return `\`code${at}\` `;
  return `word${at} `;
}

/**
 * A fake on-device model server: a reply is PIECES pieces, PIECE_GAP_MS apart
 * (the write time of each is kept), or LONG_TOKENS tokens when the prompt
 * asks for the long report (how many are written so far is `longWritten`).
 */
async function fakeModelServer() {
  const sent: number[][] = [];
  let longWritten = 0;
  const server = createServer((req: IncomingMessage, res: ServerResponse) => {
    let body = "";
    req.on("data", (c: Buffer) => (body += c.toString()));
    req.on("end", () => {
      if (req.method !== "POST" || req.url !== "/api/generate") return void res.writeHead(404).end();
      res.writeHead(200, { "content-type": "application/x-ndjson" });
      if ((JSON.parse(body) as { prompt: string }).prompt.includes(LONG_PROMPT)) {
        longWritten = 0;
        const timer = setInterval(() => {
          if (longWritten >= LONG_TOKENS || res.destroyed) {
            clearInterval(timer);
            if (!res.destroyed) res.end(`${JSON.stringify({ response: "", done: true })}\n`);
            return;
          }
          let lines = "";
          for (let k = 0; k < LONG_BATCH && longWritten < LONG_TOKENS; k++) {
            lines += `${JSON.stringify({ response: longToken(longWritten), done: false })}\n`;
            longWritten += 1;
          }
          res.write(lines);
        }, LONG_GAP_MS);
        return;
      }
      const times: number[] = [];
      sent.push(times);
      let n = 0;
      const timer = setInterval(() => {
        n += 1;
        if (n > PIECES || res.destroyed) {
          clearInterval(timer);
          if (!res.destroyed) res.end(`${JSON.stringify({ response: "", done: true })}\n`);
          return;
        }
        res.write(`${JSON.stringify({ response: `w${n} `, done: false })}\n`);
        times[n] = Date.now();
      }, PIECE_GAP_MS);
    });
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", () => resolve()));
  const address = server.address();
  if (!address || typeof address !== "object") throw new Error("no port");
  return { port: address.port, sent, longWritten: () => longWritten, close: () => new Promise<void>((r) => (server.closeAllConnections(), server.close(() => r()))) };
}

function fileWith(dir: string, words: string): boolean {
  let names: string[];
  try {
    names = readdirSync(dir);
  } catch {
    return false;
  }
  for (const name of names) {
    if (!name.endsWith(".md")) continue;
    try {
      if (readFileSync(path.join(dir, name), "utf8").includes(words)) return true;
    } catch {
      // replaced meanwhile
    }
  }
  return false;
}

/** When a file under `dir` first holds `words`, polled every millisecond or so. */
async function onDiskAt(dir: string, words: string, deadlineMs = 10_000): Promise<number | null> {
  const end = Date.now() + deadlineMs;
  while (Date.now() < end) {
    if (fileWith(dir, words)) return Date.now();
    await sleep(1);
  }
  return null;
}

const PANELS = [
  { screen: "capture", key: "alt+c", hide: "hide_capture_window" },
  { screen: "quick", key: "alt+q", hide: "hide_quick_window" },
] as const;

async function main(): Promise<void> {
  const model = await fakeModelServer();
  const endpoint = `http://127.0.0.1:${model.port}`;
  const app = await launch({
    // The fake model takes no memory; the compute queue would otherwise wait
    // for room for a real model on a loaded machine.
    "Vault/.velkin/settings.json": JSON.stringify({ localComputeGuardrails: false }),
    ".tavrin/ai/registry.json": JSON.stringify({
      providers: { ollama: { endpoint, api: "generate", default: true } },
      models: [{ kind: "llm-chat", id: "fake-tiny", provider: "ollama" }],
    }),
  });
  const rows: [string, string, string][] = [];
  const report = (what: string, value: string, goal: string) => {
    rows.push([what, value, goal]);
    console.log(`${what}: ${value}  ${goal}`);
  };
  const figures: Record<string, number[]> = {};
  try {
    const { driver } = app;
    await mainScreen(driver);
    const screens = await windowsByScreen(driver);
    for (const handle of screens.values()) {
      await driver.switchTo().window(handle);
      await driver.executeScript(FRAME_PROBE);
    }
    await pressThroughX("shift");

    // The peer: a key typed into the visible main window's palette.
    if (measures("key")) {
      await driver.switchTo().window(screens.get("main")!);
      await driver.findElement(By.css("body")).sendKeys(Key.chord(Key.CONTROL, "p"));
      await driver.wait(until.elementLocated(By.css('[data-testid="palette-input"]')), START_DEADLINE_MS);
      console.error("measuring: key to frame in the main window");
      const typed: number[] = [];
      for (let i = 0; i <= ROUNDS; i++) {
        const before = Date.now();
        await pressThroughX("x");
        const frame = await firstFrameAfter(driver, before, 5_000);
        if (frame !== null && i > 0) typed.push(frame - before);
        await sleep(100);
    }
    await driver.findElement(By.css("body")).sendKeys(Key.ESCAPE);
    figures.keyToFrameMain = typed;
    report("peer: key to frame, main window", summary(typed), "(same path, no window shown)");
    }

    for (const panel of measures("panels") ? PANELS : []) {
      console.error(`measuring: ${panel.key}`);
      await driver.switchTo().window(screens.get(panel.screen)!);
      const shown: number[] = [];
      let missed = 0;
      for (let i = 0; i <= ROUNDS; i++) {
        const before = Date.now();
        await pressThroughX(panel.key);
        const frame = await firstFrameAfter(driver, before, 5_000);
        if (frame === null) missed += 1;
        else if (i > 0) shown.push(frame - before); // the first press may come before the shortcut is bound
        await invokeHere(driver, panel.hide);
        const end = Date.now() + 5_000;
        while ((await visibility(driver)) !== "hidden" && Date.now() < end) await sleep(10);
        await sleep(250);
      }
      figures[`shortcutToFrame_${panel.screen}`] = shown;
      report(`${panel.key} to the ${panel.screen} panel's first frame`, summary(shown) + (missed ? `, ${missed} presses unanswered` : ""), "goal ≤ 100 ms");
    }

    // Capture: Enter to the note on disk.
    if (measures("capture")) {
      await driver.switchTo().window(screens.get("capture")!);
      await driver.executeScript(`document.addEventListener("keydown", (e) => { if (e.key === "Enter" && !e.shiftKey) window.__benchEnter = performance.timeOrigin + performance.now(); }, true);`);
      const captured: number[] = [];
      const inbox = path.join(app.vault, "Inbox");
      for (let i = 0; i < Math.min(ROUNDS, 10); i++) {
        await pressThroughX("alt+c");
        const end = Date.now() + 5_000;
        while ((await visibility(driver)) !== "visible" && Date.now() < end) await sleep(10);
        const box = await driver.wait(until.elementLocated(By.css('[data-testid="capture-text"]')), START_DEADLINE_MS);
        const words = `benchmark thought ${i} ${Date.now()}`;
        await box.sendKeys(words);
        await box.sendKeys(Key.ENTER);
        const stored = await onDiskAt(inbox, words);
        const enter = await driver.executeScript<number>("return window.__benchEnter");
        if (stored !== null) captured.push(stored - enter);
        const gone = Date.now() + 5_000;
        while ((await visibility(driver)) !== "hidden" && Date.now() < gone) await sleep(10);
        await sleep(250);
    }
    figures.captureEnterToDisk = captured;
    report("capture: Enter to the note on disk", summary(captured), "goal ≤ 300 ms");
    }

    // A streamed reply in the chat window: each piece's write to its paint.
    if (measures("stream")) {
      console.error("measuring: a streamed reply");
      await driver.switchTo().window(screens.get("main")!);
      await invokeHere(driver, "show_chat_window");
      await driver.switchTo().window(screens.get("chat")!);
      await driver.wait(async () => (await visibility(driver)) === "visible", START_DEADLINE_MS);
      const picker = await driver.wait(until.elementLocated(By.css('[data-testid="chat-model"]')), START_DEADLINE_MS);
      await driver.wait(async () => ((await picker.getAttribute("value")) ?? "").includes("fake-tiny"), START_DEADLINE_MS);
      await driver.executeScript(PIECE_PROBE);
      await driver.findElement(By.css('[data-testid="chat-input"]')).sendKeys("Stream for the benchmark", Key.ENTER);
      await driver.wait(
        until.elementLocated(By.css('[data-testid="chat-message-assistant"][data-phase="done"]')),
        START_DEADLINE_MS,
      );
      const seen = await driver.executeScript<{ received: [number, string][]; shown: [number, number, string][] }>(
        "return { received: window.__benchReceived, shown: window.__benchShown }",
      );
      const gaps = await driver.executeScript<number[]>("window.__benchStopPieces(); return window.__benchFrameGaps");
      const times = model.sent.at(-1) ?? [];
      const channel = channelLines(path.join(app.home, "trace.jsonl"));
      const hops: Record<string, number[]> = { sent: [], handed: [], received: [], shown: [], painted: [] };
      for (let n = 1; n <= PIECES; n++) {
        const wrote = times[n];
        if (wrote === undefined) continue;
        const piece = `w${n} `;
        const word = new RegExp(`\\bw${n}\\b`);
        const line = channel.find((l) => l.message === piece);
        const received = seen.received.find(([, m]) => m === piece);
        const shown = seen.shown.find(([, , text]) => word.test(text));
        if (line) hops.sent!.push(line.sent - wrote), hops.handed!.push(line.at - wrote);
        if (received) hops.received!.push(received[0] - wrote);
        if (shown) hops.shown!.push(shown[0] - wrote), hops.painted!.push(shown[1] - wrote);
    }
    const chunk = hops.painted!;
    // The first piece comes in the frames just after the chat window was
    // first shown, which WebKit draws slowly (its compositor starting for
    // that window): its figure is reported beside the others.
    const firstShown = seen.shown.find(([, , text]) => /\bw1\b/.test(text));
    const firstPiece = firstShown && times[1] !== undefined ? [firstShown[1] - times[1]] : [];
    figures.firstChunkToPaint = firstPiece;
    figures.chunkToPaint = chunk;
    figures.frameInterval = gaps;
    report("chat: a streamed piece's write to its paint", summary(chunk), "goal ≤ 50 ms");
    report("  the first piece, in the newly shown chat window", summary(firstPiece), "");
    // Where the time goes, each from the same write: the core sends the
    // piece (as soon as it has read it), the main loop hands it to the web
    // view, the page receives it, draws it into the reply, and paints.
    const stages: [string, string][] = [
      ["sent", "the core's send"],
      ["handed", "its hand-over to the web view"],
      ["received", "the page's receipt"],
      ["shown", "its place in the reply"],
    ];
    for (const [key, what] of stages) {
      figures[`chunkTo_${key}`] = hops[key]!;
      report(`  piece written to ${what}`, summary(hops[key]!), "");
    }
    report("peer: the chat page's frame interval", summary(gaps), "");
    }
    if (measures("alt-a")) try {
      // Alt+A with the chat window hidden brings the chat pane into the main
      // window: the press to the first frame with its message box.
      console.error("measuring: alt+a");
      await driver.switchTo().window(screens.get("chat")!);
      await invokeHere(driver, "hide_chat_window");
      await driver.switchTo().window(screens.get("main")!);
      await driver.executeScript(`
        window.__benchPane = [];
        let seen = !!document.querySelector('[data-testid="chat-input"]');
        new MutationObserver(() => {
          const here = !!document.querySelector('[data-testid="chat-input"]');
          if (here && !seen) requestAnimationFrame(() => window.__benchPane.push(performance.timeOrigin + performance.now()));
          seen = here;
        }).observe(document.body, { subtree: true, childList: true });`);
      const pane: number[] = [];
      let unanswered = 0;
      for (let i = 0; i <= ROUNDS; i++) {
        if (await driver.executeScript<boolean>(`return !!document.querySelector('[data-testid="chat-input"]')`)) {
          await pressThroughX("Escape");
          await sleep(300);
        }
        const before = Date.now();
        await pressThroughX("alt+a");
        const end = Date.now() + 5_000;
        let at: number | undefined;
        while (Date.now() < end && at === undefined) {
          at = (await driver.executeScript<number[]>("return window.__benchPane")).find((t: number) => t >= before);
          if (at === undefined) await sleep(5);
        }
        if (at === undefined) unanswered += 1;
        else if (i > 0) pane.push(at - before);
        await sleep(250);
      }
      figures.shortcutToFrame_chatPane = pane;
      report("alt+a to the chat pane's first frame (main window)", summary(pane) + (unanswered ? `, ${unanswered} presses unanswered` : ""), "goal ≤ 100 ms");
    } catch (err) {
      console.error(`alt+a: ${String(err)}`);
    }

    // Typing in the chat window's message box: a new chat with nothing on
    // screen (the peer), while a 20,000-token reply streams in, and with
    // all of it on screen.
    if (measures("typing")) try {
      console.error("measuring: typing beside a long reply");
      await driver.switchTo().window(screens.get("main")!);
      await invokeHere(driver, "show_chat_window");
      await driver.switchTo().window(screens.get("chat")!);
      await driver.wait(async () => (await visibility(driver)) === "visible", START_DEADLINE_MS);
      await driver.findElement(By.css('[data-testid="chat-new"]')).click();
      await driver.wait(async () => (await driver.findElements(By.css('[data-testid^="chat-message-"]'))).length === 0, START_DEADLINE_MS);
      await driver.executeScript(TYPING_PROBE);
      const box = await driver.findElement(By.css('[data-testid="chat-input"]'));
      await box.click();
      focusWindow("velkin chat");

      type Typed = { key: number; painted: number; shown: number };
      const typing = async (presses: number, goOn: () => boolean = () => true) => {
        const before: number[] = [];
        const from = await driver.executeScript<number>("return window.__typing.length");
        for (let i = 0; i < presses && goOn(); i++) {
          before.push(Date.now());
          await pressKey("x");
          await sleep(KEY_GAP_MS);
        }
        const end = Date.now() + 10_000;
        let seen: Typed[] = [];
        while (Date.now() < end) {
          seen = (await driver.executeScript<Typed[]>("return window.__typing")).slice(from);
          if (seen.length >= before.length) break;
          await sleep(50);
        }
        const inPage = seen.map((s) => s.painted - s.key);
        // Each keydown answers one press, in order; when a key was lost the
        // outside figure cannot be paired and is left out.
        const outside = seen.length === before.length ? seen.map((s, i) => s.painted - before[i]!) : [];
        return { inPage, outside, shown: seen.map((s) => s.shown), lost: before.length - seen.length };
      };

      const empty = await typing(ROUNDS * 2);
      figures.typingKeyToPaint_noReply = empty.inPage;
      figures.typingPressToPaint_noReply = empty.outside;
      report("peer: chat box keydown to painted frame, no reply on screen", summary(empty.inPage), "");
      report("peer: chat box xdotool press to painted frame, no reply", summary(empty.outside), "");

      await driver.executeScript(`const box = document.querySelector('[data-testid="chat-input"]'); box.focus();`);
      // Text after a chord in the same call is lost by the driver: one call each.
      await box.sendKeys(Key.chord(Key.CONTROL, "a"), Key.BACK_SPACE);
      await box.sendKeys(LONG_PROMPT, Key.ENTER);
      await driver.wait(async () => model.longWritten() > 0, START_DEADLINE_MS);
      await box.click();
      let streamed = false;
      const startedAt = Date.now();
      const done = driver
        .wait(until.elementLocated(By.css('[data-testid="chat-message-assistant"]:is([data-phase="done"], [data-phase="failed"])')), 600_000)
        .then(
          async (reply) => (await reply.getAttribute("data-phase")) === "done",
          () => false,
        )
        .finally(() => (streamed = true));
      const during = await typing(100_000, () => !streamed);
      const drawn = await done;
      const took = `${((Date.now() - startedAt) / 1000).toFixed(1)} s`;
      report(
        `chat: the ${LONG_TOKENS}-token reply from its send to all of it drawn`,
        drawn ? took : `not all drawn after ${took}`,
        `(the server wrote it in ${(((LONG_TOKENS / LONG_BATCH) * LONG_GAP_MS) / 1000).toFixed(0)} s)`,
      );
      // The second half: keys typed with more than half the reply on screen.
      const whole = Math.max(0, ...during.shown);
      const late = during.inPage.filter((_, i) => during.shown[i]! >= whole / 2);
      const lateOutside = during.outside.filter((_, i) => during.shown[i]! >= whole / 2);
      figures.typingKeyToPaint_streaming = late;
      figures.typingPressToPaint_streaming = lateOutside;
      report(`chat box keydown to painted frame, ${LONG_TOKENS}-token reply streaming (second half)`, summary(late) + (during.lost ? `, ${during.lost} keys unanswered` : ""), "goal ≤ 16 ms");
      report("chat box xdotool press to painted frame, reply streaming", summary(lateOutside), "");

      if (!drawn) throw new Error("the long reply was never all drawn");
      await box.click();
      const after = await typing(ROUNDS * 2);
      figures.typingKeyToPaint_replyOnScreen = after.inPage;
      figures.typingPressToPaint_replyOnScreen = after.outside;
      report(`chat box keydown to painted frame, ${LONG_TOKENS}-token reply on screen`, summary(after.inPage), "goal ≤ 16 ms");
      report("chat box xdotool press to painted frame, reply on screen", summary(after.outside), "");
      await app.screenshot("bench-chat-long-reply");
    } catch (err) {
      console.error(`typing: ${String(err)}`);
      await app.screenshot("bench-chat-long-reply-failed").catch(() => undefined);
    }
  } finally {
    await app.close();
    await model.close();
  }
  const width = Math.max(...rows.map((r) => r[0].length));
  for (const [what, value, goal] of rows) console.log(`${what.padEnd(width)}  ${value}  ${goal}`);
  if (process.env.EXPORT) writeFileSync(process.env.EXPORT, JSON.stringify(figures, null, 2));
}

await main();
