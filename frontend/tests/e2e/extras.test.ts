// The main window's extras in the desktop application: a focus sound from
// the page's own asset set plays on the page's audio element, and the
// private browser opens a tab on a page of a loopback server started here,
// shows the page's title, and closes the tab's web view for good.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import path from "node:path";
import { test } from "node:test";
import { Key } from "selenium-webdriver";
import { By, DEADLINE_MS, launch, mainScreen, missingPrerequisite, until } from "./harness.ts";

const missing = missingPrerequisite();

/** A page with a title, on 127.0.0.1; `hits` counts its requests. */
async function loopbackSite(): Promise<{ server: Server; url: string; hits: () => number }> {
  let hits = 0;
  const server = createServer((req, res) => {
    hits += 1;
    if (req.url === "/favicon.ico") {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "content-type": "text/html; charset=utf-8" });
    res.end("<!doctype html><title>Loopback page</title><h1>Served by the test</h1>");
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return { server, url: `127.0.0.1:${port}/`, hits: () => hits };
}

test("a focus sound from the asset set plays on the page's audio element", { skip: missing ?? false }, async () => {
  const app = await launch();
  try {
    const { driver } = app;
    await mainScreen(driver);

    // The focus sound: the page's audio element plays a loop of the asset set.
    await driver.findElement(By.css('[data-testid="ambient-sound"] option[value="tide"]')).click();
    await driver.findElement(By.css('[data-testid="ambient-toggle"]')).click();
    const playing = await driver
      .wait(
        async () => {
          const state = await driver.executeScript<{ src: string; paused: boolean; time: number; error: number | null } | null>(
            `const a = document.querySelector("audio[data-ambient]");
             return a && { src: a.currentSrc || a.src, paused: a.paused, time: a.currentTime, error: a.error && a.error.code };`,
          );
          return state && !state.paused && state.time > 0 ? state : null;
        },
        DEADLINE_MS,
      )
      .catch(async (err: Error) => {
        const state = await driver.executeScript(
          `const a = document.querySelector("audio[data-ambient]"); return a && { src: a.src, paused: a.paused, error: a.error && a.error.code, ready: a.readyState };`,
        );
        throw new Error(`${err.message}; audio: ${JSON.stringify(state)}\n${app.story()}`);
      });
    // From /ambient/, or (WebKitGTK plays nothing from the app's own scheme)
    // the same file carried by the bundle as a data: address.
    if (playing!.src.startsWith("data:")) {
      const bytes = Buffer.from(playing!.src.slice(playing!.src.indexOf(",") + 1), "base64");
      assert.ok(bytes.equals(readFileSync(path.join(import.meta.dirname, "../../public/ambient/tide.m4a"))), "the tide loop of the asset set");
    } else {
      assert.match(playing!.src, /\/ambient\/tide\.m4a$/);
    }
    assert.equal(await driver.findElement(By.css('[data-testid="ambient-toggle"]')).getAttribute("aria-pressed"), "true");
    await app.screenshot("e2e-extras-focus-sound");
    await driver.findElement(By.css('[data-testid="ambient-toggle"]')).click();
  } finally {
    await app.close();
  }
});

test("the private browser opens a tab on a loopback page and closes it", { skip: missing ?? false }, async () => {
  const site = await loopbackSite();
  const app = await launch();
  try {
    const { driver } = app;
    await mainScreen(driver);

    // The private browser, opened by its shortcut, loads the loopback page in a tab.
    await driver.findElement(By.css("body")).sendKeys(Key.chord(Key.CONTROL, Key.SHIFT, "b"));
    const address = await driver.wait(until.elementLocated(By.css('[data-testid="browser-address"]')), DEADLINE_MS);
    await driver.wait(until.elementIsEnabled(address), DEADLINE_MS);
    await address.sendKeys(site.url, Key.ENTER);
    const tab = await driver.findElement(By.css('[data-testid="browser-tab"]'));
    await driver
      // The tab's text as the page holds it: WebDriver's visible text of the
      // tab strip reads empty while a tab's native view lies over the window.
      .wait(async () => ((await tab.getAttribute("textContent")) ?? "").includes("Loopback page"), DEADLINE_MS)
      .catch((err: Error) => {
        throw new Error(`${err.message}; requests served: ${site.hits()}; velkin status ${app.exitStatus()}\n${app.story()}`);
      });
    assert.ok(site.hits() >= 1, "the page came from the loopback server");
    assert.equal(await address.getAttribute("value"), `http://${site.url}`);
    await app.screenshot("e2e-extras-private-browser");

    // Closing the tab closes its web view: the core no longer knows it.
    const tabId = ((await tab.getAttribute("id")) ?? "").replace(/^browser-tab-/, "");
    await driver.findElement(By.css('[data-testid="browser-tab-close"]')).click();
    await driver.wait(async () => (await driver.findElements(By.css('[data-testid="browser-tab"]'))).length === 0, DEADLINE_MS);
    const answer = await driver.executeAsyncScript<string>(
      `const [tabId, done] = arguments;
       window.webkit.messageHandlers.velkin.postMessage({ cmd: "private_browser_reload", args: { tabId } })
         .then(() => done("reloaded"), (e) => done(String(e?.message ?? e)));`,
      tabId,
    );
    assert.equal(answer, "private browser is not available");
  } finally {
    await app.close();
    site.server.close();
  }
});
