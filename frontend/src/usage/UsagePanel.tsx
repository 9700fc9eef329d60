// Token usage of the agent programs (Claude Code, Codex) over a chosen range:
// the totals, a chart per bucket and model, and the same numbers in tables
// beside it (the tables are what a screen reader uses; the chart is hidden
// from it). The core reads the programs' session logs; nothing leaves the
// machine.
import { Component, lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { invoke, sentenceOf } from "../bridge/bridge";
import type { UsageRange, UsageReport } from "../bridge/commands";
import "../ui/assistPanels.css";
import { uiLocale } from "../ui/locale";
import { bucketLabel, chartData, isHourly, modelRows, providerName, usageTotals } from "./chartData";
import "./usage.css";

const RANGES: { value: UsageRange; label: string }[] = [
  { value: "24h", label: "Last 24 hours" },
  { value: "7d", label: "Last 7 days" },
  { value: "30d", label: "Last 30 days" },
  { value: "90d", label: "Last 90 days" },
];

const number = new Intl.NumberFormat(uiLocale);

// The chart is drawn by a library loaded on first use; should it fail, the
// tables still hold every number.
const UsageChart = lazy(() => import("./UsageChart").then((m) => ({ default: m.UsageChart })));

class ChartBoundary extends Component<{ children: ReactNode }, { failed: boolean }> {
  override state = { failed: false };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  override render() {
    return this.state.failed ? <p className="muted">The chart could not be drawn; the table beside it has the numbers.</p> : this.props.children;
  }
}
const fmt = (n: number) => number.format(n);

export function UsagePanel() {
  const [range, setRange] = useState<UsageRange>("7d");
  const [report, setReport] = useState<UsageReport | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);

  const chosen = useRef(range);
  chosen.current = range;

  const load = useCallback(async (which: UsageRange, refresh: boolean) => {
    setLoading(true);
    try {
      const next = await invoke("model_usage", { range: which, refresh });
      // A slower answer for a range no longer chosen is dropped.
      if (chosen.current !== which) return;
      setReport(next);
      setError(null);
    } catch (err) {
      if (chosen.current === which) setError(sentenceOf(err));
    } finally {
      if (chosen.current === which) setLoading(false);
    }
  }, []);

  useEffect(() => {
    void load(range, false);
  }, [range, load]);

  const data = useMemo(() => (report ? chartData(report) : null), [report]);
  const totals = report ? usageTotals(report) : null;
  const models = report ? modelRows(report) : [];
  const busyBuckets = data ? data.starts.map((start, i) => ({ start, total: data.perBucket[i]! })).filter((b) => b.total > 0) : [];

  return (
    <div className="assist-panel usage-panel" data-testid="usage-panel" aria-busy={loading}>
      <div className="assist-actions">
        <label>
          Range{" "}
          <select value={range} onChange={(e) => setRange(e.target.value as UsageRange)} data-testid="usage-range">
            {RANGES.map((r) => (
              <option key={r.value} value={r.value}>
                {r.label}
              </option>
            ))}
          </select>
        </label>
        <button type="button" onClick={() => void load(range, true)} disabled={loading}>
          Read the logs again
        </button>
        {loading && <span className="muted small">Reading session logs…</span>}
      </div>
      {error && (
        <div role="alert" className="assist-alert">
          {error}
        </div>
      )}
      {report && totals && data && (
        <>
          <section className="assist-section" aria-labelledby="usage-totals-heading">
            <h3 id="usage-totals-heading">Totals</h3>
            <dl className="assist-facts" data-testid="usage-totals">
              <dt>All tokens</dt>
              <dd data-testid="usage-total-tokens">{fmt(totals.total)}</dd>
              <dt>Input</dt>
              <dd>{fmt(totals.input)}</dd>
              <dt>Input read from cache</dt>
              <dd>{fmt(totals.cachedInput)}</dd>
              <dt>Input written to cache</dt>
              <dd>{fmt(totals.cacheWrites)}</dd>
              <dt>Output</dt>
              <dd>{fmt(totals.output)}</dd>
              <dt>of which reasoning</dt>
              <dd>{fmt(totals.reasoning)}</dd>
              <dt>Responses</dt>
              <dd data-testid="usage-total-responses">{fmt(totals.responses)}</dd>
              <dt>Sessions</dt>
              <dd>{fmt(totals.sessions)}</dd>
            </dl>
          </section>
          <section className="assist-section usage-split" aria-labelledby="usage-chart-heading">
            <h3 id="usage-chart-heading">{isHourly(report.bucketMs) ? "Tokens per hour" : "Tokens per day"}</h3>
            <div className="usage-columns">
              <div className="usage-chart-box">
                {totals.total > 0 ? (
                  <ChartBoundary>
                    <Suspense fallback={<p className="muted">Drawing…</p>}>
                      <UsageChart data={data} />
                    </Suspense>
                  </ChartBoundary>
                ) : (
                  <p className="muted">No tokens were spent in this range.</p>
                )}
              </div>
              <table className="assist-table" data-testid="usage-bucket-table">
                <caption className="sr-only">Tokens per bucket</caption>
                <thead>
                  <tr>
                    <th scope="col">{isHourly(report.bucketMs) ? "Hour" : "Day"}</th>
                    <th scope="col" className="num">
                      Tokens
                    </th>
                  </tr>
                </thead>
                <tbody>
                  {busyBuckets.map((b) => (
                    <tr key={b.start}>
                      <td>{bucketLabel(b.start, report.bucketMs)}</td>
                      <td className="num">{fmt(b.total)}</td>
                    </tr>
                  ))}
                  {busyBuckets.length === 0 && (
                    <tr>
                      <td colSpan={2} className="muted">
                        None
                      </td>
                    </tr>
                  )}
                </tbody>
              </table>
            </div>
          </section>
          <section className="assist-section" aria-labelledby="usage-models-heading">
            <h3 id="usage-models-heading">Per model</h3>
            <table className="assist-table" data-testid="usage-model-table">
              <thead>
                <tr>
                  <th scope="col">Model</th>
                  <th scope="col" className="num">
                    Tokens
                  </th>
                  <th scope="col" className="num">
                    Output
                  </th>
                  <th scope="col" className="num">
                    Responses
                  </th>
                  <th scope="col" className="num">
                    Sessions
                  </th>
                </tr>
              </thead>
              <tbody>
                {models.map((m) => (
                  <tr key={m.key} data-testid="usage-model-row">
                    <th scope="row">{m.label}</th>
                    <td className="num">{fmt(m.total)}</td>
                    <td className="num">{fmt(m.output)}</td>
                    <td className="num">{fmt(m.responses)}</td>
                    <td className="num">{fmt(m.sessions)}</td>
                  </tr>
                ))}
                {models.length === 0 && (
                  <tr>
                    <td colSpan={5} className="muted">
                      No model answered in this range.
                    </td>
                  </tr>
                )}
              </tbody>
              {models.length > 1 && (
                <tfoot>
                  <tr>
                    <td>All models</td>
                    <td className="num">{fmt(totals.total)}</td>
                    <td className="num">{fmt(totals.output)}</td>
                    <td className="num">{fmt(totals.responses)}</td>
                    <td className="num">{fmt(totals.sessions)}</td>
                  </tr>
                </tfoot>
              )}
            </table>
          </section>
          <section className="assist-section" aria-labelledby="usage-sources-heading">
            <h3 id="usage-sources-heading">Session logs</h3>
            <ul className="assist-list">
              {report.sources.map((s) => (
                <li key={s.provider}>
                  <span className="grow">
                    <strong>{providerName(s.provider)}</strong>{" "}
                    <span className={`assist-pill${s.status === "ok" ? " on" : ""}`}>{s.status}</span>{" "}
                    <span className="muted small">
                      {fmt(s.scannedFiles)} files read
                      {s.skippedFiles > 0 ? `, ${fmt(s.skippedFiles)} skipped` : ""}
                      {s.malformedRecords > 0 ? `, ${fmt(s.malformedRecords)} malformed records` : ""}
                    </span>
                    {s.message && <div className="small">{s.message}</div>}
                  </span>
                </li>
              ))}
            </ul>
            <p className="muted small">Read {new Date(report.readAtMs).toLocaleString(uiLocale)}.</p>
          </section>
        </>
      )}
    </div>
  );
}
