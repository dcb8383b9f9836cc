// One table of requests, each sent to jogar-web and to the page's offline
// module (in Chromium, on the device): the status, the answer's keys and
// the refusal's text must be the same, since both run the one engine. The
// offline module may add its one marker, `offline`; what only a server has
// gets its one named refusal there.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { call, launchChromium, startServer, TABLE } from "./server.mjs";

let server;
let browser;
let page;
before(async () => {
  server = await startServer(["--max-games-per-client", "1000", "--max-games-per-browser", "1000"]);
  browser = await launchChromium();
  page = await browser.newPage();
  await page.goto(server.url);
  await page.evaluate(() => import("/offline.mjs"));
});
after(async () => {
  await browser?.close();
  await server?.stop();
});

// The two sides: each asks with the raw body text and knows its own games.
const onServer = {
  name: "server",
  ask: async (method, path, body) => {
    const got = await call(server.url, path, body, method);
    return { status: got.status, data: got.body };
  },
};
const onDevice = {
  name: "device",
  ask: (method, path, body) => page.evaluate(async ([m, p, b]) => {
    const { answer } = await import("/offline.mjs");
    const { status, data } = await answer(m, p, b ?? "");
    return { status, data };
  }, [method, path, body]),
};

const SERVER_ONLY = "only the server has that: two devices, seats and bests need it";
const json = (value) => JSON.stringify(value);
const name = (bytes) => "n".repeat(bytes);
const person = (n) => ({ name: `P${n}` });

// The cards each side has seen, by place, to play as a person would.
function memory(side) {
  side.seen ??= new Map();
  side.found ??= new Set();
  return side;
}
function learn(side, answer) {
  if (answer.place !== undefined) side.seen.set(answer.place, answer.value);
  if (answer.first !== undefined) {
    side.seen.set(answer.first, answer.values[0]);
    side.seen.set(answer.second, answer.values[1]);
    if (answer.verdict === 1) side.found.add(answer.first).add(answer.second);
  }
}
// One move by flips: a known pair if there is one, else unseen cards.
async function playMove(side) {
  memory(side);
  const open = [...Array(TABLE.places).keys()].filter((p) => !side.found.has(p));
  const pair = open.flatMap((a) => open.filter((b) => b > a && side.seen.has(a) && side.seen.get(a) === side.seen.get(b)).map((b) => [a, b]))[0];
  const [a, b] = pair ?? [open.find((p) => !side.seen.has(p)) ?? open[0], open.filter((p) => !side.seen.has(p))[1] ?? open[1]];
  for (const place of [a, b]) {
    const got = await side.ask("POST", `/api/games/${side.id}/flip`, json({ place }));
    assert.equal(got.status, 200, `${side.name}: ${json(got.data)}`);
    learn(side, got.data);
  }
}
const until = (done) => async (side) => { for (let n = 0; n < 100 && !(await done(side)); n++) await playMove(side); };
const state = async (side) => (await side.ask("GET", `/api/games/${side.id}`)).data;

// Each scenario makes a game on each side with its body, then runs its
// steps: [what, method, path ({id} for the game), body (text, or a function
// of the side), the server's status, the device's when it differs]; a bare
// function is a step of play that is not compared.
const scenarios = [
  { made: "{}", steps: [
    ["show", "GET", "/api/games/{id}", undefined, 200],
    ["show a game of no one", "GET", "/api/games/0123456789abcdef0123456789abcdef", undefined, 404],
    ["a path of no route", "GET", "/api/nothing", undefined, 404],
    ["a method the path does not take", "GET", "/api/games/{id}/flip", undefined, 405],
    ["a method no route takes", "DELETE", "/api/games/{id}", undefined, 405],
    ["flip place 16", "POST", "/api/games/{id}/flip", json({ place: 16 }), 400],
    ["flip place -1", "POST", "/api/games/{id}/flip", json({ place: -1 }), 400],
    ["flip a place as text", "POST", "/api/games/{id}/flip", json({ place: "3" }), 400],
    ["flip a fraction", "POST", "/api/games/{id}/flip", json({ place: 3.5 }), 400],
    ["flip with a field more", "POST", "/api/games/{id}/flip", json({ place: 3, x: 1 }), 400],
    ["flip -0", "POST", "/api/games/{id}/flip", '{"place": -0}', 400],
    ["flip nothing", "POST", "/api/games/{id}/flip", "{}", 400],
    ["flip a key twice", "POST", "/api/games/{id}/flip", '{"place": 1, "place": 2}', 400],
    ["flip a body not JSON", "POST", "/api/games/{id}/flip", "{place", 400],
    ["flip, then a NUL and more", "POST", "/api/games/{id}/flip", '{"place": 1}\u0000{"x": 1}', 400],
    ["flip a negative version", "POST", "/api/games/{id}/flip", json({ place: 1, version: -1 }), 400],
    ["a move of one card", "POST", "/api/games/{id}/moves", json({ first: 0 }), 400],
    ["a move of the same card", "POST", "/api/games/{id}/moves", json({ first: 0, second: 0 }), 409],
    ["a pause before the first card", "POST", "/api/games/{id}/pause", "{}", 409],
    ["a resume of no pause", "POST", "/api/games/{id}/resume", "", 409],
    ["a pause with a field more", "POST", "/api/games/{id}/pause", json({ x: 1 }), 400],
    ["the computer on a person's turn", "POST", "/api/games/{id}/computer", "{}", 409],
    ["a first card", "POST", "/api/games/{id}/flip", json({ place: 0, version: 0 }), 200],
    ["the card face up again", "POST", "/api/games/{id}/flip", json({ place: 0 }), 409],
    ["a move while a card is up", "POST", "/api/games/{id}/moves", json({ first: 1, second: 2 }), 409],
    ["a pause", "POST", "/api/games/{id}/pause", json({ version: 1 }), 200],
    ["a flip while paused", "POST", "/api/games/{id}/flip", json({ place: 1 }), 409],
    ["a pause again", "POST", "/api/games/{id}/pause", "{}", 409],
    ["a resume from a stale version", "POST", "/api/games/{id}/resume", json({ version: 0 }), 409],
    ["a resume", "POST", "/api/games/{id}/resume", "{}", 200],
    ["the first flip again, repeated", "POST", "/api/games/{id}/flip", json({ place: 0, version: 0 }), 200],
    ["another flip from that version", "POST", "/api/games/{id}/flip", json({ place: 5, version: 0 }), 409],
    ["the pause again, repeated", "POST", "/api/games/{id}/pause", json({ version: 1 }), 200],
    ["a second card", "POST", "/api/games/{id}/flip", json({ place: 1 }), 200],
    ["a move", "POST", "/api/games/{id}/moves", json({ first: 2, second: 3 }), 200],
    until(async (side) => memory(side).found.size > 0),
    ["a found card", "POST", "/api/games/{id}/flip", (side) => json({ place: [...side.found][0] }), 409],
    ["a move with a found card", "POST", "/api/games/{id}/moves",
      (side) => json({ first: [...side.found][0], second: [...Array(16).keys()].find((p) => !side.found.has(p)) }), 409],
    ["a seat", "POST", "/api/games/{id}/seats", "{}", 403, 501],
    ["the bests", "GET", "/api/bests", undefined, 400, 501],
    ["a socket's path as a plain GET", "GET", "/api/games/{id}/events", undefined, 426, 501],
    until(async (side) => (await state(side)).finished),
    ["a flip after the end", "POST", "/api/games/{id}/flip", json({ place: 0 }), 409],
    ["a pause after the end", "POST", "/api/games/{id}/pause", "{}", 409],
    ["the computer after the end", "POST", "/api/games/{id}/computer", "{}", 409],
    ["show the end", "GET", "/api/games/{id}", undefined, 200],
  ] },
  { made: json({ players: [person(1), { computer: "easy" }] }), steps: [
    until(async (side) => { const s = await state(side); return s.players[s.turn].computer !== null; }),
    ["a person on the computer's turn", "POST", "/api/games/{id}/flip", json({ place: 0 }), 409],
    ["a pause against the computer", "POST", "/api/games/{id}/pause", "{}", 200],
    ["the computer while paused", "POST", "/api/games/{id}/computer", "{}", 409],
    ["a resume against the computer", "POST", "/api/games/{id}/resume", "{}", 200],
    ["the computer's first card", "POST", "/api/games/{id}/computer", "{}", 200],
    ["the computer's second card", "POST", "/api/games/{id}/computer", "", 200],
    ["the computer with a field more", "POST", "/api/games/{id}/computer", json({ place: 1 }), 400],
  ] },
];

// Games made, each on both sides, compared like any request.
const creations = [
  ["no body", "", 201],
  ["an empty object", "{}", 201],
  ["one person", json({ players: [person(1)] }), 201],
  ["four people", json({ players: [1, 2, 3, 4].map(person) }), 201],
  ["five people", json({ players: [1, 2, 3, 4, 5].map(person) }), 400],
  ["no players", json({ players: [] }), 400],
  ["a person and each level", json({ players: [person(1), ...TABLE.levels.map((computer) => ({ computer }))] }), 201],
  ["computers only", json({ players: [{ computer: "hard" }, { computer: "easy" }] }), 400],
  ["a level of no one", json({ players: [person(1), { computer: "expert" }] }), 400],
  ["a name of the most bytes", json({ players: [{ name: name(TABLE.nameBytes) }] }), 201],
  ["a name a byte too long", json({ players: [{ name: name(TABLE.nameBytes + 1) }] }), 400],
  ["an empty name", json({ players: [{ name: "" }] }), 400],
  ["a name with a control character", json({ players: [{ name: "a\u0007b" }] }), 400],
  ["a name with a C1 control character", json({ players: [{ name: "a\u0085b" }] }), 400],
  ["a name with a bidirectional override", json({ players: [{ name: "a\u202Eb" }] }), 400],
  ["a name with a bidirectional isolate", json({ players: [{ name: "a\u2067b" }] }), 400],
  ["a name in other scripts", json({ players: [{ name: "Zoë 李 ❤" }] }), 201],
  ["a NUL byte and more after the body", "{}\u0000{\"players\": 1}", 400],
  ["a name that is a number", json({ players: [{ name: 7 }] }), 400],
  ["a player with a name and a level", json({ players: [{ name: "a", computer: "easy" }] }), 400],
  ["a field more", json({ players: [person(1)], colour: "red" }), 400],
  ["a key twice", '{"players": [{"name": "a"}], "players": [{"name": "b"}]}', 400],
  ["a body not JSON", "{players", 400],
  ["a list", "[1]", 400],
  ["two devices", json({ players: [person(1), person(2)], devices: 2 }), 201, 501],
  ["two devices for one person", json({ players: [person(1), { computer: "easy" }], devices: 2 }), 400],
  ["three devices", json({ players: [person(1), person(2)], devices: 3 }), 400],
  ["two devices written 2.0", '{"players": [{"name": "a"}, {"name": "b"}], "devices": 2.0}', 400],
];

// The answers are alike: the status, the keys (and a stale state's), the
// refusal's text, code and the parameters it names.
function same(what, server, device, status, deviceStatus = status) {
  assert.equal(server.status, status, `${what}: the server said ${json(server.data)}`);
  assert.equal(device.status, deviceStatus, `${what}: the device said ${json(device.data)}`);
  if (deviceStatus !== status) {
    assert.deepEqual(device.data, { error: SERVER_ONLY, code: "server_only", params: {} }, what);
    return;
  }
  const { offline, ...kept } = device.data;
  if (device.status < 300) assert.equal(offline, true, what);
  assert.deepEqual(Object.keys(kept).sort(), Object.keys(server.data).sort(), what);
  assert.equal(kept.error, server.data.error, what);
  assert.equal(kept.code, server.data.code, what);
  // The two games are dealt apart: a place named may differ, not what is named.
  assert.deepEqual(Object.keys(kept.params ?? {}), Object.keys(server.data.params ?? {}), what);
  if (server.data.state) assert.deepEqual(Object.keys(kept.state).sort(), Object.keys(server.data.state).sort(), what);
}

test("the server and the device answer every request of the table alike", async () => {
  let compared = 0;
  for (const [what, body, status, deviceStatus] of creations) {
    const [server, device] = [await onServer.ask("POST", "/api/games", body), await onDevice.ask("POST", "/api/games", body)];
    same(what, server, device, status, deviceStatus);
    compared++;
  }
  for (const scenario of scenarios) {
    const sides = [{ ...onServer }, { ...onDevice }];
    for (const side of sides) {
      const made = await side.ask("POST", "/api/games", scenario.made);
      assert.equal(made.status, 201);
      side.id = made.data.game;
    }
    for (const step of scenario.steps) {
      if (typeof step === "function") {
        for (const side of sides) await step(side);
        continue;
      }
      const [what, method, path, body, status, deviceStatus] = step;
      const answers = [];
      for (const side of sides) {
        const text = typeof body === "function" ? body(memory(side)) : body;
        const got = await side.ask(method, path.replace("{id}", side.id), text);
        if (got.status === 200) learn(memory(side), got.data);
        answers.push(got);
      }
      same(what, ...answers, status, deviceStatus);
      compared++;
    }
  }
  assert.ok(compared >= 40, `${compared} requests compared`);
  console.log(`# ${compared} requests, each answered alike by the server and the device`);
});

// A game that the page kept before the engine ran there (its seed, its
// players and its moves with their verdicts) is played again by the engine
// when it is next opened, and plays on.
test("a game kept by the page before opens as the engine's, and plays on", async () => {
  const id = "f".repeat(32);
  const got = await page.evaluate(async (gameId) => {
    const db = await new Promise((resolve, reject) => {
      const opening = indexedDB.open("memoria", 1);
      opening.onsuccess = () => resolve(opening.result);
      opening.onerror = () => reject(opening.error);
    });
    await new Promise((resolve, reject) => {
      const tx = db.transaction("games", "readwrite");
      tx.objectStore("games").put({
        id: gameId, made_ms: 1, seed: [1, 2], version: 5, players: [{ name: "Ana" }, { computer: "easy" }],
        moves: [[0, 1, 0, "não são iguais "], [2, 3, 0, "não são iguais "]], pending: 4,
        started_ms: 1, changed_ms: Date.now(), paused_ms: 0, paused_since_ms: 0,
      });
      tx.oncomplete = resolve;
      tx.onerror = () => reject(tx.error);
    });
    db.close();
    const { answer } = await import("/offline.mjs");
    const shown = await answer("GET", `/api/games/${gameId}`, "");
    const flipped = await answer("POST", `/api/games/${gameId}/flip`, JSON.stringify({ place: 5 }));
    return { shown, flipped };
  }, id);
  assert.equal(got.shown.status, 200, JSON.stringify(got.shown.data));
  assert.deepEqual([got.shown.data.moves, got.shown.data.turn, got.shown.data.pending?.place], [2, 0, 4]);
  assert.deepEqual(got.shown.data.players.map((p) => p.name || p.computer), ["Ana", "easy"]);
  assert.equal(got.flipped.status, 200, JSON.stringify(got.flipped.data));
  assert.equal(got.flipped.data.moves, 3);
});
