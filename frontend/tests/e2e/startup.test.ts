// The desktop application under WebDriver: it starts on a vault, the main
// screen renders, the four windows exist, and a termination right after the
// start saves every window and exits cleanly.
import assert from "node:assert/strict";
import { test } from "node:test";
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
    assert.equal(version, "1.6.0");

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

    process.kill(app.pid(), "SIGTERM");
    assert.equal(await app.waitForExit(), 0, app.story());
  } finally {
    await app.close();
  }
});
