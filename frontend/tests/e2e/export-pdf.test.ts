// A note exported as PDF from its menu in the main window: the save dialog
// is the desktop's own (a GTK dialog in the application), driven through the
// launch's X server as a person types into it. The place typed gets a PDF;
// Escape closes the dialog and writes nothing.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { By, DEADLINE_MS, have, launch, mainScreen, missingPrerequisite, until, waitFor, type Launch } from "./harness.ts";

const missing = missingPrerequisite() ?? (have("xdotool") ? null : "xdotool is not installed");

const DIALOG = "^Export as PDF$";

/** Runs a shell line of xdotool commands against the launch's display, within `timeoutMs`. */
function drive(line: string, timeoutMs = DEADLINE_MS): void {
  const run = spawnSync("sh", ["-c", line], { env: process.env, encoding: "utf8", timeout: timeoutMs });
  if (run.status !== 0) throw new Error(`${line} failed (${run.status ?? run.signal}): ${run.stderr}`);
}

/**
 * Waits for the save dialog and gives it the keyboard (there is no window
 * manager to). Keys go in a later xdotool run, through the keyboard: chained
 * after a search, xdotool would send them to the window found, and the
 * release of a key that closed it would then name a window gone.
 */
function focusDialog(): void {
  drive(`xdotool search --sync --onlyvisible --name '${DIALOG}' windowfocus --sync && sleep 0.5`);
}

/** Opens the open note's menu and picks "Export as PDF…", which opens the save dialog. */
async function exportFromMenu(app: Launch): Promise<void> {
  const { driver } = app;
  await driver.findElement(By.xpath('//button[@aria-haspopup="menu"][normalize-space(.)="More"]')).click();
  const item = await driver.wait(
    until.elementLocated(By.xpath('//*[@role="menu"][@aria-label="Note actions"]//button[normalize-space(.)="Export as PDF…"]')),
    DEADLINE_MS,
  );
  await item.click();
}

/** The replies the page got to its PDF exports so far, from the launch's bridge trace. */
function exportReplies(app: Launch): unknown[] {
  const file = path.join(app.home, "trace.jsonl");
  if (!existsSync(file)) return [];
  return readFileSync(file, "utf8")
    .split("\n")
    .filter((line) => line.trim() !== "")
    .map((line) => JSON.parse(line) as { kind: string; cmd?: string; reply?: unknown })
    .filter((e) => e.kind === "call" && e.cmd === "corpus_export_note_pdf_to")
    .map((e) => e.reply);
}

test("Export as PDF… writes the note's PDF where the save dialog was told, and Escape writes nothing", { skip: missing ?? false, timeout: 240_000 }, async () => {
  const app = await launch();
  const { driver } = app;
  try {
    const row = await mainScreen(driver);
    await row.click();
    await driver.wait(until.elementLocated(By.css('[data-testid="note-editor"]')), DEADLINE_MS);
    const folder = path.join(app.home, "Exports");
    mkdirSync(folder);
    const target = path.join(folder, "welcome copy.pdf");

    await exportFromMenu(app);
    // The dialog proposes the note's name; the whole place is typed over it.
    focusDialog();
    drive(`xdotool key ctrl+a && xdotool type --delay 40 '${target}' && sleep 1 && xdotool key Return`);
    const pdf = await waitFor(`${target} on disk`, DEADLINE_MS, () => (existsSync(target) ? readFileSync(target) : null), app.story);
    assert.equal(pdf.subarray(0, 5).toString("latin1"), "%PDF-");
    await driver.wait(until.elementLocated(By.xpath(`//*[contains(., ${JSON.stringify(`PDF saved as ${target}`)})]`)), DEADLINE_MS);
    await app.screenshot("e2e-export-pdf");

    await exportFromMenu(app);
    focusDialog();
    drive("xdotool key Escape");
    const replies = await waitFor("the second export to answer", DEADLINE_MS, () => {
      const all = exportReplies(app);
      return all.length >= 2 ? all : null;
    }, app.story);
    assert.deepEqual(replies, [target, null], "the first export answers its place, the cancelled one nothing");
    assert.deepEqual(readdirSync(folder), ["welcome copy.pdf"]);
    assert.equal(pdf.equals(readFileSync(target)), true, "the first PDF is left as it was");
  } catch (err) {
    await app.screenshot("e2e-export-pdf-failed").catch(() => undefined);
    throw new Error(`${err instanceof Error ? err.message : String(err)}\n${app.story()}`);
  } finally {
    await app.close();
  }
});
