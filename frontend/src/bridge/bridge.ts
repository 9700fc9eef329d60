// The one way from the page to the core: typed commands, events and
// channels over a Transport. Screens never touch window.webkit themselves.
import type { Channel, Commands } from "./commands";
import type { Events } from "./events";
import type { Transport } from "./transport";
import { WebkitTransport } from "./webkit";

/** A command the core refused. `message` is the core's sentence, unchanged. */
export class BridgeError extends Error {
  readonly command: string;
  readonly sentence: string;
  constructor(command: string, sentence: string) {
    super(sentence);
    this.name = "BridgeError";
    this.command = command;
    this.sentence = sentence;
  }
}

type ArgsOf<K extends keyof Commands> = Commands[K] extends { args: infer A }
  ? [A] extends [void]
    ? [args?: Record<string, never>]
    : undefined extends A
      ? [args?: A]
      : [args: A]
  : never;
type ReplyOf<K extends keyof Commands> = Commands[K] extends { reply: infer R } ? R : never;

const listeners = new Map<string, Set<(payload: unknown) => void>>();
const channels = new Map<number, (message: unknown) => void>();
let nextChannel = 1;
let transport: Transport | null = null;

function deliverEvent(name: string, payload: unknown): void {
  for (const fn of [...(listeners.get(name) ?? [])]) {
    try {
      fn(payload);
    } catch (err) {
      console.error(`listener for ${name} failed`, err);
    }
  }
}

function deliverChannel(id: number, message: unknown): void {
  const fn = channels.get(id);
  if (!fn) return;
  try {
    fn(message);
  } catch (err) {
    console.error(`channel ${id} listener failed`, err);
  }
}

/** Installs the transport every later call uses (the webkit one unless a test installs another). */
export function useTransport(t: Transport): void {
  transport = t;
  t.subscribe(deliverEvent, deliverChannel);
}

function current(): Transport {
  if (!transport) useTransport(new WebkitTransport());
  return transport!;
}

/** The sentence a rejection carries: the string itself, an Error's message, or the value as text. */
export function sentenceOf(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  if (reason && typeof reason === "object" && typeof (reason as { message?: unknown }).message === "string") {
    return (reason as { message: string }).message;
  }
  return String(reason);
}

export function invokeUntyped(cmd: string, args?: unknown): Promise<unknown> {
  let sent: Promise<unknown>;
  try {
    sent = current().invoke(cmd, args ?? {});
  } catch (err) {
    sent = Promise.reject(err);
  }
  return sent.catch((reason: unknown) => {
    throw new BridgeError(cmd, sentenceOf(reason));
  });
}

export function invoke<K extends keyof Commands>(cmd: K, ...args: ArgsOf<K>): Promise<ReplyOf<K>> {
  return invokeUntyped(cmd, args[0]) as Promise<ReplyOf<K>>;
}

/** Calls fn for every event `name`; returns the function that stops it. */
export function listen<E extends keyof Events>(name: E, fn: (payload: Events[E]) => void): () => void {
  current();
  let set = listeners.get(name);
  if (!set) {
    set = new Set();
    listeners.set(name, set);
  }
  const entry = fn as (payload: unknown) => void;
  set.add(entry);
  return () => {
    listeners.get(name)?.delete(entry);
  };
}

/**
 * A channel for a streaming command: pass `arg` as the command's channel
 * argument; fn receives each message. close() forgets the channel.
 */
export function openChannel<T>(fn: (message: T) => void): { arg: Channel; close(): void } {
  current();
  const id = nextChannel++;
  channels.set(id, fn as (message: unknown) => void);
  return {
    arg: { __velkinChannel: id },
    close() {
      channels.delete(id);
    },
  };
}
