#!/usr/bin/env node
// Builds the web front end with esbuild.
//
//   node build.mjs [--out DIR] [--report FILE]   production bundle into DIR (default dist/)
//   node build.mjs --dev [--out DIR]             rebuilds on change and serves DIR on 127.0.0.1:1420
//
// The output is what the desktop embeds: DIR/index.html (no inline script: the
// entry is a <script type="module" src>, its static imports preloaded),
// DIR/assets/ with content-hashed scripts, style sheets and fonts, and the
// files of public/ at the top. Every page loads only from its own origin, so
// fonts come from the @fontsource packages as files, never from a network.
// A production build prints each output's raw and Brotli size and writes the
// same as JSON (default: DIR-report.json beside DIR, so it is not embedded).
import * as esbuild from "esbuild";
import { brotliCompress, constants as zlib } from "node:zlib";
import { cpSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

const root = path.dirname(fileURLToPath(import.meta.url));

function parseArgs(argv) {
  const options = { out: path.join(root, "dist"), dev: false, report: null };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) fail(`${arg} needs a value`);
      return argv[++i];
    };
    if (arg === "--out") options.out = path.resolve(value());
    else if (arg === "--report") options.report = path.resolve(value());
    else if (arg === "--dev") options.dev = true;
    else fail(`unknown argument ${arg}`);
  }
  options.report ??= options.out.replace(/[\\/]+$/, "") + "-report.json";
  return options;
}

function fail(message) {
  console.error(`build.mjs: ${message}`);
  process.exit(2);
}

// Excalidraw looks for every font at the asset path the page names and
// then, always, on a public CDN (esm.sh): the policy refuses that second
// address, and WebKit reports each refusal even when the first one served.
// Its fallback is pointed at the page's own origin instead, and the build
// stops if a new version of the package no longer matches, so no release
// quietly reaches for the CDN.
const excalidrawFallback = {
  name: "excalidraw-asset-fallback",
  setup(build) {
    build.onLoad({ filter: /[\\/]@excalidraw[\\/]excalidraw[\\/]dist[\\/]prod[\\/][^\\/]+\.js$/ }, (args) => {
      const text = readFileSync(args.path, "utf8");
      if (!text.includes("ASSETS_FALLBACK_URL")) return undefined;
      const cdn = /`https:\/\/esm\.sh\/\$\{.*?\}\/dist\/prod\/`/g;
      const contents = text.replace(cdn, 'new URL("/", location.href).href');
      if (contents === text || contents.includes("esm.sh")) {
        return { errors: [{ text: `Excalidraw's CDN fallback was not found in ${args.path}; check build.mjs` }] };
      }
      return { contents, loader: "js" };
    });
  },
};

function esbuildOptions({ out, dev }) {
  return {
    absWorkingDir: root,
    entryPoints: ["src/index.tsx"],
    outdir: path.join(out, "assets"),
    publicPath: "/assets/",
    bundle: true,
    format: "esm",
    splitting: true,
    platform: "browser",
    target: ["es2022"],
    entryNames: dev ? "[name]" : "[name]-[hash]",
    chunkNames: dev ? "chunk-[name]-[hash]" : "[name]-[hash]",
    assetNames: "[name]-[hash]",
    loader: { ".woff2": "file", ".woff": "file", ".ttf": "file", ".svg": "file", ".png": "file", ".m4a": "dataurl" },
    jsx: "automatic",
    minify: !dev,
    sourcemap: dev ? "inline" : false,
    legalComments: dev ? "inline" : "none",
    define: { "process.env.NODE_ENV": JSON.stringify(dev ? "development" : "production") },
    metafile: true,
    plugins: [excalidrawFallback],
    logLevel: dev ? "info" : "warning",
  };
}

// The page's <head> additions: every style sheet, preloads of the entry's
// static imports, and the entry itself as an external module script.
function headFor(metafile, out) {
  const href = (file) => "/" + path.relative(out, path.resolve(root, file)).split(path.sep).join("/");
  const outputs = metafile.outputs;
  const entry = Object.keys(outputs).find((f) => outputs[f].entryPoint === "src/index.tsx");
  if (!entry) fail("esbuild produced no output for src/index.tsx");
  // The entry's style sheet holds the CSS of every module, lazily loaded
  // screens included (esbuild loads no CSS lazily).
  const styles = outputs[entry].cssBundle ? [outputs[entry].cssBundle] : [];
  const preloads = [];
  const seen = new Set([entry]);
  const visit = (file) => {
    for (const imp of outputs[file]?.imports ?? []) {
      if (imp.kind !== "import-statement" || seen.has(imp.path)) continue;
      seen.add(imp.path);
      preloads.push(imp.path);
      visit(imp.path);
    }
  };
  visit(entry);
  return [
    ...styles.map((f) => `<link rel="stylesheet" href="${href(f)}">`),
    ...preloads.map((f) => `<link rel="modulepreload" href="${href(f)}">`),
    `<script type="module" src="${href(entry)}"></script>`,
  ].join("\n");
}

// The style sheets esbuild also writes for lazily loaded chunks repeat what
// the entry's sheet holds: they are dropped, output and metafile alike.
function dropChunkStyles(metafile) {
  const entry = Object.values(metafile.outputs).find((o) => o.entryPoint === "src/index.tsx");
  for (const file of Object.keys(metafile.outputs)) {
    if (file.endsWith(".css") && file !== entry?.cssBundle) {
      rmSync(path.resolve(root, file));
      delete metafile.outputs[file];
    }
  }
}

function writePage(metafile, out) {
  const template = readFileSync(path.join(root, "index.html"), "utf8");
  const marker = "<!-- build:head -->";
  if (!template.includes(marker)) fail(`index.html lacks the ${marker} marker`);
  writeFileSync(path.join(out, "index.html"), template.replace(marker, headFor(metafile, out)));
}

function copyPublic(out) {
  const dir = path.join(root, "public");
  if (existsSync(dir)) cpSync(dir, out, { recursive: true });
}

// The board editor (Excalidraw) fetches its fonts by URL from the asset path
// the page names (its own origin) — never its CDN fallback — so its font
// families are copied to /fonts/<Family>/ and its style sheet, whose url()s
// name ./fonts/…, to /excalidraw.css, loaded when a board is first opened.
// Xiaolai (Chinese, Japanese and Korean handwriting, 13 MB) stays out: text
// in those scripts is drawn in the system's fallback font.
const EXCALIDRAW_FONTS = ["Assistant", "Cascadia", "ComicShanns", "Excalifont", "Liberation", "Lilita", "Nunito", "Virgil"];

function copyBoardAssets(out) {
  const dist = path.join(root, "node_modules/@excalidraw/excalidraw/dist/prod");
  if (!existsSync(dist)) fail(`${dist} is missing (npm ci installs it)`);
  for (const family of EXCALIDRAW_FONTS) {
    cpSync(path.join(dist, "fonts", family), path.join(out, "fonts", family), { recursive: true });
  }
  cpSync(path.join(dist, "index.css"), path.join(out, "excalidraw.css"));
}

// Brotli's best quality takes seconds for the largest scripts: the sizes are
// computed side by side on Node's worker threads.
const brotliCompressAsync = promisify(brotliCompress);
const brotliSize = async (bytes) =>
  (await brotliCompressAsync(bytes, { params: { [zlib.BROTLI_PARAM_QUALITY]: zlib.BROTLI_MAX_QUALITY } })).length;

// The outputs a window=main page loads: the entry and its static imports,
// the main screen's chunk and its static imports, and every style sheet
// (fonts are left out: a page fetches only the unicode ranges it shows).
// With `lazy`, also every chunk the main screen loads later (the editor, the
// settings), the other windows' screens excepted.
function mainScreenFiles(metafile, lazy = false) {
  const outputs = metafile.outputs;
  const otherScreens = /^src\/(capture|quick|chat)\//;
  const files = new Set();
  const visit = (file) => {
    if (!outputs[file] || files.has(file) || otherScreens.test(outputs[file].entryPoint ?? "")) return;
    files.add(file);
    for (const imp of outputs[file].imports ?? []) {
      if (imp.kind === "import-statement" || (lazy && imp.kind === "dynamic-import")) visit(imp.path);
    }
  };
  for (const [file, meta] of Object.entries(outputs)) {
    if (meta.entryPoint === "src/index.tsx" || meta.entryPoint === "src/main/MainScreen.tsx") visit(file);
  }
  for (const file of Object.keys(outputs)) if (file.endsWith(".css")) files.add(file);  // only the entry's
  return files;
}

// The outputs opening the first board adds to a main screen already shown:
// the board editor's chunk and its static imports (Excalidraw), less what
// the main screen already loaded. Its own lazy parts (diagram languages,
// translations) load only when asked for.
function boardEditorFiles(metafile) {
  const outputs = metafile.outputs;
  const main = mainScreenFiles(metafile);
  const files = new Set();
  const visit = (file) => {
    if (!outputs[file] || files.has(file) || main.has(file)) return;
    files.add(file);
    for (const imp of outputs[file].imports ?? []) if (imp.kind === "import-statement") visit(imp.path);
  };
  for (const [file, meta] of Object.entries(outputs)) if (meta.entryPoint === "src/boards/BoardEditor.tsx") visit(file);
  return files;
}

async function report(metafile, out, reportPath) {
  const rows = (
    await Promise.all(
      Object.entries(metafile.outputs).map(async ([file, meta]) => {
        const bytes = readFileSync(path.resolve(root, file));
        return {
          file: "/" + path.relative(out, path.resolve(root, file)).split(path.sep).join("/"),
          output: file,
          entryPoint: meta.entryPoint ?? null,
          raw: bytes.length,
          brotli: await brotliSize(bytes),
        };
      }),
    )
  ).sort((a, b) => b.raw - a.raw);
  const main = mainScreenFiles(metafile);
  const mainLazy = mainScreenFiles(metafile, true);
  const sum = (list, key) => list.reduce((n, r) => n + r[key], 0);
  const mainRows = rows.filter((r) => main.has(r.output));
  const mainLazyRows = rows.filter((r) => mainLazy.has(r.output));
  const board = boardEditorFiles(metafile);
  const boardRows = rows.filter((r) => board.has(r.output));
  const result = {
    outputs: rows.map(({ output, ...row }) => row),
    total: { raw: sum(rows, "raw"), brotli: sum(rows, "brotli") },
    mainScreen: { raw: sum(mainRows, "raw"), brotli: sum(mainRows, "brotli"), files: mainRows.map((r) => r.file) },
    boardEditor: { raw: sum(boardRows, "raw"), brotli: sum(boardRows, "brotli"), files: boardRows.map((r) => r.file) },
    mainScreenWithLazyParts: {
      raw: sum(mainLazyRows, "raw"),
      brotli: sum(mainLazyRows, "brotli"),
      files: mainLazyRows.map((r) => r.file),
    },
  };
  const kib = (n) => (n / 1024).toFixed(1).padStart(8) + " KiB";
  const width = Math.max(...rows.map((r) => r.file.length), 10);
  console.log(`${"output".padEnd(width)}  ${"raw".padStart(12)}  ${"brotli".padStart(12)}`);
  for (const r of rows) console.log(`${r.file.padEnd(width)}  ${kib(r.raw)}  ${kib(r.brotli)}`);
  console.log(`${"total".padEnd(width)}  ${kib(result.total.raw)}  ${kib(result.total.brotli)}`);
  console.log(`${"main screen".padEnd(width)}  ${kib(result.mainScreen.raw)}  ${kib(result.mainScreen.brotli)}`);
  const all = result.mainScreenWithLazyParts;
  console.log(`${"main screen, lazy parts too".padEnd(width)}  ${kib(all.raw)}  ${kib(all.brotli)}`);
  console.log(`${"board editor (Excalidraw)".padEnd(width)}  ${kib(result.boardEditor.raw)}  ${kib(result.boardEditor.brotli)}`);
  writeFileSync(reportPath, JSON.stringify(result, null, 2) + "\n");
}

async function buildOnce(options) {
  rmSync(options.out, { recursive: true, force: true });
  mkdirSync(options.out, { recursive: true });
  const result = await esbuild.build(esbuildOptions(options));
  dropChunkStyles(result.metafile);
  writePage(result.metafile, options.out);
  copyPublic(options.out);
  copyBoardAssets(options.out);
  await report(result.metafile, options.out, options.report);
}

async function serveDev(options) {
  rmSync(options.out, { recursive: true, force: true });
  mkdirSync(options.out, { recursive: true });
  copyPublic(options.out);
  copyBoardAssets(options.out);
  const pagePlugin = {
    name: "velkin-page",
    setup(build) {
      build.onEnd((result) => {
        if (!result.metafile) return;
        dropChunkStyles(result.metafile);
        writePage(result.metafile, options.out);
      });
    },
  };
  const base = esbuildOptions(options);
  const ctx = await esbuild.context({ ...base, plugins: [...base.plugins, pagePlugin] });
  await ctx.watch();
  const { hosts, port } = await ctx.serve({ host: "127.0.0.1", port: 1420, servedir: options.out });
  console.log(`serving ${options.out} on http://${hosts?.[0] ?? "127.0.0.1"}:${port}/`);
}

const options = parseArgs(process.argv.slice(2));
if (options.dev) await serveDev(options);
else
  await buildOnce(options).catch((err) => {
    console.error(err?.message ?? err);
    process.exit(1);
  });
