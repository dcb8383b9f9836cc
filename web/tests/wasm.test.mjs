// The page's exchange with memoria.wasm, against the native memoria: every
// request of a large table, judged by both, must give the same exit status,
// the same console bytes and the same reply record.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { test } from "node:test";
import { promisify } from "node:util";
import { judgeMove, runProgram } from "../page/judge.mjs";

const run = promisify(execFile);
const module = new WebAssembly.Module(readFileSync(process.env.MEMORIA_WASM));

// memoria run natively in a folder of its own, as the tests of the judge do.
async function native(request) {
  const folder = mkdtempSync(join(tmpdir(), "memoria-wasm-test-"));
  try {
    const file = join(folder, "conector.txt");
    if (request !== null) writeFileSync(file, request);
    let status = 0;
    let out;
    try {
      out = await run(process.env.MEMORIA, [], { cwd: folder, encoding: "buffer" });
    } catch (failed) {
      status = failed.code;
      out = failed;
    }
    return { status, stdout: out.stdout, stderr: out.stderr, reply: existsSync(file) ? readFileSync(file) : null };
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

function inPage(request) {
  const files = new Map(request === null ? [] : [["conector.txt", Uint8Array.from(Buffer.from(request, "latin1"))]]);
  const got = runProgram(module, files);
  const reply = files.get("conector.txt");
  return { status: got.status, stdout: Buffer.from(got.stdout), stderr: Buffer.from(got.stderr), reply: reply ? Buffer.from(reply) : null };
}

// Every pair of board positions, and requests that are not moves.
const requests = [];
for (let a = -1; a <= 16; a++) for (let b = -1; b <= 16; b++) requests.push(`${a} ${b}\r\n`);
requests.push("", "\r\n", "2 3", "2 3\n", " 2 \t 3 \r\n", "2\r\n3\r\n", "2 3 4\r\n", "x y\r\n", "02 003\r\n",
  "+2 3\r\n", "99999999999999999999 1\r\n", "2 3\r\n2 3 \r\n1 \r\n1 \r\n0", "\u00e3 1\r\n", "1".repeat(5000), null);

test("memoria.wasm in the page's host answers every request as the native memoria does", async () => {
  assert.ok(requests.length > 300);
  for (const request of requests) {
    const want = await native(request);
    const got = inPage(request);
    const shown = JSON.stringify(request);
    assert.equal(got.status, want.status, shown);
    assert.deepEqual(got.stdout, want.stdout, shown);
    // The C libraries word their reasons apart; the line's head is the program's.
    assert.equal(got.stderr.toString().split(": ").slice(0, 2).join(": "), want.stderr.toString().split(": ").slice(0, 2).join(": "), shown);
    assert.deepEqual(got.reply, want.reply, shown);
  }
});

test("a judged move is read back as front ends read it", () => {
  assert.deepEqual(judgeMove(module, 2, 3), { record: "2 3 \r\n2 3 \r\n1 \r\n1 \r\n0", console: "deu certo\r\n1" });
  assert.deepEqual(judgeMove(module, 0, 2).console, "não são iguais \r\n0");
  // A move off the board is judged and locked: the reply gives verdict 0.
  assert.deepEqual(judgeMove(module, 16, 2), { record: "16 2 \r\n16 2 \r\n0 \r\n0 \r\n0", console: "travado\r\n0" });
  // Each move is a fresh instance: nothing is carried over.
  for (let i = 0; i < 50; i++) assert.equal(judgeMove(module, i % 2 ? 4 : 6, i % 2 ? 5 : 7).console, "deu certo\r\n1");
});

// The engine's deck reader in game.wasm, as the page runs it on a deck
// made or imported there: the shipped decks taken, and one refusal of each
// kind, each naming where its fault is.
test("game.wasm reads deck files with the engine's checks", () => {
  const engineModule = new WebAssembly.Module(readFileSync(join(dirname(process.env.MEMORIA_WASM), "game.wasm")));
  const ENOSYS = 52;
  const unused = { fd_write: () => ENOSYS, fd_seek: () => ENOSYS, fd_close: () => ENOSYS };
  const engine = new WebAssembly.Instance(engineModule, { wasi_snapshot_preview1: unused }).exports;
  engine._initialize();
  const read = (text) => {
    const bytes = new TextEncoder().encode(text);
    const at = engine.request_buffer(bytes.length); // may grow the memory: first
    new Uint8Array(engine.memory.buffer, at, bytes.length).set(bytes);
    const out = engine.deck_answer();
    return JSON.parse(new TextDecoder().decode(new Uint8Array(engine.memory.buffer, out, engine.answer_size())));
  };
  const decks = join(dirname(fileURLToPath(import.meta.url)), "..", "decks");
  for (const name of readdirSync(decks)) {
    const text = readFileSync(join(decks, name), "utf8");
    const reply = read(text);
    assert.equal(reply.status, 200, `${name}: ${reply.answer.error}`);
    assert.equal(reply.answer.title, JSON.parse(text).title);
    assert.equal(reply.answer.pairs.length, 8);
  }
  const letters = JSON.parse(readFileSync(join(decks, "letras.json"), "utf8"));
  const changed = (change) => { const d = structuredClone(letters); change(d); return JSON.stringify(d); };
  const cases = [
    ["{", "a JSON object"],
    [changed((d) => { d.pairs.pop(); }), "a list of 8 pairs"],
    [changed((d) => { d.pairs[2][1].text = "x".repeat(25); }), "pair 3, face 2: a text is 1 to 24"],
    [changed((d) => { d.pairs[3][0].text = "\u03a3"; d.pairs[4][0].text = "\u03c2"; }), "pair 5, face 1: it is a face of pair 4 too"],
    [changed((d) => { d.pairs[0][0] = { picture: "data:image/png;base64,AAAA", alt: "A" }; }), "pair 1, face 1: the picture's bytes are not a PNG"],
  ];
  for (const [text, refusal] of cases) {
    const reply = read(text);
    assert.equal(reply.status, 400);
    assert.ok(reply.answer.error.includes(refusal), `${reply.answer.error} lacks ${refusal}`);
  }
  // 4 MiB of "[" is refused at its second byte: quickly, and in memory
  // that holds the text and little more (a reader of the whole would
  // need hundreds of MiB, and abort the module).
  const brackets = "[".repeat(4 * 1048576);
  read(brackets.slice(0, 16)); // the request's buffer grown once
  const before = engine.memory.buffer.byteLength;
  const started = performance.now();
  assert.match(read(brackets).answer.error, /a JSON object/);
  const took = performance.now() - started;
  const grown = (engine.memory.buffer.byteLength - before) / 1048576;
  console.log(`# 4 MiB of "[": ${took.toFixed(0)} ms, memory ${grown.toFixed(1)} MiB more`);
  assert.ok(took < 100, `${took} ms`);
  assert.ok(grown < 8, `${grown} MiB`);
});
