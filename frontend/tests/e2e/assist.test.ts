// The assistant tool panels in the desktop application, opened from the
// command palette: the usage panel charts and tabulates the tokens of a few
// Claude Code and Codex session log lines written under the test's home; the
// models panel shows the machine profile; the Librarian panel shows its
// status; the agents panel finds none of the agent programs on the launch's
// PATH. One launch serves them all.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { Key, type WebDriver } from "selenium-webdriver";
import { By, DEADLINE_MS, launch, mainScreen, missingPrerequisite, runCommand, until, type Launch } from "./harness.ts";

const missing = missingPrerequisite();

// An hour ago, so every line lies inside the last 24 hours and the last 7 days.
const at = (minutes: number) => new Date(Date.now() - 60 * 60_000 + minutes * 60_000).toISOString();

// Claude Code: one line per response (its copy for a second content block
// carries the same ids and counts once). 100 + 2000 + 300 + 45 = 2445 tokens.
const claudeResponse = {
  type: "assistant",
  timestamp: at(0),
  sessionId: "claude-session-1",
  requestId: "req-1",
  message: {
    id: "msg-1",
    model: "claude-opus-4",
    usage: { input_tokens: 100, cache_read_input_tokens: 2000, cache_creation_input_tokens: 300, output_tokens: 45 },
  },
};
const claudeLog = [
  JSON.stringify({ type: "user", timestamp: at(0), sessionId: "claude-session-1", message: { role: "user", content: "hello" } }),
  JSON.stringify(claudeResponse),
  JSON.stringify(claudeResponse),
].join("\n") + "\n";

// Codex: the session, the model of the turn, then the token count of the
// response: 1500 input of which 1000 cached, 55 output = 1555 tokens.
const codexLog = [
  JSON.stringify({ timestamp: at(1), type: "session_meta", payload: { id: "codex-session-1" } }),
  JSON.stringify({ timestamp: at(1), type: "turn_context", payload: { model: "gpt-5-codex" } }),
  JSON.stringify({
    timestamp: at(2),
    type: "event_msg",
    payload: { type: "token_count", info: { last_token_usage: { input_tokens: 1500, cached_input_tokens: 1000, output_tokens: 55, reasoning_output_tokens: 20 } } },
  }),
].join("\n") + "\n";

const TOTAL_TOKENS = 2445 + 1555;

async function openTool(driver: WebDriver, title: string, id: string): Promise<void> {
  await runCommand(driver, `Open ${title}`);
  await driver.wait(until.elementLocated(By.css(`[data-testid="tool-${id}"]`)), DEADLINE_MS);
  // The keyboard follows into the tool rather than falling to the page.
  const focusInTool = `return !!document.activeElement?.closest('[data-testid="tool-${id}"]')`;
  await driver.wait(async () => await driver.executeScript<boolean>(focusInTool), DEADLINE_MS, "focus moves into the tool");
}

const digits = (text: string) => text.replace(/\D/g, "");

describe("the assistant tool panels", { skip: missing ?? false }, () => {
  let app: Launch;
  before(async () => {
    app = await launch({
      ".claude/projects/-home-e2e-project/claude-session-1.jsonl": claudeLog,
      ".codex/sessions/2026/01/01/rollout-codex-session-1.jsonl": codexLog,
    });
    await mainScreen(app.driver);
  });
  after(async () => {
    await app?.close();
  });

  test("the usage panel charts the session logs' tokens and lists the same totals", async () => {
    const { driver } = app;
    try {
      await openTool(driver, "Usage", "usage");
      const total = await driver.wait(until.elementLocated(By.css('[data-testid="usage-total-tokens"]')), DEADLINE_MS);
      await driver.wait(async () => digits(await total.getText()) === String(TOTAL_TOKENS), DEADLINE_MS);
      assert.equal(digits(await driver.findElement(By.css('[data-testid="usage-total-responses"]')).getText()), "2");
      await driver.wait(until.elementLocated(By.css('[data-testid="usage-chart"] canvas')), DEADLINE_MS);
      const rows = await driver.findElements(By.css('[data-testid="usage-model-row"]'));
      const texts = await Promise.all(rows.map((r) => r.getText()));
      assert.equal(texts.length, 2, texts.join("\n"));
      assert.match(texts[0]!, /claude-opus-4/);
      assert.match(digits(texts[0]!.split("·")[1]!), /^2445/);
      assert.match(texts[1]!, /gpt-5-codex/);
      const buckets = await driver.findElement(By.css('[data-testid="usage-bucket-table"] tbody')).getText();
      assert.ok(digits(buckets).endsWith(String(TOTAL_TOKENS)), buckets);
      await driver.executeScript('document.querySelector("[data-testid=usage-chart]").scrollIntoView({ block: "nearest" })');
      await app.screenshot("e2e-assist-usage");
    } catch (err) {
      const page = await driver.findElement(By.css("body")).getText();
      throw new Error(`${(err as Error).message}\npage:\n${page}\n${app.story()}`);
    }
  });

  test("the models panel shows the machine profile", async () => {
    const { driver } = app;
    await openTool(driver, "On-device models", "models");
    const chip = await driver.wait(until.elementLocated(By.css('[data-testid="profile-chip"]')), DEADLINE_MS);
    assert.notEqual((await chip.getText()).trim(), "");
    assert.match(await driver.findElement(By.css('[data-testid="profile-ram"]')).getText(), /\d.*GB/);
    await driver.wait(until.elementLocated(By.css('[data-testid="queue-empty"]')), DEADLINE_MS);
    await app.screenshot("e2e-assist-models");
  });

  test("the Librarian panel shows its status", async () => {
    const { driver } = app;
    await openTool(driver, "Librarian", "organizer");
    const state = await driver.wait(until.elementLocated(By.css('[data-testid="organizer-state"]')), DEADLINE_MS);
    // A plain folder is no vault the Librarian works in.
    assert.equal((await state.getText()).trim(), "Not running for this vault");
    assert.match(await driver.findElement(By.css('[data-testid="organizer-why"]')).getText(), /plain folder/);
    // The trust level in force is the one checked.
    await driver.wait(until.elementLocated(By.css('[data-testid="organizer-trust"] input:checked')), DEADLINE_MS);
    await app.screenshot("e2e-assist-organizer");
  });

  test("the agents panel lists each agent program with its state", async () => {
    const { driver } = app;
    await openTool(driver, "Agents", "agents");
    const table = await driver.wait(until.elementLocated(By.css('[data-testid="agent-programs"] tbody')), DEADLINE_MS);
    // The launch's PATH holds no agent program: every row answers, none is found.
    await driver.wait(async () => !(await table.getText()).includes("Looking…"), DEADLINE_MS, "every program answered");
    // Each row: the program, then whether it is installed.
    const rows = await driver.executeScript<string[][]>(
      `return [...document.querySelectorAll('[data-testid="agent-programs"] tbody tr')].map((r) => [...r.cells].slice(0, 2).map((c) => c.textContent));`,
    );
    assert.ok(rows.length >= 2 && rows.some(([name]) => name === "Claude Code"), JSON.stringify(rows));
    for (const [name, installed] of rows) assert.equal(installed, "no", `${name} is not installed`);
    await app.screenshot("e2e-assist-agents");
  });

  test("Esc in the sidebar's new-folder field drops the name and leaves the tool open", async () => {
    const { driver } = app;
    await openTool(driver, "Librarian", "organizer");
    await driver.findElement(By.css('button[aria-label="New folder"]')).click();
    const field = await driver.wait(until.elementLocated(By.css('input[aria-label="New folder name"]')), DEADLINE_MS);
    await field.sendKeys("Half a name", Key.ESCAPE);
    await driver.wait(async () => (await driver.findElements(By.css('input[aria-label="New folder name"]'))).length === 0, DEADLINE_MS);
    assert.equal((await driver.findElements(By.css('[data-testid="tool-organizer"]'))).length, 1, "the tool stays");
  });
});
