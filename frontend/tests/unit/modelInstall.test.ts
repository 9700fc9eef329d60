// Following a model download: progress while it runs, its end, a cancel,
// and the name offered from a repository id.
import assert from "node:assert/strict";
import { beforeEach, describe, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { useTransport } from "../../src/bridge/bridge.ts";
import { FakeTransport } from "../../src/bridge/fake.ts";
import { startInstall, suggestName, type InstallView } from "../../src/models/install.ts";
import { eventually } from "./fixtures.ts";

let fake: FakeTransport;
beforeEach(() => {
  fake = new FakeTransport();
  useTransport(fake);
});

/** A promise the test settles by hand. */
function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const request = { repo: "mlx-community/tiny", name: "tiny", approxMb: 2, vision: false };

test("progress is shown while the download runs and no longer asked for once it ends", async () => {
  const install = deferred<null>();
  let bytes = 0;
  fake.handle("local_model_install", () => install.promise);
  fake.handle("local_model_install_progress", () => ({ bytes: (bytes += 500_000), done: false }));
  const views: InstallView[] = [];
  const handle = startInstall(request, { onUpdate: (v) => views.push(v), pollMs: 5, newId: () => "r1" });
  await eventually("a million bytes are shown", () => views.some((v) => v.bytes >= 1_000_000));
  const halfway = views.find((v) => v.bytes === 1_000_000)!;
  assert.equal(halfway.phase, "running");
  assert.equal(halfway.fraction, 0.5);
  install.resolve(null);
  const last = await handle.finished;
  assert.equal(last.phase, "installed");
  assert.equal(last.fraction, 1);
  const asked = fake.calls.filter((c) => c.cmd === "local_model_install_progress").length;
  await sleep(30);
  assert.equal(fake.calls.filter((c) => c.cmd === "local_model_install_progress").length, asked, "no progress question after the end");
  assert.deepEqual(fake.calls[0], { cmd: "local_model_install", args: { requestId: "r1", repo: "mlx-community/tiny", name: "tiny", approxMb: 2, vision: false } });
});

test("a cancel ends the download under its own request id and shows the core's sentence", async () => {
  const install = deferred<null>();
  fake.handle("local_model_install", () => install.promise);
  fake.handle("local_model_install_progress", () => ({ bytes: 0, done: false }));
  fake.handle("local_model_install_cancel", (args) => {
    assert.deepEqual(args, { requestId: "r2" });
    install.reject("the download failed or was cancelled — interrupted");
    return null;
  });
  const handle = startInstall(request, { onUpdate: () => {}, pollMs: 5, newId: () => "r2" });
  await handle.cancel();
  const last = await handle.finished;
  assert.equal(last.phase, "cancelled");
  assert.equal(last.error, "the download failed or was cancelled — interrupted");
});

test("a refused install is a failure with the core's sentence; a cancel after the end sends nothing", async () => {
  fake.handle("local_model_install", () => Promise.reject("the tavrin-ai MLX venv isn't set up (no hf CLI) — can't download."));
  fake.handle("local_model_install_progress", () => ({ bytes: 0, done: false }));
  const handle = startInstall({ ...request, approxMb: null }, { onUpdate: () => {}, pollMs: 5 });
  const last = await handle.finished;
  assert.deepEqual([last.phase, last.error, last.fraction], ["failed", "the tavrin-ai MLX venv isn't set up (no hf CLI) — can't download.", null]);
  await handle.cancel();
  assert.equal(fake.calls.filter((c) => c.cmd === "local_model_install_cancel").length, 0);
});

describe("the name offered for a repository", () => {
  const cases: [string, string][] = [
    ["mlx-community/gemma-3-12b-it-qat-4bit", "gemma-3-12b-it-qat-4bit"],
    ["mlx-community/Qwen2.5-7B-Instruct_4bit", "qwen2.5-7b-instruct-4bit"],
    [" owner/Name With Spaces ", "name-with-spaces"],
    ["", ""],
  ];
  for (const [repo, want] of cases) test(JSON.stringify(repo), () => assert.equal(suggestName(repo), want));
});
