// The application settings file and the keyboard notation of shortcuts.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { useTransport } from "../../src/bridge/bridge";
import { FakeTransport } from "../../src/bridge/fake";
import { acceleratorOf, applyDesktopSettings, loadSettings, parseSettings, serializeSettings, settingsStore } from "../../src/settings/appSettings";
import { acceleratorFromEvent, matches } from "../../src/ui/keys";

describe("application settings", () => {
  it("keeps keys other screens wrote, and reads what it knows", () => {
    const text = JSON.stringify({ userName: "Ada", onboarding: { step: 3 }, theme: "dark", shortcuts: { "quick.summon": null, "chat.summon": "Alt+Shift+A", "bogus": "X" } });
    const s = parseSettings(text);
    assert.equal(s.theme, "dark");
    assert.equal(acceleratorOf(s, "quick.summon"), null, "unbound on purpose");
    assert.equal(acceleratorOf(s, "chat.summon"), "Alt+Shift+A");
    assert.equal(acceleratorOf(s, "capture.summon"), "Alt+C", "the default where nothing was chosen");
    const again = JSON.parse(serializeSettings({ ...s, theme: "light" }));
    assert.equal(again.userName, "Ada");
    assert.deepEqual(again.onboarding, { step: 3 });
    assert.equal(again.theme, "light");
    assert.equal("bogus" in again.shortcuts, false);
  });

  it("falls back to the defaults for text it cannot use", () => {
    for (const text of ["", "[]", "not json", '{"theme":"purple","hideOnBlur":"yes"}']) {
      const s = parseSettings(text);
      assert.equal(s.theme, "system", text);
      assert.equal(s.hideOnBlur, false, text);
    }
  });
});

describe("settings at start-up", () => {
  it("are only read by every window, and handed to the shell by the main window", async () => {
    const file = { theme: "dark", hideOnBlur: true, shortcuts: { "quick.summon": null, "chat.summon": "Alt+Shift+A" } };
    const fake = new FakeTransport()
      .handle("app_settings_read", () => JSON.stringify(file))
      .handle("set_summon_shortcut", () => null)
      .handle("set_hide_on_blur", () => null);
    useTransport(fake);
    await loadSettings();
    assert.equal(settingsStore.get().settings.theme, "dark");
    assert.deepEqual(fake.calls.map((c) => c.cmd), ["app_settings_read"], "a window that only reads sends nothing");
    await applyDesktopSettings();
    assert.deepEqual(fake.calls.slice(1), [
      { cmd: "set_summon_shortcut", args: { actionId: "quick.summon", accelerator: null } },
      { cmd: "set_summon_shortcut", args: { actionId: "chat.summon", accelerator: "Alt+Shift+A" } },
      { cmd: "set_hide_on_blur", args: { hide: true } },
    ]);
  });
});

describe("shortcuts", () => {
  const key = (over: Partial<KeyboardEvent>) =>
    ({ key: "", code: "", ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, ...over }) as KeyboardEvent;

  it("matches window shortcuts by the physical key, whatever Shift does to the character", () => {
    const cases: [Partial<KeyboardEvent>, string, boolean][] = [
      [{ key: "F", code: "KeyF", ctrlKey: true, shiftKey: true }, "Mod+Shift+F", true],
      [{ key: "f", code: "KeyF", ctrlKey: true }, "Mod+Shift+F", false],
      [{ key: "f", code: "KeyF", metaKey: true, shiftKey: true }, "Mod+Shift+F", true],
      [{ key: ",", code: "Comma", ctrlKey: true }, "Mod+,", true],
      [{ key: "o", code: "KeyO", ctrlKey: true, altKey: true }, "Mod+O", false],
      [{ key: "F2", code: "F2" }, "F2", true],
    ];
    for (const [event, chord, want] of cases) assert.equal(matches(key(event), chord), want, `${JSON.stringify(event)} ${chord}`);
  });

  it("writes a pressed combination in the shell's notation", () => {
    assert.equal(acceleratorFromEvent(key({ key: "k", code: "KeyK", altKey: true, shiftKey: true })), "Alt+Shift+K");
    assert.equal(acceleratorFromEvent(key({ key: " ", code: "Space", altKey: true })), "Alt+Space");
    assert.equal(acceleratorFromEvent(key({ key: "F5", code: "F5", ctrlKey: true })), "Ctrl+F5");
    assert.equal(acceleratorFromEvent(key({ key: "Alt", code: "AltLeft", altKey: true })), null);
  });
});
