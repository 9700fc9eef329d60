// The main screen in the desktop application: a first run creates a vault
// and writes into it, writing a note puts it on disk, the search palette
// finds a note by a word of its body and opens it, and an outside edit made
// while typing opens the conflict view with both texts, keeping what was
// typed.
import assert from "node:assert/strict";
import { readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { test } from "node:test";
import { Key, type WebDriver, type WebElement } from "selenium-webdriver";
import { By, launch, missingPrerequisite, START_DEADLINE_MS, until, type Launch } from "./harness.ts";

const missing = missingPrerequisite();
const DEADLINE_MS = 30_000;

function markdownFiles(dir: string): string[] {
  const out: string[] = [];
  for (const name of readdirSync(dir)) {
    if (name.startsWith(".")) continue;
    const full = path.join(dir, name);
    if (statSync(full).isDirectory()) out.push(...markdownFiles(full));
    else if (name.endsWith(".md")) out.push(full);
  }
  return out;
}

/** The vault file whose text contains `words`, once one does. */
async function fileContaining(vault: string, words: string, app: Launch): Promise<string> {
  const end = Date.now() + DEADLINE_MS;
  for (;;) {
    const hit = markdownFiles(vault).find((f) => readFileSync(f, "utf8").includes(words));
    if (hit) return hit;
    if (Date.now() > end) throw new Error(`no file in the vault contains ${JSON.stringify(words)}\n${app.story()}`);
    await sleep(200);
  }
}

async function mainScreen(driver: WebDriver): Promise<WebElement> {
  const main = await driver.wait(until.elementLocated(By.css('[data-testid="main-screen"][data-phase="ready"]')), START_DEADLINE_MS);
  await driver.wait(until.elementLocated(By.css('[data-testid="note-row"]')), START_DEADLINE_MS);
  return main;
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
    await driver.findElement(By.css('[data-testid="create-vault"]')).click();
    const name = await driver.wait(until.elementLocated(By.css('[data-testid="new-folder-name"]')), DEADLINE_MS);
    await name.sendKeys("My notes", Key.ENTER);
    const use = await driver.findElement(By.css('[data-testid="use-folder"]'));
    await driver.wait(until.elementIsEnabled(use), DEADLINE_MS);
    await use.click();
    const editor = await driver.wait(until.elementLocated(By.css('[data-testid="note-editor"]')), START_DEADLINE_MS);
    await driver.wait(until.elementLocated(By.css('[data-testid="main-screen"][data-phase="ready"]')), DEADLINE_MS);
    await editor.sendKeys(Key.chord(Key.CONTROL, Key.END));
    await editor.sendKeys(" first words in a new vault");
    await app.screenshot("e2e-main-first-run");
    const file = await fileContaining(path.join(app.home, "My notes"), "first words in a new vault", app);
    assert.ok(file.startsWith(path.join(app.home, "My notes")));
  } finally {
    await app.close();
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
    const file = await fileContaining(app.vault, "milk and bread", app);
    assert.match(readFileSync(file, "utf8"), /# Groceries/);
    await driver.wait(until.elementLocated(By.xpath('//*[@data-testid="note-row"]//*[text()="Groceries"]')), DEADLINE_MS);
    await app.screenshot("e2e-main-new-note");
  } finally {
    await app.close();
  }
});

test("Ctrl+Shift+F finds a note by a word of its body and opens it at the match", { skip: missing ?? false }, async () => {
  const app = await launch({ "Vault/Quarterly plan.md": "# Quarterly plan\n\nThe budget mentions a pelican twice.\n" });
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
