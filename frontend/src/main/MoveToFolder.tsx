// "Move to folder" in an item's menu: every folder of the vault outside the
// Trash, and the vault's root. Notes and boards move through the same
// operation.
import { useApp } from "./app";
import { laneOf } from "./listing";
import { moveNote } from "./operations";

export function MoveToFolder({ id, onDone, testId }: { id: string; onDone: () => void; testId?: string }) {
  const folders = useApp((s) => s.folders);
  return (
    <label className="menu-label">
      Move to folder
      <select
        autoFocus
        defaultValue=""
        data-testid={testId}
        onChange={(e) => {
          onDone();
          void moveNote(id, e.target.value === "/" ? "" : e.target.value);
        }}
      >
        <option value="" disabled>
          Choose…
        </option>
        <option value="/">Vault root</option>
        {folders
          .filter((f) => laneOf(f.id) !== "trash")
          .map((f) => (
            <option key={f.id} value={f.id}>
              {f.id}
            </option>
          ))}
      </select>
    </label>
  );
}
