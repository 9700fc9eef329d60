// The chat window with an on-device model: a fake model server on this
// machine, registered in the test home's model registry, streams a long
// reply; Stop ends it halfway and nothing more arrives; the next question is
// answered in full, rendered as Markdown, and the chat is kept in the vault,
// where a long chat kept before opens at its very end. In the main window's
// chat pane the search's results go to the model as context.
import assert from "node:assert/strict";
import { createServer, type IncomingMessage, type ServerResponse } from "node:http";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { test } from "node:test";
import { Key } from "selenium-webdriver";
import {
  By,
  DEADLINE_MS,
  fileContaining,
  launch,
  mainScreen,
  missingPrerequisite,
  runCommand,
  showScreen,
  START_DEADLINE_MS,
  until,
  waitFor,
  windowsByScreen,
} from "./harness.ts";

const missing = missingPrerequisite();

interface Seen {
  prompt: string;
  stream: boolean;
  images?: unknown;
}

/**
 * Speaks the prompt-style wire form: one JSON object a line, the last with
 * "done": true. The first reply is a slow one of 200 pieces, `gapMs` apart,
 * unless `slowFirst` is false; `cutShort` turns true when the client closes
 * that reply's connection before its last piece.
 */
async function fakeModelServer(slowFirst = true, gapMs = 150): Promise<{ port: number; seen: Seen[]; cutShort(): boolean; close(): Promise<void> }> {
  const seen: Seen[] = [];
  let cutShort = false;
  const server = createServer((req: IncomingMessage, res: ServerResponse) => {
    let body = "";
    req.on("data", (chunk: Buffer) => (body += chunk.toString()));
    req.on("end", () => {
      if (req.method !== "POST" || req.url !== "/api/generate") {
        res.writeHead(404).end();
        return;
      }
      const request = JSON.parse(body) as Seen;
      seen.push({ prompt: request.prompt, stream: request.stream, ...("images" in request ? { images: request.images } : {}) });
      res.writeHead(200, { "content-type": "application/x-ndjson" });
      const line = (o: object) => res.write(`${JSON.stringify(o)}\n`);
      if (seen.length === 1 && slowFirst) {
        // A long reply, one piece every 150 ms: long enough to stop halfway.
        let n = 0;
        const timer = setInterval(() => {
          n += 1;
          if (n > 200 || res.destroyed) {
            clearInterval(timer);
            if (!res.destroyed) {
              line({ response: "", done: true });
              res.end();
            }
            return;
          }
          line({ response: `piece-${n} `, done: false });
        }, gapMs);
        res.on("close", () => {
          clearInterval(timer);
          if (!res.writableFinished) cutShort = true;
        });
      } else {
        for (const piece of ["All ", "**done**", ".\n\n", "- one\n", "- two\n"]) line({ response: piece, done: false });
        line({ response: "", done: true });
        res.end();
      }
    });
  });
  await new Promise<void>((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => resolve());
  });
  const address = server.address();
  if (!address || typeof address !== "object") throw new Error("the fake model server has no port");
  return {
    port: address.port,
    seen,
    cutShort: () => cutShort,
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}

/**
 * A chat file of many long answers, each of paragraphs and a code block,
 * the last ending in `LONG_CHAT_END`: most of its blocks are out of view
 * when it opens.
 */
/**
 * The files that make the fake server the vault's one on-device chat model.
 * The fake model takes no memory: without the guardrails off the compute
 * queue holds a request until the machine has room for a real model's 8 GB,
 * which a loaded test machine may not have for minutes.
 */
function fakeModelFiles(port: number): Record<string, string> {
  return {
    "Vault/.velkin/settings.json": JSON.stringify({ localComputeGuardrails: false }),
    ".tavrin/ai/registry.json": JSON.stringify({
      providers: { ollama: { endpoint: `http://127.0.0.1:${port}`, api: "generate", default: true } },
      models: [{ kind: "llm-chat", id: "fake-tiny", provider: "ollama" }],
    }),
  };
}

const LONG_CHAT_END = "The very last words of the long chat.";
function longChat(): string {
  const lines = ["---", "title: Long report", "source: velkin-chat", "---", ""];
  const paragraph = "Words in a long line that wraps over several lines of the transcript. ".repeat(5);
  const code = "```ts\n" + Array.from({ length: 8 }, (_, i) => `const v${i} = ${i};`).join("\n") + "\n```";
  for (let i = 0; i < 30; i++) {
    const answer = [paragraph, paragraph, code, paragraph, code, paragraph].join("\n\n");
    lines.push("<!-- chat:user -->", `Question ${i}?`, "", "<!-- chat:assistant -->", i === 29 ? `${answer}\n\n${LONG_CHAT_END}` : answer, "");
  }
  return lines.join("\n");
}

test("a streamed reply in the chat window is stopped halfway, the next one completes, and the chat is kept", { skip: missing ?? false }, async () => {
  const model = await fakeModelServer();
  const app = await launch({
    // A contract vault, so chats are kept in it.
    "Vault/tavrin.json": JSON.stringify({ id: "qv_e2echat0000000000000001", contract: "3.7", createdAt: "2026-07-01T09:00:00Z" }),
    "Vault/chats/long-report.md": longChat(),
    ...fakeModelFiles(model.port),
  });
  try {
    const { driver } = app;
    const screens = await windowsByScreen(driver);
    await showScreen(driver, screens, "chat");
    await driver.wait(until.elementLocated(By.css('[data-testid="chat-screen"]')), START_DEADLINE_MS);
    const picker = await driver.wait(until.elementLocated(By.css('[data-testid="chat-model"]')), DEADLINE_MS);
    await driver.wait(async () => ((await picker.getAttribute("value")) ?? "").includes("fake-tiny"), DEADLINE_MS, "the registered model is chosen");

    const input = await driver.findElement(By.css('[data-testid="chat-input"]'));
    await input.sendKeys("Count slowly", Key.ENTER);
    const assistant = By.css('[data-testid="chat-message-assistant"]');
    await driver.wait(async () => (await driver.findElement(assistant).getText()).includes("piece-3"), DEADLINE_MS, "pieces stream in");
    await driver.findElement(By.css('[data-testid="chat-stop"]')).click();
    await driver.wait(until.elementLocated(By.css('[data-testid="chat-message-assistant"][data-phase="cancelled"]')), DEADLINE_MS);
    // The stop reaches the model server: the reply's transfer is closed, not
    // left running with its pieces dropped on the way.
    await waitFor("the first reply's connection to close early", DEADLINE_MS, () => (model.cutShort() ? true : null));
    const stopped = await driver.findElement(assistant).getText();
    await sleep(1000);
    assert.equal(await driver.findElement(assistant).getText(), stopped, "nothing arrives after Stop");
    assert.ok(!stopped.includes("piece-200"), "the reply was stopped halfway");

    await driver.findElement(By.css('[data-testid="chat-input"]')).sendKeys("Now finish", Key.ENTER);
    const done = await driver.wait(
      until.elementLocated(By.css('[data-testid="chat-message-assistant"][data-phase="done"] strong')),
      DEADLINE_MS,
    );
    assert.equal(await done.getText(), "done");
    assert.equal((await driver.findElements(By.css('[data-testid="chat-message-assistant"][data-phase="done"] li'))).length, 2);
    await app.screenshot("e2e-chat-window");

    // The second question carried the conversation so far, the stopped reply included.
    assert.equal(model.seen.length, 2);
    assert.ok(model.seen.every((s) => s.stream));
    assert.ok(model.seen[1]!.prompt.includes("User: Count slowly") && model.seen[1]!.prompt.includes("piece-1"));
    assert.ok(model.seen[1]!.prompt.includes("User: Now finish"));

    // The chat is kept in the vault's chats folder.
    const chats = path.join(app.vault, "chats");
    const kept = readFileSync(await fileContaining(chats, "All **done**.", app), "utf8");
    assert.match(kept, /^---\ntitle: Count slowly\n/);
    assert.match(kept, /model: fake-tiny/);

    // A long chat opened from the list rests at its end once its last
    // blocks have taken their real height.
    const long = await driver.wait(
      async () => (await driver.findElements(By.xpath("//button[contains(@class,'chat-open')][contains(., 'Long report')]")))[0] ?? null,
      DEADLINE_MS,
      "the long chat is listed",
    );
    await long.click();
    await driver.wait(async () => (await driver.findElements(assistant)).length === 30, DEADLINE_MS, "the long chat opens");
    await sleep(500);
    const rest = await driver.executeScript<{ below: number; lastWords: number }>(`
      const view = document.querySelector('[data-testid="chat-transcript"]');
      const words = [...view.querySelectorAll('p')].find((p) => p.textContent.includes(${JSON.stringify(LONG_CHAT_END)}));
      return { below: view.scrollHeight - view.scrollTop - view.clientHeight,
               lastWords: words ? words.getBoundingClientRect().bottom - view.getBoundingClientRect().bottom : NaN };`);
    assert.ok(rest.below <= 1, `the view rests ${rest.below} px short of the chat's end`);
    assert.ok(rest.lastWords <= 0, `the last words are ${rest.lastWords} px below the view`);
  } catch (err) {
    await app.screenshot("e2e-chat-window-failed").catch(() => undefined);
    throw new Error(`${err instanceof Error ? err.message : String(err)}\n${app.story()}`);
  } finally {
    await app.close();
    await model.close();
  }
});

test("a reply streaming at the end of a long chat stays in view, and a reader who scrolled up stays put", { skip: missing ?? false }, async () => {
  const model = await fakeModelServer(true, 30);
  const app = await launch({
    "Vault/tavrin.json": JSON.stringify({ id: "qv_e2echat0000000000000003", contract: "3.7", createdAt: "2026-07-01T09:00:00Z" }),
    "Vault/chats/long-report.md": longChat(),
    ...fakeModelFiles(model.port),
  });
  try {
    const { driver } = app;
    await showScreen(driver, await windowsByScreen(driver), "chat");
    const picker = await driver.wait(until.elementLocated(By.css('[data-testid="chat-model"]')), START_DEADLINE_MS);
    await driver.wait(async () => ((await picker.getAttribute("value")) ?? "").includes("fake-tiny"), DEADLINE_MS, "the registered model is chosen");
    const long = await driver.wait(
      async () => (await driver.findElements(By.xpath("//button[contains(@class,'chat-open')][contains(., 'Long report')]")))[0] ?? null,
      DEADLINE_MS,
      "the long chat is listed",
    );
    await long.click();
    const assistant = By.css('[data-testid="chat-message-assistant"]');
    await driver.wait(async () => (await driver.findElements(assistant)).length === 30, DEADLINE_MS, "the long chat opens");
    await driver.findElement(By.css('[data-testid="chat-input"]')).sendKeys("Keep going", Key.ENTER);

    // Where the arriving reply's last words are against the view, and the view's offset.
    const where = () =>
      driver.executeScript<{ top: number; below: number; above: number; text: string }>(`
        const view = document.querySelector('[data-testid="chat-transcript"]');
        const replies = view.querySelectorAll('[data-testid="chat-message-assistant"]');
        const words = replies[replies.length - 1].querySelector(".chat-text");
        const box = view.getBoundingClientRect(), at = words.getBoundingClientRect();
        return { top: view.scrollTop, below: at.bottom - box.bottom, above: box.top - at.bottom, text: words.textContent };`);
    // Past a few lines of pieces the reply has outgrown the room left below
    // it: at each sample its last words are in view.
    for (const piece of [40, 90, 140]) {
      await driver.wait(async () => (await where()).text.includes(`piece-${piece} `), DEADLINE_MS, `piece ${piece} arrives`);
      const seen = await where();
      assert.ok(seen.below <= 1 && seen.above < 0, `at piece ${piece} the last words are out of view (${seen.below} px below, ${seen.above} px above its top)`);
    }
    await driver.executeScript(`const view = document.querySelector('[data-testid="chat-transcript"]'); view.scrollTop -= 600;`);
    await sleep(200);
    const up = await where();
    await driver.wait(until.elementLocated(By.css('[data-testid="chat-message-assistant"][data-phase="done"]')), DEADLINE_MS);
    await sleep(300);
    const after = await where();
    assert.ok(after.text.length > up.text.length, "the reply went on growing after the reader scrolled up");
    assert.ok(Math.abs(after.top - up.top) <= 1, `a reader who scrolled up was moved from ${up.top} to ${after.top}`);
    await app.screenshot("e2e-chat-long-streamed");
  } catch (err) {
    await app.screenshot("e2e-chat-long-streamed-failed").catch(() => undefined);
    throw new Error(`${err instanceof Error ? err.message : String(err)}\n${app.story()}`);
  } finally {
    await app.close();
    await model.close();
  }
});

// A 2×2 PNG: red, green / blue, white.
const PICTURE = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEklEQVR4nGP4z8DAAMIM/4EAAB/uBfsL2WiLAAAAAElFTkSuQmCC",
  "base64",
);

test("a picture attached to a message reaches the on-device model with it, and the kept chat holds only the text", { skip: missing ?? false }, async () => {
  const model = await fakeModelServer(false);
  const app = await launch({
    "Vault/tavrin.json": JSON.stringify({ id: "qv_e2echat0000000000000002", contract: "3.7", createdAt: "2026-07-01T09:00:00Z" }),
    ...fakeModelFiles(model.port),
  });
  try {
    const { driver } = app;
    const file = path.join(app.home, "tiles.png");
    writeFileSync(file, PICTURE);
    await showScreen(driver, await windowsByScreen(driver), "chat");
    const picker = await driver.wait(until.elementLocated(By.css('[data-testid="chat-model"]')), START_DEADLINE_MS);
    await driver.wait(async () => ((await picker.getAttribute("value")) ?? "").includes("fake-tiny"), DEADLINE_MS, "the registered model is chosen");

    // The attach button's file input takes the picture from disk.
    await driver.findElement(By.css('[data-testid="chat-image-input"]')).sendKeys(file);
    await driver.wait(until.elementLocated(By.css('[data-testid="chat-image-chip"] img[alt="tiles.png"]')), DEADLINE_MS);
    await driver.findElement(By.css('[data-testid="chat-input"]')).sendKeys("What colours are these tiles?", Key.ENTER);
    await driver.wait(until.elementLocated(By.css('[data-testid="chat-message-assistant"][data-phase="done"]')), DEADLINE_MS);
    await driver.wait(until.elementLocated(By.css('[data-testid="chat-message-images"] img')), DEADLINE_MS);
    await app.screenshot("e2e-chat-picture");

    // The prompt-style API takes pictures as plain base64 beside the prompt.
    assert.equal(model.seen.length, 1);
    assert.deepEqual(model.seen[0]!.images, [PICTURE.toString("base64")]);
    assert.match(model.seen[0]!.prompt, /What colours are these tiles\?/);
    assert.ok(!model.seen[0]!.prompt.includes("base64"), "the picture is not pasted into the prompt");

    const kept = readFileSync(await fileContaining(path.join(app.vault, "chats"), "All **done**.", app), "utf8");
    assert.match(kept, /What colours are these tiles\?/);
    assert.ok(!kept.includes("data:image") && !kept.includes(PICTURE.toString("base64").slice(0, 24)), `no picture in the kept chat:\n${kept}`);
  } catch (err) {
    await app.screenshot("e2e-chat-picture-failed").catch(() => undefined);
    throw new Error(`${err instanceof Error ? err.message : String(err)}\n${app.story()}`);
  } finally {
    await app.close();
    await model.close();
  }
});

/** The commands the chat window's page sent so far, from the launch's bridge trace. */
function chatWindowCalls(home: string): { kind: string; cmd: string }[] {
  const file = path.join(home, "trace.jsonl");
  if (!existsSync(file)) return [];
  return readFileSync(file, "utf8")
    .split("\n")
    .filter((line) => line.trim() !== "")
    .map((line) => JSON.parse(line) as { kind: string; window?: string; cmd?: string })
    .filter((e) => e.window === "chat" && (e.kind === "received" || e.kind === "call") && typeof e.cmd === "string")
    .map((e) => ({ kind: e.kind, cmd: e.cmd! }));
}

test("the hidden chat window asks for no models, programs or chats until it is first shown", { skip: missing ?? false }, async () => {
  const app = await launch();
  const CHAT_START = ["chat_models", "cli_detect", "tavrin_list_chats"];
  try {
    const { driver } = app;
    // The chat page reads the settings after its chat view has mounted: once
    // that read is answered, whatever the view would start at mount went out.
    const end = Date.now() + START_DEADLINE_MS;
    while (!chatWindowCalls(app.home).some((c) => c.kind === "call" && c.cmd === "app_settings_read")) {
      if (Date.now() > end) assert.fail("the chat window never read its settings");
      await sleep(200);
    }
    await sleep(1000);
    const early = chatWindowCalls(app.home).filter((c) => CHAT_START.includes(c.cmd));
    assert.deepEqual(early, [], "nothing of the chat is fetched while its window is hidden");

    await showScreen(driver, await windowsByScreen(driver), "chat");
    const shownBy = Date.now() + DEADLINE_MS;
    while (!CHAT_START.every((cmd) => chatWindowCalls(app.home).some((c) => c.cmd === cmd))) {
      if (Date.now() > shownBy) assert.fail("the shown chat window did not load its chat");
      await sleep(200);
    }
  } catch (err) {
    throw new Error(`${err instanceof Error ? err.message : String(err)}\n${app.story()}`);
  } finally {
    await app.close();
  }
});

test("the search's results attached in the chat pane reach the model as the notes' text, a hidden note left out", { skip: missing ?? false }, async () => {
  const model = await fakeModelServer(false);
  const app = await launch({
    "Vault/Pelican facts.md": "# Pelican facts\n\nPelicans scoop fish with the pouch under the beak.\n",
    "Vault/Harbour walk.md": "# Harbour walk\n\nA pelican sat on the harbour wall all morning.\n",
    "Vault/Zoo trip.md": "# Zoo trip\n\nThe list has a walrus in its body.\n",
    // Secure and kept from every model, the on-device one too.
    "Vault/Pelican codes.md": "---\nsecure: true\nlocal_ai_allowed: false\n---\n# Pelican codes\n\nThe pelican gate opens with 4417.\n",
    ...fakeModelFiles(model.port),
  });
  try {
    const { driver } = app;
    await mainScreen(driver);
    await runCommand(driver, "Open Chat");
    const picker = await driver.wait(until.elementLocated(By.css('[data-testid="chat-model"]')), START_DEADLINE_MS);
    await driver.wait(async () => ((await picker.getAttribute("value")) ?? "").includes("fake-tiny"), DEADLINE_MS, "the registered model is chosen");

    // Before any search the control is there, unavailable, and says why.
    const attach = By.css('[data-testid="chat-attach-found"]');
    assert.equal(await driver.findElement(attach).getAttribute("aria-disabled"), "true");
    assert.match(await driver.findElement(By.css('[data-testid="chat-attach-found-why"]')).getText(), /No search yet/);

    await driver.findElement(By.css("body")).sendKeys(Key.chord(Key.CONTROL, Key.SHIFT, "f"));
    const input = await driver.wait(until.elementLocated(By.css('[data-testid="search-palette"] [data-testid="palette-input"]')), DEADLINE_MS);
    await input.sendKeys("pelican");
    const items = By.css('[data-testid="search-palette"] [data-testid="palette-item"]');
    await driver.wait(async () => (await driver.findElements(items)).length >= 2, DEADLINE_MS, "the search finds the pelican notes");
    const titles = await Promise.all((await driver.findElements(items)).map((i) => i.getText()));
    await input.sendKeys(Key.ESCAPE);
    await driver.wait(async () => (await driver.findElements(By.css('[data-testid="search-palette"]'))).length === 0, DEADLINE_MS, "the palette closes");

    // The results are attached from the keyboard: the control takes the focus and Enter presses it.
    const button = await driver.wait(until.elementLocated(attach), DEADLINE_MS);
    await driver.wait(async () => (await button.getAttribute("aria-disabled")) === "false", DEADLINE_MS, "the results can be attached");
    assert.match((await button.getAttribute("aria-label")) ?? "", /search results for “pelican”/);
    await driver.executeScript("arguments[0].focus()", button);
    await driver.switchTo().activeElement().sendKeys(Key.ENTER);
    const chip = await driver.wait(until.elementLocated(By.css('[data-testid="chat-found"]')), DEADLINE_MS);
    assert.match(await chip.getText(), /pelican.*2 notes/);
    // The search shows the secure note by its title; the model's read refuses it.
    assert.ok(titles.some((t) => t.includes("Pelican codes")), `the search shows: ${titles.join(" | ")}`);
    const leftOut = await driver.findElement(By.css('[data-testid="chat-found-left-out"]')).getText();
    assert.match(leftOut, /Pelican codes: .*hidden from AI/, "the note the model may not read is named as left out");

    await driver.findElement(By.css('[data-testid="chat-input"]')).sendKeys("What do my notes say about pelicans?", Key.ENTER);
    await driver.wait(until.elementLocated(By.css('[data-testid="chat-message-assistant"][data-phase="done"]')), DEADLINE_MS);
    await app.screenshot("e2e-chat-search-results");

    assert.equal(model.seen.length, 1);
    const prompt = model.seen[0]!.prompt;
    assert.ok(prompt.includes("Pelicans scoop fish with the pouch under the beak."), prompt);
    assert.ok(prompt.includes("A pelican sat on the harbour wall all morning."), prompt);
    assert.ok(!prompt.includes("4417"), `the secure note's text reached the model:\n${prompt}`);
    assert.ok(!prompt.includes("walrus"), "a note the search did not find is not sent");
  } catch (err) {
    await app.screenshot("e2e-chat-search-results-failed").catch(() => undefined);
    throw new Error(`${err instanceof Error ? err.message : String(err)}\n${app.story()}`);
  } finally {
    await app.close();
    await model.close();
  }
});
