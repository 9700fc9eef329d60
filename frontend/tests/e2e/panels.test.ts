// The two panels in the desktop application: a thought typed into the
// capture panel (summoned with Alt+C where xdotool can press it) lands in the Inbox as a note when Enter is pressed (Shift+
// Enter keeps a new line) and the panel goes away; text typed into the quick
// note reaches the disk through the save handshake when the application is
// ended right after typing, before any autosave could run.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { Key } from "selenium-webdriver";
import {
  By,
  DEADLINE_MS,
  fileContaining,
  have,
  launch,
  mainScreen,
  missingPrerequisite,
  pressThroughX,
  showScreen,
  until,
  windowsByScreen,
} from "./harness.ts";

const missing = missingPrerequisite();

test("the capture panel saves what is typed into the Inbox on Enter and goes away", { skip: missing ?? false, timeout: 240_000 }, async () => {
  const app = await launch();
  try {
    const { driver } = app;
    await mainScreen(driver);
    const screens = await windowsByScreen(driver);
    if (have("xdotool")) {
      // The system-wide shortcut, pressed on the test's X display. The
      // shortcuts are bound while the application starts, so a press may
      // come before the binding: press again while the panel stays hidden.
      await driver.switchTo().window(screens.get("capture")!);
      const shown = async () => (await driver.executeScript("return document.visibilityState")) === "visible";
      for (let attempt = 0; attempt < 5 && !(await shown()); attempt++) {
        await pressThroughX("alt+c");
        await driver.wait(shown, 5_000).catch(() => undefined);
      }
      assert.ok(await shown(), `Alt+C did not show the capture panel\n${app.story()}`);
    } else {
      await showScreen(driver, screens, "capture");
    }
    const box = await driver.wait(until.elementLocated(By.css('[data-testid="capture-text"]')), DEADLINE_MS);
    // Focus is in the text box as the panel shows.
    await driver.wait(async () => (await driver.switchTo().activeElement().getAttribute("data-testid")) === "capture-text", DEADLINE_MS);
    // Outside the card the page paints nothing.
    const background = await driver.executeScript<string>("return getComputedStyle(document.body).backgroundColor");
    assert.match(background, /rgba\(0, 0, 0, 0\)|transparent/);
    await box.sendKeys("Call the heron society");
    await box.sendKeys(Key.chord(Key.SHIFT, Key.ENTER));
    await box.sendKeys("about the spring count");
    await app.screenshot("e2e-capture-typed");
    await box.sendKeys(Key.ENTER);

    const file = await fileContaining(path.join(app.vault, "Inbox"), "Call the heron society", app);
    assert.match(readFileSync(file, "utf8"), /Call the heron society\nabout the spring count\n/);
    // Saved and put away: the panel hides and its draft is empty for the next thought.
    await driver.wait(async () => (await driver.executeScript("return document.visibilityState")) === "hidden", DEADLINE_MS);
    assert.equal(await box.getAttribute("value"), "");
  } finally {
    await app.close();
  }
});

test("the quick note keeps what was typed when the application ends right after", { skip: missing ?? false, timeout: 240_000 }, async () => {
  const app = await launch();
  try {
    const { driver } = app;
    await mainScreen(driver);
    const screens = await windowsByScreen(driver);
    await showScreen(driver, screens, "quick");
    const editor = await driver.wait(until.elementLocated(By.css('[data-testid="quick-editor"]')), DEADLINE_MS);
    await driver.wait(async () => (await editor.getText()).includes("Quick note"), DEADLINE_MS);
    await editor.sendKeys(Key.chord(Key.CONTROL, Key.END));
    await editor.sendKeys("pick up the kestrel photos");
    await driver.wait(async () => (await editor.getText()).includes("kestrel photos"), DEADLINE_MS);
    await app.screenshot("e2e-quick-typed");

    // Typed and ended at once: the autosave's pause has not passed, the save handshake writes it.
    await editor.sendKeys(" and the owl");
    process.kill(app.pid(), "SIGTERM");
    assert.equal(await app.waitForExit(), 0, app.story());
    const file = await fileContaining(path.join(app.vault, "Inbox"), "kestrel photos and the owl", app);
    assert.match(readFileSync(file, "utf8"), /# Quick note\n\npick up the kestrel photos and the owl/);
    const viewState = JSON.parse(readFileSync(path.join(app.vault, ".velkin", "viewstate.json"), "utf8")) as { quickNoteId?: string };
    assert.match(readFileSync(file, "utf8"), new RegExp(`id: ${viewState.quickNoteId}`));
  } finally {
    await app.close();
  }
});
