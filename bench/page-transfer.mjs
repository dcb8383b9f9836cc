// What the page costs a browser over the network: a first visit with an
// empty cache, then a reload, in real Chromium with its service worker, for
// each jogar-web named, in turn within one run so that their figures are
// read side by side; runs are repeated (RUNS, 3 by default). Counted from
// every response that reaches the browser, the service worker's included:
// the bodies as they crossed the wire (compressed when they were), text
// (HTML, CSS, JavaScript, JSON, SVG, the manifest) apart from the rest, and
// the response headers' bytes.
// usage: node bench/page-transfer.mjs JOGAR-WEB[=LABEL]...
import { spawn } from "node:child_process";
import { once } from "node:events";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { launchChromium } from "../web/tests/server.mjs";

const runs = Number(process.env.RUNS ?? 3);
const programs = process.argv.slice(2).map((a) => a.split("="));

async function server(program) {
  const dir = mkdtempSync(join(tmpdir(), "page-transfer-"));
  const child = spawn(program, ["--port", "0", "--store", join(dir, "games.sqlite3")], { stdio: ["ignore", "pipe", "ignore"] });
  const exited = once(child, "exit");
  const [line] = await once(createInterface({ input: child.stdout }), "line");
  return {
    url: line.trim(),
    async stop() {
      child.kill("SIGTERM");
      await exited;
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

const isText = (type) => /^(text\/|application\/(json|manifest\+json|javascript))|svg/.test(type ?? "");

// The bytes of what the browser fetched while `step` ran.
async function measured(context, step) {
  const seen = [];
  const listener = (request) => seen.push(request);
  context.on("requestfinished", listener);
  await step();
  // The service worker's fetches may finish after the page's load.
  await new Promise((resolve) => setTimeout(resolve, 1500));
  context.off("requestfinished", listener);
  const sum = { text: 0, other: 0, headers: 0, requests: 0, notModified: 0 };
  for (const request of seen) {
    const response = await request.response();
    if (!response || response.fromServiceWorker()) continue;
    const sizes = await request.sizes();
    sum.requests += 1;
    sum.notModified += response.status() === 304 ? 1 : 0;
    sum.headers += sizes.responseHeadersSize;
    sum[isText(response.headers()["content-type"]) ? "text" : "other"] += sizes.responseBodySize;
  }
  return sum;
}

const browser = await launchChromium();
const results = new Map(programs.map(([, label]) => [label, { first: [], reload: [] }]));
try {
  for (let run = 0; run < runs; ++run) {
    for (const [program, label = program] of programs) {
      const s = await server(program);
      const context = await browser.newContext();
      const page = await context.newPage();
      const r = results.get(label) ?? results.get(undefined);
      r.first.push(await measured(context, async () => {
        await page.goto(s.url);
        await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 20000 });
      }));
      r.reload.push(await measured(context, () => page.reload({ waitUntil: "load" })));
      await context.close();
      await s.stop();
    }
  }
} finally {
  await browser.close();
}

const kb = (n) => (n / 1000).toFixed(1);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const figure = (list, key) => {
  const values = list.map((x) => x[key]);
  return `${kb(median(values))} (${kb(Math.min(...values))}–${kb(Math.max(...values))})`;
};
console.log(`| jogar-web | visit | text bodies, KB | other bodies, KB | response headers, KB | responses (304) |`);
console.log(`|---|---|---:|---:|---:|---:|`);
for (const [label, r] of results) {
  for (const visit of ["first", "reload"]) {
    const list = r[visit];
    console.log(`| ${label} | ${visit} | ${figure(list, "text")} | ${figure(list, "other")} | ${figure(list, "headers")} | ${median(list.map((x) => x.requests))} (${median(list.map((x) => x.notModified))}) |`);
  }
}
