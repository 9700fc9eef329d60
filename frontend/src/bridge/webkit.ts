// The in-app transport: commands go out through the script message handler
// "velkin", whose reply is a promise of the command's JSON text (or a
// rejection carrying the core's sentence), parsed here: the text crosses
// between processes as one string, where a value would be copied object by
// object; the desktop delivers events and
// channel messages by calling window.__velkinEvent and window.__velkinChannel.
import type { Transport } from "./transport";

interface VelkinMessageHandler {
  postMessage(message: { cmd: string; args: unknown }): Promise<string>;
}

interface VelkinWindow {
  webkit?: { messageHandlers?: { velkin?: VelkinMessageHandler } };
  __velkinEvent?: (name: string, payload: unknown) => void;
  __velkinChannel?: (id: number, message: unknown) => void;
}

export const BRIDGE_UNAVAILABLE = "the desktop bridge is not available";

export class WebkitTransport implements Transport {
  invoke(cmd: string, args: unknown): Promise<unknown> {
    const handler = (globalThis as VelkinWindow).webkit?.messageHandlers?.velkin;
    if (!handler) return Promise.reject(BRIDGE_UNAVAILABLE);
    return handler.postMessage({ cmd, args }).then((text) => JSON.parse(text) as unknown);
  }

  subscribe(
    onEvent: (name: string, payload: unknown) => void,
    onChannel: (id: number, message: unknown) => void,
  ): void {
    const w = globalThis as VelkinWindow;
    w.__velkinEvent = onEvent;
    w.__velkinChannel = onChannel;
  }
}
