import { launch, START_DEADLINE_MS } from "../tests/e2e/harness.ts";
const app = await launch({ "config/com.velkin.app/corpus.json": JSON.stringify({ version: 1, corpus: { absPath: "/tmp/tldr/tldr" } }) });
const { driver } = app;
await driver.wait(async () => driver.executeScript(`return performance.getEntriesByName("velkin:first-rows-painted").length > 0`), START_DEADLINE_MS * 2);
const out = await driver.executeScript(`
  const t0 = performance.timeOrigin;
  const nav = performance.getEntriesByType("navigation")[0];
  const res = performance.getEntriesByType("resource").map(r => [r.name.slice(-40), Math.round(r.startTime), Math.round(r.responseEnd)]);
  const marks = performance.getEntriesByType("mark").map(m => [m.name, Math.round(m.startTime)]);
  return { origin: t0, nav: nav && { fetchStart: nav.fetchStart, responseEnd: nav.responseEnd, domInteractive: nav.domInteractive, dcl: nav.domContentLoadedEventEnd, load: nav.loadEventEnd }, res, marks };`);
const o = out as any;
console.log("origin - started", Math.round(o.origin - app.startedAt()));
console.log(JSON.stringify(o.nav), "\n", o.res.map((r: any) => r.join(" ")).join("\n"), "\n", JSON.stringify(o.marks));
await app.close();
