// Games played on this device, with no server: the page hands this module
// what it would send jogar-web (the method, the path, the body's text) and
// gets back what jogar-web would answer. Reading each body, the rules and
// every refusal are the engine's, compiled to game.wasm; every verdict is
// memoria.wasm's, run by judge.mjs. This module only finds the route, keeps
// the games in the browser's IndexedDB (each change stored before it is
// answered, so that a reload finds it) and carries the engine's questions
// to the judge.
import { randomHex } from "./ids.mjs";
import { judgeMove } from "./judge.mjs";
import { inTransaction } from "./store.mjs";
import { TABLE } from "./table.mjs";

const { routes, notFound, notAllowed, offlineKeptDays } = TABLE;
const KEPT_MS = offlineKeptDays * 24 * 3600 * 1000;

async function compiled(name) {
  const response = await fetch(new URL(name, import.meta.url));
  if (!response.ok) throw new Error(`${name}: ${response.status}`);
  return WebAssembly.compile(await response.arrayBuffer());
}

const [judge, engineModule] = await Promise.all([compiled("memoria.wasm"), compiled("game.wasm")]);
// The engine writes nothing and reads no file: the only system calls it
// names are the ones its C++ library's abort path would make, and here they
// answer ENOSYS.
const ENOSYS = 52;
const unused = { fd_write: () => ENOSYS, fd_seek: () => ENOSYS, fd_close: () => ENOSYS };
const engine = new WebAssembly.Instance(engineModule, { wasi_snapshot_preview1: unused }).exports;
engine._initialize();

// One exchange with the engine: a text in through its memory (a request in
// JSON, or a deck file for `exchange` deck_answer), a JSON text back.
function ask(question, exchange = "answer") {
  const text = new TextEncoder().encode(typeof question === "string" ? question : JSON.stringify(question));
  const at = engine.request_buffer(text.length);
  new Uint8Array(engine.memory.buffer, at, text.length).set(text);
  const out = engine[exchange]();
  return JSON.parse(new TextDecoder().decode(new Uint8Array(engine.memory.buffer, out, engine.answer_size())));
}

const replied = (reply) => ({ status: reply.status, data: reply.status < 300 ? { ...reply.answer, offline: true } : reply.answer });

// A request on a kept game (record null when there is none): the engine's
// answer, the judge asked when the engine needs a verdict, and the record
// changed when the game is.
function play(record, question) {
  question.game = record?.game ?? null;
  let reply = ask(question);
  if (reply.judge) {
    try {
      const judged = judgeMove(judge, reply.judge[0], reply.judge[1]);
      reply = ask({ ...question, record: judged.record, console: judged.console });
    } catch (error) {
      console.error(`memoria.wasm: ${error.message}`);
      reply = ask({ ...question, judge_failed: true });
    }
  }
  if (reply.repeat_of !== undefined) return { status: 200, data: { ...JSON.parse(record.answers[reply.repeat_of]), offline: true } };
  if (!reply.game) return replied(reply);
  const keep = { id: reply.game.id, game: reply.game, answers: { ...(record?.answers ?? {}) } };
  if (reply.version !== undefined) keep.answers[reply.version] = JSON.stringify(reply.answer);
  return { ...replied(reply), keep };
}

// Runs `work` on the kept games in one transaction: read, engine, change,
// and the change stored before the answer is given.
async function onGames(work) {
  return (await inTransaction("games", "readwrite", work)).answer;
}

// A game kept before the engine ran here: the engine plays its moves again.
const current = (record) => (record && !record.game ? play(null, { action: "legacy", legacy: record }).keep : record);

function onGame(id, question) {
  return onGames((games) => {
    const result = {};
    games.get(id).onsuccess = (event) => {
      result.answer = play(current(event.target.result) ?? null, question);
      if (result.answer.keep) games.put(result.answer.keep);
    };
    return result;
  });
}

function create(question) {
  const now = Date.now();
  return onGames((games) => {
    const result = { answer: play(null, { ...question, id: randomHex(16), seed: randomHex(8) }) };
    if (!result.answer.keep) return result;
    games.openCursor().onsuccess = (event) => {
      const cursor = event.target.result;
      if (!cursor) return;
      if ((cursor.value.game?.changed_ms ?? cursor.value.changed_ms) < now - KEPT_MS) cursor.delete();
      cursor.continue();
    };
    games.add(result.answer.keep);
    return result;
  });
}

// Answers a request of the page's API as jogar-web would: a status and its
// JSON body. `body` is the request's text, as the server would read it.
// A deck file's text checked by the engine, as the server checks it: the
// deck as read ({deck}), or why it is refused ({fault}: the refusal's body,
// its code and parameters).
export function readDeck(text) {
  const reply = ask(text, "deck_answer");
  return reply.status === 200 ? { deck: reply.answer } : { fault: reply.answer };
}

export function answer(method, path, body = "") {
  const matching = routes.map((route) => ({ route, match: new RegExp(route.pattern).exec(path) })).filter((r) => r.match);
  const route = matching.find((r) => r.route.method === method);
  if (!route) return Promise.resolve({ status: matching.length ? 405 : 404, data: matching.length ? notAllowed : notFound });
  const question = { action: route.route.name, body, now: Date.now() };
  if (question.action === "create") return create(question);
  const id = route.match[1];
  if (id === undefined) return Promise.resolve(play(null, question));
  return onGame(id, question);
}
