// The usage chart: one stepped line per model over the range's buckets. The
// numbers are also in the table beside it, so the canvas is hidden from
// assistive technology. Colours come from the theme's CSS variables and a
// fixed palette that reads on light and dark backgrounds alike.
import "./languageTag";
import { useEffect, useRef } from "react";
import uPlot from "uplot";
import "uplot/dist/uPlot.min.css";
import { uiLocale } from "../ui/locale";
import { bucketLabel, compactCount, isHourly, type UsageChartData } from "./chartData";

const PALETTE = ["#6366f1", "#f59e0b", "#10b981", "#ef4444", "#0ea5e9", "#a855f7", "#84cc16", "#ec4899"];

function cssVar(name: string, fallback: string): string {
  const value = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  return value || fallback;
}

function options(data: UsageChartData, width: number): uPlot.Options {
  const fg = cssVar("--muted", "#6b6661");
  const grid = cssVar("--border", "#dedcd9");
  const axis: uPlot.Axis = { stroke: fg, grid: { stroke: grid, width: 1 }, ticks: { stroke: grid, width: 1 } };
  return {
    width,
    height: 260,
    // uPlot counts time in seconds.
    scales: { x: { time: true }, y: { range: (_u, _min, max) => [0, Math.max(1, max) * 1.1] } },
    axes: [
      { ...axis, values: (_u, splits) => splits.map((s) => bucketLabel(s * 1000, data.bucketMs)) },
      { ...axis, size: 56, values: (_u, splits) => splits.map((s) => compactCount(s)) },
    ],
    // Labels only: the numbers are in the table beside the chart.
    legend: { show: true, live: false },
    // The pointer past the last bucket's start still reads the last bucket.
    cursor: { drag: { x: false, y: false }, dataIdx: (_u, _series, closest) => Math.min(closest, Math.max(0, data.starts.length - 1)) },
    series: [
      { label: isHourly(data.bucketMs) ? "Hour" : "Day", value: (_u, v) => (v == null ? "" : bucketLabel(v * 1000, data.bucketMs)) },
      ...data.series.map((s, i) => ({
        label: s.label,
        stroke: PALETTE[i % PALETTE.length],
        width: 2,
        paths: uPlot.paths.stepped!({ align: 1 }),
        // A marker per bucket, none on the last bucket's end.
        points: { show: data.starts.length <= 31, filter: (_u: uPlot, _series: number, show: boolean) => (show ? data.starts.map((_, i) => i) : null) },
        value: (_u: uPlot, v: number | null) => (v == null ? "" : v.toLocaleString(uiLocale)),
      })),
    ],
  };
}

export function UsageChart({ data }: { data: UsageChartData }) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const node = box.current;
    if (!node) return;
    // Each step holds its bucket's value until the next bucket starts, so the
    // last bucket gets its end as one more point: without it the newest
    // bucket (today) would be a bare rise at the chart's edge.
    const last = data.starts.length - 1;
    const ends = last >= 0 ? [data.starts[last]! + data.bucketMs] : [];
    const aligned: uPlot.AlignedData = [
      [...data.starts, ...ends].map((ms) => ms / 1000),
      ...data.series.map((s) => (last >= 0 ? [...s.values, s.values[last] ?? 0] : s.values)),
    ];
    const width = () => Math.max(200, node.clientWidth);
    const plot = new uPlot(options(data, width()), aligned, node);
    const resize = new ResizeObserver(() => plot.setSize({ width: width(), height: 260 }));
    resize.observe(node);
    return () => {
      resize.disconnect();
      plot.destroy();
    };
  }, [data]);
  return <div ref={box} className="usage-chart" aria-hidden="true" data-testid="usage-chart" />;
}
