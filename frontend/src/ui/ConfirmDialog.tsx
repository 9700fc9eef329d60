// Asks before an action that cannot be undone (purging, emptying the Trash,
// forgetting a vault).
import { app, useApp } from "../main/app";
import { Modal } from "./Modal";

export function ConfirmDialog() {
  const c = useApp((s) => s.confirmation);
  if (!c) return null;
  const close = () => app.set({ confirmation: null });
  return (
    <Modal label={c.title} onClose={close} className="confirm" testId="confirm-dialog">
      <h2>{c.title}</h2>
      <p>{c.detail}</p>
      <div className="row end">
        <button type="button" autoFocus onClick={close}>
          Cancel
        </button>
        <button
          type="button"
          className="danger"
          onClick={() => {
            close();
            void c.run();
          }}
        >
          {c.confirmLabel}
        </button>
      </div>
    </Modal>
  );
}
