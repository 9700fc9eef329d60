// The private browser's tabs on the FakeTransport: what an address is sent
// as, the area sent as bounds, and which native tab is shown as tabs are
// opened, switched and closed.
import assert from "node:assert/strict";
import { beforeEach, describe, test } from "node:test";
import { useTransport } from "../../src/bridge/bridge.ts";
import { FakeTransport } from "../../src/bridge/fake.ts";
import {
  activate,
  addressFrom,
  boundsOf,
  browser,
  closeTab,
  followCore,
  go,
  newTab,
  placeArea,
  setShown,
} from "../../src/browser/tabs.ts";

describe("the address bar", () => {
  test("a bare host gets a scheme; anything else goes as typed for the core to judge", () => {
    const cases: [string, string][] = [
      ["example.org", "https://example.org"],
      ["  example.org/a?b=1  ", "https://example.org/a?b=1"],
      ["http://example.org", "http://example.org"],
      ["HTTPS://Example.org", "HTTPS://Example.org"],
      ["localhost:8080/x", "http://localhost:8080/x"],
      ["127.0.0.1:5000", "http://127.0.0.1:5000"],
      ["[::1]:80/", "http://[::1]:80/"],
      ["about:blank", "about:blank"],
      ["file:///etc/passwd", "file:///etc/passwd"],
      ["two words", "two words"],
      ["nodot", "nodot"],
    ];
    for (const [typed, sent] of cases) assert.equal(addressFrom(typed), sent, typed);
  });

  test("the area becomes whole points within the core's limits, or nothing when it has no size", () => {
    const cases: [Parameters<typeof boundsOf>[0], ReturnType<typeof boundsOf>][] = [
      [{ left: 10.4, top: 20.6, width: 300.5, height: 200.2 }, { x: 10, y: 21, width: 301, height: 200 }],
      [{ left: -3, top: -0.2, width: 10, height: 10 }, { x: 0, y: 0, width: 10, height: 10 }],
      [{ left: 0, top: 0, width: 0, height: 100 }, null],
      [{ left: 0, top: 0, width: 100, height: 0.4 }, null],
      [{ left: 0, top: 0, width: 30000, height: 100 }, { x: 0, y: 0, width: 20000, height: 100 }],
    ];
    for (const [rect, want] of cases) assert.deepEqual(boundsOf(rect), want, JSON.stringify(rect));
  });
});

describe("tabs", () => {
  let fake: FakeTransport;
  const area = { x: 300, y: 80, width: 640, height: 480 };
  const sent = (cmd: string) => fake.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  const visibility = () =>
    sent("private_browser_set_visible").map((a) => {
      const { tabId, visible } = a as { tabId: string; visible: boolean };
      return `${tabId}:${visible}`;
    });

  beforeEach(async () => {
    fake = new FakeTransport();
    for (const cmd of ["create", "navigate", "set_visible", "set_bounds", "close", "back", "forward", "reload"]) {
      fake.handle(`private_browser_${cmd}`, () => null);
    }
    fake.handle("private_browser_media_state", () => "none");
    useTransport(fake);
    followCore();
    browser.set({ tabs: [], activeId: null, error: null, shown: false });
    await placeArea(area);
    await setShown(true);
    fake.calls.length = 0;
  });

  test("a tab gets its web view with its first address, at the area", async () => {
    const id = newTab();
    assert.equal(sent("private_browser_create").length, 0, "no web view before an address");
    assert.ok(await go("example.org"));
    assert.deepEqual(sent("private_browser_create"), [{ tabId: id, url: "https://example.org", bounds: area }]);
    assert.ok(await go("example.com/next"));
    assert.deepEqual(sent("private_browser_navigate"), [{ tabId: id, url: "https://example.com/next" }]);
    assert.equal(browser.get().tabs[0]!.opened, true);
  });

  test("only the active tab is shown; closing it shows its neighbour", async () => {
    const a = newTab();
    await go("a.example");
    const b = newTab();
    await go("b.example");
    assert.deepEqual(visibility().slice(-2), [`${a}:false`, `${b}:true`]);
    fake.calls.length = 0;
    await activate(a);
    assert.deepEqual(visibility(), [`${a}:true`, `${b}:false`]);
    fake.calls.length = 0;
    await closeTab(a);
    assert.deepEqual(sent("private_browser_close"), [{ tabId: a }]);
    assert.equal(browser.get().activeId, b);
    assert.deepEqual(visibility(), [`${b}:true`]);
  });

  test("hiding the area hides the tab, and a new place moves the shown one", async () => {
    const a = newTab();
    await go("a.example");
    fake.calls.length = 0;
    await placeArea({ ...area, width: 500 });
    assert.deepEqual(sent("private_browser_set_bounds"), [{ tabId: a, bounds: { ...area, width: 500 } }]);
    await setShown(false);
    assert.deepEqual(visibility(), [`${a}:false`]);
  });

  test("a refused address shows the core's sentence and leaves the tab without a web view", async () => {
    const sentence = "only http(s) pages open in the private browser";
    fake.handle("private_browser_create", () => Promise.reject(sentence));
    newTab();
    assert.equal(await go("file:///etc/passwd"), false);
    assert.equal(browser.get().error, sentence);
    assert.equal(browser.get().tabs[0]!.opened, false);
  });

  test("a tab whose web view cannot be closed stays listed", async () => {
    const a = newTab();
    await go("a.example");
    fake.handle("private_browser_close", () => Promise.reject("the web view is busy"));
    await closeTab(a);
    assert.equal(browser.get().tabs.length, 1);
    assert.equal(browser.get().error, "the web view is busy");
  });

  test("the core's reports update the tab, and a page's new window opens in a tab of its own", async () => {
    const a = newTab();
    await go("a.example");
    fake.emit("private-browser-state", { tabId: a, url: "https://a.example/", loading: true });
    assert.equal(browser.get().tabs[0]!.loading, true);
    fake.emit("private-browser-state", { tabId: a, url: "https://a.example/", title: "A page" });
    assert.deepEqual(
      { title: browser.get().tabs[0]!.title, loading: browser.get().tabs[0]!.loading, url: browser.get().tabs[0]!.url },
      { title: "A page", loading: true, url: "https://a.example/" },
    );
    fake.emit("private-browser-new-window", { tabId: a, url: "https://b.example/" });
    await new Promise((r) => setTimeout(r, 0));
    const created = sent("private_browser_create") as { tabId: string; url: string }[];
    assert.equal(created.length, 2);
    assert.equal(created[1]!.url, "https://b.example/");
    assert.equal(browser.get().activeId, created[1]!.tabId);
    fake.emit("private-browser-new-window", { tabId: "unknown", url: "https://c.example/" });
    assert.equal(browser.get().tabs.length, 2, "a window asked for by no tab of ours is dropped");
  });
});
