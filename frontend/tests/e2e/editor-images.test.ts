// An image pasted into a note is stored in the vault and linked from the
// note, and the editor shows it inline.
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { By, DEADLINE_MS, fileContaining, launch, mainScreen, missingPrerequisite, until } from "./harness.ts";

const missing = missingPrerequisite();

// A 1×1 PNG.
const PNG =
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

test("an image pasted into a note is stored in the vault and linked", { skip: missing ?? false }, async () => {
  const app = await launch();
  try {
    const { driver } = app;
    const row = await mainScreen(driver);
    await row.click();
    const editor = await driver.wait(until.elementLocated(By.css('[data-testid="note-editor"]')), DEADLINE_MS);
    await editor.click();
    await driver.executeScript(
      `const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
       const data = new DataTransfer();
       data.items.add(new File([bytes], "image.png", { type: "image/png" }));
       const event = new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true });
       document.querySelector('[data-testid="note-editor"]').dispatchEvent(event);`,
      PNG,
    );
    // The note's file may take its title's slug as its name when it is written.
    await fileContaining(app.vault, /!\[pasted-[0-9-]+\]\(Storage\/pasted-[0-9-]+\.png\)/, app);
    const stored = readdirSync(path.join(app.vault, "Storage")).filter((n) => n.endsWith(".png"));
    assert.equal(stored.length, 1);
    assert.deepEqual(readFileSync(path.join(app.vault, "Storage", stored[0]!)), Buffer.from(PNG, "base64"));
    await driver.wait(until.elementLocated(By.css('.cm-image img[src^="asset://localhost/"]')), DEADLINE_MS);
    await app.screenshot("e2e-editor-pasted-image");
  } finally {
    await app.close();
  }
});
