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
    legend: { show: true },
    cursor: { drag: { x: false, y: false } },
    series: [
      { label: isHourly(data.bucketMs) ? "Hour" : "Day", value: (_u, v) => (v == null ? "" : bucketLabel(v * 1000, data.bucketMs)) },
      ...data.series.map((s, i) => ({
        label: s.label,
        stroke: PALETTE[i % PALETTE.length],
        width: 2,
        paths: uPlot.paths.stepped!({ align: 1 }),
        points: { show: data.starts.length <= 31 },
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
    const aligned: uPlot.AlignedData = [data.starts.map((ms) => ms / 1000), ...data.series.map((s) => s.values)];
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
