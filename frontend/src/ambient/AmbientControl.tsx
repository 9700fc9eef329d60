// The focus-sound control of the sidebar's foot: play or pause, the loop,
// and its volume, each an ordinary control reached with Tab.
import { useEffect } from "react";
import { loadSettings, settingsStore } from "../settings/appSettings";
import { isSound, player, rememberChoice, SOUNDS, useAmbient, type SoundId } from "./ambient";
import "./ambient.css";

export function AmbientControl() {
  const sound = useAmbient((s) => s.sound);
  const volume = useAmbient((s) => s.volume);
  const playing = useAmbient((s) => s.playing);
  const problem = useAmbient((s) => s.problem);

  useEffect(() => {
    void loadSettings().then(() => {
      const s = settingsStore.get().settings;
      if (isSound(s.ambientSound)) player.restore(s.ambientSound, s.ambientVolume);
      else player.restore(player.state.get().sound, s.ambientVolume);
    });
  }, []);

  const label = SOUNDS.find((s) => s.id === sound)?.label ?? sound;
  return (
    <section className="ambient row" aria-label="Focus sound" data-testid="ambient">
      <button
        type="button"
        className="ambient-toggle"
        aria-pressed={playing}
        aria-label={playing ? `Pause focus sound ${label}` : `Play focus sound ${label}`}
        title={playing ? "Pause the focus sound" : "Play a focus sound"}
        onClick={() => void player.toggle()}
        data-testid="ambient-toggle"
      >
        {playing ? "❚❚" : "♪"}
      </button>
      <select
        className="grow"
        aria-label="Focus sound"
        value={sound}
        onChange={(e) => {
          const next = e.target.value as SoundId;
          if (player.state.get().playing) void player.play(next);
          else player.restore(next, player.state.get().volume);
          rememberChoice();
        }}
        data-testid="ambient-sound"
      >
        {SOUNDS.map((s) => (
          <option key={s.id} value={s.id} title={s.hint}>
            {s.label}
          </option>
        ))}
      </select>
      <input
        type="range"
        className="ambient-volume"
        min={0}
        max={100}
        step={5}
        value={Math.round(volume * 100)}
        aria-label="Focus sound volume"
        aria-valuetext={`${Math.round(volume * 100)} percent`}
        onChange={(e) => {
          player.setVolume(Number(e.target.value) / 100);
          rememberChoice();
        }}
      />
      {problem && (
        <p className="ambient-problem small" role="alert">
          {problem}
        </p>
      )}
    </section>
  );
}
