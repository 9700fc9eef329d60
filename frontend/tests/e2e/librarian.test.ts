// One Librarian pass with an on-device model: a fake model server on the
// on-device server's own address answers the filing question with an area
// and the annotation question with a summary and tags. Run from the
// Librarian panel, the pass files the note of the intake into its area and
// enriches it, which the panel's pass line and the journal then show.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import path from "node:path";
import { test } from "node:test";
import { By, DEADLINE_MS, launch, mainScreen, missingPrerequisite, runCommand, until, waitFor } from "./harness.ts";

const missing = missingPrerequisite();

// Where the organizer finds the on-device model server.
const ON_DEVICE_PORT = 11435;

/** Answers /api/generate as the on-device server does; `prompts` lists what it was asked. */
async function fakeOnDeviceModel(): Promise<{ server: Server; prompts: string[] } | null> {
  const prompts: string[] = [];
  const server = createServer((req, res) => {
    let body = "";
    req.on("data", (chunk: Buffer) => (body += chunk.toString()));
    req.on("end", () => {
      if (req.method !== "POST" || req.url !== "/api/generate") {
        res.writeHead(404).end();
        return;
      }
      const { prompt } = JSON.parse(body) as { prompt: string };
      prompts.push(prompt);
      const answer = prompt.startsWith("You file notes")
        ? { area: "Birds", confidence: 0.95 }
        : { summary: "Spring heron count at the marsh.", tags: ["birds", "Survey"], links: [] };
      res.writeHead(200, { "content-type": "application/json" });
      res.end(JSON.stringify({ response: JSON.stringify(answer), done: true }));
    });
  });
  // A model server of this machine already holding the address: no fake can stand in.
  const listening = await new Promise<boolean>((resolve, reject) => {
    server.once("error", (err: NodeJS.ErrnoException) =>
      err.code === "EADDRINUSE" ? resolve(false) : reject(new Error(`the fake on-device model cannot listen: ${err.message}`)),
    );
    server.listen(ON_DEVICE_PORT, "127.0.0.1", () => resolve(true));
  });
  return listening ? { server, prompts } : null;
}

const NOTE = "---\nid: 01J0HERONCOUNT00000000000A\n---\n# Heron count\n\nTwelve herons at the north marsh this morning.\n";

test("a Librarian run files and enriches a note of the intake with the on-device model", { skip: missing ?? false, timeout: 240_000 }, async (t) => {
  const model = await fakeOnDeviceModel();
  if (!model) {
    console.log(`frontend e2e skipped: 127.0.0.1:${ON_DEVICE_PORT} is taken by another on-device model server`);
    t.skip("the on-device model server's address is taken");
    return;
  }
  const app = await launch({
    // A contract vault, which the Librarian works in; a note saved a moment ago is due at once.
    "Vault/tavrin.json": JSON.stringify({ id: "qv_e2elibrarian0000000001", contract: "3.8", createdAt: "2026-07-01T09:00:00Z" }),
    "Vault/.velkin/settings.json": JSON.stringify({ organizerQuietSecs: 0 }),
    "Vault/wiki/Birds/.keep": "",
    "Vault/wiki/_inbox/heron-count.md": NOTE,
  });
  const { driver } = app;
  try {
    await mainScreen(driver);
    await runCommand(driver, "Open Librarian");
    // Organize, the trust level a new vault starts with, lets the pass file and enrich.
    await driver.wait(until.elementLocated(By.css('[data-testid="organizer-trust"] input[value="organize"]:checked')), DEADLINE_MS);
    const runNow = await driver.findElement(By.xpath('//button[normalize-space(.)="Run now"]'));
    await driver.wait(until.elementIsEnabled(runNow), DEADLINE_MS);
    await runNow.click();

    // The note leaves the intake for its area, with the model's fields.
    const filed = path.join(app.vault, "wiki/Birds/heron-count.md");
    // Filed first, then enriched where it lies.
    const enriched = () => (existsSync(filed) ? readFileSync(filed, "utf8") : "");
    const text = await waitFor("the note filed into wiki/Birds and enriched", DEADLINE_MS, () => (/\ntags: /.test(enriched()) ? enriched() : null), app.story);
    assert.ok(!existsSync(path.join(app.vault, "wiki/_inbox/heron-count.md")));
    for (const line of ["area: Birds", "summary: Spring heron count at the marsh.", "tags: [birds, survey]"]) {
      assert.ok(text.includes(`\n${line}\n`), `${line} in\n${text}`);
    }
    assert.ok(text.endsWith("# Heron count\n\nTwelve herons at the north marsh this morning.\n"), text);
    assert.ok(model.prompts.some((p) => p.startsWith("You file notes")) && model.prompts.some((p) => p.includes("Twelve herons")));

    // The panel tells how the pass ended; the journal lists what it did.
    const pass = await driver.findElement(By.css('[data-testid="organizer-progress"]'));
    await driver.wait(async () => /^The last pass finished: /.test(await pass.getText()), DEADLINE_MS, "the pass line");
    await driver.wait(async () => (await driver.findElement(By.css('[data-testid="organizer-state"]')).getText()) === "Idle", DEADLINE_MS);
    await runCommand(driver, "Show journal");
    const journal = await driver.wait(until.elementLocated(By.css('ol[aria-label="Journal entries, newest first"]')), DEADLINE_MS);
    await driver.wait(async () => (await journal.getText()).includes("Filed “Heron count” into Birds"), DEADLINE_MS, "the filing in the journal");
    assert.match(await journal.getText(), /Set summary of “Heron count” to Spring heron count at the marsh\./);
    await app.screenshot("e2e-librarian-run");
  } catch (err) {
    await app.screenshot("e2e-librarian-failed").catch(() => undefined);
    throw new Error(`${err instanceof Error ? err.message : String(err)}\nprompts: ${model.prompts.length}\n${app.story()}`);
  } finally {
    await app.close();
    model.server.closeAllConnections();
    await new Promise((resolve) => model.server.close(resolve));
  }
});
