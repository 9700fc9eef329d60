// Shaping a model-usage report for the usage panel's chart and tables.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import type { UsageBucket, UsageReport, UsageTokens } from "../../src/bridge/commands.ts";
import { bucketStarts, chartData, compactCount, modelRows, tokenTotal, usageTotals } from "../../src/usage/chartData.ts";

const DAY = 86_400_000;
const SINCE = 1_700_000_000_000;

function tokens(over: Partial<UsageTokens> = {}): UsageTokens {
  return { uncachedInputTokens: 0, cachedInputTokens: 0, cacheCreationTokens: 0, outputTokens: 0, reasoningTokens: 0, ...over };
}

function bucket(day: number, provider: string, model: string, t: Partial<UsageTokens>): UsageBucket {
  return { bucketStartMs: SINCE + day * DAY, provider, model, tokens: tokens(t), responses: 1, sessions: 1 };
}

function report(over: Partial<UsageReport> = {}): UsageReport {
  return {
    range: "7d",
    readAtMs: SINCE + 7 * DAY,
    sinceMs: SINCE,
    untilMs: SINCE + 7 * DAY,
    bucketMs: DAY,
    totalSessions: 2,
    buckets: [],
    models: [],
    sources: [],
    ...over,
  };
}

test("a response's tokens are its input of every kind and its output; reasoning is part of the output", () => {
  assert.equal(tokenTotal(tokens({ uncachedInputTokens: 10, cachedInputTokens: 200, cacheCreationTokens: 30, outputTokens: 5, reasoningTokens: 4 })), 245);
});

describe("bucket starts", () => {
  const cases: { name: string; since: number; until: number; bucketMs: number; want: number[] }[] = [
    { name: "a whole range", since: 0, until: 3 * DAY, bucketMs: DAY, want: [0, DAY, 2 * DAY] },
    { name: "a range that ends inside its last bucket", since: 0, until: 2 * DAY + 1, bucketMs: DAY, want: [0, DAY, 2 * DAY] },
    { name: "an empty range", since: 5, until: 5, bucketMs: DAY, want: [] },
    { name: "a zero bucket size", since: 0, until: DAY, bucketMs: 0, want: [] },
  ];
  for (const c of cases) {
    test(c.name, () => assert.deepEqual(bucketStarts({ sinceMs: c.since, untilMs: c.until, bucketMs: c.bucketMs }), c.want));
  }
});

test("the chart has every bucket of the range, quiet ones at zero, and one series per model, the busiest first", () => {
  const r = report({
    buckets: [
      bucket(0, "claude", "opus", { uncachedInputTokens: 100, outputTokens: 50 }),
      bucket(3, "claude", "opus", { outputTokens: 10 }),
      bucket(3, "codex", "gpt-5", { uncachedInputTokens: 1000, cachedInputTokens: 500, outputTokens: 7 }),
      // Outside the range: not drawn.
      bucket(-1, "codex", "gpt-5", { outputTokens: 99 }),
      bucket(7, "codex", "gpt-5", { outputTokens: 99 }),
    ],
    models: [
      { provider: "claude", model: "opus", tokens: tokens({ uncachedInputTokens: 100, outputTokens: 60 }), responses: 2, sessions: 1 },
      { provider: "codex", model: "gpt-5", tokens: tokens({ uncachedInputTokens: 1000, cachedInputTokens: 500, outputTokens: 7 }), responses: 1, sessions: 1 },
    ],
  });
  const data = chartData(r);
  assert.equal(data.starts.length, 7);
  assert.equal(data.starts[3], SINCE + 3 * DAY);
  assert.deepEqual(
    data.series.map((s) => [s.label, s.values]),
    [
      ["gpt-5 · Codex", [0, 0, 0, 1507, 0, 0, 0]],
      ["opus · Claude Code", [150, 0, 0, 10, 0, 0, 0]],
    ],
  );
  assert.deepEqual(data.perBucket, [150, 0, 0, 1517, 0, 0, 0]);
});

test("a bucket of a model the model rows lack still gets a series of its own", () => {
  const data = chartData(report({ buckets: [bucket(1, "codex", "o3", { outputTokens: 8 })] }));
  assert.deepEqual(
    data.series.map((s) => [s.label, s.values]),
    [["o3 · Codex", [0, 8, 0, 0, 0, 0, 0]]],
  );
});

test("the totals add up the models; sessions are the report's own count, not the sum over models", () => {
  const r = report({
    totalSessions: 1,
    models: [
      { provider: "claude", model: "a", tokens: tokens({ uncachedInputTokens: 1, cachedInputTokens: 2, cacheCreationTokens: 3, outputTokens: 4, reasoningTokens: 1 }), responses: 2, sessions: 1 },
      { provider: "claude", model: "b", tokens: tokens({ outputTokens: 10, reasoningTokens: 6 }), responses: 3, sessions: 1 },
    ],
  });
  assert.deepEqual(usageTotals(r), { input: 1, cachedInput: 2, cacheWrites: 3, output: 14, reasoning: 7, total: 20, responses: 5, sessions: 1 });
});

test("model rows are ordered by tokens spent, equal ones by name", () => {
  const m = (model: string, out: number) => ({ provider: "claude", model, tokens: tokens({ outputTokens: out }), responses: 1, sessions: 1 });
  assert.deepEqual(
    modelRows(report({ models: [m("b", 5), m("c", 9), m("a", 5)] })).map((r) => r.model),
    ["c", "a", "b"],
  );
});

describe("compact counts", () => {
  const cases: [number, string][] = [
    [0, "0"],
    [999, "999"],
    [1000, "1k"],
    [1234, "1.2k"],
    [150_000, "150k"],
    [999_950, "1M"],
    [12_345_678, "12.3M"],
    [2_000_000_000, "2B"],
  ];
  for (const [n, want] of cases) test(`${n} → ${want}`, () => assert.equal(compactCount(n), want));
});
