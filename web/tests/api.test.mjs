// The JSON API of jogar-web, against the real server and the real memoria.
import assert from "node:assert/strict";
import net from "node:net";
import WebSocket from "ws";
import { existsSync, mkdtempSync, writeFileSync, chmodSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, before, test } from "node:test";
import { spawn, spawnSync } from "node:child_process";
import { once } from "node:events";
import { request as httpRequest } from "node:http";
import { gunzipSync } from "node:zlib";
import { call, childrenOf, deckFaults, follow, jogar, madeDeck, memoria, playWholeGame, pngUrl, program, startServer } from "./server.mjs";

let server;
// Every test's games come from one address: the per-address cap has a test of its own.
before(async () => { server = await startServer(["--max-games-per-client", "1000", "--max-games-per-browser", "1000"]); });
after(async () => { assert.equal(await server.stop(), 0); });

const newGame = async (base = server.url) => {
  const created = await call(base, "/api/games", {});
  assert.equal(created.status, 201);
  return created.body;
};

test("a whole game by flips: faces only as moves show them, misses counted, the end", async () => {
  const { game: id, ...fresh } = await newGame();
  assert.match(id, /^[0-9a-f]{32}$/);
  assert.deepEqual(fresh, {
    places: 16, version: 0, moves: 0, pairs_left: 8, finished: false, deck: "pictures", found: {}, faces: {}, pending: null,
    players: [{ name: "", pairs: 0, computer: null }], turn: 0, winners: null, seats: null,
    paused: false, time_ms: 0, turnable: [...Array(16).keys()],
  });
  const first = await call(server.url, `/api/games/${id}/flip`, { place: 5 });
  // A reload draws the card that was shown, and nothing more.
  const shown = await call(server.url, `/api/games/${id}`);
  assert.deepEqual(shown.body.pending, { place: 5, value: first.body.value, face: first.body.face });
  assert.deepEqual(shown.body.found, {});
  // What may be turned next is the engine's to say: not the card face up.
  assert.deepEqual(first.body.turnable, shown.body.turnable);
  assert.deepEqual(first.body.turnable, [...Array(16).keys()].filter((p) => p !== 5));
  const opening = await call(server.url, `/api/games/${id}/flip`, { place: 6 });
  assert.deepEqual([opening.body.first, opening.body.second, opening.body.moves], [5, 6, 1]);
  assert.equal(opening.body.pending, null);
  const { last, answers } = await playWholeGame(server.url, id);
  assert.equal(last.finished, true);
  assert.equal(last.pairs_left, 0);
  assert.equal(last.moves, answers.length + 1);
  const end = await call(server.url, `/api/games/${id}`);
  assert.equal(Object.keys(end.body.found).length, 16);
  assert.deepEqual(end.body.turnable, []);
  assert.equal((await call(server.url, `/api/games/${id}/flip`, { place: 0 })).status, 409);
});

test("every refusal has its status and a JSON error, and the game plays on", async () => {
  const { game: id } = await newGame();
  const moves = `/api/games/${id}/moves`;
  const flip = `/api/games/${id}/flip`;
  const cases = [
    [400, "bad_body", moves, "{not json"],
    [400, "bad_body", moves, "[0, 1]"],
    [400, "bad_body", moves, { first: 0 }],
    [400, "bad_body", moves, { first: 0, second: 1, third: 2 }],
    [400, "bad_body", moves, { first: 0, second: 1.5 }],
    [400, "bad_body", moves, { first: "0", second: 1 }],
    [400, "bad_body", moves, { first: true, second: 1 }],
    [400, "bad_body", moves, { first: 0, second: 16 }],
    [400, "bad_body", moves, { first: -1, second: 1 }],
    [400, "bad_body", moves, '{"first": 0, "second": 18446744073709551617}'],
    [400, "bad_body", moves, '{"first": 0, "second": 1, "second": 2}'],
    [400, "bad_body", moves, '{"first": -0, "second": 1}'],
    [400, "bad_body", moves, '{"first": {"x": 1}, "second": 1}'],
    [400, "bad_body", flip, { place: 99 }],
    [400, "bad_body", "/api/games", { deck: "Letras" }],
    [400, "bad_body", "/api/games", { deck: 7 }],
    [400, "bad_body", "/api/games", { deck: "letras", devices: 2 }],
    [404, "no_such_deck", "/api/games", { deck: "nothing" }],
    [413, "body_too_large", "/api/games", { deck: "x".repeat(1100) }],
    [404, "no_such_game", "/api/games/0123456789abcdef0123456789abcdef", undefined],
    [404, "no_such_path", `/api/games/${id}/../../etc/passwd`, undefined],
    [404, "no_such_path", "/api/games/..%2F..%2Fetc%2Fpasswd/moves", { first: 0, second: 1 }],
    [405, "method_not_allowed", `/api/games/${id}`, "{}"],
    [405, "method_not_allowed", "/api/games", undefined],
    [409, "same_card_twice", moves, { first: 3, second: 3 }],
    [413, "body_too_large", moves, JSON.stringify({ first: 0, second: 1, pad: "x".repeat(1100) })],
  ];
  for (const [status, code, path, body] of cases) {
    const got = await call(server.url, path, body);
    assert.equal(got.status, status, `${path} ${JSON.stringify(body)}`);
    assert.equal(typeof got.body.error, "string");
    assert.equal(got.body.code, code, `${path} ${JSON.stringify(body)}`);
  }
  const wrongMethod = await fetch(new URL("/api/games", server.url), { method: "DELETE" });
  assert.deepEqual([wrongMethod.status, wrongMethod.headers.get("allow")], [405, "POST"]);
  // The card of a move under way: not again, and no move of two other cards.
  assert.equal((await call(server.url, flip, { place: 2 })).status, 200);
  assert.equal((await call(server.url, flip, { place: 2 })).status, 409);
  assert.equal((await call(server.url, moves, { first: 0, second: 1 })).status, 409);
  assert.equal((await call(server.url, `/api/games/${id}`)).body.moves, 0);
  assert.equal((await call(server.url, flip, { place: 3 })).body.moves, 1);
  // The game still plays to its end.
  assert.equal((await playWholeGame(server.url, id)).last.finished, true);
});

// A stand-in judge: the real one for the start-up probe, then what `then`
// says for every move.
function standInJudge(then) {
  const dir = mkdtempSync(join(tmpdir(), "jogar-web-test-"));
  const judge = join(dir, "judge");
  writeFileSync(judge, `#!/bin/sh\nif [ ! -e "${dir}/probed" ]; then : > "${dir}/probed"; exec "${memoria}"; fi\n${then}\n`);
  chmodSync(judge, 0o755);
  return { judge, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

test("a judge that fails or hangs: 502 or 504, nothing named, the game and its card unchanged", async () => {
  for (const [status, then, args] of [
    [502, "echo 'memoria: conector.txt: Permission denied' >&2; exit 2", []],
    [504, "sleep 30", ["--judge-timeout", "300"]],
  ]) {
    const stand = standInJudge(then);
    let broken;
    try {
      broken = await startServer(["--memoria", stand.judge, ...args]);
      const { game: id } = await newGame(broken.url);
      await call(broken.url, `/api/games/${id}/flip`, { place: 4 });
      const started = Date.now();
      const judged = call(broken.url, `/api/games/${id}/flip`, { place: 9 });
      // A GET does not wait for the move: it shows the last settled state.
      const meanwhile = await call(broken.url, `/api/games/${id}`);
      assert.deepEqual([meanwhile.status, meanwhile.body.moves, meanwhile.body.pending.place], [200, 0, 4]);
      const got = await judged;
      assert.equal(got.status, status);
      assert.ok(Date.now() - started < 5000);
      assert.doesNotMatch(got.body.error, /\d/, "no place or position in the error");
      const after = (await call(broken.url, `/api/games/${id}`)).body;
      assert.deepEqual([after.moves, after.pending.place], [0, 4]);
    } finally {
      await broken?.stop();
      stand.remove();
    }
  }
});

test("a judge that cannot judge stops the server at start, with one line", async () => {
  const stand = standInJudge("exit 0");
  try {
    for (const judge of ["/nonexistent/memoria", "/bin/true"]) {
      const child = spawn(program, ["--port", "0", "--memoria", judge], { stdio: ["ignore", "pipe", "pipe"] });
      let errors = "";
      child.stderr.on("data", (chunk) => { errors += chunk; });
      const [code] = await once(child, "exit");
      assert.equal(code, 1);
      assert.match(errors, /^jogar-web: .* cannot judge a move: .*\n$/);
    }
  } finally {
    stand.remove();
  }
});

// A request from one of loopback's addresses, which stands for a client.
function from(base, localAddress, path, body = {}, headers = {}) {
  return new Promise((resolve, reject) => {
    const request = httpRequest(new URL(path, base),
      { method: "POST", localAddress, headers: { "Content-Type": "application/json", ...headers } }, (response) => {
        let text = "";
        response.setEncoding("utf8");
        response.on("data", (part) => { text += part; });
        response.on("end", () => resolve({ status: response.statusCode, body: JSON.parse(text || "{}") }));
      });
    request.on("error", reject);
    request.end(JSON.stringify(body));
  });
}
const browserOf = (n) => n.toString(16).padStart(32, "0");

test("a class behind one address: a game takes room once begun, per browser and per address", async () => {
  // Makes a game and turns its first card: the status of each.
  const play = async (base, address, browser) => {
    const headers = browser === undefined ? {} : { "X-Memoria-Browser": browserOf(browser) };
    const made = await from(base, address, "/api/games", {}, headers);
    if (made.status !== 201) return [made.status, made.body.error];
    const flipped = await from(base, address, `/api/games/${made.body.game}/flip`, { place: 0 });
    return [made.status, flipped.status];
  };
  const roomy = await startServer([]);
  const small = await startServer(["--max-games-per-browser", "2", "--max-games-per-client", "5"]);
  try {
    // 40 browsers behind one address each play, with the server's defaults.
    const klass = await Promise.all(Array.from({ length: 40 }, (_, n) => play(roomy.url, "127.0.0.2", n + 1)));
    assert.deepEqual(klass, Array(40).fill([201, 200]));
    // A page load costs nothing; 200 games not begun wait from one address.
    const loads = [];
    for (let n = 0; n < 201; n++) loads.push((await from(roomy.url, "127.0.0.3", "/api/games")).status);
    assert.deepEqual(loads, [...Array(200).fill(201), 429]);
    // The caps, each in turn, on a server with small ones.
    const at = (address, browser) => ({ address, browser });
    const cases = [
      [at("127.0.0.4", 1), [201, 200]],
      [at("127.0.0.4", 1), [201, 200]],
      [at("127.0.0.4", 1), [429, "this browser has too many open games; finish one first"]],
      [at("127.0.0.4", 2), [201, 200]],
      [at("127.0.0.4", undefined), [201, 200]],
      [at("127.0.0.4", undefined), [201, 200]],
      [at("127.0.0.4", undefined), [429, "too many open games from this address; finish one first"]],
      [at("127.0.0.5", undefined), [201, 200]],
      [at("127.0.0.5", undefined), [201, 200]],
      [at("127.0.0.5", undefined), [429, "too many open games from this address without a browser's ID; finish one first"]],
    ];
    for (const [{ address, browser }, expected] of cases) {
      assert.deepEqual(await play(small.url, address, browser), expected, `${address} ${browser}`);
    }
    // Games made while there was room are refused at their first card.
    const waiting = [];
    for (let n = 0; n < 3; n++)
      waiting.push((await from(small.url, "127.0.0.6", "/api/games", {}, { "X-Memoria-Browser": browserOf(9) })).body.game);
    const flips = [];
    for (const id of waiting) flips.push((await from(small.url, "127.0.0.6", `/api/games/${id}/flip`, { place: 3 })).status);
    assert.deepEqual(flips, [200, 200, 429]);
    assert.equal((await call(small.url, `/api/games/${waiting[2]}`)).body.version, 0);
  } finally {
    await small.stop();
    await roomy.stop();
  }
});

// A key is its browser's (or without one, its address's): the same key
// from anyone else names a game of theirs, and a repeat is answered only
// while its game is unbegun and its invitation unspent.
test("a create sent again with its key gets the same game, its token and invitation too, from its browser alone and while unbegun", async () => {
  const key = "3f1c0a9e-4b7d-4c2e-9a51-0d6e8f7b2c44";
  const body = { players: [{ name: "Ana" }, { name: "Rui" }], devices: 2 };
  const as = (browser, address = "127.0.0.1") => from(server.url, address, "/api/games", body,
    { "Idempotency-Key": key, ...(browser === undefined ? {} : { "X-Memoria-Browser": browserOf(browser) }) });
  const first = await as(1);
  const again = await as(1);
  assert.deepEqual([first.status, again.status], [201, 201]);
  assert.deepEqual(again.body, first.body);
  // The same browser on another network (a phone off its Wi-Fi) is still it.
  assert.deepEqual((await as(1, "127.0.1.9")).body, first.body);
  for (const [other, address] of [[2, "127.0.0.1"], [undefined, "127.0.0.1"]]) {
    const replayed = await as(other, address);
    assert.equal(replayed.status, 201);
    assert.notEqual(replayed.body.game, first.body.game, `browser ${other} from ${address}`);
    assert.notEqual(replayed.body.token, first.body.token);
    assert.notEqual(replayed.body.invite, first.body.invite);
  }
  // Without a browser's ID, the key is the address's.
  const fromAddress = await as(undefined, "127.0.2.1");
  assert.deepEqual((await as(undefined, "127.0.2.1")).body, fromAddress.body);
  // The invitation spent, or a card turned: the key names a game begun.
  await call(server.url, `/api/games/${first.body.game}/seats`, "", "POST", { "X-Memoria-Invite": first.body.invite });
  const spent = await as(1);
  assert.equal(spent.status, 409);
  assert.equal(spent.body.token, undefined);
  const alone = { "Idempotency-Key": "y".repeat(40) };
  const single = await call(server.url, "/api/games", {}, "POST", alone);
  await call(server.url, `/api/games/${single.body.game}/flip`, { place: 0 });
  assert.equal((await call(server.url, "/api/games", {}, "POST", alone)).status, 409);
  const other = await call(server.url, "/api/games", body, "POST", { "Idempotency-Key": "x".repeat(32) });
  assert.notEqual(other.body.game, first.body.game);
  for (const bad of ["short", "x".repeat(65), `${"x".repeat(31)}!`]) {
    const refused = await call(server.url, "/api/games", {}, "POST", { "Idempotency-Key": bad });
    assert.equal(refused.status, 400, bad);
  }
});

test("behind the proxy named, its last X-Forwarded-For entry is the client", async () => {
  const lone = await startServer(["--max-games-per-client", "1"]);
  try {
    // Without --proxy, a forwarded address is ignored.
    const made = [];
    for (const forwarded of ["127.0.0.70", "127.0.0.71"]) {
      const game = await from(lone.url, "127.0.0.2", "/api/games", {}, { "X-Forwarded-For": forwarded });
      made.push(game.status === 201 ? (await from(lone.url, "127.0.0.2", `/api/games/${game.body.game}/flip`, { place: 0 })).status : game.status);
    }
    assert.deepEqual(made, [200, 429]);
  } finally {
    await lone.stop();
  }
  const proxied = await startServer(["--max-games-per-client", "1", "--proxy", "127.0.0.1"]);
  try {
    const via = async (forwarded) => {
      const made = await call(proxied.url, "/api/games", {}, "POST", { "X-Forwarded-For": forwarded });
      return made.status === 201 ? (await call(proxied.url, `/api/games/${made.body.game}/flip`, { place: 0 })).status : made.status;
    };
    assert.equal(await via("127.0.0.70, 127.0.0.71"), 200);
    assert.equal(await via("127.0.0.99, 127.0.0.71"), 429);
    assert.equal(await via("127.0.0.71, 127.0.0.72"), 200);
  } finally {
    await proxied.stop();
  }
});

test("no more than --max-games open games; a finished game frees its room and folder", async () => {
  const small = await startServer(["--max-games", "2"]);
  try {
    const first = await newGame(small.url);
    const second = await newGame(small.url);
    for (const { game } of [first, second]) await call(small.url, `/api/games/${game}/flip`, { place: 0 });
    const refused = await call(small.url, "/api/games", {});
    assert.equal(refused.status, 503);
    assert.equal(typeof refused.body.error, "string");
    await playWholeGame(small.url, first.game);
    await newGame(small.url);
  } finally {
    await small.stop();
  }
});

test("50 games side by side: nothing lost or mixed up", async () => {
  const games = await Promise.all(Array.from({ length: 50 }, () => newGame()));
  assert.equal(new Set(games.map((g) => g.game)).size, 50);
  const ends = await Promise.all(games.map((g) => playWholeGame(server.url, g.game)));
  for (const { last, answers } of ends)
    assert.deepEqual([last.moves, last.pairs_left, last.finished], [answers.length, 0, true]);
});

test("players: who they may be, turns that pass on a miss and stay on a pair, the winner", async () => {
  const refused = [
    { players: [] },
    { players: [{ name: "a" }, { name: "b" }, { name: "c" }, { name: "d" }, { name: "e" }] },
    { players: [{ computer: "hard" }] },
    { players: [{ name: "" }] },
    { players: [{ name: "x".repeat(41) }] },
    { players: [{ name: "a\nb" }] },
    { players: [{ name: 5 }] },
    { players: [{ name: "a", computer: "easy" }] },
    { players: [{ name: "a" }, { computer: "genius" }] },
    { players: [{ name: "a" }], seats: 2 },
  ];
  for (const body of refused)
    assert.equal((await call(server.url, "/api/games", body)).status, 400, JSON.stringify(body));
  const twice = await call(server.url, "/api/games", '{"players":[{"name":"a","name":"b"}]}');
  assert.equal(twice.status, 400);
  const made = await call(server.url, "/api/games", { players: [{ name: "Ana" }, { name: "Bia" }] });
  assert.equal(made.status, 201);
  const { last, answers } = await playWholeGame(server.url, made.body.game);
  // Each answer's turn follows from the one before: kept on a pair, passed on a miss.
  let turn = 0;
  const pairs = [0, 0];
  for (const a of answers) {
    if (a.verdict === 1) pairs[turn] += 1;
    else turn = 1 - turn;
    assert.equal(a.turn, turn);
  }
  assert.deepEqual(last.players.map((p) => p.pairs), pairs);
  const most = Math.max(...pairs);
  assert.deepEqual(last.winners, [0, 1].filter((i) => pairs[i] === most));
});

test("the computer plays its own turns, card by card, and only then", async () => {
  const made = await call(server.url, "/api/games", { players: [{ name: "Ana" }, { computer: "hard" }] });
  const id = made.body.game;
  const step = (body = {}) => call(server.url, `/api/games/${id}/computer`, body);
  assert.equal((await step()).status, 409); // Ana's turn
  // Ana turns the first two cards in play until she misses and the turn passes.
  let state = made.body;
  for (let move = 0; move < 8 && state.turn === 0; move++) {
    await playOneMove(server.url, id, state);
    state = (await call(server.url, `/api/games/${id}`)).body;
  }
  assert.equal(state.turn, 1);
  assert.equal((await call(server.url, `/api/games/${id}/flip`, { place: 1 })).status, 409);
  // A step repeated from the same version is answered alike, and counted once.
  const at = (await call(server.url, `/api/games/${id}`)).body.version;
  const [a, b] = await Promise.all([step({ version: at }), step({ version: at })]);
  assert.deepEqual([a.status, b.status], [200, 200]);
  assert.deepEqual(a.body, b.body);
  let steps = 1;
  for (state = (await call(server.url, `/api/games/${id}`)).body; !state.finished && state.turn === 1 && steps < 40; steps++) {
    assert.equal((await step()).status, 200);
    state = (await call(server.url, `/api/games/${id}`)).body;
  }
  assert.ok(steps >= 2);
  assert.equal(state.version, at + steps);
});

test("two devices: a seat each by the link, a move only from the seat whose turn it is, both sockets told", async () => {
  const two = { players: [{ name: "Ana" }, { name: "Bia" }], devices: 2 };
  assert.equal((await call(server.url, "/api/games", { ...two, devices: 3 })).status, 400);
  assert.equal((await call(server.url, "/api/games", { ...two, players: [{ name: "Ana" }] })).status, 400);
  const made = await call(server.url, "/api/games", two);
  assert.equal(made.status, 201);
  const { game: id, token: ana, invite } = made.body;
  assert.deepEqual([made.body.you, made.body.seats], [0, [true, false]]);
  const seats = (invitation, body = "") => call(server.url, `/api/games/${id}/seats`, body, "POST", { "X-Memoria-Invite": invitation });
  assert.equal((await seats("0".repeat(32))).status, 403);
  // No move before the friend has come.
  assert.equal((await call(server.url, `/api/games/${id}/flip`, { place: 0 }, "POST", { "X-Memoria-Seat": ana })).status, 409);
  const followers = [await follow(server.url, id), await follow(server.url, id)];
  // The friend's device names its player, by the rule of every name.
  for (const bad of [{ name: "" }, { name: "B\u202eia" }, { name: 3 }, { name: "Bia", more: 1 }])
    assert.equal((await seats(invite, bad)).status, 400, JSON.stringify(bad));
  const joined = await seats(invite, { name: "Beatriz" });
  assert.equal(joined.status, 200);
  const bia = joined.body.token;
  assert.deepEqual([joined.body.you, joined.body.seats, joined.body.players.map((p) => p.name)], [1, [true, true], ["Ana", "Beatriz"]]);
  // Ana's socket hears who came, by name.
  const came = await followers[0].next(0);
  assert.deepEqual(came.answer.players.map((p) => p.name), ["Ana", "Beatriz"]);
  assert.equal((await seats(invite)).status, 403); // the link holds no seat once it is taken
  assert.equal((await call(server.url, `/api/games/${id}`, undefined, "GET", { "X-Memoria-Seat": bia })).body.you, 1);
  const flip = (headers) => call(server.url, `/api/games/${id}/flip`, { place: 0 }, "POST", headers);
  assert.equal((await flip({})).status, 403);
  assert.equal((await flip({ "X-Memoria-Seat": "f".repeat(32) })).status, 403);
  assert.equal((await flip({ "X-Memoria-Seat": bia })).status, 403); // Ana's turn
  const rematch = (token) => call(server.url, `/api/games/${id}/rematch`, {}, "POST", token ? { "X-Memoria-Seat": token } : {});
  assert.equal((await rematch(ana)).body.code, "no_rematch"); // not before the end
  // Each change reaches both sockets; how long it takes is measured.
  const tokens = [ana, bia];
  const { answers } = await playWholeGame(server.url, id, (turn) => ({ base: server.url, headers: { "X-Memoria-Seat": tokens[turn] } }));
  const last = answers.at(-1).version;
  for (const f of followers) {
    const end = await f.next(last);
    assert.equal(end.answer.finished, true);
    const versions = f.messages.map((m) => m.answer.version).filter((v) => v > 0);
    assert.deepEqual(versions, Array.from({ length: last }, (_, i) => i + 1));
    f.close();
  }
  assert.ok(answers.every((a) => a.turn === 0 || a.turn === 1));
  // The rematch: one new game of the same players, whichever seat asks
  // first; each seat its own token of it, again on a retry; the other
  // device told on the finished game's socket.
  assert.equal((await rematch()).status, 403);
  const watcher = await follow(server.url, id);
  const byBia = await rematch(bia);
  assert.deepEqual([byBia.status, byBia.body.you, byBia.body.seats, byBia.body.players.map((p) => p.name)],
    [200, 1, [true, true], ["Ana", "Beatriz"]]);
  const told = await watcher.until((m) => m.answer?.rematch, 5000, "the rematch");
  assert.deepEqual([told.answer.rematch, told.answer.by], [byBia.body.game, 1]);
  watcher.close();
  const [byAna, biaAgain] = [await rematch(ana), await rematch(bia)];
  assert.deepEqual([byAna.body.game, byAna.body.you, biaAgain.body.game, biaAgain.body.token],
    [byBia.body.game, 0, byBia.body.game, byBia.body.token]);
  assert.notEqual(byAna.body.token, byBia.body.token);
  const first = await call(server.url, `/api/games/${byAna.body.game}/flip`, { place: 0 }, "POST", { "X-Memoria-Seat": byAna.body.token });
  assert.equal(first.status, 200);
});

test("a game on two devices waits a day for its players to begin, one alone ten minutes", async () => {
  const dir = mkdtempSync(join(tmpdir(), "jogar-web-kept-"));
  const store = join(dir, "games.sqlite3");
  const running = [];
  const start = async (aheadS) => {
    running.push(await startServer(["--clock-ahead", String(aheadS)], { store }));
    return running.at(-1);
  };
  try {
    let at = await start(0);
    const two = await call(at.url, "/api/games", { players: [{ name: "Ana" }, { name: "Bia" }], devices: 2 });
    const seated = await call(at.url, `/api/games/${two.body.game}/seats`, "", "POST", { "X-Memoria-Invite": two.body.invite });
    assert.equal(seated.status, 200);
    const alone = await newGame(at.url);
    await running.pop().stop();
    // Tidied at start: eleven minutes on, then a day and more.
    for (const [aheadS, twoKept, aloneKept] of [[11 * 60, true, false], [25 * 3600, false, false]]) {
      at = await start(aheadS);
      const [a, b] = [await call(at.url, `/api/games/${two.body.game}`), await call(at.url, `/api/games/${alone.game}`)];
      assert.deepEqual([a.status, b.status], [twoKept ? 200 : 404, aloneKept ? 200 : 404], `${aheadS} s on`);
      await running.pop().stop();
    }
  } finally {
    for (const each of running) await each.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});

test("a following socket: its Origin checked, its messages capped, kept open by pings past the idle timeout", async () => {
  const quick = await startServer(["--idle-timeout", "1"]);
  try {
    const id = (await call(quick.url, "/api/games", {})).body.game;
    const { port } = new URL(quick.url);
    const upgrade = (origin) => `GET /api/games/${id}/events HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n` +
      `Origin: ${origin}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    const exchange = (bytes, after = Buffer.alloc(0)) => new Promise((resolve, reject) => {
      const socket = net.connect(Number(port), "127.0.0.1", () => socket.write(bytes));
      let got = "";
      socket.setTimeout(5000, () => { socket.destroy(); reject(new Error("no end")); });
      socket.on("data", (data) => {
        if (!got && after.length) socket.write(after);
        got += data.toString("latin1");
      });
      socket.on("close", () => resolve(got));
      socket.on("error", () => resolve(got));
    });
    assert.match(await exchange(upgrade("http://elsewhere.example")), /^HTTP\/1\.1 403/);
    // A socket to a game that does not exist.
    assert.match(await exchange(upgrade(`http://127.0.0.1:${port}`).replace(id, "0".repeat(32))), /^HTTP\/1\.1 404/);
    // A masked text frame of 2000 bytes: over the 1 KiB cap, so the socket goes.
    const payload = Buffer.alloc(2000, 0x61);
    const frame = Buffer.concat([Buffer.from([0x81, 0xfe, 0x07, 0xd0, 0, 0, 0, 0]), payload]);
    const capped = await exchange(upgrade(`http://127.0.0.1:${port}`), frame);
    assert.match(capped, /^HTTP\/1\.1 101/);
    const f = await follow(quick.url, id);
    await new Promise((resolve) => setTimeout(resolve, 5000));
    assert.equal(f.socket.readyState, WebSocket.OPEN);
    await call(quick.url, `/api/games/${id}/flip`, { place: 3 });
    assert.equal((await f.next(1)).answer.place, 3);
    f.close();
  } finally {
    await quick.stop();
  }
});

test("following sockets count toward the connections of their address", async () => {
  const capped = await startServer(["--max-connections-per-client", "2"]);
  const sockets = [];
  try {
    const id = (await call(capped.url, "/api/games", {})).body.game;
    const { port } = new URL(capped.url);
    // From 127.0.0.9, another client than the one that made the game.
    const open = () => new Promise((resolve, reject) => {
      const socket = net.connect({ port: Number(port), host: "127.0.0.1", localAddress: "127.0.0.9" }, () =>
        socket.write(`GET /api/games/${id}/events HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n` +
          "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n" +
          "Sec-WebSocket-Version: 13\r\n\r\n"));
      sockets.push(socket);
      socket.setTimeout(5000, () => reject(new Error("no answer")));
      socket.once("data", (data) => resolve(data.toString("latin1")));
      socket.on("error", reject);
    });
    assert.match(await open(), /^HTTP\/1\.1 101/);
    assert.match(await open(), /^HTTP\/1\.1 101/);
    assert.match(await open(), /^HTTP\/1\.1 503/);
  } finally {
    for (const socket of sockets) socket.destroy();
    await capped.stop();
  }
});

test("a browser's bests per kind of game; the time is the server's, less the pauses", async () => {
  const browser = { "X-Memoria-Browser": "b".repeat(32) };
  const make = async (body) => (await call(server.url, "/api/games", body, "POST", browser)).body.game;
  const alone = await make({});
  const pause = (id, what) => call(server.url, `/api/games/${id}/${what}`, "");
  assert.equal((await pause(alone, "pause")).status, 409); // nothing to pause before the first card
  await call(server.url, `/api/games/${alone}/flip`, { place: 0 });
  const paused = await pause(alone, "pause");
  assert.deepEqual([paused.status, paused.body.paused], [200, true]);
  assert.equal((await pause(alone, "pause")).status, 409);
  assert.equal((await call(server.url, `/api/games/${alone}/flip`, { place: 1 })).status, 409);
  const started = performance.now();
  await new Promise((resolve) => setTimeout(resolve, 600));
  assert.equal((await pause(alone, "resume")).body.paused, false);
  const { last } = await playWholeGame(server.url, alone);
  const elapsed = performance.now() - started;
  assert.ok(last.time_ms < elapsed - 500, `${last.time_ms} ms played, ${elapsed} ms since the pause began`);
  // A game against the computer, won or lost, counts for its level.
  const versus = await make({ players: [{ name: "Ana" }, { computer: "easy" }] });
  assert.equal((await pause(versus, "pause")).status, 409);
  for (let state = (await call(server.url, `/api/games/${versus}`)).body, round = 0; !state.finished; round++) {
    assert.ok(round < 200, "the game goes on for ever");
    if (state.turn === 1) await call(server.url, `/api/games/${versus}/computer`, {});
    else await playOneMove(server.url, versus, state);
    state = (await call(server.url, `/api/games/${versus}`)).body;
  }
  const bests = (await call(server.url, "/api/bests", undefined, "GET", browser)).body.bests;
  assert.deepEqual(bests.map((b) => [b.kind, b.games]), [["alone", 1], ["easy", 1]]);
  assert.equal(bests[0].fewest_moves, last.moves);
  assert.equal(bests[0].shortest_ms, last.time_ms);
  assert.ok(bests[1].wins === 0 || bests[1].wins === 1);
  const stranger = await call(server.url, "/api/bests", undefined, "GET", { "X-Memoria-Browser": "c".repeat(32) });
  assert.deepEqual(stranger.body.bests, []);
  assert.equal((await call(server.url, "/api/bests")).status, 400);
});

// A person's move: the first two cards still in play, whatever they hold.
async function playOneMove(base, id, state) {
  const free = [...Array(16).keys()].filter((p) => !(p in state.found));
  const first = state.pending?.place ?? free[0];
  if (!state.pending) await call(base, `/api/games/${id}/flip`, { place: first });
  await call(base, `/api/games/${id}/flip`, { place: free.find((p) => p !== first) });
}

// A port free just now, for a listener the test names.
const freePort = async () => {
  const probe = net.createServer().listen(0, "127.0.0.1");
  await once(probe, "listening");
  const { port } = probe.address();
  probe.close();
  return port;
};

test("the server's figures: /metrics on its own listener, in Prometheus's format, by route and stage; the health check", async () => {
  assert.equal(spawnSync(program, ["--metrics", "127.0.0.1"]).status, 2, "a listener with no port is refused");
  const port = await freePort();
  const watched = await startServer(["--metrics", `127.0.0.1:${port}`]);
  try {
    const { game: id } = (await call(watched.url, "/api/games", {})).body;
    const played = await playWholeGame(watched.url, id);
    assert.equal((await call(watched.url, `/api/games/${"0".repeat(32)}`)).status, 404);
    assert.deepEqual(await call(watched.url, "/api/health"), { status: 200, body: { healthy: true } });
    // The public port never shows them.
    assert.equal((await fetch(new URL("/metrics", watched.url))).status, 404);
    const response = await fetch(`http://127.0.0.1:${port}/metrics`);
    assert.equal(response.status, 200);
    assert.match(response.headers.get("content-type"), /^text\/plain; version=0\.0\.4/);
    const text = await response.text();
    const checked = spawnSync("promtool", ["check", "metrics"], { input: text, encoding: "utf8" });
    assert.equal(checked.status, 0, `promtool: ${checked.error ?? ""}${checked.stdout}${checked.stderr}`);
    assert.doesNotMatch(text, /[0-9a-f]{32}|127\.0\.0\.1/, "a game's ID or an address in a label");
    const value = (series) => Number(new RegExp(`^${series.replace(/[{}"/.+]/g, "\\$&")} (\\S+)$`, "m").exec(text)?.[1]);
    const moves = played.last.moves;
    const flips = 2 * moves;
    for (const [series, expected] of [
      ['memoria_http_requests_total{route="/api/games/{id}/flip",status="200"}', flips],
      ['memoria_http_requests_total{route="/api/games/{id}",status="404"}', 1],
      ['memoria_http_requests_total{route="/api/health",status="200"}', 1],
      ['memoria_move_stage_seconds_count{stage="judge"}', moves],
      ['memoria_move_stage_seconds_count{stage="store_keep"}', flips],
      ['memoria_judge_failures_total{kind="failed"}', 0],
      ['memoria_store_errors_total', 0],
    ]) assert.equal(value(series), expected, series);
    assert.equal(value('memoria_move_stage_seconds_bucket{stage="judge",le="+Inf"}'), moves);
  } finally {
    await watched.stop();
  }
});

// The page's files as the web serves them: kept and revalidated by the
// browser, gzipped when asked, the content policy on documents and workers.
test("the page's files: an ETag a form, no-cache, 304 when unchanged, gzip when asked", async () => {
  const get = (path, headers = {}) => new Promise((resolve, reject) => {
    const url = new URL(path, server.url);
    httpRequest(url, { headers }, (res) => {
      const chunks = [];
      res.on("data", (c) => chunks.push(c));
      res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    }).on("error", reject).end();
  });
  const page = join(dirname(program), "page");
  const cases = [
    // path, file, document, gzipped
    ["/", "index.html", true, true],
    ["/sw.js", "sw.js", true, true],
    ["/play.mjs", "play.mjs", false, true],
    ["/style.css", "style.css", false, true],
    ["/icon-192.png", "icon-192.png", false, false],
  ];
  for (const [path, file, document, gzipped] of cases) {
    const bytes = readFileSync(join(page, file));
    const plain = await get(path);
    assert.equal(plain.status, 200, path);
    assert.equal(plain.headers["cache-control"], "no-cache", path);
    assert.equal(plain.headers["content-encoding"], undefined, path);
    assert.ok(plain.body.equals(bytes), path);
    assert.equal("content-security-policy" in plain.headers, document, path);
    assert.equal(plain.headers.vary, gzipped ? "Accept-Encoding" : undefined, path);
    const packed = await get(path, { "Accept-Encoding": "br, gzip;q=0.8" });
    assert.equal(packed.headers["content-encoding"], gzipped ? "gzip" : undefined, path);
    assert.ok((gzipped ? gunzipSync(packed.body) : packed.body).equals(bytes), path);
    assert.equal(packed.headers.etag !== plain.headers.etag, gzipped, `${path}: an ETag a form`);
    assert.equal((await get(path, { "Accept-Encoding": "gzip;q=0" })).headers["content-encoding"], undefined, path);
    for (const [sent, status] of [[plain.headers.etag, 304], [`"x", W/${plain.headers.etag}`, 304], ["*", 304], ['"x"', 200]]) {
      const again = await get(path, { "If-None-Match": sent });
      assert.equal(again.status, status, `${path} ${sent}`);
      assert.equal(again.body.length, status === 304 ? 0 : bytes.length, `${path} ${sent}`);
    }
    // A browser's ETag of the gzipped form does not stand for the plain one.
    if (gzipped) assert.equal((await get(path, { "If-None-Match": packed.headers.etag })).status, 200, path);
  }
});

// The decks of the folder the server was given, checked at start: the list,
// each file with its ETag for the browser's cache, and a bad one left out.
test("decks: listed, served with an ETag and no-cache, a bad one left out and the server up", async () => {
  const shipped = join(dirname(program), "decks");
  const listed = await call(server.url, "/api/decks");
  assert.equal(listed.status, 200);
  assert.deepEqual(listed.body.decks.map((d) => d.deck), ["figuras", "letras", "palavras-ingles", "picture-words", "pictures"]);
  assert.deepEqual(listed.body.decks[1], { deck: "letras", title: "Letras: mai\u00fasculas e min\u00fasculas", language: "pt" });
  const url = new URL("/decks/letras.json", server.url);
  const first = await fetch(url);
  assert.equal(first.status, 200);
  assert.equal(first.headers.get("cache-control"), "no-cache");
  assert.match(first.headers.get("etag"), /^"sha256-[0-9a-f]{64}(-gzip)?"$/);
  assert.equal(await first.text(), readFileSync(join(shipped, "letras.json"), "utf8"));
  const again = await fetch(url, { headers: { "If-None-Match": first.headers.get("etag") } });
  assert.equal(again.status, 304);
  assert.equal(await again.text(), "");
  for (const path of ["/decks/nothing.json", "/decks/Letras.json", "/decks/letras"]) {
    assert.equal((await fetch(new URL(path, server.url))).status, 404, path);
  }
  // A folder of a good deck, a bad one and a misnamed one.
  const folder = mkdtempSync(join(tmpdir(), "jogar-web-decks-"));
  try {
    const good = readFileSync(join(shipped, "letras.json"), "utf8");
    writeFileSync(join(folder, "good.json"), good);
    writeFileSync(join(folder, "bad.json"), good.replace('"memoria_deck": 1', '"memoria_deck": 2'));
    writeFileSync(join(folder, "Misnamed.json"), good);
    const own = await startServer(["--decks", folder]);
    // The built-in deck is listed and served whatever the folder holds.
    assert.deepEqual((await call(own.url, "/api/decks")).body.decks.map((d) => d.deck), ["good", "pictures"]);
    assert.equal((await call(own.url, "/decks/pictures.json")).body.pairs.length, 8);
    assert.equal(await own.stop(), 0);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

// A deck made on a page: sent once, kept by its digest, played on two
// devices, each card's face told to both; every kind of fault refused with
// its reason; the bytes that an address may send capped.
test("decks sent by players: refused with the fault, kept by digest, played on two devices, capped per address", async () => {
  const made = madeDeck();
  const faults = deckFaults(made);
  for (const [deck, reason] of faults) {
    const refused = await call(server.url, "/api/decks", deck);
    assert.equal(refused.status, 400, reason);
    assert.ok(refused.body.error.startsWith(reason), `${refused.body.error} / ${reason}`);
  }
  // The terminal game refuses the same files, with the same reasons.
  const folder = mkdtempSync(join(tmpdir(), "deck-faults-"));
  try {
    for (const [deck, reason] of faults) {
      writeFileSync(join(folder, "bad.json"), JSON.stringify(deck));
      const run = spawnSync(jogar, ["--deck", join(folder, "bad.json"), "--dir", join(folder, "game"), "--memoria", memoria],
        { input: "0 1\n", encoding: "utf8", timeout: 10000 });
      assert.equal(run.status, 2, `${reason}: ${run.stderr}`);
      assert.ok(run.stderr.includes(reason), `${run.stderr} / ${reason}`);
      assert.equal(existsSync(join(folder, "game")), false);
    }
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
  const text = JSON.stringify(made);
  const sent = await call(server.url, "/api/decks", made);
  assert.equal(sent.status, 201, JSON.stringify(sent.body));
  assert.match(sent.body.deck, /^sha256-[0-9a-f]{64}$/);
  assert.deepEqual((await call(server.url, "/api/decks", made)).body, sent.body);
  const url = new URL(`/decks/${sent.body.deck}.json`, server.url);
  const served = await fetch(url);
  assert.equal(await served.text(), text);
  assert.equal((await fetch(url, { headers: { "If-None-Match": served.headers.get("etag") } })).status, 304);
  assert.equal((await call(server.url, "/api/games", { deck: "nothing" })).status, 404);
  assert.equal((await call(server.url, "/api/games", { deck: `sha256-${"0".repeat(64)}` })).status, 404);
  // On two devices: each shown card's face reaches both.
  const players = [{ name: "Ana" }, { name: "Rui" }];
  const game = await call(server.url, "/api/games", { players, devices: 2, deck: sent.body.deck });
  assert.equal(game.body.deck, sent.body.deck);
  const seat = await call(server.url, `/api/games/${game.body.game}/seats`, "", "POST", { "X-Memoria-Invite": game.body.invite });
  const tokens = [game.body.token, seat.body.token];
  const heard = await follow(server.url, game.body.game);
  const { last } = await playWholeGame(server.url, game.body.game,
    (turn) => ({ base: server.url, headers: { "X-Memoria-Seat": tokens[turn] } }));
  assert.equal(last.finished, true);
  await heard.next(last.version);
  assert.ok(heard.messages.filter((m) => m.answer?.verdict !== undefined).every((m) => m.answer.faces.length === 2),
    "the other device hears each move's faces");
  const end = (await call(server.url, `/api/games/${game.body.game}`)).body;
  assert.equal(end.deck, sent.body.deck);
  // Of each pair, one card wears the first face, the other the second.
  for (let value = 1; value <= 8; value++) {
    const places = Object.keys(end.found).filter((p) => end.found[p] === value);
    assert.deepEqual(places.map((p) => end.faces[p]).sort(), [0, 1], `pair ${value}`);
  }
  heard.close();
  // The bytes an address may send: a second deck of 3 MiB passes a cap of 4.
  const capped = await startServer(["--max-deck-mib-per-client", "4"]);
  const big = (seed) => ({ ...made, title: `Grande ${seed}`,
    pairs: made.pairs.map((pair, i) => (i < 2 ? pair : [0, 1].map((f) => ({ picture: pngUrl(260, 260, { noise: true }), alt: `p${i}${f}` })))) });
  assert.equal((await call(capped.url, "/api/decks", big(1))).status, 201);
  const over = await call(capped.url, "/api/decks", big(2));
  assert.equal(over.status, 429);
  assert.match(over.body.error, /too many decks were sent from this address/);
  assert.equal(await capped.stop(), 0);
  // The larger body is that route's alone.
  const long = await call(server.url, "/api/games", { players: [{ name: "x".repeat(2000) }] });
  assert.equal(long.status, 413);
});

// The judge is started by helpers made before the server held anything: a
// start from a process of many descriptors costs a close of each of them.
test("memoria is started by helpers that hold none of the server's descriptors; killed, they are done without", async () => {
  const own = await startServer();
  let stopped = false;
  try {
    const helpers = childrenOf(own.child.pid);
    assert.ok(helpers.length >= 2, `${helpers.length} helpers`);
    for (const pid of helpers) {
      assert.deepEqual(readdirSync(`/proc/${pid}/fd`).map(Number).sort(), [0, 1, 2, 3]);
    }
    const { game: id } = await newGame(own.url);
    assert.equal((await call(own.url, `/api/games/${id}/moves`, { first: 0, second: 1 })).status, 200);
    // One gone, then all: the moves go to the others, then are judged by the server.
    for (const gone of [helpers.slice(0, 1), helpers.slice(1)]) {
      for (const pid of gone) process.kill(pid, "SIGKILL");
      const { last } = await playWholeGame(own.url, (await newGame(own.url)).game);
      assert.equal(last.finished, true);
    }
    stopped = true;
    assert.equal(await own.stop(), 0);
    assert.deepEqual(helpers.filter((pid) => existsSync(`/proc/${pid}/fd`)), []);
  } finally {
    // A failure above still stops the server and removes its store.
    if (!stopped) await own.stop();
  }
});

test("the server's folders are gone after it stops", async () => {
  const before = readdirSync(tmpdir()).filter((n) => /^jogar-web-.{6}$/.test(n)).length;
  const extra = await startServer();
  try {
    await newGame(extra.url);
  } finally {
    assert.equal(await extra.stop(), 0);
  }
  const left = readdirSync(tmpdir()).filter((n) => /^jogar-web-.{6}$/.test(n)).length;
  assert.equal(left, before);
});

// A pause and the last move sent together: the store keeps one of them, so
// the game ends finished or stays paused, never both, and its time is
// never below zero.
test("a pause racing the last move gives one order, whichever wins", async () => {
  const orders = new Map();
  for (let round = 0; round < 20; round++) {
    const { game: id } = await newGame();
    const at = (action) => `/api/games/${id}${action}`;
    const values = new Map();
    for (let p = 0; p < 16; p += 2) {
      values.set(p, (await call(server.url, at("/flip"), { place: p })).body.value);
      values.set(p + 1, (await call(server.url, at("/flip"), { place: p + 1 })).body.values[1]);
    }
    let state = (await call(server.url, at(""))).body;
    const pair = () => {
      const open = [...values.keys()].filter((p) => !(p in state.found));
      return [open[0], open.find((p) => p !== open[0] && values.get(p) === values.get(open[0]))];
    };
    while (state.pairs_left > 1) state = (await call(server.url, at("/moves"), Object.fromEntries([["first", pair()[0]], ["second", pair()[1]]]))).body;
    const [a, b] = pair();
    assert.equal((await call(server.url, at("/flip"), { place: a })).status, 200);
    // The pause a little later now and then, so that each may come first.
    const later = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
    const [last, paused] = await Promise.all([call(server.url, at("/flip"), { place: b }),
      later(round % 4).then(() => call(server.url, at("/pause"), {}))]);
    const end = (await call(server.url, at(""))).body;
    assert.ok(!(end.finished && end.paused), JSON.stringify(end));
    assert.notEqual(last.status === 200, paused.status === 200, `${last.status} ${paused.status}`);
    if (end.finished) {
      assert.ok(end.time_ms >= 0);
      assert.equal((await call(server.url, at("/resume"), {})).status, 409);
    }
    const order = end.finished ? "the move first" : "the pause first";
    orders.set(order, (orders.get(order) ?? 0) + 1);
  }
  console.log(`# ${[...orders].map(([o, n]) => `${o}: ${n}`).join(", ")}`);
});
