// What each hostile deck costs a jogar-web, and what an honest 4 MiB deck of
// pictures does: for each, a server of its own on loopback, the deck sent
// once, the time to its answer, its status, and how far the server's peak
// memory rose. Each jogar-web named is measured in turn within one run, so
// that a figure of one is read against the other's of the same moment; runs
// are repeated (RUNS, 3 by default).
// With DECK_FILE set, the honest deck is also written there, for
// bench/deck_read.cpp to time the reader alone.
// usage: node bench/hostile-decks.mjs JOGAR-WEB[=LABEL]...
import { spawn } from "node:child_process";
import { once } from "node:events";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { request } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { deflateSync } from "node:zlib";
import { dataUrl, hostilePictures, pngFile, rgbPng } from "../web/tests/pictures.mjs";

const runs = Number(process.env.RUNS ?? 3);
const programs = process.argv.slice(2).map((a) => a.split("="));

// A deck whose first face is the picture, the others words.
const deckOf = (picture) => JSON.stringify({ memoria_deck: 1, title: "Hostil",
  pairs: [[{ picture, alt: "p" }, { text: "p" }], ...["a", "b", "c", "d", "e", "f", "g"].map((text) => ({ text }))] });
const [head, , end] = rgbPng(1, 1);
// Noise does not compress: sixteen of them are a deck of about 4 MiB.
const photo = () => dataUrl("png", pngFile(rgbPng(250, 250, { noise: true })));
const honest = JSON.stringify({ memoria_deck: 1, title: "Fotos",
  pairs: Array.from({ length: 8 }, (_, p) => [0, 1].map((f) => ({ picture: photo(), alt: `foto ${p}${f}` }))) });
if (process.env.DECK_FILE) writeFileSync(process.env.DECK_FILE, honest);
const decks = {
  "765-code Huffman table (JPEG)": deckOf(hostilePictures()["765 codes"][0]),
  "PNG bomb, 1×1, 235 MB inflated": deckOf(dataUrl("png", pngFile([head, ["IDAT", deflateSync(Buffer.alloc(235e6))], end]))),
  "progressive JPEG of 20,000 scans": deckOf(hostilePictures()["20,000 scans"][0]),
  "4 MiB of [": "[".repeat(4 * 1048576),
  "honest: 16 pictures of 250×250 noise": honest,
};

async function server(program) {
  const dir = mkdtempSync(join(tmpdir(), "hostile-decks-"));
  const child = spawn(program, ["--port", "0", "--store", join(dir, "games.sqlite3")], { stdio: ["ignore", "pipe", "ignore"] });
  const exited = once(child, "exit");
  const [line] = await once(createInterface({ input: child.stdout }), "line");
  const memory = (field) => Number(new RegExp(`${field}:\\s+(\\d+)`).exec(readFileSync(`/proc/${child.pid}/status`, "utf8"))[1]) / 1024;
  return {
    url: new URL(line.trim()), memory,
    async stop() {
      const alive = child.exitCode === null && child.signalCode === null;
      if (alive) child.kill("SIGTERM");
      const [code, signal] = await exited;
      rmSync(dir, { recursive: true, force: true });
      return alive ? "up" : `died (${signal ?? code})`;
    },
  };
}

function send(url, body) {
  return new Promise((resolve) => {
    const started = performance.now();
    const req = request(new URL("/api/decks", url), { method: "POST", headers: { "Content-Type": "application/json", "Content-Length": Buffer.byteLength(body) } }, (res) => {
      let text = "";
      res.on("data", (d) => { text += d; });
      res.on("end", () => resolve({ status: res.statusCode, ms: performance.now() - started, text }));
    });
    req.on("error", (e) => resolve({ status: e.code, ms: performance.now() - started, text: "" }));
    req.end(body);
  });
}

console.log(`| deck | bytes | server | run | status | ms | peak MiB over start | server after |`);
console.log(`|---|---:|---|---:|---:|---:|---:|---|`);
for (const [name, body] of Object.entries(decks)) {
  for (let run = 1; run <= runs; run++) {
    for (const [program, label = program] of programs) {
      const s = await server(program);
      const before = s.memory("VmRSS");
      const got = await send(s.url, body);
      let peak = NaN;
      try { peak = s.memory("VmHWM") - before; } catch { /* gone */ }
      const after = await s.stop();
      const status = got.status === 400 ? `400 ${JSON.parse(got.text).error.slice(0, 60)}…` : got.status;
      console.log(`| ${name} | ${Buffer.byteLength(body)} | ${label} | ${run} | ${status} | ${got.ms.toFixed(1)} | ${peak.toFixed(1)} | ${after} |`);
    }
  }
}
