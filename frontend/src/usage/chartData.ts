// Shapes a model-usage report for the usage panel: the totals, one row per
// model, and one column per time bucket with a series per model, the form
// the chart draws and the table beside it lists. Pure: no bridge, no DOM.
import type { UsageBucket, UsageReport, UsageTokens } from "../bridge/commands";
import { PROVIDER_LABEL } from "../chat/providers";
import { uiLocale } from "../ui/locale";

/**
 * Every token a response spent: input (uncached, read from cache, written to
 * cache) and output. Reasoning tokens are part of the output, so they are not
 * added again.
 */
export function tokenTotal(t: UsageTokens): number {
  return t.uncachedInputTokens + t.cachedInputTokens + t.cacheCreationTokens + t.outputTokens;
}

export interface UsageTotals {
  input: number;
  cachedInput: number;
  cacheWrites: number;
  output: number;
  reasoning: number;
  total: number;
  responses: number;
  sessions: number;
}

export interface ModelRow {
  key: string;
  label: string;
  provider: string;
  model: string;
  total: number;
  output: number;
  responses: number;
  sessions: number;
}

export interface UsageSeries {
  key: string;
  label: string;
  /** Tokens per bucket, aligned with `starts`. */
  values: number[];
}

export interface UsageChartData {
  /** The start of every bucket of the range, oldest first, in milliseconds. */
  starts: number[];
  bucketMs: number;
  /** One series per model, the busiest first. */
  series: UsageSeries[];
  /** All models together, per bucket. */
  perBucket: number[];
}

export function providerName(provider: string): string {
  return PROVIDER_LABEL[provider] ?? provider;
}

export function modelKey(provider: string, model: string): string {
  return `${provider}\u0000${model}`;
}

export function usageTotals(report: UsageReport): UsageTotals {
  const totals: UsageTotals = {
    input: 0,
    cachedInput: 0,
    cacheWrites: 0,
    output: 0,
    reasoning: 0,
    total: 0,
    responses: 0,
    // A session that used two models counts once: the report's own count.
    sessions: report.totalSessions,
  };
  for (const m of report.models) {
    totals.input += m.tokens.uncachedInputTokens;
    totals.cachedInput += m.tokens.cachedInputTokens;
    totals.cacheWrites += m.tokens.cacheCreationTokens;
    totals.output += m.tokens.outputTokens;
    totals.reasoning += m.tokens.reasoningTokens;
    totals.total += tokenTotal(m.tokens);
    totals.responses += m.responses;
  }
  return totals;
}

/** The models, the one that spent most first; equal totals in name order. */
export function modelRows(report: UsageReport): ModelRow[] {
  return report.models
    .map((m) => ({
      key: modelKey(m.provider, m.model),
      label: `${m.model} · ${providerName(m.provider)}`,
      provider: m.provider,
      model: m.model,
      total: tokenTotal(m.tokens),
      output: m.tokens.outputTokens,
      responses: m.responses,
      sessions: m.sessions,
    }))
    .sort((a, b) => b.total - a.total || a.label.localeCompare(b.label));
}

/**
 * The bucket starts of the whole range: the report lists only buckets that
 * saw use, but the chart shows the quiet ones as zero.
 */
export function bucketStarts(report: Pick<UsageReport, "sinceMs" | "untilMs" | "bucketMs">): number[] {
  const { sinceMs, untilMs, bucketMs } = report;
  if (!(bucketMs > 0) || !(untilMs > sinceMs)) return [];
  const starts: number[] = [];
  for (let t = sinceMs; t < untilMs; t += bucketMs) starts.push(t);
  return starts;
}

function bucketIndex(bucket: UsageBucket, sinceMs: number, bucketMs: number, count: number): number | null {
  const offset = bucket.bucketStartMs - sinceMs;
  if (offset < 0) return null;
  const index = Math.floor(offset / bucketMs);
  return index < count ? index : null;
}

export function chartData(report: UsageReport): UsageChartData {
  const starts = bucketStarts(report);
  const rows = modelRows(report);
  const byKey = new Map<string, UsageSeries>();
  const series = rows.map((row) => {
    const s: UsageSeries = { key: row.key, label: row.label, values: starts.map(() => 0) };
    byKey.set(row.key, s);
    return s;
  });
  const perBucket = starts.map(() => 0);
  for (const bucket of report.buckets) {
    const index = bucketIndex(bucket, report.sinceMs, report.bucketMs, starts.length);
    if (index === null) continue;
    const key = modelKey(bucket.provider, bucket.model);
    let s = byKey.get(key);
    if (!s) {
      // A bucket of a model the model rows do not list still counts.
      s = { key, label: `${bucket.model} · ${providerName(bucket.provider)}`, values: starts.map(() => 0) };
      byKey.set(key, s);
      series.push(s);
    }
    const spent = tokenTotal(bucket.tokens);
    s.values[index]! += spent;
    perBucket[index]! += spent;
  }
  return { starts, bucketMs: report.bucketMs, series, perBucket };
}

const HOUR_MS = 3_600_000;

/** Buckets shorter than a day are hours. */
export function isHourly(bucketMs: number): boolean {
  return bucketMs < 24 * HOUR_MS;
}

/** A bucket's label: the hour for hourly buckets, the day otherwise (local time). */
export function bucketLabel(startMs: number, bucketMs: number): string {
  const d = new Date(startMs);
  if (isHourly(bucketMs)) {
    return d.toLocaleString(uiLocale, { weekday: "short", hour: "2-digit", minute: "2-digit" });
  }
  return d.toLocaleDateString(uiLocale, { month: "short", day: "numeric" });
}

/** A token count in few characters: 950, 12.3k, 4.5M. */
export function compactCount(n: number): string {
  const suffixes = ["", "k", "M", "B"];
  let unit = 0;
  while (unit < suffixes.length - 1 && n >= 1000 ** (unit + 1)) unit++;
  if (unit === 0) return String(n);
  const round = (v: number) => (v >= 100 ? Math.round(v) : Math.round(v * 10) / 10);
  let v = round(n / 1000 ** unit);
  // 999,950 rounds to 1000k: that is 1M.
  if (v >= 1000 && unit < suffixes.length - 1) v = round(n / 1000 ** ++unit);
  return `${v}${suffixes[unit]}`;
}
