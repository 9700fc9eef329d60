// Drives the real desktop application through WebKitWebDriver (W3C
// WebDriver): each launch gets a home of its own with a prepared vault, a
// session bus of its own (so launches never find each other's instance), and
// a WebDriver session whose windows are velkin's four web views.
//
// The application is started by the driver through a small wrapper that
// records its process id and exit status, so a test can signal it and read
// how it ended.
//
// Environment: VELKIN_BIN (the velkin executable; required),
// VELKIN_E2E_ARTIFACTS (where screenshots go; default: a temporary folder),
// DISPLAY (an X display, used only where Xvfb is missing: every launch
// otherwise gets an X server of its own, so launches in parallel test
// processes never share a keyboard, a focus or a grabbed shortcut).
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { chmodSync, closeSync, existsSync, mkdirSync, mkdtempSync, openSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { Builder, By, Key, until, type WebDriver, type WebElement } from "selenium-webdriver";

export { By, Key, until };

/** Generous deadlines: a loaded 2-core machine starts WebKit slowly. */
export const START_DEADLINE_MS = 90_000;
/** How long a step after the start may take (a page's answer, a file on disk). */
export const DEADLINE_MS = 30_000;

/**
 * Why the end-to-end tests cannot run here, or null when they can; the
 * reason is printed once, in the words CTest reads as a skip.
 */
let reported = false;
export function missingPrerequisite(): string | null {
  const reason = findMissingPrerequisite();
  if (reason && !reported) {
    reported = true;
    console.log(`frontend e2e skipped: ${reason}`);
  }
  return reason;
}

function findMissingPrerequisite(): string | null {
  if (!process.env.VELKIN_BIN || !existsSync(process.env.VELKIN_BIN)) return "VELKIN_BIN does not name the velkin executable";
  if (!driverBinary()) return "WebKitWebDriver is not installed (Debian package webkit2gtk-driver)";
  if (!onPath("dbus-daemon")) return "dbus-daemon is not installed";
  if (!onPath("Xvfb") && !process.env.DISPLAY) return "no X display and no Xvfb (run under xvfb-run or scripts/test)";
  return null;
}

function onPath(name: string): string | null {
  for (const dir of (process.env.PATH ?? "/usr/bin:/bin").split(":")) {
    const candidate = path.join(dir, name);
    if (dir && existsSync(candidate)) return candidate;
  }
  return null;
}

function driverBinary(): string | null {
  return onPath("WebKitWebDriver") ?? (existsSync("/usr/bin/WebKitWebDriver") ? "/usr/bin/WebKitWebDriver" : null);
}

async function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      server.close(() => (typeof address === "object" && address ? resolve(address.port) : reject(new Error("no port"))));
    });
  });
}

/**
 * Asks `probe` until it answers something other than null and returns that;
 * past the deadline it fails with `what` (and the launch's story, when given).
 */
export async function waitFor<T>(
  what: string,
  deadlineMs: number,
  probe: () => Promise<T | null> | T | null,
  story?: () => string,
): Promise<T> {
  const end = Date.now() + deadlineMs;
  for (;;) {
    const value = await probe();
    if (value !== null) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}${story ? `\n${story()}` : ""}`);
    await sleep(100);
  }
}

export interface Launch {
  driver: WebDriver;
  home: string;
  vault: string;
  /** The application's process id (not the wrapper's). */
  pid(): number;
  /** When the wrapper started the application, in ms since the epoch. */
  startedAt(): number;
  /** The application's exit status once it has ended, else null. */
  exitStatus(): number | null;
  /** Waits for the application to end and answers its exit status. */
  waitForExit(deadlineMs?: number): Promise<number>;
  /** Saves a PNG of the current window into the artifact folder. */
  screenshot(name: string): Promise<string>;
  /** Velkin's standard error and the bridge trace, for a failure's message. */
  story(): string;
  /** The launch's X display; also this process's DISPLAY while it runs, so X tools a test starts act on it. */
  display: string;
  /** The launch's own session bus (DBUS_SESSION_BUS_ADDRESS), for a command run beside the application. */
  busAddress: string;
  /** The environment of a command a person runs beside the application: its home, configuration, session bus and display. */
  besideEnv(): NodeJS.ProcessEnv;
  /** Ends the launch; with `keepHome` its home stays for another launch on it. */
  close(options?: { keepHome?: boolean }): Promise<void>;
}

export interface LaunchOptions {
  /** The home of an earlier launch (closed with keepHome) to start on again, as is. */
  home?: string;
  /** The size of the launch's own X screen, as Xvfb takes it ("1920x1080"); default 1600x1000. */
  screen?: string;
}

/**
 * Starts velkin with --automation under a WebDriver session. `files` are
 * written below the launch's home before the start (paths relative to it).
 * A new home gets a vault with one note; an earlier launch's home is reused
 * as it was left.
 */
export async function launch(files: Record<string, string> = {}, options: LaunchOptions = {}): Promise<Launch> {
  const bin = path.resolve(process.env.VELKIN_BIN!);
  const home = options.home ?? mkdtempSync(path.join(tmpdir(), "velkin-e2e-"));
  const vault = path.join(home, "Vault");
  const write = (rel: string, text: string) => {
    mkdirSync(path.dirname(path.join(home, rel)), { recursive: true });
    writeFileSync(path.join(home, rel), text);
  };
  if (options.home) {
    for (const left of ["velkin.pid", "velkin.status", "velkin.started"]) rmSync(path.join(home, left), { force: true });
  } else {
    write("Vault/Welcome aboard.md", "---\nid: welcome\n---\n# Welcome aboard\n\nFirst note.\n");
    write("config/com.velkin.app/corpus.json", JSON.stringify({ version: 1, corpus: { absPath: vault } }));
  }
  for (const [rel, text] of Object.entries(files)) write(rel, text);

  // The wrapper the driver starts: it runs velkin, passes a termination on
  // to it, and leaves its start time (ms since the epoch), pid and exit
  // status behind.
  const wrapper = path.join(home, "velkin-wrapper");
  writeFileSync(
    wrapper,
    `#!/bin/sh
date +%s%3N > "${home}/velkin.started"
"${bin}" "$@" &
child=$!
echo "$child" > "${home}/velkin.pid"
trap 'kill -TERM $child' TERM INT HUP
while :; do
  wait $child
  status=$?
  kill -0 $child 2>/dev/null || break
done
echo "$status" > "${home}/velkin.status"
exit "$status"
`,
  );
  chmodSync(wrapper, 0o755);

  const env: Record<string, string> = {
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, "config"),
    XDG_DATA_HOME: path.join(home, "data"),
    XDG_CACHE_HOME: path.join(home, "cache"),
    XDG_RUNTIME_DIR: home,
    DISPLAY: "",
    PATH: "/usr/bin:/bin",
    LANG: "C.UTF-8",
    VELKIN_BRIDGE_TRACE: path.join(home, "trace.jsonl"),
  };
  if (process.env.XAUTHORITY) env.XAUTHORITY = process.env.XAUTHORITY;
  // WebKit's own switches (rendering, compositing) and the C library's
  // allocator settings reach the application, so a run can compare the
  // engine's drawing paths and how memory is held.
  for (const [name, value] of Object.entries(process.env)) {
    if ((name.startsWith("WEBKIT_") || name === "GLIBC_TUNABLES") && value !== undefined) env[name] = value;
  }

  const children: ChildProcess[] = [];
  // Also when the test runner ends the process with the launch still up.
  process.once("exit", () => cleanup());
  const cleanup = () => {
    // The driver's process group holds the wrapper and velkin too.
    for (const child of children.reverse()) {
      if (child.pid && child.exitCode === null && child.signalCode === null) {
        try {
          process.kill(-child.pid, "SIGKILL");
        } catch {
          // already gone
        }
      }
    }
  };

  try {
    // An X server of the launch's own, where there is one to start.
    if (onPath("Xvfb")) {
      const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", `${options.screen ?? "1600x1000"}x24`, "-nolisten", "tcp"], {
        detached: true,
        stdio: ["ignore", "ignore", "ignore", "pipe"],
      });
      children.push(xvfb);
      let number = "";
      (xvfb.stdio[3] as NodeJS.ReadableStream).on("data", (chunk: Buffer) => (number += chunk.toString()));
      env.DISPLAY = `:${await waitFor("a private X server", 30_000, () => (number.includes("\n") ? number.trim() : null))}`;
    } else {
      env.DISPLAY = process.env.DISPLAY ?? "";
    }
    process.env.DISPLAY = env.DISPLAY;
    // A display number an ended launch had may come again, on a new server.
    if (onPath("Xvfb")) primed.delete(env.DISPLAY);
    // A session bus of the launch's own.
    const bus = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], {
      env,
      detached: true,
      stdio: ["ignore", "pipe", "ignore"],
    });
    children.push(bus);
    let busText = "";
    bus.stdout!.on("data", (chunk: Buffer) => (busText += chunk.toString()));
    env.DBUS_SESSION_BUS_ADDRESS = await waitFor("the session bus", 30_000, () =>
      busText.includes("\n") ? busText.split("\n")[0]! : null,
    );

    const port = await freePort();
    const driverLog = path.join(home, "driver.log");
    // The driver's output and velkin's (which inherits it) go to driver.log.
    const log = openSync(driverLog, "a");
    const driverProcess = spawn(driverBinary()!, [`--port=${port}`, "--host=local"], {
      env,
      detached: true,
      stdio: ["ignore", log, log],
    });
    closeSync(log);
    children.push(driverProcess);
    const url = `http://127.0.0.1:${port}`;
    await waitFor("WebKitWebDriver", 30_000, async () => {
      try {
        const reply = await fetch(`${url}/status`);
        return reply.ok ? true : null;
      } catch {
        return null;
      }
    });

    // The driver waits for a browser that ended at its start for ever: the
    // wrapper's status file says so sooner.
    const statusFile = path.join(home, "velkin.status");
    let settled = false;
    const ended = (async (): Promise<never> => {
      while (!settled) {
        if (existsSync(statusFile)) {
          const status = readFileSync(statusFile, "utf8").trim();
          throw new Error(`velkin ended with status ${status} before the WebDriver session began:\n${readFileSync(driverLog, "utf8")}`);
        }
        await sleep(200);
      }
      return new Promise<never>(() => {});
    })();
    const session = new Builder()
      .usingServer(url)
      .withCapabilities({
        browserName: "velkin",
        "webkitgtk:browserOptions": { binary: wrapper, args: ["--automation"] },
      })
      .build();
    const driver = await Promise.race([session, ended]).finally(() => (settled = true));
    await driver.manage().setTimeouts({ script: 30_000, pageLoad: START_DEADLINE_MS });

    const artifacts = process.env.VELKIN_E2E_ARTIFACTS ?? path.join(home, "artifacts");
    const readText = (file: string) => (existsSync(file) ? readFileSync(file, "utf8") : "");
    const result: Launch = {
      driver,
      home,
      vault,
      pid: () => Number(readText(path.join(home, "velkin.pid")).trim()),
      startedAt: () => Number(readText(path.join(home, "velkin.started")).trim()),
      exitStatus: () => {
        const text = readText(path.join(home, "velkin.status")).trim();
        return text === "" ? null : Number(text);
      },
      waitForExit: (deadlineMs = 60_000) => waitFor("velkin to exit", deadlineMs, () => result.exitStatus()),
      async screenshot(name) {
        mkdirSync(artifacts, { recursive: true });
        // What the page last rendered is on screen after two frames.
        await driver.executeAsyncScript(
          "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(null)));",
        );
        const file = path.join(artifacts, `${name}.png`);
        writeFileSync(file, Buffer.from(await screenshotAfterAPaint(driver), "base64"));
        return file;
      },
      display: env.DISPLAY,
      busAddress: env.DBUS_SESSION_BUS_ADDRESS,
      besideEnv: () => ({
        ...process.env,
        HOME: home,
        XDG_CONFIG_HOME: path.join(home, "config"),
        XDG_DATA_HOME: path.join(home, "data"),
        XDG_CACHE_HOME: path.join(home, "cache"),
        XDG_RUNTIME_DIR: home,
        DBUS_SESSION_BUS_ADDRESS: env.DBUS_SESSION_BUS_ADDRESS,
        DISPLAY: env.DISPLAY,
        PATH: "/usr/bin:/bin",
      }),
      story: () =>
        `trace:\n${readText(env.VELKIN_BRIDGE_TRACE!)}\ndriver and velkin output:\n${readText(driverLog)}`,
      // Ending the WebDriver session would close the windows, which velkin
      // only hides: the application is asked to quit the way a session's
      // end asks it, then whatever is left of the launch is killed.
      async close(closeOptions = {}) {
        const pid = result.pid();
        if (result.exitStatus() === null && pid > 0) {
          try {
            process.kill(pid, "SIGTERM");
            await result.waitForExit(30_000);
          } catch {
            // gone already, or stuck: the kill below ends it
          }
        }
        cleanup();
        if (!closeOptions.keepHome) rmSync(home, { recursive: true, force: true });
      },
    };
    return result;
  } catch (err) {
    cleanup();
    throw err;
  }
}

// A transparent pixel put on the page, or taken off it when it is there:
// either way WebKit repaints its square, and nothing of it shows.
const TOGGLE_REPAINT_PIXEL = `
  const pixel = document.getElementById("e2e-repaint-pixel");
  if (pixel) return void pixel.remove();
  const made = document.createElement("div");
  made.id = "e2e-repaint-pixel";
  made.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;background:transparent;pointer-events:none";
  document.documentElement.append(made);`;

/**
 * The window's picture (base64 PNG). Drawing without compositing (as on a
 * machine without a GPU), WebKit answers a screenshot only after the page's
 * next paint, which a still page never makes: while the answer is awaited,
 * the page gets a paint that changes nothing every few frames.
 */
async function screenshotAfterAPaint(driver: WebDriver): Promise<string> {
  let answered = false;
  const shot = driver.takeScreenshot().finally(() => (answered = true));
  try {
    while (!answered) {
      await Promise.race([shot.catch(() => undefined), sleep(100)]);
      if (!answered) await driver.executeScript(TOGGLE_REPAINT_PIXEL).catch(() => undefined);
    }
  } finally {
    await shot.catch(() => undefined);
    await driver.executeScript('document.getElementById("e2e-repaint-pixel")?.remove()').catch(() => undefined);
  }
  return shot;
}

/** The window handles by the screen each one shows (from its ?window= address). */
export async function windowsByScreen(driver: WebDriver): Promise<Map<string, string>> {
  const screens = new Map<string, string>();
  const original = await driver.getWindowHandle();
  for (const handle of await driver.getAllWindowHandles()) {
    await driver.switchTo().window(handle);
    // A hidden window's page loads a moment after the main window's: until
    // then its window has no address.
    const address = await waitFor(`window ${handle}'s page`, START_DEADLINE_MS, async () => {
      const url = await driver.getCurrentUrl();
      return URL.canParse(url) && !url.startsWith("about:") ? new URL(url) : null;
    });
    screens.set(address.searchParams.get("window") ?? "main", handle);
  }
  await driver.switchTo().window(original);
  return screens;
}

// The command that shows each hidden window (the capture panel is summoned).
const SHOW_COMMAND: Record<string, string> = {
  capture: "summon",
  quick: "toggle_quick_window",
  chat: "show_chat_window",
  main: "show_main_window",
};

/**
 * Shows a window the way the application's own commands do, sent from the
 * current window's page, then makes it WebDriver's current window once its
 * page is visible. A hidden window's page is never painted, so it has no
 * screenshot until it is shown.
 */
export async function showScreen(driver: WebDriver, screens: Map<string, string>, screen: string): Promise<void> {
  const failure = await driver.executeAsyncScript<string | null>(
    `const [cmd, done] = arguments;
     window.webkit.messageHandlers.velkin.postMessage({ cmd, args: {} }).then(() => done(null), (e) => done(String(e?.message ?? e)));`,
    SHOW_COMMAND[screen],
  );
  if (failure) throw new Error(`${SHOW_COMMAND[screen]} failed: ${failure}`);
  await driver.switchTo().window(screens.get(screen)!);
  await driver.wait(async () => (await driver.executeScript("return document.visibilityState")) === "visible", START_DEADLINE_MS);
}

/**
 * The Markdown files under `dir` (none while it does not exist), leaving out
 * hidden files and folders. The application renames and replaces files while
 * this looks: a file gone between listing and reading is passed over.
 */
function markdownFiles(dir: string): string[] {
  const out: string[] = [];
  let names: string[];
  try {
    names = readdirSync(dir);
  } catch {
    return out;
  }
  for (const name of names) {
    if (name.startsWith(".")) continue;
    const full = path.join(dir, name);
    const kind = statSync(full, { throwIfNoEntry: false });
    if (kind?.isDirectory()) out.push(...markdownFiles(full));
    else if (kind && name.endsWith(".md")) out.push(full);
  }
  return out;
}

function textOf(file: string): string {
  try {
    return readFileSync(file, "utf8");
  } catch {
    return "";
  }
}

/**
 * The Markdown file under `dir` whose text contains `words` (or matches
 * them), once one does (within DEADLINE_MS).
 */
export async function fileContaining(dir: string, words: string | RegExp, app: Launch): Promise<string> {
  const holds = (text: string) => (typeof words === "string" ? text.includes(words) : words.test(text));
  const shown = typeof words === "string" ? JSON.stringify(words) : String(words);
  return waitFor(
    `a file under ${dir} that contains ${shown}`,
    DEADLINE_MS,
    () => markdownFiles(dir).find((f) => holds(textOf(f))) ?? null,
    app.story,
  );
}

/** True when a command exists; the e2e tests skip without their tools. */
export const have = (command: string) => onPath(command) !== null;

/**
 * Waits for the main screen to be ready with its first note row, and
 * answers that row. For a home whose vault has a note (every new launch's
 * has one).
 */
export async function mainScreen(driver: WebDriver): Promise<WebElement> {
  await driver.wait(until.elementLocated(By.css('[data-testid="main-screen"][data-phase="ready"]')), START_DEADLINE_MS);
  return driver.wait(until.elementLocated(By.css('[data-testid="note-row"]')), START_DEADLINE_MS);
}

/** Runs a command of the command palette (Ctrl+P) by its label. */
export async function runCommand(driver: WebDriver, label: string): Promise<void> {
  await driver.findElement(By.css("body")).sendKeys(Key.chord(Key.CONTROL, "p"));
  const input = await driver.wait(until.elementLocated(By.css('[data-testid="palette-input"]')), DEADLINE_MS);
  await input.sendKeys(label);
  // An item reads its label, then its shortcut when it has one.
  const item = await driver.wait(
    until.elementLocated(By.xpath(`//*[@data-testid="palette-item"][starts-with(normalize-space(.), ${JSON.stringify(label)})]`)),
    DEADLINE_MS,
  );
  await item.click();
}

// The displays a key went to already.
const primed = new Set<string>();

/**
 * Presses a key combination through the X server of the current launch, as
 * a person would (xdotool's names: "alt+f"). The first key xdotool sends to
 * a server switches the server's keyboard to xdotool's own device, and a
 * shortcut pressed in that moment may never reach the application's grab:
 * each display first gets a harmless key and a short pause.
 */
export async function pressThroughX(keys: string): Promise<void> {
  const press = (key: string) => {
    const run = spawnSync("xdotool", ["key", key], { env: process.env, encoding: "utf8" });
    if (run.status !== 0) throw new Error(`xdotool key ${key} failed (${run.status}): ${run.stderr}`);
  };
  const display = process.env.DISPLAY ?? "";
  if (!primed.has(display)) {
    press("shift");
    await sleep(300);
    primed.add(display);
  }
  press(keys);
}
