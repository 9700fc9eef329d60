// Focus sounds: the settings keep the choice and volume beside every other
// key, and the player fades in and out on a stand-in audio element.
import assert from "node:assert/strict";
import { beforeEach, describe, test } from "node:test";
import { AmbientPlayer, fadeSteps, type AudioLike } from "../../src/ambient/ambient.ts";
import { parseSettings, serializeSettings } from "../../src/settings/appSettings.ts";

describe("focus sound settings", () => {
  test("reads the choice and volume, falling back for values it cannot use", () => {
    const cases: [Record<string, unknown>, string | null, number][] = [
      [{ ambientSound: "tide", ambientVolume: 0.3 }, "tide", 0.3],
      [{ ambientVolume: 7 }, null, 1],
      [{ ambientVolume: -1 }, null, 0],
      [{ ambientSound: 3, ambientVolume: "loud" }, null, 0.5],
      [{}, null, 0.5],
    ];
    for (const [file, sound, volume] of cases) {
      const s = parseSettings(JSON.stringify(file));
      assert.deepEqual([s.ambientSound, s.ambientVolume], [sound, volume], JSON.stringify(file));
    }
  });

  test("a write keeps the other keys and the theme", () => {
    const s = parseSettings(JSON.stringify({ theme: "dark", other: { a: 1 } }));
    const again = JSON.parse(serializeSettings({ ...s, ambientSound: "dusk", ambientVolume: 0.8 }));
    assert.deepEqual(again.other, { a: 1 });
    assert.equal(again.theme, "dark");
    assert.deepEqual([again.ambientSound, again.ambientVolume], ["dusk", 0.8]);
  });
});

class FakeAudio implements AudioLike {
  src = "";
  volume = 1;
  loop = false;
  paused = true;
  plays = 0;
  refuse: Error | null = null;
  /** Like WebKitGTK: the app's own scheme is not a source its media player has. */
  appSchemeUnsupported = false;
  play(): Promise<void> {
    if (this.refuse) return Promise.reject(this.refuse);
    if (this.appSchemeUnsupported && this.src.startsWith("/ambient/")) {
      return Promise.reject(Object.assign(new Error("The operation is not supported."), { name: "NotSupportedError" }));
    }
    this.plays += 1;
    this.paused = false;
    return Promise.resolve();
  }
  pause(): void {
    this.paused = true;
  }
}

describe("the player", () => {
  let audio: FakeAudio;
  let player: AmbientPlayer;
  // The fades' ticks, run by hand.
  let ticking: Set<() => void>;
  beforeEach(() => {
    audio = new FakeAudio();
    ticking = new Set();
    player = new AmbientPlayer(
      () => audio,
      async (id) => `data:audio/mp4;base64,${id}`,
      (_ms, fn) => {
        ticking.add(fn);
        return () => ticking.delete(fn);
      },
    );
    player.restore("canopy", 0.6);
  });

  // Lets the awaited play() settle and runs every fade to its end.
  async function fadeThrough(run: Promise<void>): Promise<void> {
    for (let round = 0; round < 10; round++) {
      for (let i = 0; i < 5; i++) await Promise.resolve();
      for (let n = 0; ticking.size > 0 && n < 1000; n++) for (const fn of [...ticking]) fn();
    }
    await run;
  }

  test("fades are gentle at both ends and land exactly on the target", () => {
    const steps = fadeSteps(0, 0.6);
    assert.equal(steps.at(-1), 0.6);
    assert.ok(steps[0]! < 0.01 && steps.every((v, i) => i === 0 || v >= steps[i - 1]!));
  });

  test("plays the chosen loop, looping, fading in from silence to its volume", async () => {
    const run = player.play();
    assert.equal(audio.volume, 0);
    await fadeThrough(run);
    assert.ok(audio.src.endsWith("/ambient/canopy.m4a"));
    assert.equal(audio.loop, true);
    assert.equal(audio.paused, false);
    assert.equal(audio.volume, 0.6);
  });

  test("stopping fades out before pausing; another loop replaces the playing one", async () => {
    await fadeThrough(player.play());
    const stopping = player.stop();
    assert.equal(audio.paused, false, "still sounding while it fades");
    await fadeThrough(stopping);
    assert.deepEqual([audio.paused, audio.volume, player.state.get().playing], [true, 0, false]);
    await fadeThrough(player.play("tide"));
    assert.ok(audio.src.endsWith("/ambient/tide.m4a"));
    assert.equal(player.state.get().sound, "tide");
    await fadeThrough(player.play("dusk"));
    assert.ok(audio.src.endsWith("/ambient/dusk.m4a"));
    assert.equal(audio.volume, 0.6);
  });

  test("a page that cannot play the app's own address plays the bundled copy, and keeps to it", async () => {
    audio.appSchemeUnsupported = true;
    await fadeThrough(player.play("tide"));
    assert.equal(audio.src, "data:audio/mp4;base64,tide");
    assert.deepEqual([audio.paused, audio.volume, player.state.get().problem], [false, 0.6, null]);
    await fadeThrough(player.play("linen"));
    assert.equal(audio.src, "data:audio/mp4;base64,linen");
  });

  test("a file the page cannot play is reported and nothing counts as playing", async () => {
    audio.refuse = new Error("The operation is not supported.");
    await player.play();
    assert.equal(player.state.get().playing, false);
    assert.match(player.state.get().problem ?? "", /not supported/);
  });
});
