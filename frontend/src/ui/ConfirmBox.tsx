// The question asked before an action that cannot be undone: what happens,
// Cancel (focused, so Enter does no harm) and the action in red. It only
// draws; the caller decides what either answer does.
import { Modal } from "./Modal";

export function ConfirmBox(props: {
  title: string;
  detail: string;
  confirmLabel: string;
  onCancel: () => void;
  onConfirm: () => void;
  testId?: string;
}) {
  return (
    <Modal label={props.title} onClose={props.onCancel} className="confirm" testId={props.testId}>
      <h2>{props.title}</h2>
      <p>{props.detail}</p>
      <div className="row end">
        <button type="button" autoFocus onClick={props.onCancel}>
          Cancel
        </button>
        <button type="button" className="danger" onClick={props.onConfirm}>
          {props.confirmLabel}
        </button>
      </div>
    </Modal>
  );
}
