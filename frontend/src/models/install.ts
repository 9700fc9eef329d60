// One on-device model download as the models panel follows it: the install
// command runs until the download ends, while the panel asks for the size of
// the model's folder every so often to show how far it got. A cancel asks the
// core to end the download; the install command then answers with its
// failure sentence, which the panel shows as the core wrote it.
import { invoke, sentenceOf } from "../bridge/bridge";
import { newRequestId } from "../chat/requestId";

export interface InstallRequest {
  repo: string;
  name: string;
  /** The model's expected size in MB (10^6 bytes), when known. */
  approxMb: number | null;
  vision: boolean;
}

export type InstallPhase = "running" | "installed" | "failed" | "cancelled";

export interface InstallView {
  requestId: string;
  name: string;
  phase: InstallPhase;
  bytes: number;
  /** 0 to 1 when the expected size is known, else null. */
  fraction: number | null;
  /** The core's sentence when the install failed or was cancelled. */
  error: string | null;
}

export interface InstallHandle {
  readonly requestId: string;
  cancel(): Promise<void>;
  /** Settles with the last view once the install command has answered. */
  readonly finished: Promise<InstallView>;
}

export interface InstallOptions {
  onUpdate: (view: InstallView) => void;
  pollMs?: number;
  newId?: () => string;
}

function fractionOf(bytes: number, approxMb: number | null): number | null {
  if (!approxMb || approxMb <= 0) return null;
  return Math.min(1, bytes / (approxMb * 1_000_000));
}

const defaultId = () => `install-${newRequestId()}`;

/** A model name the store accepts, offered from a repository id: its last part in lower case. */
export function suggestName(repo: string): string {
  const last = repo.trim().split("/").pop() ?? "";
  return last
    .toLowerCase()
    .replace(/[^a-z0-9.-]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .slice(0, 96);
}

export function startInstall(request: InstallRequest, options: InstallOptions): InstallHandle {
  const requestId = (options.newId ?? defaultId)();
  const pollMs = options.pollMs ?? 1000;
  let view: InstallView = { requestId, name: request.name, phase: "running", bytes: 0, fraction: fractionOf(0, request.approxMb), error: null };
  let settled = false;
  let cancelled = false;
  const update = (next: Partial<InstallView>) => {
    view = { ...view, ...next };
    options.onUpdate(view);
  };

  // One progress question at a time; an answer that comes after the end is dropped.
  let timer: ReturnType<typeof setTimeout> | null = null;
  const poll = async () => {
    timer = null;
    try {
      const progress = await invoke("local_model_install_progress", { name: request.name });
      if (settled) return;
      update({ bytes: progress.bytes, fraction: progress.done ? 1 : fractionOf(progress.bytes, request.approxMb) });
    } catch {
      // The install's own answer reports what went wrong.
    }
    if (!settled) timer = setTimeout(poll, pollMs);
  };

  options.onUpdate(view);
  const finished = invoke("local_model_install", {
    requestId,
    repo: request.repo,
    name: request.name,
    approxMb: request.approxMb,
    vision: request.vision,
  }).then(
    () => {
      settled = true;
      update({ phase: "installed", fraction: 1 });
      return view;
    },
    (err: unknown) => {
      settled = true;
      update({ phase: cancelled ? "cancelled" : "failed", error: sentenceOf(err) });
      return view;
    },
  ).finally(() => {
    if (timer) clearTimeout(timer);
  });
  timer = setTimeout(poll, pollMs);

  return {
    requestId,
    finished,
    async cancel() {
      if (settled) return;
      cancelled = true;
      await invoke("local_model_install_cancel", { requestId });
    },
  };
}
