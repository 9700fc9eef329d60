// The main screen in the desktop application: a first run creates a vault
// and writes into it, and the next start opens that vault with the note;
// writing a note puts it on disk; the search palette (from the window's
// shortcut and from the system-wide one) finds a note by a word of its body
// and opens it; renaming, moving, trashing and restoring a note move its
// file; and an outside edit made while typing opens the conflict view with
// both texts, keeping what was typed.
import assert from "node:assert/strict";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { Key, type WebDriver, type WebElement } from "selenium-webdriver";
import {
  By,
  DEADLINE_MS,
  fileContaining,
  have,
  launch,
  mainScreen,
  missingPrerequisite,
  pressThroughX,
  START_DEADLINE_MS,
  until,
  waitFor,
  type Launch,
} from "./harness.ts";

const missing = missingPrerequisite();

/** Waits until `file` exists (or, with `gone`, until it does not). */
async function onDisk(file: string, app: Launch, gone = false): Promise<void> {
  await waitFor(`${file} ${gone ? "to go" : "to appear"}`, DEADLINE_MS, () => (existsSync(file) === gone ? null : true), app.story);
}

async function editorText(driver: WebDriver): Promise<WebElement> {
  return driver.wait(until.elementLocated(By.css('[data-testid="note-editor"]')), DEADLINE_MS);
}

test("a first run creates a vault in a new folder of Home, opens its welcome note, and what is typed reaches the disk", { skip: missing ?? false }, async () => {
  // The registry names a folder that is not there, and there is no default vault: nothing is set up.
  const app = await launch({
    "config/com.velkin.app/corpus.json": JSON.stringify({ version: 1, corpus: { absPath: "/nonexistent/velkin-e2e-vault" } }),
  });
  try {
    const { driver } = app;
    await driver.wait(until.elementLocated(By.css('[data-testid="welcome"]')), START_DEADLINE_MS);
    await app.screenshot("e2e-main-welcome");
    await driver.findElement(By.css('[data-testid="create-vault"]')).click();
    const name = await driver.wait(until.elementLocated(By.css('[data-testid="new-folder-name"]')), DEADLINE_MS);
    await name.sendKeys("My notes", Key.ENTER);
    const use = await driver.findElement(By.css('[data-testid="use-folder"]'));
    await driver.wait(until.elementIsEnabled(use), DEADLINE_MS);
    await use.click();
    const editor = await driver.wait(until.elementLocated(By.css('[data-testid="note-editor"]')), START_DEADLINE_MS);
    await mainScreen(driver);
    await editor.sendKeys(Key.chord(Key.CONTROL, Key.END));
    await editor.sendKeys(" first words in a new vault");
    // The welcome note is longer than the window: its text scrolls in its own
    // box, and the window itself never scrolls the sidebar and toolbar away.
    const scrolled = await driver.executeScript<[number, number]>(
      `return [document.scrollingElement.scrollTop, document.querySelector(".cm-scroller").scrollTop];`,
    );
    assert.deepEqual([scrolled[0] === 0, scrolled[1] > 0], [true, true], `window and text scrolled by ${scrolled}`);
    await app.screenshot("e2e-main-first-run");
    await fileContaining(path.join(app.home, "My notes"), "first words in a new vault", app);
    // The registry now names the new folder, so the next start opens it.
    const registry = JSON.parse(readFileSync(path.join(app.home, "config", "com.velkin.app", "corpus.json"), "utf8"));
    assert.equal(registry.corpus?.absPath, path.join(app.home, "My notes"), JSON.stringify(registry));
  } finally {
    await app.close({ keepHome: true });
  }

  // Quit and start again on the same home: the new vault opens, with the note and its words.
  assert.equal(app.exitStatus(), 0, app.story());
  const again = await launch({}, { home: app.home });
  try {
    const { driver } = again;
    await mainScreen(driver);
    const file = await fileContaining(path.join(again.home, "My notes"), "first words in a new vault", again);
    const title = /^# (.+)$/m.exec(readFileSync(file, "utf8"))?.[1] ?? path.basename(file, ".md");
    await driver.findElement(By.xpath(`//*[@data-testid="note-row"][.//*[text()=${JSON.stringify(title)}]]`)).click();
    const editor = await editorText(driver);
    await driver.wait(async () => (await editor.getText()).includes("first words in a new vault"), DEADLINE_MS);
    await again.screenshot("e2e-main-after-restart");
  } finally {
    await again.close();
  }
});

test("Ctrl+N writes a new note and it reaches the disk", { skip: missing ?? false }, async () => {
  const app = await launch();
  try {
    const { driver } = app;
    await mainScreen(driver);
    await driver.findElement(By.css("body")).sendKeys(Key.chord(Key.CONTROL, "n"));
    const editor = await editorText(driver);
    await driver.wait(async () => (await driver.switchTo().activeElement().getAttribute("data-testid")) === "note-editor", DEADLINE_MS);
    await editor.sendKeys("# Groceries", Key.ENTER, Key.ENTER, "milk and bread");
    // One look for both: the file may be renamed after its new title between
    // two reads.
    await fileContaining(app.vault, /# Groceries\s+milk and bread/, app);
    await driver.wait(until.elementLocated(By.xpath('//*[@data-testid="note-row"]//*[text()="Groceries"]')), DEADLINE_MS);
    await app.screenshot("e2e-main-new-note");
  } finally {
    await app.close();
  }
});

test("Ctrl+Shift+F and the system-wide Alt+F find a note by a word of its body and open it at the match", { skip: missing ?? false }, async () => {
  const app = await launch({
    "Vault/Quarterly plan.md": "# Quarterly plan\n\nThe budget mentions a pelican twice.\n",
    "Vault/Zoo trip.md": "# Zoo trip\n\nThe list has a walrus in its body.\n",
  });
  try {
    const { driver } = app;
    await mainScreen(driver);
    await driver.findElement(By.css("body")).sendKeys(Key.chord(Key.CONTROL, Key.SHIFT, "f"));
    const input = await driver.wait(until.elementLocated(By.css('[data-testid="search-palette"] [data-testid="palette-input"]')), DEADLINE_MS);
    await input.sendKeys("pelican");
    const hit = await driver.wait(until.elementLocated(By.css('[data-testid="search-palette"] [data-testid="palette-item"] mark')), DEADLINE_MS);
    assert.equal(((await hit.getAttribute("textContent")) ?? "").toLowerCase(), "pelican");
    await app.screenshot("e2e-main-search");
    await input.sendKeys(Key.ENTER);
    const editor = await editorText(driver);
    await driver.wait(async () => (await editor.getText()).includes("pelican"), DEADLINE_MS);
    assert.equal((await driver.findElements(By.css('[data-testid="search-palette"]'))).length, 0, "the palette closed");
    // The match is selected in the focused editor: typing replaces it.
    await driver.wait(async () => (await driver.switchTo().activeElement().getAttribute("data-testid")) === "note-editor", DEADLINE_MS);
    await app.screenshot("e2e-main-search-opened");
    await driver.switchTo().activeElement().sendKeys("heron");
    await driver.wait(async () => (await editor.getText()).includes("mentions a heron twice"), DEADLINE_MS);

    // The system-wide shortcut (a key grab on the X server) summons the same palette.
    if (have("xdotool")) {
      await pressThroughX("alt+f");
      const again = await driver.wait(until.elementLocated(By.css('[data-testid="search-palette"] [data-testid="palette-input"]')), DEADLINE_MS);
      await again.sendKeys("walrus");
      await driver.wait(until.elementLocated(By.xpath('//*[@data-testid="search-palette"]//*[@data-testid="palette-item"]//mark[translate(text(),"WALRUS","walrus")="walrus"]')), DEADLINE_MS);
      await app.screenshot("e2e-main-search-summoned");
      await again.sendKeys(Key.ENTER);
      await driver.wait(async () => (await (await editorText(driver)).getText()).includes("a walrus in its body"), DEADLINE_MS);
      await driver.switchTo().activeElement().sendKeys("seal");
      await driver.wait(async () => (await (await editorText(driver)).getText()).includes("a seal in its body"), DEADLINE_MS);
    }
  } finally {
    await app.close();
  }
});

test("renaming, moving, trashing and restoring a note move its file on disk", { skip: missing ?? false }, async () => {
  const app = await launch({
    "Vault/Draft idea.md": "# Draft idea\n\nThe body of the draft.\n",
    "Vault/Projects/Plan.md": "# Plan\n\nStays where it is.\n",
  });
  try {
    const { driver } = app;
    await mainScreen(driver);
    await driver.findElement(By.xpath('//*[@data-testid="note-row"][.//*[text()="Draft idea"]]')).click();
    const editor = await editorText(driver);
    await driver.wait(async () => (await editor.getText()).includes("The body of the draft."), DEADLINE_MS);

    // F2 edits the title; the note's heading and its file name (in the vault's lower-case form) follow.
    await driver.findElement(By.css("body")).sendKeys(Key.F2);
    const title = await driver.wait(until.elementLocated(By.css('[data-testid="title-input"]')), DEADLINE_MS);
    await title.sendKeys(Key.chord(Key.CONTROL, "a"));
    await title.sendKeys("Renamed idea");
    await app.screenshot("e2e-main-rename");
    await title.sendKeys(Key.ENTER);
    await onDisk(path.join(app.vault, "renamed-idea.md"), app);
    await onDisk(path.join(app.vault, "Draft idea.md"), app, true);
    assert.match(readFileSync(path.join(app.vault, "renamed-idea.md"), "utf8"), /^# Renamed idea$/m);

    const more = async () => {
      await driver.findElement(By.xpath('//*[@data-testid="editor"]//button[text()="More"]')).click();
      return driver.wait(until.elementLocated(By.css('[role="menu"][aria-label="Note actions"]')), DEADLINE_MS);
    };
    // Into a folder through the note's menu.
    const menu = await more();
    await app.screenshot("e2e-main-note-menu");
    await menu.findElement(By.css('option[value="Projects"]')).click();
    const moved = path.join(app.vault, "Projects", "renamed-idea.md");
    await onDisk(moved, app);
    await onDisk(path.join(app.vault, "renamed-idea.md"), app, true);

    // Into the Trash, then back to the folder it came from.
    await driver.wait(until.elementLocated(By.xpath('//*[@data-testid="note-row"][.//*[text()="Renamed idea"]]')), DEADLINE_MS).click();
    await (await more()).findElement(By.xpath('.//button[text()="Move to Trash"]')).click();
    const trashed = path.join(app.vault, "Trash", "renamed-idea.md");
    await onDisk(trashed, app);
    await onDisk(moved, app, true);
    await driver.findElement(By.xpath('//nav//button[.//*[text()="Trash"]]')).click();
    await driver.wait(until.elementLocated(By.xpath('//*[@data-testid="note-row"][.//*[text()="Renamed idea"]]')), DEADLINE_MS).click();
    await app.screenshot("e2e-main-trash");
    await (await more()).findElement(By.xpath('.//button[text()="Restore"]')).click();
    await onDisk(moved, app);
    await onDisk(trashed, app, true);
    assert.match(readFileSync(moved, "utf8"), /The body of the draft\./);
  } finally {
    await app.close();
  }
});

test("an outside edit while typing opens the conflict view and nothing typed is lost", { skip: missing ?? false }, async () => {
  const app = await launch();
  try {
    const { driver } = app;
    await mainScreen(driver);
    await driver.findElement(By.xpath('//*[@data-testid="note-row"][.//*[text()="Welcome aboard"]]')).click();
    const editor = await editorText(driver);
    await driver.wait(async () => (await editor.getText()).includes("First note."), DEADLINE_MS);
    const file = path.join(app.vault, "Welcome aboard.md");
    // Another writer saves between two bursts of typing: whichever the editor
    // learns of first (the change event or its own refused save), the typed
    // text must end up in the conflict view, not on the floor.
    // (A chord goes in a call of its own: the driver releases its modifier only at the call's end.)
    await editor.sendKeys(Key.chord(Key.CONTROL, Key.END));
    await editor.sendKeys(" typed-before");
    writeFileSync(file, readFileSync(file, "utf8").replace("First note.", "First note, edited elsewhere."));
    await editor.sendKeys(" typed-after");
    const conflict = await driver.wait(until.elementLocated(By.css('[data-testid="conflict-view"]')), DEADLINE_MS);
    await app.screenshot("e2e-main-conflict");
    const mine = await driver.findElement(By.css('[data-testid="conflict-mine"]')).getText();
    const theirs = await driver.findElement(By.css('[data-testid="conflict-theirs"]')).getText();
    assert.match(mine, /typed-before typed-after/);
    assert.match(theirs, /edited elsewhere/);
    assert.ok(await conflict.isDisplayed());
    await driver.findElement(By.css('[data-testid="conflict-keep-mine"]')).click();
    const saved = await fileContaining(app.vault, "typed-before typed-after", app);
    assert.doesNotMatch(readFileSync(saved, "utf8"), /edited elsewhere/);
    await driver.wait(until.stalenessOf(conflict), DEADLINE_MS);
  } finally {
    await app.close();
  }
});
