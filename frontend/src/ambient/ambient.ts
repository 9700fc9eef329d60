// Focus sounds: six generated loops shipped with the page under /ambient/
// (scripts/make-ambient makes them), played one at a time on a looping audio
// element, faded in and out rather than cut. WebKitGTK's media player has no
// source for an application's own URL scheme and refuses those files as
// unsupported; the page then plays the same loop from a data: address its
// bundle carries (media-src admits data:), loaded only for the loop played. Which loop and how loud are
// kept in the application settings; playing itself is not, so the app never
// starts making sound on its own.
import { sentenceOf } from "../bridge/bridge";
import { saveSettings, settingsStore } from "../settings/appSettings";
import { createStore, useStore } from "../ui/store";

export const SOUNDS = [
  { id: "canopy", label: "Canopy", hint: "rain on leaves" },
  { id: "dusk", label: "Dusk", hint: "low wind and a soft drone" },
  { id: "graphite", label: "Graphite", hint: "a deep, even rumble" },
  { id: "lamplight", label: "Lamplight", hint: "a warm murmur" },
  { id: "linen", label: "Linen", hint: "a soft fan" },
  { id: "tide", label: "Tide", hint: "slow waves" },
] as const;

export type SoundId = (typeof SOUNDS)[number]["id"];

export const soundUrl = (id: SoundId) => `/ambient/${id}.m4a`;

/** The bundled copy of a loop, as a data: address. */
export function bundledLoop(id: SoundId): Promise<string> {
  const loaders: Record<SoundId, () => Promise<{ default: string }>> = {
    canopy: () => import("./loops/canopy"),
    dusk: () => import("./loops/dusk"),
    graphite: () => import("./loops/graphite"),
    lamplight: () => import("./loops/lamplight"),
    linen: () => import("./loops/linen"),
    tide: () => import("./loops/tide"),
  };
  return loaders[id]().then((m) => m.default);
}

/** Whether a failed play() means the page cannot take the file from this address. */
const unsupported = (err: unknown) => err instanceof Error && err.name === "NotSupportedError";

export function isSound(id: unknown): id is SoundId {
  return SOUNDS.some((s) => s.id === id);
}

/** The parts of an audio element the player uses (a fake one in tests). */
export interface AudioLike {
  src: string;
  volume: number;
  loop: boolean;
  readonly paused: boolean;
  play(): Promise<void>;
  pause(): void;
}

export interface AmbientState {
  /** The loop chosen, playing or not. */
  sound: SoundId;
  volume: number;
  playing: boolean;
  /** Why the last start failed (the page could not play the file), or null. */
  problem: string | null;
}

export const FADE_MS = 1200;
const STEP_MS = 40;

/** The volumes a fade passes through, one per step, ending exactly at `to`. */
export function fadeSteps(from: number, to: number, ms = FADE_MS, stepMs = STEP_MS): number[] {
  const n = Math.max(1, Math.round(ms / stepMs));
  const out: number[] = [];
  for (let i = 1; i <= n; i++) {
    // Ease in and out, so the start and end of a fade are gentle.
    const t = i / n;
    const eased = t * t * (3 - 2 * t);
    out.push(Math.min(1, Math.max(0, from + (to - from) * eased)));
  }
  return out;
}

export class AmbientPlayer {
  readonly state = createStore<AmbientState>({ sound: "canopy", volume: 0.5, playing: false, problem: null });
  private audio: AudioLike | null = null;
  /** Cancels the fade in progress. */
  private fading: (() => void) | null = null;
  private fadeDone: (() => void) | null = null;
  /** The page refused a loop from its /ambient/ address once: use the bundled copies. */
  private useBundled = false;
  /** The address the element was given last. */
  private current = "";

  constructor(
    private readonly makeAudio: () => AudioLike,
    private readonly bundled: (id: SoundId) => Promise<string> = bundledLoop,
    /** Runs fn every ms until the answered function is called. */
    private readonly every: (ms: number, fn: () => void) => () => void = (ms, fn) => {
      const timer = setInterval(fn, ms);
      return () => clearInterval(timer);
    },
  ) {}

  private element(): AudioLike {
    if (!this.audio) {
      this.audio = this.makeAudio();
      this.audio.loop = true;
    }
    return this.audio;
  }

  private fade(to: number): Promise<void> {
    const audio = this.element();
    this.stopFade();
    const steps = fadeSteps(audio.volume, to);
    return new Promise((resolve) => {
      this.fadeDone = resolve;
      const cancel = this.every(STEP_MS, () => {
        // A tick of a fade that was replaced does nothing.
        if (this.fading !== cancel) return cancel();
        const next = steps.shift();
        if (next !== undefined) audio.volume = next;
        if (steps.length === 0) this.stopFade();
      });
      this.fading = cancel;
    });
  }

  private stopFade(): void {
    this.fading?.();
    this.fading = null;
    const done = this.fadeDone;
    this.fadeDone = null;
    done?.();
  }

  /** Starts the chosen loop (or `sound`), fading in from silence. */
  async play(sound: SoundId = this.state.get().sound): Promise<void> {
    const audio = this.element();
    this.state.set({ sound, playing: true, problem: null });
    const start = async (address: string) => {
      if (this.current !== address) {
        if (!audio.paused) await this.fade(0);
        audio.pause();
        audio.src = address;
        this.current = address;
      }
      if (audio.paused) audio.volume = 0;
      await audio.play();
    };
    try {
      if (this.useBundled) {
        await start(await this.bundled(sound));
      } else {
        try {
          await start(soundUrl(sound));
        } catch (err) {
          if (!unsupported(err)) throw err;
          this.useBundled = true;
          await start(await this.bundled(sound));
        }
      }
    } catch (err) {
      this.state.set({ playing: false, problem: `The sound could not be played: ${sentenceOf(err)}` });
      return;
    }
    if (this.state.get().playing && this.state.get().sound === sound) await this.fade(this.state.get().volume);
  }

  /** Fades out, then pauses (the loop goes on where it stopped next time). */
  async stop(): Promise<void> {
    if (!this.state.get().playing) return;
    this.state.set({ playing: false });
    const audio = this.element();
    await this.fade(0);
    if (!this.state.get().playing) audio.pause();
  }

  async toggle(): Promise<void> {
    await (this.state.get().playing ? this.stop() : this.play());
  }

  /** A new volume takes effect at once (a fade in progress ends there). */
  setVolume(volume: number): void {
    const v = Math.min(1, Math.max(0, volume));
    this.state.set({ volume: v });
    if (this.state.get().playing) {
      this.stopFade();
      this.element().volume = v;
    }
  }

  /** Takes the stored choice without starting anything. */
  restore(sound: SoundId, volume: number): void {
    if (!this.state.get().playing) this.state.set({ sound, volume: Math.min(1, Math.max(0, volume)) });
  }
}

function pageAudio(): AudioLike {
  const el = document.createElement("audio");
  el.preload = "none";
  el.dataset.ambient = "true";
  el.setAttribute("aria-hidden", "true");
  document.body.appendChild(el);
  return el;
}

export const player = new AmbientPlayer(pageAudio);

export function useAmbient<T>(select: (s: AmbientState) => T): T {
  return useStore(player.state, select);
}

let saveTimer: ReturnType<typeof setTimeout> | null = null;
/** Keeps the choice and volume in the settings (a slider's run of changes as one write). */
export function rememberChoice(): void {
  if (saveTimer !== null) clearTimeout(saveTimer);
  saveTimer = setTimeout(() => {
    saveTimer = null;
    const { sound, volume } = player.state.get();
    const settings = settingsStore.get().settings;
    if (settings.ambientSound === sound && settings.ambientVolume === volume) return;
    // A settings file that cannot be written costs only the remembered choice.
    void saveSettings({ ...settings, ambientSound: sound, ambientVolume: volume }).catch(() => undefined);
  }, 600);
}
