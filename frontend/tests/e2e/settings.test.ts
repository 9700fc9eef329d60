// Settings in the desktop application: a system-wide summon shortcut is
// rebound by pressing the new combination, and the new one summons through
// the X server; a combination another program holds is refused with the
// shell's sentence, and the old binding stays.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { Key, type WebDriver, type WebElement } from "selenium-webdriver";
import { By, DEADLINE_MS, have, launch, mainScreen, missingPrerequisite, pressThroughX, until } from "./harness.ts";

const missing = missingPrerequisite() ?? (have("xdotool") ? null : "xdotool is not installed");
const python = existsSync("/usr/bin/python3") ? "/usr/bin/python3" : "python3";

/** The Search row of the shortcut table. */
async function searchRow(driver: WebDriver): Promise<WebElement> {
  return driver.wait(until.elementLocated(By.xpath('//table[contains(@class,"shortcuts")]//tr[th[text()="Search"]]')), DEADLINE_MS);
}

async function rebindSearch(driver: WebDriver, key: string): Promise<void> {
  await (await searchRow(driver)).findElement(By.xpath('.//button[text()="Change"]')).click();
  const recorder = await driver.wait(until.elementLocated(By.css('input[aria-label="Press the new shortcut for Search"]')), DEADLINE_MS);
  await recorder.sendKeys(Key.chord(Key.ALT, key));
}

async function shownBinding(driver: WebDriver): Promise<string> {
  // (textContent: the panel may still be fading in, which getText reads as no text.)
  return (await (await searchRow(driver)).findElement(By.css("kbd")).getAttribute("textContent")) ?? "";
}

/** Holds a key grab of another X client until released. */
async function grabElsewhere(keysym: string, ...modifiers: string[]): Promise<() => void> {
  const script = path.join(path.dirname(fileURLToPath(import.meta.url)), "grab-key.py");
  const child = spawn(python, [script, keysym, ...modifiers], { stdio: ["pipe", "pipe", "inherit"] });
  await new Promise<void>((resolve, reject) => {
    let out = "";
    child.stdout!.on("data", (chunk: Buffer) => {
      out += chunk.toString();
      if (out.includes("grabbed")) resolve();
    });
    child.once("exit", (code) => reject(new Error(`grab-key.py ended with ${code}`)));
  });
  return () => child.stdin!.end();
}

test("a summon shortcut is rebound in Settings, and a combination held elsewhere is refused", { skip: missing ?? false }, async () => {
  const app = await launch();
  try {
    const { driver } = app;
    await mainScreen(driver);
    await driver.findElement(By.css("body")).sendKeys(Key.chord(Key.CONTROL, ","));
    await driver.wait(until.elementLocated(By.css('[data-testid="settings"]')), DEADLINE_MS);
    await driver.wait(async () => (await shownBinding(driver)) === "Alt+F", DEADLINE_MS);
    await app.screenshot("e2e-settings");

    await rebindSearch(driver, "g");
    await driver.wait(async () => (await shownBinding(driver)) === "Alt+G", DEADLINE_MS);
    // The new combination summons the search palette from anywhere.
    await driver.findElement(By.css('[aria-label="Close settings"]')).click();
    await pressThroughX("alt+g");
    await driver.wait(until.elementLocated(By.css('[data-testid="search-palette"]')), DEADLINE_MS);
    await driver.findElement(By.css('[data-testid="search-palette"] [data-testid="palette-input"]')).sendKeys(Key.ESCAPE);

    // Another program holds Alt+J: the shell cannot take it, says why, and Alt+G stays.
    const release = await grabElsewhere("j", "alt");
    try {
      await driver.findElement(By.css("body")).sendKeys(Key.chord(Key.CONTROL, ","));
      await rebindSearch(driver, "j");
      const alert = await driver.wait(until.elementLocated(By.css('[data-testid="settings"] [role="alert"]')), DEADLINE_MS);
      // (textContent: the reopened panel may still be fading in, which getText reads as no text.)
      assert.match((await alert.getAttribute("textContent")) ?? "", /Alt\+J/);
      assert.equal(await shownBinding(driver), "Alt+G");
      await app.screenshot("e2e-settings-shortcut-refused");
    } finally {
      release();
    }
  } finally {
    await app.close();
  }
});

test("the dark theme chosen in Settings darkens the main screen", { skip: missingPrerequisite() ?? false }, async () => {
  const app = await launch();
  try {
    const { driver } = app;
    await mainScreen(driver);
    // The page always names the theme in effect (here the system's, which is light under Xvfb).
    assert.equal(await driver.executeScript("return document.documentElement.dataset.theme"), "light");
    await driver.findElement(By.css("body")).sendKeys(Key.chord(Key.CONTROL, ","));
    await driver.wait(until.elementLocated(By.css('[data-testid="settings"]')), DEADLINE_MS);
    await driver.findElement(By.xpath('//div[@aria-label="Theme"]//label[contains(., "Dark")]/input')).click();
    await driver.wait(async () => (await driver.executeScript("return document.documentElement.dataset.theme")) === "dark", DEADLINE_MS);
    await driver.findElement(By.css('[aria-label="Close settings"]')).click();
    // The painted background is dark, not only the attribute.
    const luminance = await driver.executeScript<number>(
      `const [r, g, b] = getComputedStyle(document.body).backgroundColor.match(/\\d+/g).map(Number);
       return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255;`,
    );
    assert.ok(luminance < 0.2, `the background's luminance is ${luminance}`);
    await app.screenshot("e2e-main-dark");
  } finally {
    await app.close();
  }
});
