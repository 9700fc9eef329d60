// Assembling a reply as it arrives. An on-device model sends its reply piece
// by piece through a channel and then answers the whole text; an agent
// program answers once. Pieces that arrive after the person cancelled are
// dropped: what they saw when they pressed Stop is what is kept.

export type ReplyPhase = "waiting" | "streaming" | "done" | "cancelled" | "failed";

export interface ReplyState {
  phase: ReplyPhase;
  text: string;
  /** The core's sentence when the reply failed. */
  error: string | null;
}

export type ReplyEvent =
  | { kind: "piece"; text: string }
  | { kind: "finished"; text: string }
  | { kind: "failed"; sentence: string }
  | { kind: "cancel" };

export const WAITING: ReplyState = { phase: "waiting", text: "", error: null };

const settled = (phase: ReplyPhase) => phase === "done" || phase === "cancelled" || phase === "failed";

/** The next state of a reply after one event; events after the reply settled change nothing. */
export function advance(state: ReplyState, event: ReplyEvent): ReplyState {
  if (settled(state.phase)) return state;
  switch (event.kind) {
    case "piece":
      if (event.text === "") return state;
      return { phase: "streaming", text: state.text + event.text, error: null };
    case "finished":
      // The whole answer is authoritative: a piece lost on the way must not
      // leave a gap. A streamed reply with an empty final answer keeps its pieces.
      return { phase: "done", text: event.text !== "" ? event.text : state.text, error: null };
    case "failed":
      return { phase: "failed", text: state.text, error: event.sentence };
    case "cancel":
      return { phase: "cancelled", text: state.text, error: null };
  }
}

export function isSettled(state: ReplyState): boolean {
  return settled(state.phase);
}

/**
 * The text to render while a reply is still arriving: an unclosed code
 * fence is closed, so the rest of the reply does not flash as code and back.
 */
export function renderable(text: string, streaming: boolean): string {
  if (!streaming) return text;
  let open: string | null = null;
  for (const line of text.split("\n")) {
    const fence = /^ {0,3}(`{3,}|~{3,})/.exec(line);
    if (!fence) continue;
    const marker = fence[1]!;
    if (open === null) open = marker;
    else if (marker[0] === open[0] && marker.length >= open.length && line.trim() === marker) open = null;
  }
  return open === null ? text : `${text}${text.endsWith("\n") ? "" : "\n"}${open}`;
}
