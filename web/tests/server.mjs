// Starts a real jogar-web, judging with the real memoria, for one test file;
// and a real PostgreSQL server for the tests that share one store.
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { once } from "node:events";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { runInNewContext } from "node:vm";
import { createInterface } from "node:readline";
import { promisify } from "node:util";
import { chromium } from "playwright-core";
import WebSocket from "ws";
import { dataUrl, hostilePictures, pngFile, rgbPng } from "./pictures.mjs";

export const program = process.env.JOGAR_WEB;
export const memoria = process.env.MEMORIA;
// The terminal game, which reads decks with the same engine.
export const jogar = process.env.JOGAR;
// What the build tells the page (table.js, beside the program): the engine's
// limits, the routes and the page's files.
export const TABLE = (() => {
  const context = { self: {} };
  if (program) runInNewContext(readFileSync(join(dirname(program), "page", "table.js"), "utf8"), context);
  return context.self.TABLE;
})();
const postgresqlServer = new URL("../../tests/postgresql-server", import.meta.url).pathname;

// A server on a store of its own, a SQLite file removed when it stops,
// unless `store` names one that the test keeps.
export async function startServer(args = [], { store, port = 0 } = {}) {
  if (!program) throw new Error("JOGAR_WEB names the jogar-web to test");
  const own = store === undefined ? mkdtempSync(join(tmpdir(), "jogar-web-store-")) : null;
  const where = store ?? join(own, "games.sqlite3");
  const child = spawn(program, ["--port", String(port), "--store", where, ...args],
    { stdio: ["ignore", "pipe", "inherit"] });
  const exited = once(child, "exit");
  const remove = () => { if (own) rmSync(own, { recursive: true, force: true }); };
  const [line] = await Promise.race([once(createInterface({ input: child.stdout }), "line"),
    exited.then(([code]) => {
      // A server that did not start leaves no store behind either.
      remove();
      throw new Error(`jogar-web exited with ${code}`);
    })]);
  return {
    url: line.trim(),
    child,
    async stop() {
      child.kill("SIGTERM");
      const [code] = await exited;
      remove();
      return code;
    },
    // Ends it at once, as a crash would: nothing of it runs after.
    async kill() {
      child.kill("SIGKILL");
      await exited;
      remove();
    },
  };
}

// The processes whose parent is `parent`.
export function childrenOf(parent) {
  return readdirSync("/proc").filter((name) => /^\d+$/.test(name)).filter((pid) => {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]) === parent;
    } catch {
      return false; // gone meanwhile
    }
  }).map(Number);
}

// A PostgreSQL server of the test's own: its URI, and a stop that removes it.
export async function startPostgresql() {
  const dir = mkdtempSync(join(tmpdir(), "jogar-web-postgresql-"));
  const run = promisify(execFile);
  const { stdout } = await run(postgresqlServer, ["start", dir]);
  return {
    uri: stdout.trim(),
    // The cluster's processes: the postmaster and its children.
    processes: () => {
      const main = Number(readFileSync(join(dir, "data", "postmaster.pid"), "utf8").split("\n")[0]);
      return [main, ...childrenOf(main)];
    },
    restart: () => run(postgresqlServer, ["restart", dir]),
    stop: () => run(postgresqlServer, ["stop", dir]),
  };
}

// One API call: the status and the parsed body.
export async function call(base, path, body, method = body === undefined ? "GET" : "POST", headers = {}) {
  const response = await fetch(new URL(path, base), {
    method,
    headers: { "Content-Type": "application/json", ...headers },
    body: typeof body === "string" || body === undefined ? body : JSON.stringify(body),
  });
  return { status: response.status, body: await response.json() };
}

// Plays by memory, as a player would: faces are seen only as moves show
// them, so it turns an unseen card, then its known partner or another unseen
// one. Returns the last move's answer and every answer on the way. `via`
// says, for the player whose turn it is, which server to ask and with which
// headers (a seat's token, for a game on two devices).
export async function playWholeGame(base, id, via = () => ({ base, headers: {} })) {
  let turn = 0;
  const flip = (place) => {
    const to = via(turn);
    return call(to.base, `/api/games/${id}/flip`, { place }, "POST", to.headers);
  };
  // What earlier moves found is on the table, face up.
  const state = (await call(base, `/api/games/${id}`)).body;
  turn = state.turn;
  const known = new Map(Object.entries(state.found).map(([p, v]) => [Number(p), v]));
  const found = new Set(known.keys());
  const partner = (place) =>
    [...known].find(([p, v]) => p !== place && v === known.get(place) && !found.has(p))?.[0];
  const unseen = () => [...Array(16).keys()].find((p) => !known.has(p));
  const answers = [];
  // A card left face up by a move under way is that move's first card.
  let { pending } = state;
  while (found.size < 16) {
    let first = pending?.place;
    if (pending) known.set(first, pending.value);
    else {
      first = [...known.keys()].find((p) => !found.has(p) && partner(p) !== undefined) ?? unseen();
      const shown = await flip(first);
      assert.deepEqual(Object.keys(shown.body).sort(), ["face", "place", "time_ms", "turnable", "value", "version"]);
      known.set(first, shown.body.value);
    }
    pending = null;
    const second = partner(first) ?? unseen();
    const move = await flip(second);
    assert.equal(move.status, 200, JSON.stringify(move.body));
    // Every answer echoes its own move, and the judge decides.
    assert.deepEqual([move.body.first, move.body.second, move.body.values[0]], [first, second, known.get(first)]);
    known.set(second, move.body.values[1]);
    const pair = move.body.values[0] === move.body.values[1];
    assert.equal(move.body.verdict, pair ? 1 : 0);
    assert.equal(move.body.message, pair ? "deu certo" : "não são iguais ");
    // The two cards of a pair wear its two faces.
    if (pair) assert.deepEqual([...move.body.faces].sort(), [0, 1]);
    if (pair) found.add(first).add(second);
    answers.push(move.body);
    turn = move.body.turn;
  }
  return { last: answers.at(-1), answers };
}

// Follows a game's changes over a WebSocket (the ws package: Node's own
// WebSocket client is not in every Node this runs on): `messages` fills as they come,
// and `next(version)` waits for the change that brings the game to version.
export async function follow(base, id) {
  const socket = new WebSocket(`${base.replace(/^http/, "ws")}api/games/${id}/events`);
  const messages = [];
  const waiting = [];
  socket.addEventListener("message", (event) => {
    const message = JSON.parse(event.data);
    message.at = performance.now();
    messages.push(message);
    for (const w of waiting.splice(0)) w();
  });
  await new Promise((resolve, reject) => {
    socket.addEventListener("open", resolve, { once: true });
    socket.addEventListener("error", reject, { once: true });
  });
  // The first message that the test names, within ms.
  const until = async (test, ms, what) => {
    const end = performance.now() + ms;
    for (;;) {
      const got = messages.find(test);
      if (got) return got;
      const left = end - performance.now();
      if (left <= 0) throw new Error(`no ${what} within ${ms} ms`);
      await new Promise((resolve) => { waiting.push(resolve); setTimeout(resolve, left); });
    }
  };
  const next = (version, ms = 5000) => until((m) => m.answer?.version === version, ms, `change to version ${version}`);
  return { socket, messages, next, until, close: () => socket.close() };
}

// Debian's Chromium, headless, with a fresh profile of its own.
export function launchChromium() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking",
      "--disable-component-update", "--no-first-run"],
  });
}

// A PNG of width × height pixels as a data: URL: grey, or noise, which
// does not compress, to make a picture of a given size.
export function pngUrl(width, height, { noise = false, type = "png" } = {}) {
  return dataUrl(type, pngFile(rgbPng(width, height, { noise })));
}

// A deck as a player makes one: a picture with its word, a word with its
// translation, and six words of one face each.
export function madeDeck() {
  const pairs = [[{ picture: pngUrl(64, 48), alt: "quadrado cinzento" }, { text: "cinza" }],
    [{ text: "gato" }, { text: "cat", language: "en" }]];
  for (const word of ["sol", "lua", "mar", "rio", "céu", "pão"]) pairs.push({ text: word });
  return { memoria_deck: 1, title: "Os nossos", language: "pt", pairs };
}

// One deck file of each kind of fault, with the start of its reason.
export function deckFaults(made = madeDeck()) {
  const with0 = (face) => ({ ...made, pairs: [[face, { text: "x" }], ...made.pairs.slice(1)] });
  const picture = made.pairs[0][0].picture;
  return [
    [{ ...made, pairs: made.pairs.slice(0, 7) }, "pairs is a list of 8 pairs"],
    [{ ...made, pairs: [...made.pairs.slice(0, 7), [{ text: "GATO" }, { text: "z" }]] }, "pair 8, face 1: it is a face of pair 2 too"],
    [with0({ picture: picture.replace("image/png", "image/jpeg"), alt: "p" }), "pair 1, face 1: the picture's bytes are not a JPEG"],
    ...Object.values(hostilePictures()).map(([url, reason]) => [with0({ picture: url, alt: "p" }), `pair 1, face 1: ${reason}`]),
    [with0({ picture: pngUrl(320, 320, { noise: true }), alt: "p" }), "pair 1, face 1: the picture is over 256 KiB"],
    [with0({ picture: pngUrl(2000, 1), alt: "p" }), "pair 1, face 1: the picture is over 1024 pixels on a side"],
    [{ ...made, author: "eu" }, "a deck holds memoria_deck, title, language and pairs"],
    [with0({ text: "a\u0007b" }), "pair 1, face 1: a text is 1 to 24 characters"],
  ];
}
