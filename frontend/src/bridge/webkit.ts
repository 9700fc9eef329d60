// The in-app transport: commands go out through the script message handler
// "velkin", whose reply is a promise of the command's JSON value (or a
// rejection carrying the core's sentence); the desktop delivers events and
// channel messages by calling window.__velkinEvent and window.__velkinChannel.
import type { Transport } from "./transport";

interface VelkinMessageHandler {
  postMessage(message: { cmd: string; args: unknown }): Promise<unknown>;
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
    return handler.postMessage({ cmd, args });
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
