// The desktop application under WebDriver: it starts on a vault, the main
// screen renders, the four windows exist, and a termination right after the
// start saves what was just typed, before the autosave's pause ran out, and
// exits cleanly.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { Key } from "selenium-webdriver";
import { By, launch, missingPrerequisite, showScreen, START_DEADLINE_MS, until, windowsByScreen } from "./harness.ts";

const missing = missingPrerequisite();

test("velkin starts on a vault with its four windows, then ends cleanly on SIGTERM", { skip: missing ?? false, timeout: 240_000 }, async () => {
  const app = await launch();
  try {
    const { driver } = app;
    const main = await driver.wait(until.elementLocated(By.css('[data-testid="main-screen"]')), START_DEADLINE_MS);
    assert.ok(await main.isDisplayed());
    // A screen that loads in phases says when it is ready.
    await driver.wait(async () => ((await main.getAttribute("data-phase")) ?? "ready") === "ready", START_DEADLINE_MS);
    await app.screenshot("e2e-main");

    // A page reaches the shell's own operations through the bridge: the
    // permission tables admit the call and the desktop answers it.
    const version = await driver.executeAsyncScript<unknown>(
      `const done = arguments[0];
       window.webkit.messageHandlers.velkin.postMessage({ cmd: "plugin:app|version", args: {} }).then(done, (e) => done({ refused: String(e?.message ?? e) }));`,
    );
    // The reply is the command's JSON text: the project's version (given
    // to the tests as VELKIN_VERSION where the build says it).
    assert.equal(version, JSON.stringify(process.env.VELKIN_VERSION ?? "1.6.0"));

    // Every window is a WebDriver window with its own screen, hidden ones too.
    const screens = await windowsByScreen(driver);
    assert.deepEqual([...screens.keys()].sort(), ["capture", "chat", "main", "quick"], app.story());
    for (const screen of ["capture", "quick", "chat"]) {
      await driver.switchTo().window(screens.get(screen)!);
      await driver.wait(until.elementLocated(By.css(`[data-testid="${screen}-screen"]`)), START_DEADLINE_MS);
    }
    // Shown one after another, each from the main window, for its picture.
    for (const screen of ["chat", "quick", "capture"]) {
      await driver.switchTo().window(screens.get("main")!);
      await showScreen(driver, screens, screen);
      await app.screenshot(`e2e-${screen}`);
    }

    // Text typed into the main window and not yet saved (the autosave waits
    // for a pause in typing) is written by the quit's save handshake.
    await driver.switchTo().window(screens.get("main")!);
    await driver.findElement(By.xpath('//*[@data-testid="note-row"][.//*[text()="Welcome aboard"]]')).click();
    const editor = await driver.wait(until.elementLocated(By.css('[data-testid="note-editor"]')), START_DEADLINE_MS);
    await driver.wait(async () => (await editor.getText()).includes("First note."), START_DEADLINE_MS);
    await editor.sendKeys(Key.chord(Key.CONTROL, Key.END));
    await editor.sendKeys(" typed just before the end");
    process.kill(app.pid(), "SIGTERM");
    assert.equal(await app.waitForExit(), 0, app.story());
    // (The save names the file after its title, in the vault's lower-case form.)
    assert.match(readFileSync(path.join(app.vault, "welcome-aboard.md"), "utf8"), /First note\.\s+typed just before the end/, app.story());
  } finally {
    await app.close();
  }
});
