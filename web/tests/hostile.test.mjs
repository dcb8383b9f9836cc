// jogar-web against hostile clients, on loopback: each attack gets its
// refusal, costs no more than its own bytes, and a normal game plays on.
// Clients from 127.0.0.x other than 127.0.0.1 stand for other machines.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { connect } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { deflateSync } from "node:zlib";
import { dataUrl, pngFile, rgbPng } from "./pictures.mjs";
import { call, madeDeck, startServer } from "./server.mjs";

let server;
let port;
before(async () => {
  server = await startServer(["--max-connections-per-client", "6"]);
  port = Number(new URL(server.url).port);
});
after(async () => { assert.equal(await server.stop(), 0); });

// Sends raw bytes (a string, or chunks with a pause between them) and reads
// until the server closes or the answer is whole. Bounded in time.
function raw(chunks, { from = "127.0.0.1", pause = 0, wait = 8000, to = port } = {}) {
  return new Promise((resolve) => {
    const socket = connect({ port: to, host: "127.0.0.1", localAddress: from });
    let text = "";
    let timer;
    const done = (closed) => { clearTimeout(timer); socket.destroy(); resolve({ text, closed, status: Number(text.slice(9, 12)) }); };
    timer = setTimeout(() => done(false), wait);
    socket.on("data", (data) => {
      text += data.toString("latin1");
      const head = text.indexOf("\r\n\r\n");
      const length = /content-length: (\d+)/i.exec(text);
      if (head >= 0 && length && text.length >= head + 4 + Number(length[1]) && !/connection: close/i.test(text)) done(false);
    });
    socket.on("close", () => done(true));
    socket.on("error", () => {});
    socket.on("connect", async () => {
      for (const chunk of [].concat(chunks)) {
        if (socket.destroyed) return;
        socket.write(chunk);
        if (pause) await new Promise((r) => setTimeout(r, pause));
      }
    });
  });
}

const host = (to = port) => `Host: 127.0.0.1:${to}\r\n`;
// A POST's head, its body of `length` bytes to follow; and a whole POST.
const postHead = (path, length, extra = "", to = port) =>
  `POST ${path} HTTP/1.1\r\n${host(to)}Content-Type: application/json\r\nContent-Length: ${length}\r\n${extra}\r\n`;
const post = (path, body, extra = "", to = port) => postHead(path, Buffer.byteLength(body), extra, to) + body;

async function aGamePlays() {
  const created = await call(server.url, "/api/games", {});
  assert.equal(created.status, 201);
  const shown = await call(server.url, `/api/games/${created.body.game}/flip`, { place: 0 });
  assert.equal(shown.status, 200);
}

test("a table of hostile requests: each its status, and a game plays on", async () => {
  const chunked = (size) => `POST /api/games HTTP/1.1\r\n${host()}Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n` +
    `${size.toString(16)}\r\n${"x".repeat(size)}\r\n0\r\n\r\n`;
  const cases = [
    ["a chunked body over 1 KiB", chunked(2048), 413, true],
    ["a chunked deck over 4 MiB", chunked(4 * 1048576 + 1024).replace("/api/games", "/api/decks"), 413, true],
    ["a deck's length over 4 MiB", postHead("/api/decks", 4194305), 413, true],
    ["a length over 1 KiB elsewhere", postHead("/api/games", 1025), 413, true],
    ["a head over 8 KiB", `GET / HTTP/1.1\r\n${host()}X-Pad: ${"a".repeat(9000)}\r\n\r\n`, 431, true],
    ["many header lines", `GET / HTTP/1.1\r\n${host()}${"X-A: b\r\n".repeat(2000)}\r\n`, 431, true],
    ["not HTTP", "HELLO THERE\r\n\r\n", 400, true],
    ["a Host of another name", `GET / HTTP/1.1\r\nHost: evil.example\r\n\r\n`, 403, false],
    ["no Host at all", `GET / HTTP/1.1\r\n\r\n`, 403, false],
    ["an Origin of another site", post("/api/games", "{}", "Origin: http://evil.example\r\n"), 403, false],
    ["a body that is not JSON by type", post("/api/games", "{}").replace("application/json", "text/plain"), 415, false],
    ["OPTIONS", `OPTIONS /api/games HTTP/1.1\r\n${host()}\r\n`, 405, false],
    ["DELETE of a game", `DELETE /api/games/${"0".repeat(32)} HTTP/1.1\r\n${host()}\r\n`, 405, false],
    ["a POST with no body, as curl -X POST sends it", `POST /api/games HTTP/1.1\r\n${host()}\r\n`, 201, false],
    ["an Origin of its own", post("/api/games", "{}", `Origin: http://127.0.0.1:${port}\r\n`), 201, false],
  ];
  for (const [what, bytes, status, closes] of cases) {
    const got = await raw(bytes);
    assert.equal(got.status, status, what);
    assert.match(got.text, /\r\n\r\n\{"/, `${what}: a JSON answer`);
    if (closes) assert.ok(got.closed, `${what}: the connection is closed`);
    assert.match(got.text, /content-security-policy: default-src 'none'/i, what);
    assert.match(got.text, /x-content-type-options: nosniff/i, what);
  }
  // 2,700 ranges get the whole page once, not 2,700 copies of it.
  const ranges = Array.from({ length: 2700 }, (_, i) => `${i}-${i}`).join(",").slice(0, 7000);
  const ranged = await raw(`GET / HTTP/1.1\r\n${host()}Range: bytes=${ranges}\r\n\r\n`);
  assert.equal(ranged.status, 200);
  assert.ok(ranged.text.length < 20000, "one whole answer");
  await aGamePlays();
});

test("a head trickled a byte at a time is cut at its deadline", async () => {
  const started = Date.now();
  const bytes = [...`GET / HTTP/1.1\r\n${host()}X-Slow: ${"s".repeat(40)}\r\n\r\n`];
  const got = await raw(bytes, { pause: 200, wait: 12000 });
  assert.ok(got.closed);
  assert.equal(got.status, 408);
  assert.ok(Date.now() - started < 8000, "cut within the deadline");
  await aGamePlays();
});

test("connections are capped per address, and other addresses play on", async () => {
  const held = [];
  for (let i = 0; i < 6; i++) {
    const socket = connect({ port, host: "127.0.0.1", localAddress: "127.0.0.5" });
    socket.on("error", () => {});
    await new Promise((r) => socket.on("connect", r));
    held.push(socket);
  }
  try {
    const refused = await raw(`GET / HTTP/1.1\r\n${host()}\r\n`, { from: "127.0.0.5" });
    assert.equal(refused.status, 503);
    assert.ok(refused.closed);
    const other = await raw(`GET / HTTP/1.1\r\n${host()}\r\n`, { from: "127.0.0.6" });
    assert.equal(other.status, 200);
  } finally {
    for (const socket of held) socket.destroy();
  }
  await aGamePlays();
});

// A connection from `from` that has sent `bytes` and stays open.
async function holding(from, bytes, to = port) {
  const socket = connect({ port: to, host: "127.0.0.1", localAddress: from });
  socket.on("error", () => {});
  await new Promise((r) => socket.on("connect", r));
  socket.write(bytes);
  return socket;
}

// A deck's body may be 4 MiB: only so many are read at once from one
// address and from one network (a /24), and the others' are read still; a
// body read frees its slot, though its connection stays.
test("large bodies are read a few at a time from one address and one network, and others send theirs", async () => {
  const head = `${postHead("/api/decks", 1000000)}{`;
  const held = [];
  try {
    for (let i = 0; i < 4; i++) held.push(await holding("127.0.0.7", head));
    await new Promise((r) => setTimeout(r, 200));
    const refused = await raw(head, { from: "127.0.0.7" });
    assert.equal(refused.status, 503);
    assert.match(refused.text, /too many large requests/);
    for (let i = 0; i < 2; i++) held.push(await holding("127.0.0.8", head));
    await new Promise((r) => setTimeout(r, 200));
    assert.equal((await raw(head, { from: "127.0.0.9" })).status, 503, "the network's sixth");
    assert.equal((await raw(post("/api/decks", "{}"), { from: "127.0.1.8" })).status, 400, "another network's");
  } finally {
    for (const socket of held) socket.destroy();
  }
  // Four bodies answered on connections kept open: their slots are free.
  const idle = [];
  try {
    for (let i = 0; i < 4; i++) {
      const socket = await holding("127.0.0.12", post("/api/decks", "{}"));
      await new Promise((r) => socket.once("data", r));
      idle.push(socket);
    }
    assert.equal((await raw(post("/api/decks", "{}"), { from: "127.0.0.12" })).status, 400);
  } finally {
    for (const socket of idle) socket.destroy();
  }
  await aGamePlays();
});

// An idle kept-alive connection holds no buffer, parser or answer: 2,000 of
// them, each having fetched the style sheet, add under 4 KiB each.
test("an idle kept-alive connection costs the server under 4 KiB", { skip: process.env.MEMORIA_SANITIZED ? "sanitized: its memory is the sanitizer's" : false }, async () => {
  const own = await startServer();
  const url = new URL(own.url);
  const rss = () => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${own.child.pid}/status`, "utf8"))[1]);
  const count = 2000;
  const sockets = [];
  try {
    const fresh = rss();
    const answered = await Promise.all(Array.from({ length: count }, (_, i) => new Promise((resolve) => {
      // A hundred addresses in four networks.
      const socket = connect({ port: Number(url.port), host: "127.0.0.1", localAddress: `127.0.${i % 4}.${10 + (i % 100)}` });
      sockets.push(socket);
      const timer = setTimeout(() => resolve(false), 20000);
      socket.on("error", () => resolve(false));
      // A small file: the answers go out at once, and what the allocator
      // keeps of them is not the idle connection's cost.
      socket.once("connect", () => socket.write(`GET /favicon.svg HTTP/1.1\r\nHost: ${url.host}\r\n\r\n`));
      socket.once("data", (data) => { clearTimeout(timer); resolve(data.toString("latin1").startsWith("HTTP/1.1 200")); });
    })));
    assert.equal(answered.filter(Boolean).length, count);
    const each = ((rss() - fresh) * 1024) / count;
    assert.ok(each < 4096, `${each.toFixed(0)} bytes per idle connection`);
  } finally {
    for (const socket of sockets) socket.destroy();
    assert.equal(await own.stop(), 0);
  }
});

test("SIGTERM ends the server within seconds, whatever a trickling client does", async () => {
  const doomed = await startServer();
  const socket = connect(Number(new URL(doomed.url).port), "127.0.0.1");
  socket.on("error", () => {});
  await new Promise((r) => socket.on("connect", r));
  const trickle = setInterval(() => socket.write("G"), 100);
  try {
    const started = Date.now();
    assert.equal(await doomed.stop(), 0);
    assert.ok(Date.now() - started < 5000);
  } finally {
    clearInterval(trickle);
    socket.destroy();
  }
});

test("a start-up removes the folders a killed server left, and only those", async () => {
  const left = mkdtempSync(join(tmpdir(), "jogar-web-"));
  writeFileSync(join(left, "server.lock"), "");
  mkdirSync(join(left, "game-1"));
  const mine = readdirSync(tmpdir()).filter((n) => /^jogar-web-.{6}$/.test(n) && n !== left.split("/").pop());
  try {
    const next = await startServer();
    assert.equal(existsSync(left), false);
    // The running servers' folders stay.
    for (const name of mine) assert.equal(existsSync(join(tmpdir(), name)), true, name);
    assert.equal(await next.stop(), 0);
  } finally {
    rmSync(left, { recursive: true, force: true });
  }
});

// The decks of hostile pictures and of 4 MiB of "[" cost their reader no
// more than their bytes, on threads of their own: two addresses sending
// them as fast as their large-body caps let them hold up no one.
test("bomb decks and 4 MiB of brackets from two addresses at their caps, while a third plays: answers within a second, memory bounded",
  { skip: process.env.MEMORIA_SANITIZED ? "sanitized: its memory and time are the sanitizer's" : false }, async () => {
    const own = await startServer();
    const to = Number(new URL(own.url).port);
    const memory = (field) => Number(new RegExp(`${field}:\\s+(\\d+)`).exec(readFileSync(`/proc/${own.child.pid}/status`, "utf8"))[1]) / 1024;
    const [head, , end] = rgbPng(1, 1);
    const bomb = dataUrl("png", pngFile([head, ["IDAT", deflateSync(Buffer.alloc(150 * 1048576))], end]));
    const bombs = JSON.stringify({ ...madeDeck(), pairs: Array.from({ length: 8 }, (_, p) => [0, 1].map((f) => ({ picture: bomb, alt: `b${p}${f}` }))) });
    const brackets = "[".repeat(4 * 1048576);
    const sent = { bombs: post("/api/decks", bombs, "", to), brackets: post("/api/decks", brackets, "", to) };
    try {
      await call(own.url, "/api/health");
      const before = memory("VmRSS");
      const until = Date.now() + 6000;
      const statuses = new Map();
      const attack = async (from, kind) => {
        while (Date.now() < until) {
          const got = await raw(sent[kind], { from, to, wait: 5000 });
          statuses.set(`${kind} ${got.status}`, (statuses.get(`${kind} ${got.status}`) ?? 0) + 1);
        }
      };
      const slowest = [];
      const timed = async (what, asked) => {
        const started = performance.now();
        const got = await asked();
        slowest.push([performance.now() - started, what, got.status]);
        return got;
      };
      // Games of eight moves, each judged, with the health asked after each.
      const plays = async () => {
        for (let n = 0; Date.now() < until; n++) {
          const browser = { "X-Memoria-Browser": n.toString(16).padStart(32, "0") };
          const made = await timed("create", () => call(own.url, "/api/games", {}, "POST", browser));
          for (let place = 0; place < 16 && Date.now() < until; place++) {
            await timed("flip", () => call(own.url, `/api/games/${made.body.game}/flip`, { place }, "POST", browser));
            if (place % 2) await timed("health", () => call(own.url, "/api/health"));
          }
        }
      };
      await Promise.all([plays(),
        ...["127.0.1.20", "127.0.2.20"].flatMap((from) => [0, 1, 2, 3].map((i) => attack(from, i % 2 ? "bombs" : "brackets")))]);
      slowest.sort((a, b) => b[0] - a[0]);
      const grown = memory("VmHWM") - before;
      console.log(`# ${[...statuses].map(([k, n]) => `${k}: ${n}`).join(", ")}; slowest ${slowest[0][1]} ${slowest[0][0].toFixed(0)} ms of ${slowest.length}; peak ${grown.toFixed(1)} MiB over ${before.toFixed(1)}`);
      assert.deepEqual([...statuses.keys()].sort(), ["bombs 400", "brackets 400"]);
      assert.ok(slowest.every(([, , status]) => status < 300), JSON.stringify(slowest.slice(0, 3)));
      assert.ok(slowest[0][0] < 1000, JSON.stringify(slowest[0]));
      assert.ok(grown < 64, `${grown} MiB`);
    } finally {
      assert.equal(await own.stop(), 0);
    }
  });

// A large body must keep coming: after its 30 s, at 32 KiB a second on
// average, or it is cut with a 408 and its slot freed. Fifteen trickles from
// four networks and an honest slow upload fill the server's sixteen; the
// trickles go at their grace, the honest one is answered after it.
test("trickling uploads are cut at their rate, an honest slow one is not, and then another fits", async () => {
  const own = await startServer();
  const to = Number(new URL(own.url).port);
  const made = Buffer.from(JSON.stringify(madeDeck()));
  const head = (length) => postHead("/api/decks", length, "", to);
  const quick = () => raw([head(made.length), made], { from: "127.0.6.1", to });
  const timers = [];
  try {
    // 1.25 MiB at 40 KiB a second: 32 s.
    const padded = Buffer.concat([made, Buffer.alloc(1.25 * 1048576 - made.length, " ")]);
    const chunks = Array.from({ length: 32 }, (_, i) => padded.subarray(i * 40960, (i + 1) * 40960));
    const started = Date.now();
    const honest = raw([head(padded.length), ...chunks], { from: "127.0.5.1", to, pause: 1000, wait: 45000 });
    const trickles = [];
    for (const [n, network] of [[4, 1], [4, 2], [4, 3], [3, 4]]) {
      for (let i = 0; i < n; i++) {
        trickles.push(new Promise((resolve) => {
          const socket = connect({ port: to, host: "127.0.0.1", localAddress: `127.0.${network}.1` });
          let text = "";
          socket.on("error", () => {});
          socket.on("data", (d) => { text += d.toString("latin1"); });
          socket.on("close", () => resolve({ status: Number(text.slice(9, 12)), after: Date.now() - started }));
          socket.on("connect", () => {
            socket.write(head(4 * 1048576));
            timers.push(setInterval(() => socket.write("["), 500));
          });
          timers.push(setTimeout(() => socket.destroy(), 45000));
        }));
      }
    }
    await new Promise((r) => setTimeout(r, 500));
    assert.equal((await quick()).status, 503, "all sixteen held");
    const cut = await Promise.all(trickles);
    assert.ok(cut.every((c) => c.status === 408 && c.after >= 29000 && c.after < 40000), JSON.stringify(cut));
    const answered = await honest;
    const cutAt = cut.map((c) => c.after / 1000);
    console.log(`# 15 trickles cut with 408 at ${Math.min(...cutAt).toFixed(1)}–${Math.max(...cutAt).toFixed(1)} s; the honest 1.25 MiB at 40 KiB/s answered ${answered.status} at ${((Date.now() - started) / 1000).toFixed(1)} s`);
    assert.equal(answered.status, 201, answered.text.slice(0, 300));
    assert.ok(Date.now() - started > 31000);
    assert.equal((await quick()).status, 201);
  } finally {
    for (const t of timers) clearInterval(t);
    assert.equal(await own.stop(), 0);
  }
});

// Games are capped per address well under the server's total: two
// addresses, however many browser IDs they invent, leave room for a class
// of 40 browsers behind a third.
test("two addresses cannot fill the default caps, and a class of 40 browsers behind one address plays", async () => {
  const own = await startServer();
  const to = Number(new URL(own.url).port);
  const request = async (from, path, body, browser) => {
    const extra = `X-Memoria-Browser: ${browser.toString(16).padStart(32, "0")}\r\n`;
    const got = await raw(post(path, JSON.stringify(body), extra, to), { from, to });
    return { status: got.status, body: JSON.parse(got.text.slice(got.text.indexOf("\r\n\r\n") + 4) || "{}") };
  };
  const begin = async (from, browser) => {
    const made = await request(from, "/api/games", {}, browser);
    if (made.status !== 201) return made;
    return request(from, `/api/games/${made.body.game}/flip`, { place: 0 }, browser);
  };
  try {
    for (const [n, from] of ["127.0.1.30", "127.0.2.30"].entries()) {
      let opened = 0;
      let refused;
      for (let round = 0; !refused && round < 30; round++) {
        const batch = await Promise.all(Array.from({ length: 10 }, (_, i) => begin(from, 1000 * (n + 1) + round * 10 + i)));
        opened += batch.filter((b) => b.status === 200).length;
        refused = batch.find((b) => b.status !== 200);
      }
      assert.equal(refused?.status, 429, from);
      assert.match(refused.body.error, /too many open games from this address/);
      assert.equal(opened, 200, from);
    }
    const pupils = await Promise.all(Array.from({ length: 40 }, (_, i) => begin("127.0.3.30", 5000 + i)));
    assert.deepEqual([...new Set(pupils.map((p) => p.status))], [200]);
  } finally {
    assert.equal(await own.stop(), 0);
  }
});
