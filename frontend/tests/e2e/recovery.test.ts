// The vault's folder goes away while the application runs: the main screen
// shows the recovery screen; the folder comes back: the list of notes shows
// again by itself.
import { renameSync } from "node:fs";
import { test } from "node:test";
import { By, DEADLINE_MS, launch, mainScreen, missingPrerequisite, until } from "./harness.ts";

const missing = missingPrerequisite();

test("a vault folder that is moved away shows recovery, and the notes come back with the folder", { skip: missing ?? false }, async () => {
  const app = await launch();
  try {
    const { driver } = app;
    await mainScreen(driver);

    renameSync(app.vault, `${app.vault}-away`);
    await driver
      .wait(until.elementLocated(By.css('[data-testid="main-screen"][data-phase="recovery"]')), DEADLINE_MS)
      .catch((err) => Promise.reject(new Error(`no recovery screen: ${err}\n${app.story()}`)));
    await app.screenshot("e2e-main-recovery");

    renameSync(`${app.vault}-away`, app.vault);
    await driver
      .wait(until.elementLocated(By.css('[data-testid="main-screen"][data-phase="ready"]')), DEADLINE_MS)
      .catch((err) => Promise.reject(new Error(`the list did not come back: ${err}\n${app.story()}`)));
    await driver.wait(until.elementLocated(By.css('[data-testid="note-row"]')), DEADLINE_MS);
  } finally {
    await app.close();
  }
});
