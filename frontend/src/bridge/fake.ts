// A transport for tests: commands are answered by handlers the test installs,
// and the test pushes events and channel messages in by hand. Every call is
// recorded in `calls`.
import type { Transport } from "./transport";

type Handler = (args: unknown) => unknown | Promise<unknown>;

export class FakeTransport implements Transport {
  readonly calls: { cmd: string; args: unknown }[] = [];
  private readonly handlers = new Map<string, Handler>();
  private onEvent: (name: string, payload: unknown) => void = () => {};
  private onChannel: (id: number, message: unknown) => void = () => {};

  /** Answers `cmd` with fn's result; a throw or a rejection becomes the command's rejection. */
  handle(cmd: string, fn: Handler): this {
    this.handlers.set(cmd, fn);
    return this;
  }

  invoke(cmd: string, args: unknown): Promise<unknown> {
    this.calls.push({ cmd, args });
    const fn = this.handlers.get(cmd);
    if (!fn) return Promise.reject(`unknown command ${cmd}`);
    try {
      return Promise.resolve(fn(args));
    } catch (err) {
      return Promise.reject(err);
    }
  }

  subscribe(
    onEvent: (name: string, payload: unknown) => void,
    onChannel: (id: number, message: unknown) => void,
  ): void {
    this.onEvent = onEvent;
    this.onChannel = onChannel;
  }

  emit(name: string, payload: unknown): void {
    this.onEvent(name, payload);
  }

  send(id: number, message: unknown): void {
    this.onChannel(id, message);
  }
}
