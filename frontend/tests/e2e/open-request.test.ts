// An open request from the command line: with the application running,
// `velkin open ID` (same home, same session bus) leaves the request in the
// vault and hands a velkin:// link to the desktop, which gives it to the
// running application (the launch's home holds the launcher entry that
// claims those links, as scripts/install-desktop-entry writes it); the main
// window takes the request and opens the note.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { By, DEADLINE_MS, have, launch, mainScreen, missingPrerequisite } from "./harness.ts";

const missing = missingPrerequisite() ?? (have("gio") ? null : "gio is not installed (Debian package libglib2.0-bin)");

test("velkin open brings the note it names up in the running application's main window", { skip: missing ?? false, timeout: 240_000 }, async () => {
  const bin = path.resolve(process.env.VELKIN_BIN!);
  const app = await launch({
    "Vault/Heron count.md": "---\nid: heron-count\n---\n# Heron count\n\nTwelve herons at the north marsh.\n",
    "data/applications/com.velkin.app.desktop": `[Desktop Entry]\nType=Application\nName=Velkin\nExec="${bin}" %u\nTerminal=false\nMimeType=x-scheme-handler/velkin;\n`,
    "config/mimeapps.list": "[Default Applications]\nx-scheme-handler/velkin=com.velkin.app.desktop\n",
  });
  const { driver } = app;
  try {
    await mainScreen(driver);
    const openTitle = () =>
      driver.executeScript<string | null>('return document.querySelector("[data-testid=editor] .note-title")?.textContent ?? null');
    assert.notEqual(await openTitle(), "Heron count", "the note is not open before the request");

    // The command line, as a person runs it beside the application: the
    // launch's home, configuration and session bus.
    const env = app.besideEnv();
    const run = spawnSync(bin, ["open", "heron-count"], { env, encoding: "utf8", timeout: DEADLINE_MS });
    assert.equal(run.status, 0, `velkin open failed: ${run.stderr}`);
    const answer = JSON.parse(run.stdout) as { queued: boolean; deepLink: string };
    assert.equal(answer.queued, true);
    assert.match(answer.deepLink, /^velkin:\/\/open\?/);

    await driver.wait(async () => (await openTitle()) === "Heron count", DEADLINE_MS, "the requested note opens");
    const body = await driver.executeScript<string>('return document.querySelector("[data-testid=note-editor]").textContent');
    assert.match(body, /Twelve herons at the north marsh\./);
    // Taken: the request is gone from the vault.
    assert.ok(!existsSync(path.join(app.vault, ".velkin/workspace-open.json")), "the request was taken");
    await app.screenshot("e2e-open-request");
  } catch (err) {
    await app.screenshot("e2e-open-request-failed").catch(() => undefined);
    throw new Error(`${err instanceof Error ? err.message : String(err)}\n${app.story()}`);
  } finally {
    await app.close();
  }
});
