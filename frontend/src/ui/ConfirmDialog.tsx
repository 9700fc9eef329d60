// Asks before an action that cannot be undone (purging, emptying the Trash,
// forgetting a vault).
import { app, useApp } from "../main/app";
import { ConfirmBox } from "./ConfirmBox";

export function ConfirmDialog() {
  const c = useApp((s) => s.confirmation);
  if (!c) return null;
  const close = () => app.set({ confirmation: null });
  return (
    <ConfirmBox
      title={c.title}
      detail={c.detail}
      confirmLabel={c.confirmLabel}
      testId="confirm-dialog"
      onCancel={close}
      onConfirm={() => {
        close();
        void c.run();
      }}
    />
  );
}
