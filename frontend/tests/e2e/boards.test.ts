// A board created from the command palette opens in Excalidraw; a rectangle
// drawn with the pointer reaches the board's file, and the page fetched
// nothing from outside its own origin (Excalidraw's fonts included).
import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { By, DEADLINE_MS, launch, mainScreen, missingPrerequisite, runCommand, until, waitFor } from "./harness.ts";

const missing = missingPrerequisite();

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
    await runCommand(driver, "New board");
    const canvas = await driver.wait(until.elementLocated(By.css('[data-testid="board-canvas"] canvas.interactive')), DEADLINE_MS);
    await driver.wait(until.elementIsVisible(canvas), DEADLINE_MS);

    // The rectangle tool, then a drag across the canvas.
    await driver.actions().move({ origin: canvas }).click().sendKeys("r").perform();
    await driver
      .actions()
      .move({ origin: canvas, x: -120, y: -80 })
      .press()
      .move({ origin: canvas, x: -20, y: -10, duration: 150 })
      .move({ origin: canvas, x: 60, y: 40, duration: 150 })
      .release()
      .perform();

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
    await app.screenshot("e2e-board-drawn");
  } finally {
    await app.close();
  }
});
