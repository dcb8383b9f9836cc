// Games kept in the store, on SQLite and on a real PostgreSQL: a server
// killed in the middle of a stream of moves, then started again; two servers
// on one store, sharing games and racing on one move.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { chmodSync, copyFileSync, existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { call, follow, playWholeGame, program, startPostgresql, startServer } from "./server.mjs";

let postgresql;
let folder;
before(async () => {
  postgresql = await startPostgresql();
  folder = mkdtempSync(join(tmpdir(), "jogar-web-store-test-"));
});
after(async () => {
  await postgresql?.stop();
  rmSync(folder, { recursive: true, force: true });
});

const stores = () => [["SQLite", join(folder, `games-${Date.now()}.sqlite3`)], ["PostgreSQL", postgresql.uri]];
const many = ["--max-games-per-client", "1000", "--max-games-per-browser", "1000"];

// Moves two cards not yet found, naming the version it saw, over and over,
// until the server stops answering. Counts the moves answered, and notes the
// request under way when the server went.
async function streamMoves(base, id, tally) {
  let state = (await call(base, `/api/games/${id}`)).body;
  for (;;) {
    const free = [...Array(16).keys()].filter((p) => !(p in state.found));
    if (free.length === 0) return;
    const [first, second] = free.sort(() => Math.random() - 0.5);
    for (const place of [first, second]) {
      const request = { place, version: state.version };
      tally.inFlight = request;
      let answer;
      try {
        answer = await call(base, `/api/games/${id}/flip`, request);
      } catch {
        return; // the server is gone; the request may or may not have been kept
      }
      assert.equal(answer.status, 200, JSON.stringify(answer.body));
      tally.inFlight = null;
      state = { ...state, ...answer.body };
      if (place === second) tally.moves = answer.body.moves;
    }
  }
}

for (const [name] of [["SQLite"], ["PostgreSQL"]]) {
  test(`${name}: a server killed with SIGKILL mid-stream loses no answered move, and counts no other`, async () => {
    const where = Object.fromEntries(stores())[name];
    const killed = await startServer(many, { store: where });
    // On PostgreSQL a second server is up already and takes over at once.
    let next = name === "PostgreSQL" ? await startServer(many, { store: where }) : null;
    try {
      const ids = [];
      for (let i = 0; i < 30; i++) ids.push((await call(killed.url, "/api/games", {})).body.game);
      const tallies = ids.map(() => ({ moves: 0, inFlight: null }));
      const streams = ids.map((id, i) => streamMoves(killed.url, id, tallies[i]));
      // Kill once the stream is well under way, at a random instant after
      // that, however fast this build judges (a sanitized one is slow).
      const answeredSoFar = () => tallies.reduce((sum, t) => sum + t.moves, 0);
      for (let waited = 0; answeredSoFar() < 60 && waited < 30000; waited += 50) {
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      await new Promise((resolve) => setTimeout(resolve, Math.random() * 300));
      await killed.kill();
      await Promise.all(streams);
      next ??= await startServer(many, { store: where });
      let answered = 0;
      let kept = 0;
      for (const [i, id] of ids.entries()) {
        const now = (await call(next.url, `/api/games/${id}`)).body;
        const { moves, inFlight } = tallies[i];
        answered += moves;
        kept += now.moves;
        // The request under way at the kill was kept or not; if kept, asking
        // again from the version it named gets the answer it never had.
        assert.ok(now.moves === moves || (inFlight && now.moves === moves + 1), `${id}: ${moves} answered, ${now.moves} kept`);
        if (inFlight) {
          const again = await call(next.url, `/api/games/${id}/flip`, inFlight);
          assert.equal(again.status, 200, JSON.stringify(again.body));
          assert.equal((await call(next.url, `/api/games/${id}`)).body.version, Math.max(now.version, inFlight.version + 1));
        }
      }
      console.log(`${name}: ${answered} moves answered before the kill, ${kept} kept`);
      assert.ok(answered > 30, "the stream was under way");
      // The games continue where they were.
      assert.equal((await playWholeGame(next.url, ids[0])).last.finished, true);
    } finally {
      await next?.stop();
    }
  });
}

// Two servers on the shared PostgreSQL, and a game on two devices made on
// the first and joined on the second.
async function twoServersTwoDevices() {
  const one = await startServer(many, { store: postgresql.uri });
  const two = await startServer(many, { store: postgresql.uri });
  const stop = async () => {
    await one.stop();
    await two.stop();
  };
  try {
    const made = (await call(one.url, "/api/games", { players: [{ name: "Ana" }, { name: "Bia" }], devices: 2 })).body;
    const joined = await call(two.url, `/api/games/${made.game}/seats`, "", "POST", { "X-Memoria-Invite": made.invite });
    assert.equal(joined.status, 200);
    return { one, two, id: made.game, made, joined: joined.body, stop };
  } catch (error) {
    await stop();
    throw error;
  }
}

test("PostgreSQL: two players on two servers finish a game, each seeing the other's moves as they happen", async (t) => {
  const { one, two, id, made, joined, stop } = await twoServersTwoDevices();
  try {
    const seats = [{ base: one.url, token: made.token }, { base: two.url, token: joined.token }];
    const followers = [await follow(one.url, id), await follow(two.url, id)];
    // Each flip succeeds and advances the game by one version: the k-th
    // sent brings it to version k. Its delay runs from the moment its device
    // sent it to the moment the other device's socket, on the other server,
    // heard it.
    const sent = [];
    const played = await playWholeGame(one.url, id, (turn) => {
      sent.push({ turn, at: performance.now() });
      return { base: seats[turn].base, headers: { "X-Memoria-Seat": seats[turn].token } };
    });
    assert.equal(played.last.finished, true);
    const last = played.last.version;
    assert.equal(sent.length, last);
    for (const f of followers) assert.equal((await f.next(last)).answer.finished, true);
    const delays = sent.map(({ turn, at }, k) => (followers[1 - turn].messages.find((m) => m.answer.version === k + 1).at - at));
    delays.sort((a, b) => a - b);
    const q = (p) => delays[Math.min(delays.length - 1, Math.floor(p * delays.length))].toFixed(1);
    t.diagnostic(`${delays.length} changes, sent on one server, heard on the other's socket: median ${q(0.5)} ms, p99 ${q(0.99)} ms`);
    assert.ok(delays.at(-1) < 1000, "each change on both screens within a second");
    for (const f of followers) f.close();
  } finally {
    await stop();
  }
});

// A SQLite file is held by one server (below); PostgreSQL is shared.
test("PostgreSQL: two servers on one store share games, and one move sent to both counts once", async () => {
  const where = postgresql.uri;
  const one = await startServer(many, { store: where });
  const two = await startServer(many, { store: where });
  try {
    const { game: id } = (await call(one.url, "/api/games", {})).body;
    await call(one.url, `/api/games/${id}/flip`, { place: 0, version: 0 });
    await call(one.url, `/api/games/${id}/flip`, { place: 1, version: 1 });
    assert.equal((await playWholeGame(two.url, id)).last.finished, true);
    for (let round = 0; round < 5; round++) {
      const { game } = (await call(two.url, "/api/games", {})).body;
      const flip = (server, body) => call(server.url, `/api/games/${game}/flip`, body);
      await flip(one, { place: 3, version: 0 });
      const both = await Promise.all([flip(one, { place: 7, version: 1 }), flip(two, { place: 7, version: 1 })]);
      assert.deepEqual(both.map((a) => a.status), [200, 200]);
      assert.deepEqual(both[0].body, both[1].body);
      const now = (await call(one.url, `/api/games/${game}`)).body;
      assert.deepEqual([now.moves, now.version], [1, 2]);
      // Another move from that old version is refused, with the game as it is.
      const other = await flip(two, { place: 8, version: 1 });
      assert.equal(other.status, 409);
      // As it is: its clock has run on meanwhile.
      assert.deepEqual({ ...other.body.state, time_ms: 0 }, { ...now, time_ms: 0 });
    }
  } finally {
    await one.stop();
    await two.stop();
  }
});

// The database restarts under two servers while a game on two devices is
// played: the other server's listener has missed what was committed while
// it was away, so its sockets are told to read their game again, and the
// player's next change is taken on a fresh connection, not refused.
test("PostgreSQL restarted: the other device hears of the change made meanwhile", async (t) => {
  const { one, two, id, made, stop } = await twoServersTwoDevices();
  try {
    const other = await follow(two.url, id);
    await postgresql.restart();
    const restarted = performance.now();
    const flip = await call(one.url, `/api/games/${id}/flip`, { place: 0, version: 0 }, "POST", { "X-Memoria-Seat": made.token });
    assert.equal(flip.status, 200, JSON.stringify(flip.body));
    // The change itself, or word to read the game again, within a few
    // seconds: the listener comes back a second after it lost its link.
    const end = performance.now() + 10000;
    let heard = null;
    while (!heard && performance.now() < end) {
      heard = other.messages.find((m) => m.type === "reread" || m.answer?.version === flip.body.version);
      if (!heard) await new Promise((resolve) => setTimeout(resolve, 20));
    }
    assert.ok(heard, "the other device heard nothing within 10 s");
    t.diagnostic(`the other device heard ${heard.type === "reread" ? "to read again" : "the change"} ${(heard.at - restarted).toFixed(0)} ms after the restart`);
    if (heard.type === "reread") assert.equal((await call(two.url, `/api/games/${id}`)).body.version, flip.body.version);
    other.close();
  } finally {
    await stop();
  }
});

// Who is at the table, across servers: a seat is called away once its last
// socket has been closed for 10 s, and back when one opens, on either
// server; a socket that moves to the other server within the 10 s calls
// nobody away.
test("PostgreSQL: each device hears when the other has left for 10 s and when it is back, across servers", async (t) => {
  const { one, two, id, made, joined, stop } = await twoServersTwoDevices();
  const seated = async (base, token) => {
    const f = await follow(base, id);
    f.socket.send(JSON.stringify({ type: "seat", token }));
    return f;
  };
  const isPresence = (seat, here, after = 0) => (m) => m.type === "presence" && m.seat === seat && m.here === here && m.at > after;
  const sockets = [];
  try {
    const ana = await seated(one.url, made.token);
    sockets.push(ana);
    // Seated, the socket says so to every socket of the game, on both servers.
    const bia = await seated(two.url, joined.token);
    sockets.push(bia);
    await ana.until(isPresence(1, true), 2000, "word that Bia is here");
    for (const [said, error] of [["hello", /says only/], [{ type: "seat", token: "0".repeat(32) }, /no seat/]]) {
      const odd = await follow(two.url, id);
      sockets.push(odd);
      odd.socket.send(typeof said === "string" ? said : JSON.stringify(said));
      assert.match((await odd.until((m) => m.type === "error", 2000, "error")).error, error);
    }
    // A socket asks the store once: a second seat message is refused.
    bia.socket.send(JSON.stringify({ type: "seat", token: joined.token }));
    assert.match((await bia.until((m) => m.type === "error", 2000, "error")).error, /once/);
    // Bia's socket moves to the other server at once: she never left.
    const moved = performance.now();
    bia.close();
    sockets.push(await seated(one.url, joined.token));
    // Bia's last socket closes: away 10 s later, on the other server's socket.
    await new Promise((resolve) => setTimeout(resolve, 11000));
    assert.equal(ana.messages.find(isPresence(1, false, moved)), undefined, "called away though on another server");
    const closed = performance.now();
    sockets.pop().close();
    const away = await ana.until(isPresence(1, false, closed), 13000, "word that Bia has left");
    const waited = away.at - closed;
    t.diagnostic(`Bia called away ${waited.toFixed(0)} ms after her last socket closed`);
    assert.ok(waited >= 9500 && waited < 12500, `${waited} ms`);
    // A socket opened later hears who is away; Bia back is heard at once.
    const late = await seated(one.url, made.token);
    sockets.push(late);
    await late.until(isPresence(1, false), 2000, "word that Bia is away");
    const back = performance.now();
    sockets.push(await seated(two.url, joined.token));
    await ana.until(isPresence(1, true, back), 2000, "word that Bia is back");
  } finally {
    for (const f of sockets) f.close();
    await stop();
  }
});

// The database frozen (every process of its cluster stopped): no request
// waits past its deadline, and when it thaws the server serves again
// without a restart. Whatever happens, the cluster is thawed before the
// test ends, and on the test's exit.
test("PostgreSQL frozen: every request gets its 503 in time, and the server serves again after", async (t) => {
  const server = await startServer(many, { store: postgresql.uri });
  let frozen = [];
  const thaw = () => { for (const pid of frozen) try { process.kill(pid, "SIGCONT"); } catch { /* gone */ } };
  process.once("exit", thaw);
  try {
    const { game: id } = (await call(server.url, "/api/games", {})).body;
    assert.equal((await call(server.url, `/api/games/${id}/flip`, { place: 0 })).status, 200);
    frozen = postgresql.processes();
    for (const pid of frozen) process.kill(pid, "SIGSTOP");
    const timed = async (request) => {
      const start = performance.now();
      const got = await request();
      return { status: got.status, ms: performance.now() - start };
    };
    // A load balancer's check says so within its second.
    const health = await timed(() => call(server.url, "/api/health"));
    assert.equal(health.status, 503);
    assert.ok(health.ms < 2000, `the health check took ${health.ms} ms`);
    const answers = await Promise.all([
      ...Array.from({ length: 4 }, () => timed(() => call(server.url, `/api/games/${id}`))),
      ...Array.from({ length: 2 }, (_, k) => timed(() => call(server.url, `/api/games/${id}/flip`, { place: k + 1 }))),
      ...Array.from({ length: 2 }, () => timed(() => call(server.url, "/api/games", {}))),
    ]);
    const slowest = Math.max(...answers.map((a) => a.ms));
    t.diagnostic(`8 requests to a frozen store: all ${[...new Set(answers.map((a) => a.status))].join(", ")}, the slowest in ${slowest.toFixed(0)} ms`);
    assert.deepEqual(answers.map((a) => a.status), Array(8).fill(503));
    assert.ok(slowest < 6000, `the slowest waited ${slowest} ms`);
    thaw();
    frozen = [];
    let after = null;
    for (let tries = 0; tries < 40 && after?.status !== 200; tries++) {
      after = await call(server.url, `/api/games/${id}`);
      if (after.status !== 200) await new Promise((resolve) => setTimeout(resolve, 250));
    }
    assert.equal(after.status, 200, "the server serves again once the store thaws");
    assert.equal((await call(server.url, "/api/health")).status, 200);
    assert.equal((await call(server.url, `/api/games/${id}/flip`, { place: 5, version: after.body.version })).status, 200);
  } finally {
    thaw();
    process.removeListener("exit", thaw);
    await server.stop();
  }
});

// A SQLite file is served by one server, and only by one that can write it:
// anything else is refused at start with one line, before a player comes.
test("SQLite: a store another server holds, or one the server cannot write, is refused", async () => {
  const dir = mkdtempSync(join(tmpdir(), "jogar-web-claim-"));
  chmodSync(dir, 0o755);
  const file = join(dir, "games.sqlite3");
  const run = (command, args) => spawnSync(command, args, { encoding: "utf8", timeout: 10000 });
  try {
    const first = await startServer(many, { store: file });
    try {
      const second = run(program, ["--port", "0", "--store", file]);
      assert.equal(second.status, 1, second.stderr);
      assert.match(second.stderr, /^jogar-web: another jogar-web serves .*games\.sqlite3 .*\n$/);
      assert.equal(run(program, ["--store", file, "--check"]).status, 0);
    } finally {
      await first.stop();
    }
    // As a user who may not write it (root writes anything, so the test
    // runs the server as nobody then).
    const root = process.getuid() === 0;
    if (!root) chmodSync(file, 0o444);
    const args = ["--port", "0", "--store", file];
    // A copy of the program where nobody may run it, whatever folder the
    // build is in.
    const copy = join(dir, "jogar-web");
    copyFileSync(program, copy);
    chmodSync(copy, 0o755);
    const refused = root ? run("runuser", ["-u", "nobody", "--", copy, ...args]) : run(program, args);
    assert.equal(refused.status, 1, refused.stderr);
    assert.match(refused.stderr, /^jogar-web: cannot write .*\n$/);
    assert.equal(existsSync(`${file}-shm`), false, "nothing left behind that would stop the next start");
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test("--check says what the store holds", async () => {
  const { execFile } = await import("node:child_process");
  const { promisify } = await import("node:util");
  const run = promisify(execFile);
  const file = join(folder, "checked.sqlite3");
  const server = await startServer([], { store: file });
  await call(server.url, "/api/games", {});
  await server.stop();
  const { stdout } = await run(process.env.JOGAR_WEB, ["--store", file, "--check"]);
  assert.equal(stdout, `store: ${file}\nschema version: 8\ngames: 1 (1 unfinished, 0 finished)\nchanges: 0\n`);
});
