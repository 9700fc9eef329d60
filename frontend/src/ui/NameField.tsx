// A one-line field for naming something in place (a folder, a view, a
// note's title): Enter keeps the name, Esc or leaving the field drops the
// edit. Esc stops here, so it does not also close what the field sits in.
import { useState } from "react";

export function NameField(props: {
  label: string;
  initial?: string;
  /** The new name, or null when the edit was dropped or left the name as it was. */
  onDone: (name: string | null) => void;
  testId?: string;
  /** Classes added to the field's form. */
  className?: string;
}) {
  const [value, setValue] = useState(props.initial ?? "");
  return (
    <form
      className={props.className ? `name-field ${props.className}` : "name-field"}
      onSubmit={(e) => {
        e.preventDefault();
        props.onDone(value.trim() && value !== props.initial ? value : null);
      }}
    >
      <input
        autoFocus
        aria-label={props.label}
        value={value}
        onFocus={(e) => e.target.select()}
        onChange={(e) => setValue(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.preventDefault();
            e.stopPropagation();
            props.onDone(null);
          }
        }}
        onBlur={() => props.onDone(null)}
        data-testid={props.testId}
      />
    </form>
  );
}
