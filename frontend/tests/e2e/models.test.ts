// Downloading an on-device model from the models panel: the store's `hf`
// tool is the repository's stand-in (tests/support/fake_tools/hf), which
// writes the weights bit by bit. A slow download shows its progress and is
// cancelled, leaving the model uninstalled; a quick one then ends with the
// model installed, in the panel's list and in the store's registry.
import assert from "node:assert/strict";
import { chmodSync, copyFileSync, mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import type { WebDriver } from "selenium-webdriver";
import { By, DEADLINE_MS, launch, mainScreen, missingPrerequisite, runCommand, until } from "./harness.ts";

const missing = missingPrerequisite();
const FAKE_HF = path.join(import.meta.dirname, "../../../tests/support/fake_tools/hf");

/** The ids of the store's registry entries. */
function registeredModels(home: string): string[] {
  const registry = JSON.parse(readFileSync(path.join(home, ".tavrin/ai/registry.json"), "utf8")) as { models: { id: string }[] };
  return registry.models.map((m) => m.id);
}

async function startDownload(driver: WebDriver, repo: string, sizeMb: string): Promise<void> {
  const repoField = await driver.findElement(By.id("install-repo"));
  await repoField.clear();
  await repoField.sendKeys(repo);
  const size = await driver.findElement(By.id("install-size"));
  await size.clear();
  await size.sendKeys(sizeMb);
  await driver.findElement(By.css('[data-testid="install-form"] button[type="submit"]')).click();
}

const listed = async (driver: WebDriver) =>
  Promise.all((await driver.findElements(By.css('[data-testid="model-list"] strong'))).map((e) => e.getText()));

test("a model download shows its progress, a cancel leaves nothing installed, and a finished one is installed", { skip: missing ?? false, timeout: 240_000 }, async () => {
  const app = await launch({ ".tavrin/ai/registry.json": JSON.stringify({ providers: {}, models: [] }) });
  const { driver } = app;
  try {
    const tool = path.join(app.home, ".tavrin/ai/mlx-venv/bin/hf");
    mkdirSync(path.dirname(tool), { recursive: true });
    copyFileSync(FAKE_HF, tool);
    chmodSync(tool, 0o755);
    await mainScreen(driver);
    await runCommand(driver, "Open On-device models");
    await driver.wait(until.elementLocated(By.css('[data-testid="model-list"]')), DEADLINE_MS);

    // The slow download: its progress climbs, then Cancel ends it.
    await startDownload(driver, "e2e/heron-slow", "24");
    const status = await driver.wait(until.elementLocated(By.css('[data-testid="install-status"]')), DEADLINE_MS);
    const progress = By.css('[data-testid="install-status"] progress');
    await driver.wait(
      async () => Number((await driver.findElement(progress).getAttribute("value")) ?? 0) > 0.05,
      DEADLINE_MS,
      "the progress bar moves",
    );
    assert.match(await status.getText(), /Downloading heron-slow: \d+ MB \(\d+%\)/);
    await app.screenshot("e2e-models-download");
    await driver.findElement(By.xpath('//button[normalize-space(.)="Cancel download"]')).click();
    const alert = await driver.wait(until.elementLocated(By.css('[data-testid="install-status"] [role="alert"]')), DEADLINE_MS);
    assert.match(await alert.getText(), /^the download failed or was cancelled/);
    assert.ok(!(await listed(driver)).includes("heron-slow"), "the cancelled model is not listed");
    assert.deepEqual(registeredModels(app.home), []);

    // The quick download ends with the model installed and listed.
    await startDownload(driver, "e2e/tiny-owl", "1");
    await driver.wait(async () => (await status.getText()).includes("tiny-owl is installed."), DEADLINE_MS);
    await driver.wait(async () => (await listed(driver)).includes("tiny-owl"), DEADLINE_MS, "the installed model is listed");
    assert.deepEqual(registeredModels(app.home), ["tiny-owl"]);
    assert.equal(readFileSync(path.join(app.home, ".tavrin/ai/models/tiny-owl/config.json"), "utf8"), '{"model_type": "fake"}\n');

    // The pointer still rests on Download, which keeps its fill under it
    // (a plain button's hover colour would leave its light label unreadable).
    const download = await driver.findElement(By.css('[data-testid="install-form"] button[type="submit"]'));
    const fill = () => driver.executeScript<string>("return getComputedStyle(arguments[0]).backgroundColor", download);
    await driver.actions().move({ origin: await driver.findElement(By.id("install-repo")) }).perform();
    const resting = await fill();
    await driver.actions().move({ origin: download }).perform();
    assert.equal(await fill(), resting, "the hovered Download button keeps its fill");
    await app.screenshot("e2e-models-installed");
  } catch (err) {
    await app.screenshot("e2e-models-failed").catch(() => undefined);
    throw new Error(`${err instanceof Error ? err.message : String(err)}\n${app.story()}`);
  } finally {
    await app.close();
  }
});
