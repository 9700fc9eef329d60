// How the page reaches the core. The webkit transport is the real one; the
// FakeTransport stands in for it in tests.
export interface Transport {
  /** Sends one command; rejects with the core's sentence (a string). */
  invoke(cmd: string, args: unknown): Promise<unknown>;
  /** Receives every event and every message sent to a channel. */
  subscribe(
    onEvent: (name: string, payload: unknown) => void,
    onChannel: (id: number, message: unknown) => void,
  ): void;
}
