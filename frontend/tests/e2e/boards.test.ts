// A board created from the command palette opens in Excalidraw; a rectangle
// drawn with the pointer reaches the board's file, and the page fetched
// nothing from outside its own origin (Excalidraw's fonts included). A board
// with a rectangle and a text outlives a restart and is what the command line
// lists and reads; a board written outside while open is redrawn, and one
// written outside while drawn on keeps the version given up as a board of
// its own; a board follows the theme and is saved by the quit, and by the
// window hidden before its pause is over; a save the
// core refuses shows its sentence and keeps the drawing; a board opens from an
// open request (left at the start, and from `velkin open` while the
// application runs), search, a [[link]] and the sidebar, and is renamed, trashed,
// restored, archived and moved from its toolbar while it stays open; a vault
// image goes on it, and so do pictures pasted or dropped on it.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import type { WebDriver, WebElement } from "selenium-webdriver";
import { By, DEADLINE_MS, have, Key, launch, mainScreen, missingPrerequisite, runCommand, START_DEADLINE_MS, until, waitFor, type Launch } from "./harness.ts";

const missing = missingPrerequisite();

/** A PNG of one red pixel. */
const ONE_PIXEL_PNG = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";

/** An Excalidraw document with these elements. */
function boardText(elements: object[]): string {
  return JSON.stringify({ type: "excalidraw", version: 2, source: "velkin-e2e", elements, appState: {}, files: {} });
}

/** A small rectangle at (x, y), with what Excalidraw fills in left out. */
function rectangle(id: string, x: number, y: number): object {
  return { id, type: "rectangle", x, y, width: 10, height: 10, version: 1, versionNonce: 1, isDeleted: false };
}

/** The board's document on disk once `ok` holds for it. */
async function boardOnDisk<T = { elements: { type: string; text?: string; fileId?: string }[]; files: Record<string, { dataURL: string }> }>(
  file: string,
  what: string,
  ok: (doc: T) => boolean,
  app: Launch,
): Promise<T> {
  return waitFor(
    what,
    DEADLINE_MS,
    () => {
      try {
        const doc = JSON.parse(readFileSync(file, "utf8")) as T;
        return ok(doc) ? doc : null;
      } catch {
        return null; // not there yet, or being replaced
      }
    },
    app.story,
  );
}

/**
 * The open board's canvas, once Excalidraw drew the board (`elements` of
 * them, when given). A board that moved is drawn afresh under its new path,
 * so a canvas found may be gone a moment later: it is looked for again.
 */
/** From the main screen's start: the Boards place, then the board's row. */
async function openListedBoard(driver: WebDriver, id: string): Promise<void> {
  await mainScreen(driver);
  await driver.findElement(By.xpath('//nav//button[contains(@class,"place")][.//span[normalize-space(.)="Boards"]]')).click();
  await driver.wait(until.elementLocated(By.css(`[data-testid="note-row"][data-note-id=${JSON.stringify(id)}]`)), DEADLINE_MS).click();
}

async function boardCanvas(driver: WebDriver, elements?: number): Promise<WebElement> {
  const drawn = elements === undefined ? "" : `[data-elements="${elements}"]`;
  return waitFor(`the board drawn${elements === undefined ? "" : ` with ${elements} elements`}`, START_DEADLINE_MS, async () => {
    try {
      const canvas = await driver.findElement(By.css(`[data-testid="board-canvas"]${drawn} canvas.interactive`));
      // Moved into a new editor, Excalidraw sizes its canvases a moment later.
      const sized = await driver.executeScript<boolean>("return arguments[0].width > 0 && arguments[0].height > 0", canvas);
      return sized && (await canvas.isDisplayed()) ? canvas : null;
    } catch (err) {
      const name = (err as Error).name;
      if (name === "StaleElementReferenceError" || name === "NoSuchElementError") return null;
      throw err;
    }
  });
}

/** Draws a rectangle with the pointer, from the canvas's centre up and left. */
async function drawRectangle(driver: WebDriver, canvas: WebElement): Promise<void> {
  await driver.actions().move({ origin: canvas }).click().sendKeys("r").perform();
  await driver
    .actions()
    .move({ origin: canvas, x: -120, y: -80 })
    .press()
    .move({ origin: canvas, x: -20, y: -10, duration: 150 })
    .move({ origin: canvas, x: 60, y: 40, duration: 150 })
    .release()
    .perform();
}

/** Clicks what `locator` finds once it is there; a list drawn again meanwhile is looked in again. */
async function clickWhenThere(driver: WebDriver, locator: By): Promise<void> {
  await waitFor(`${locator} to click`, DEADLINE_MS, async () => {
    try {
      await driver.findElement(locator).click();
      return true;
    } catch (err) {
      const name = (err as Error).name;
      if (name === "StaleElementReferenceError" || name === "NoSuchElementError") return null;
      throw err;
    }
  });
}

/** The open board's name in its toolbar (read in the page: the editor may be drawn again meanwhile). */
async function openBoardName(driver: WebDriver): Promise<string> {
  const label = await driver.executeScript<string | null>(
    `return document.querySelector('[data-testid="board-editor"]')?.getAttribute("aria-label") ?? null`,
  );
  return (label ?? "").replace(/^Board /, "");
}

/** The path of a file named `name` in `dir` or a folder below it, else null. */
function fileUnder(dir: string, name: string): string | null {
  if (!existsSync(dir)) return null;
  for (const entry of readdirSync(dir, { recursive: true, encoding: "utf8" })) if (path.basename(entry) === name) return path.join(dir, entry);
  return null;
}

/** The command line of the launch's home, answering its JSON. */
function cli(app: Launch, args: string[]): unknown {
  const env = {
    HOME: app.home,
    XDG_CONFIG_HOME: path.join(app.home, "config"),
    XDG_DATA_HOME: path.join(app.home, "data"),
    XDG_CACHE_HOME: path.join(app.home, "cache"),
    PATH: "/usr/bin:/bin",
    LANG: "C.UTF-8",
  };
  const run = spawnSync(path.resolve(process.env.VELKIN_BIN!), args, { env, encoding: "utf8" });
  assert.equal(run.status, 0, `velkin ${args.join(" ")}: ${run.stderr}${run.stdout}`);
  return JSON.parse(run.stdout);
}

test("a board is created, drawn on and saved, with nothing fetched from outside", { skip: missing ?? false }, async () => {
  const app = await launch();
  try {
    const { driver } = app;
    await mainScreen(driver);
    // Whatever the page's content security policy refuses from here on.
    await driver.executeScript(
      `window.refusedByPolicy = [];
       document.addEventListener("securitypolicyviolation", (e) => window.refusedByPolicy.push(e.violatedDirective + " " + e.blockedURI));`,
    );
    // Excalidraw is not loaded until a board is opened: its loader has not set its asset path or its style sheet.
    assert.deepEqual(
      await driver.executeScript("return [window.EXCALIDRAW_ASSET_PATH ?? null, !!document.querySelector('link[data-board-styles]')]"),
      [null, false],
    );
    await runCommand(driver, "New board");
    const canvas = await driver.wait(until.elementLocated(By.css('[data-testid="board-canvas"] canvas.interactive')), DEADLINE_MS);
    await driver.wait(until.elementIsVisible(canvas), DEADLINE_MS);

    await drawRectangle(driver, canvas);

    // A plain folder's boards go to its Board lane.
    const folder = path.join(app.vault, "Board");
    const doc = await waitFor(
      "a rectangle in the board's file",
      DEADLINE_MS,
      () => {
        const files = existsSync(folder) ? readdirSync(folder).filter((n) => n.endsWith(".excalidraw")) : [];
        if (files.length !== 1) return null;
        const drawn = JSON.parse(readFileSync(path.join(folder, files[0]!), "utf8")) as { type: string; elements: { type: string }[] };
        return drawn.elements.length > 0 ? drawn : null;
      },
      app.story,
    );
    assert.equal(doc.type, "excalidraw");
    assert.deepEqual(
      doc.elements.map((e) => e.type),
      ["rectangle"],
    );
    await driver.wait(until.elementLocated(By.xpath('//*[@data-testid="board-save-status"][normalize-space(.)="Saved"]')), DEADLINE_MS);

    // Excalidraw's drawing fonts load from the asset set: a font its asset
    // path did not serve would be looked for on its CDN, which the policy
    // refuses (WebKit's resource timing lists no app-scheme loads to check instead).
    const fonts = (await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       Promise.all(["20px Excalifont", "20px Virgil", "20px Assistant"].map((f) => document.fonts.load(f)))
         .then((sets) => done(sets.map((faces) => faces.some((face) => face.status === "loaded"))), () => done(null));`,
    )) as boolean[] | null;
    assert.deepEqual(fonts, [true, true, true], "Excalifont, Virgil and Assistant load from the asset set");
    assert.deepEqual(await driver.executeScript("return window.refusedByPolicy"), [], "the content security policy refused nothing");
    // What the page's resource timing lists came from the application's own origins.
    const foreign = await driver.executeScript<string[]>(
      `const own = [location.origin, "asset:", "ipc:", "http://asset.localhost", "http://ipc.localhost", "data:", "blob:"];
       return performance.getEntriesByType("resource").map((e) => e.name).filter((n) => !own.some((o) => n.startsWith(o)));`,
    );
    assert.deepEqual(foreign, [], "no request left the application's origins");
    await app.screenshot("e2e-board-drawn");
  } finally {
    await app.close();
  }
});

test("a board with a rectangle and a text outlives a restart, and the command line lists and reads it", { skip: missing ?? false }, async () => {
  const app = await launch();
  let file = "";
  try {
    const { driver } = app;
    await mainScreen(driver);
    await runCommand(driver, "New board");
    const canvas = await boardCanvas(driver, 0);
    await drawRectangle(driver, canvas);
    // The text tool, a click where the text goes, the words, and Escape to end the text.
    // On a loaded machine a click can come before the tool is taken up: the pair is tried again.
    const editing = await waitFor("Excalidraw's text field", DEADLINE_MS, async () => {
      // The tool is a radio input Excalidraw hides under its icon: its label takes the click.
      await driver.findElement(By.xpath('//*[@data-testid="toolbar-text"]/ancestor::label[1]')).click();
      await driver.actions().move({ origin: canvas, x: 150, y: 120 }).click().perform();
      const fields = await driver.wait(until.elementsLocated(By.css("textarea.excalidraw-wysiwyg")), 3000).catch(() => []);
      return fields[0] ?? null;
    }, app.story);
    await editing.sendKeys("hello board");
    await editing.sendKeys(Key.ESCAPE);
    const folder = path.join(app.vault, "Board");
    file = await waitFor("the board's file", DEADLINE_MS, () => {
      const names = existsSync(folder) ? readdirSync(folder).filter((n) => n.endsWith(".excalidraw")) : [];
      return names.length === 1 ? path.join(folder, names[0]!) : null;
    });
    const doc = await boardOnDisk(file, "a rectangle and a text in the board's file", (d) => d.elements.some((e) => e.type === "text" && e.text === "hello board"), app);
    assert.deepEqual(doc.elements.map((e) => e.type).sort(), ["rectangle", "text"]);
    await driver.wait(until.elementLocated(By.xpath('//*[@data-testid="board-save-status"][normalize-space(.)="Saved"]')), DEADLINE_MS);
    await app.screenshot("e2e-board-rectangle-and-text");
  } finally {
    await app.close({ keepHome: true });
  }
  assert.equal(app.exitStatus(), 0, app.story());

  // The command line lists the board, and reads it: a read passes the core's board validator first.
  const id = path.relative(app.vault, file);
  const listed = cli(app, ["boards", "list"]) as { id: string; kind?: string }[];
  assert.ok(listed.some((b) => b.id === id), `velkin boards list names ${id}: ${JSON.stringify(listed)}`);
  const read = cli(app, ["boards", "read", id]);
  assert.match(JSON.stringify(read), /hello board/, "the board's outline has its text");

  // Started again, the board opens from the sidebar's Boards with both elements.
  const again = await launch({}, { home: app.home });
  try {
    const { driver } = again;
    await openListedBoard(driver, id);
    await boardCanvas(driver, 2);
    await again.screenshot("e2e-board-after-restart");
  } finally {
    await again.close();
  }
});

test("a board written outside while open, with nothing drawn here, is redrawn", { skip: missing ?? false }, async () => {
  const file = "Vault/Board/Outside.excalidraw";
  const app = await launch({ [file]: boardText([rectangle("a", 0, 0)]) });
  try {
    const { driver } = app;
    await openListedBoard(driver, "Board/Outside.excalidraw");
    await boardCanvas(driver, 1);
    // Another writer (the command line, an agent) adds two elements.
    writeFileSync(path.join(app.home, file), boardText([rectangle("a", 0, 0), rectangle("b", 40, 0), rectangle("c", 80, 0)]));
    await boardCanvas(driver, 3);
    assert.equal(await driver.findElement(By.css('[data-testid="board-save-status"]')).getText(), "Saved");
    await app.screenshot("e2e-board-outside-change");
  } finally {
    await app.close();
  }
});

test("a board changed elsewhere while drawn on keeps the version given up as a board of its own", { skip: missing ?? false }, async () => {
  const file = "Vault/Board/Shared.excalidraw";
  const app = await launch({ [file]: boardText([rectangle("a", 0, 0)]) });
  try {
    const { driver } = app;
    await openListedBoard(driver, "Board/Shared.excalidraw");
    const canvas = await boardCanvas(driver, 1);
    // Drawn here, and before that is saved, another writer replaces the board.
    await drawRectangle(driver, canvas);
    writeFileSync(path.join(app.home, file), boardText([rectangle("a", 0, 0), rectangle("b", 40, 0), rectangle("c", 80, 0)]));
    await driver.wait(until.elementLocated(By.css('[data-testid="board-conflict"]')), DEADLINE_MS);
    await driver.findElement(By.xpath('//*[@data-testid="board-conflict"]//button[normalize-space(.)="Keep my drawing"]')).click();
    // The drawing here is the board; the other writer's is a board beside it.
    const folder = path.join(app.vault, "Board");
    await boardOnDisk(path.join(folder, "Shared.excalidraw"), "the drawing kept in the board", (d) => d.elements.length === 2, app);
    const copy = await waitFor("the other version as a board of its own", DEADLINE_MS, () => {
      const names = readdirSync(folder).filter((n) => n.endsWith(".excalidraw") && n !== "Shared.excalidraw");
      return names.length === 1 ? path.join(folder, names[0]!) : null;
    }, app.story);
    assert.match(path.basename(copy), /^Shared.*other version/i);
    const other = JSON.parse(readFileSync(copy, "utf8")) as { elements: { id: string }[] };
    assert.deepEqual(other.elements.map((e) => e.id), ["a", "b", "c"]);
    await boardCanvas(driver, 2);
    await driver.wait(until.elementLocated(By.xpath('//*[@data-testid="board-save-status"][normalize-space(.)="Saved"]')), DEADLINE_MS);
    await app.screenshot("e2e-board-conflict-kept");
  } finally {
    await app.close();
  }
});

test("a board takes the dark theme chosen while it is open, and a drawing made just before the quit is saved", { skip: missing ?? false }, async () => {
  const file = "Vault/Board/Night.excalidraw";
  const app = await launch({ [file]: boardText([rectangle("a", 0, 0)]) });
  try {
    const { driver } = app;
    await openListedBoard(driver, "Board/Night.excalidraw");
    await boardCanvas(driver, 1);
    assert.equal(await driver.executeScript("return !!document.querySelector('.board-stage .excalidraw.theme--dark')"), false);
    await driver.findElement(By.css("body")).sendKeys(Key.chord(Key.CONTROL, ","));
    await driver.wait(until.elementLocated(By.css('[data-testid="settings"]')), DEADLINE_MS);
    await driver.findElement(By.xpath('//div[@aria-label="Theme"]//label[contains(., "Dark")]/input')).click();
    await driver.findElement(By.css('[aria-label="Close settings"]')).click();
    await driver.wait(async () => driver.executeScript<boolean>("return !!document.querySelector('.board-stage .excalidraw.theme--dark')"), DEADLINE_MS);
    const canvas = await boardCanvas(driver, 1);
    await app.screenshot("e2e-board-dark");
    // Quit at once: the autosave has not written the rectangle yet, the quit's save handshake does.
    await drawRectangle(driver, canvas);
    process.kill(app.pid(), "SIGTERM");
    assert.equal(await app.waitForExit(), 0, app.story());
    const doc = JSON.parse(readFileSync(path.join(app.home, file), "utf8")) as { elements: { type: string }[] };
    assert.deepEqual(doc.elements.map((e) => e.type), ["rectangle", "rectangle"], app.story());
  } finally {
    await app.close();
  }
});

test("a drawing is saved as the window hides, before its pause would have saved it", { skip: missing ?? false }, async () => {
  const file = "Vault/Board/Hidden.excalidraw";
  const app = await launch({ [file]: boardText([rectangle("a", 0, 0)]) });
  try {
    const { driver } = app;
    await openListedBoard(driver, "Board/Hidden.excalidraw");
    const canvas = await boardCanvas(driver, 1);
    // The board's own pauses (a quarter of a second before the drawing is
    // composed, a second before it is written) are held back from here on:
    // only the hide can bring the new rectangle to the file.
    await driver.executeScript(`
      const real = window.setTimeout.bind(window);
      window.setTimeout = (fn, ms, ...rest) => (ms === 250 || ms === 1000 ? -1 : real(fn, ms, ...rest));`);
    await drawRectangle(driver, canvas);
    await boardCanvas(driver, 2);
    assert.equal((JSON.parse(readFileSync(path.join(app.home, file), "utf8")) as { elements: unknown[] }).elements.length, 1, "nothing written before the hide");
    const failure = await driver.executeAsyncScript<string | null>(
      `const done = arguments[0];
       window.webkit.messageHandlers.velkin.postMessage({ cmd: "hide_main_window", args: {} }).then(() => done(null), (e) => done(String(e?.message ?? e)));`,
    );
    assert.equal(failure, null);
    await driver.wait(async () => (await driver.executeScript("return document.visibilityState")) === "hidden", DEADLINE_MS);
    const doc = await boardOnDisk(path.join(app.home, file), "the drawing saved on hide", (d) => d.elements.length === 2, app);
    assert.deepEqual(doc.elements.map((e) => e.type), ["rectangle", "rectangle"]);
  } finally {
    await app.close();
  }
});

test("a save the core refuses shows its sentence and keeps the drawing", { skip: missing ?? false }, async () => {
  // A board at the validator's element limit, its elements far out of sight.
  const full = Array.from({ length: 10_000 }, (_, i) => rectangle(`e${i}`, 50_000 + (i % 100) * 20, 50_000 + Math.floor(i / 100) * 20));
  const file = "Vault/Board/Full.excalidraw";
  const app = await launch({ [file]: boardText(full) });
  try {
    const { driver } = app;
    await openListedBoard(driver, "Board/Full.excalidraw");
    const canvas = await boardCanvas(driver, 10_000);
    await drawRectangle(driver, canvas);
    const alert = await driver.wait(until.elementLocated(By.css('[data-testid="board-save-error"]')), DEADLINE_MS);
    assert.match(await alert.getText(), /too many elements/);
    // The drawing stays in the window, and the file keeps what it had.
    await boardCanvas(driver, 10_001);
    assert.equal((JSON.parse(readFileSync(path.join(app.home, file), "utf8")) as { elements: unknown[] }).elements.length, 10_000);
    await app.screenshot("e2e-board-refused");
  } finally {
    await app.close();
  }
});

test("a board opens from an open request, search and a [[link]], is renamed, trashed, restored, archived and moved while open, and takes a vault image", { skip: missing ?? false }, async () => {
  const app = await launch({
    "Vault/Board/Roadmap.excalidraw": boardText([rectangle("a", 0, 0)]),
    "Vault/Links.md": "# Links\n\nThe plan is on [[Roadmap]].\n",
    "Vault/Projects/Brief.md": "# Brief\n",
    "Vault/Storage/dot.svg": '<svg xmlns="http://www.w3.org/2000/svg" width="64" height="32"><rect width="64" height="32" fill="#c33"/></svg>',
    // What `velkin open` or an agent leaves for the window to take at its start.
    "Vault/.velkin/workspace-open.json": JSON.stringify({ id: "Board/Roadmap.excalidraw", kind: "board" }),
  });
  try {
    const { driver } = app;
    await mainScreen(driver);
    await boardCanvas(driver, 1);
    assert.equal(await openBoardName(driver), "Roadmap");

    // Search finds the board by its name and opens it.
    const openLinks = async () => {
      await clickWhenThere(driver, By.xpath('//nav//button[contains(@class,"place")][.//span[normalize-space(.)="All notes"]]'));
      await clickWhenThere(driver, By.xpath('//*[@data-testid="note-row"][.//*[text()="Links"]]'));
      await driver.wait(until.elementLocated(By.css('[data-testid="note-editor"]')), DEADLINE_MS);
    };
    await openLinks();
    await driver.findElement(By.css("body")).sendKeys(Key.chord(Key.CONTROL, Key.SHIFT, "f"));
    const query = await driver.wait(until.elementLocated(By.css('[data-testid="search-palette"] [data-testid="palette-input"]')), DEADLINE_MS);
    await query.sendKeys("Roadmap");
    // The list is drawn again as the core's hits arrive.
    await clickWhenThere(driver, By.xpath('//*[@data-testid="search-palette"]//*[@data-testid="palette-item"][.//*[contains(@class,"note-title")][normalize-space(.)="Roadmap"]]'));
    await boardCanvas(driver, 1);
    assert.equal(await openBoardName(driver), "Roadmap");

    // A link in a note opens the board by its name.
    await openLinks();
    await clickWhenThere(driver, By.css(".cm-wikilink"));
    await boardCanvas(driver, 1);
    assert.equal(await openBoardName(driver), "Roadmap");

    // Renamed from its title: the file is renamed and the board stays open under the new name.
    await driver.findElement(By.css('[data-testid="board-title"]')).click();
    const name = await driver.wait(until.elementLocated(By.css('[data-testid="board-name-input"]')), DEADLINE_MS);
    // Apart: WebKit's driver holds a chord's modifier down for the rest of the keys sent with it.
    await name.sendKeys(Key.chord(Key.CONTROL, "a"));
    await name.sendKeys("Plan", Key.ENTER);
    const renamed = path.join(app.vault, "Board", "Plan.excalidraw");
    await waitFor("the renamed board", DEADLINE_MS, () => (existsSync(renamed) && !existsSync(path.join(app.vault, "Board", "Roadmap.excalidraw")) ? true : null), app.story);
    await driver.wait(async () => (await openBoardName(driver)) === "Plan", DEADLINE_MS);
    await boardCanvas(driver, 1);

    // To the Trash and back from the board's menu, open all along.
    // The editor is drawn again as the board moves under a new path: what was found may be gone.
    const menu = async (item: string) => {
      await clickWhenThere(driver, By.css('[data-testid="board-more"]'));
      await clickWhenThere(driver, By.xpath(`//*[@role="menu"]//button[normalize-space(.)=${JSON.stringify(item)}]`));
    };
    await menu("Move to Trash");
    const trashed = path.join(app.vault, "Trash", "Board", "Plan.excalidraw");
    await waitFor("the board in the Trash", DEADLINE_MS, () => (existsSync(trashed) && !existsSync(renamed) ? true : null), app.story);
    await boardCanvas(driver, 1);
    await menu("Restore");
    await waitFor("the board back in its folder", DEADLINE_MS, () => (existsSync(renamed) && !existsSync(trashed) ? true : null), app.story);
    await boardCanvas(driver, 1);
    assert.equal(await openBoardName(driver), "Plan");

    // An image of the vault goes on the board, inside the board's file.
    await driver.findElement(By.css('[data-testid="board-insert-image"]')).click();
    await driver.wait(until.elementLocated(By.xpath('//*[@data-testid="board-image-option"][normalize-space(.)="Storage/dot.svg"]')), DEADLINE_MS).click();
    const doc = await boardOnDisk(renamed, "the image in the board's file", (d) => d.elements.some((e) => e.type === "image"), app);
    const image = doc.elements.find((e) => e.type === "image")!;
    assert.match(doc.files[image.fileId!]?.dataURL ?? "", /^data:image\/svg\+xml;base64,/);
    await boardCanvas(driver, 2);

    // Archived and restored, then moved to a folder, open all along.
    await menu("Archive");
    const archived = await waitFor("the board in the Archive", DEADLINE_MS, () => (existsSync(renamed) ? null : fileUnder(path.join(app.vault, "Archive"), "Plan.excalidraw")), app.story);
    await boardCanvas(driver, 2);
    await menu("Restore");
    await waitFor("the board back from the Archive", DEADLINE_MS, () => (existsSync(renamed) && !existsSync(archived) ? true : null), app.story);
    await clickWhenThere(driver, By.css('[data-testid="board-more"]'));
    await clickWhenThere(driver, By.xpath('//*[@data-testid="board-move"]/option[normalize-space(.)="Projects"]'));
    await waitFor("the board in Projects", DEADLINE_MS, () => (existsSync(renamed) ? null : fileUnder(path.join(app.vault, "Projects"), "Plan.excalidraw")), app.story);
    await boardCanvas(driver, 2);
    assert.equal(await openBoardName(driver), "Plan");
    await app.screenshot("e2e-board-organised");
  } finally {
    await app.close();
  }
});

test("velkin open, run beside the running application, brings the board it names up in the main window", { skip: missing ?? (have("gio") ? false : "gio is not installed (Debian package libglib2.0-bin)") }, async () => {
  const bin = path.resolve(process.env.VELKIN_BIN!);
  const app = await launch({
    "Vault/Board/Heronry.excalidraw": boardText([rectangle("a", 0, 0), rectangle("b", 40, 0)]),
    "Vault/Nests.md": "# Nests\n",
    // The launcher entry that claims velkin:// links, as the installer writes it.
    "data/applications/com.velkin.app.desktop": `[Desktop Entry]\nType=Application\nName=Velkin\nExec="${bin}" %u\nTerminal=false\nMimeType=x-scheme-handler/velkin;\n`,
    "config/mimeapps.list": "[Default Applications]\nx-scheme-handler/velkin=com.velkin.app.desktop\n",
  });
  try {
    const { driver } = app;
    await mainScreen(driver);
    assert.equal(await driver.executeScript("return document.querySelector('[data-testid=\"board-editor\"]') !== null"), false, "no board is open before the request");
    const env = app.besideEnv();
    const run = spawnSync(bin, ["open", "Board/Heronry.excalidraw", "--kind", "board"], { env, encoding: "utf8", timeout: DEADLINE_MS });
    assert.equal(run.status, 0, `velkin open failed: ${run.stderr}`);
    assert.equal((JSON.parse(run.stdout) as { kind: string }).kind, "board");
    await boardCanvas(driver, 2);
    assert.equal(await openBoardName(driver), "Heronry");
    assert.ok(!existsSync(path.join(app.vault, ".velkin/workspace-open.json")), "the request was taken");
  } finally {
    await app.close();
  }
});

// A picture pasted (as the system hands Ctrl+V to the page) or dropped on the drawing.
const HAND_OVER: [string, string][] = [
  [
    "pasted",
    `const event = new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true });
     (document.activeElement ?? document.body).dispatchEvent(event);
     return event.clipboardData?.files[0]?.type ?? "no file on the clipboard";`,
  ],
  [
    "dropped",
    `const r = arguments[1].getBoundingClientRect();
     const at = { clientX: r.left + r.width / 2, clientY: r.top + r.height / 2, bubbles: true, cancelable: true, dataTransfer: data };
     for (const type of ["dragenter", "dragover", "drop"]) arguments[1].dispatchEvent(new DragEvent(type, at));
     return data.files[0]?.type ?? "no file dropped";`,
  ],
];

for (const [how, handOver] of HAND_OVER) {
  test(`a picture ${how} on a board goes into the board's file`, { skip: missing ?? false }, async () => {
    const file = "Vault/Board/Pictured.excalidraw";
    const app = await launch({ [file]: boardText([rectangle("a", 0, 0)]) });
    try {
      const { driver } = app;
      await openListedBoard(driver, "Board/Pictured.excalidraw");
      const canvas = await boardCanvas(driver, 1);
      // The pointer rests on the drawing, which has the focus: a paste lands where the pointer is.
      await driver.actions().move({ origin: canvas }).click().perform();
      const handed = await driver.executeScript<string>(
        `const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
         const data = new DataTransfer();
         data.items.add(new File([bytes], "dot.png", { type: "image/png" }));
         ${handOver}`,
        ONE_PIXEL_PNG,
        canvas,
      );
      assert.equal(handed, "image/png");
      const doc = await boardOnDisk(path.join(app.home, file), `the ${how} picture in the board's file`, (d) => d.elements.some((e) => e.type === "image" && !!e.fileId && !!d.files[e.fileId]), app);
      const image = doc.elements.find((e) => e.type === "image")!;
      assert.match(doc.files[image.fileId!]!.dataURL, /^data:image\/png;base64,/);
      assert.deepEqual(doc.elements.map((e) => e.type).sort(), ["image", "rectangle"]);
      await boardCanvas(driver, 2);
      await app.screenshot(`e2e-board-${how}-picture`);
    } finally {
      await app.close();
    }
  });
}
