// Decks: the faces that a game's eight pairs wear. An installed deck, the
// built-in one among them, comes from the server at /decks/NAME.json, which
// the service worker keeps; the built-in deck's faces are the page's own
// drawings, named in the player's language; a deck of one's own is
// kept in this browser (IndexedDB) as its file's text, and sent to the
// server, which names it by its digest, for a game played there. Every deck
// made or imported here is checked by the engine (game.wasm), as the server
// and the terminal game check it.
import { browserId, randomHex } from "./ids.mjs";
import { Answered } from "./net.mjs";
import { kept } from "./store.mjs";
import { TABLE } from "./table.mjs";
import { t } from "./words.mjs";

const DECK = TABLE.deck;
// A deck of one's own, on this device: "own-" and 16 hexadecimal digits.
export const OWN_PREFIX = "own-";
// A photo as a card shows it, small enough that a deck of eight photos is
// well under a megabyte to send from a school's link (sixteen, about one).
const PICTURE_BUDGET = Math.min(DECK.pictureBytes, 48 * 1024);
const PICTURE_SIDE = 384;

// Whether the page draws a deck's faces itself: the built-in deck's.
export const drawnHere = (name) => name === DECK.builtIn;

// The deck chosen for the next game: the built-in one until another is.
export const chosenDeck = () => localStorage.getItem("deck") ?? DECK.builtIn;

// A deck's title as the page shows it.
export const titleOf = (name, title) => (drawnHere(name) ? t("built-in-deck") : title);

// Decks by name, each pair as its two faces.
export const deckData = new Map();

function pairsOf(file) {
  return { title: file.title, language: file.language ?? "", pairs: file.pairs.map((pair) => (Array.isArray(pair) ? pair : [pair, pair])) };
}

// One's own decks, as this browser keeps them: {id, text}.
export async function ownDecks() {
  try {
    return (await kept("decks", "readonly", (decks) => decks.getAll())).map((d) => ({ id: d.id, text: d.text, file: JSON.parse(d.text) }));
  } catch {
    return [];
  }
}

export async function ownDeckText(id) {
  return (await kept("decks", "readonly", (decks) => decks.get(id)))?.text;
}

// A data: URL's bytes.
function bytesOf(url) {
  return Uint8Array.from(atob(url.slice(url.indexOf(",") + 1)), (c) => c.charCodeAt(0));
}

// Whether this browser draws the picture of a data: URL: decoded whole, as
// createImageBitmap does from a Blob (an Image's decode() reads little
// more than the size).
async function draws(url) {
  try {
    const type = url.slice("data:".length, url.indexOf(";"));
    (await createImageBitmap(new Blob([bytesOf(url)], { type }))).close();
    return true;
  } catch {
    return false;
  }
}

// A fault the page finds itself, as a refusal's body: refusals.mjs words it.
export const pageFault = (code, params = {}) => ({ fault: { code, params } });

// The engine's verdict on a deck file's text, then this browser's on each
// of its pictures: the deck ({deck}), or why not ({fault}).
async function checkedDeck(text) {
  let module;
  try {
    module = await import("./offline.mjs");
  } catch {
    return pageFault("deck_needs_engine");
  }
  const read = module.readDeck(text);
  if (read.fault) return read;
  const pairs = read.deck.pairs.map((pair) => (Array.isArray(pair) ? pair : [pair]));
  for (const [p, pair] of pairs.entries()) {
    for (const [f, face] of pair.entries()) {
      if (face.picture && !(await draws(face.picture))) return pageFault("picture_undrawn", { pair: p + 1, face: f + 1 });
    }
  }
  return read;
}

// A picture's bytes with nothing but its pixels and colour: a JPEG without
// its APP1 to APP15 segments (a canvas writes a colour profile), a PNG
// without its ancillary chunks.
export function bare(url) {
  const comma = url.indexOf(",");
  const bytes = bytesOf(url);
  const kept = [];
  if (url.startsWith("data:image/png")) {
    kept.push(bytes.subarray(0, 8));
    for (let at = 8; at + 12 <= bytes.length;) {
      const end = at + 12 + new DataView(bytes.buffer).getUint32(at);
      const critical = bytes[at + 4] >= 0x41 && bytes[at + 4] <= 0x5a; // a capital letter
      if (critical) kept.push(bytes.subarray(at, end));
      at = end;
    }
  } else {
    kept.push(bytes.subarray(0, 2));
    let at = 2;
    // Segments to the first scan; the scans and their data as they are.
    while (at + 4 <= bytes.length && bytes[at + 1] !== 0xda) {
      const end = at + 2 + ((bytes[at + 2] << 8) | bytes[at + 3]);
      if (bytes[at + 1] < 0xe1 || bytes[at + 1] > 0xef) kept.push(bytes.subarray(at, end));
      at = end;
    }
    kept.push(bytes.subarray(at));
  }
  let binary = "";
  for (const part of kept) for (const b of part) binary += String.fromCharCode(b);
  return `${url.slice(0, comma + 1)}${btoa(binary)}`;
}

// Keeps a deck file that the engine takes, as the deck `id` (a deck edited)
// or as a new one: {id, title, again} (again: the very file was kept
// already, and is not listed twice), or {fault}.
export async function keepOwnDeck(text, id = null) {
  const read = await checkedDeck(text);
  if (read.fault) return read;
  const same = id ? null : (await ownDecks()).find((d) => d.text === text);
  if (same) return { id: same.id, title: read.deck.title, again: true };
  id ??= OWN_PREFIX + randomHex(8);
  await kept("decks", "readwrite", (decks) => decks.put({ id, text }));
  forgetSent(id);
  deckData.set(id, pairsOf(JSON.parse(text)));
  keepStorage();
  return { id, title: read.deck.title, again: false };
}

export async function deleteOwnDeck(id) {
  await kept("decks", "readwrite", (decks) => decks.delete(id));
  forgetSent(id);
  deckData.delete(id);
}

// A browser may clear the storage of a site it has not seen for a while:
// asked to keep it, it may (it tells no one whether it did).
function keepStorage() {
  navigator.storage?.persist?.().catch(() => {});
}

// The deck a game names, for its faces; null when it cannot be had (then
// the cards show their numbers).
export async function deckFor(name) {
  if (deckData.has(name)) return deckData.get(name);
  try {
    const text = name.startsWith(OWN_PREFIX) ? await ownDeckText(name)
      : await (await fetch(`/decks/${name}.json`)).text();
    deckData.set(name, pairsOf(JSON.parse(text)));
    return deckData.get(name);
  } catch {
    return null;
  }
}

// The installed decks, as the server lists them; the last list heard, with
// no server to ask.
export async function installedDecks() {
  try {
    if (navigator.onLine === false) throw new Error("offline");
    const listed = await (await fetch("/api/decks", { signal: AbortSignal.timeout(3000) })).json();
    localStorage.setItem("installed-decks", JSON.stringify(listed.decks));
    return listed.decks;
  } catch {
    // With none heard yet (a static host has no list), the built-in deck.
    try {
      return JSON.parse(localStorage.getItem("installed-decks")) ?? [{ deck: DECK.builtIn }];
    } catch {
      return [{ deck: DECK.builtIn }];
    }
  }
}

// A deck of one's own sent to the server, for a game played there: its
// name there. Sent once, however often it is asked for; not sent again
// while the server still holds it (the name it gave is asked after with
// its ETag, which names it by its digest). `progress(sent, whole)` hears
// the bytes go. Thrown: a refusal the server gives (Answered), or an
// Error in the page's words when it cannot be sent.
const sending = new Map();
const sentKey = (id) => `sent:${id}`;
export function sendDeck(id, progress = () => {}) {
  if (!sending.has(id)) {
    const send = sendOnce(id, progress);
    sending.set(id, send);
    send.catch(() => {}).finally(() => sending.delete(id));
  }
  return sending.get(id);
}

async function sendOnce(id, progress) {
  const known = localStorage.getItem(sentKey(id));
  const text = await ownDeckText(id);
  if (!text) throw new Error(t("deck-unsent"));
  if (known && (await held(known))) return had(known, id, text);
  const name = await upload(text, progress);
  localStorage.setItem(sentKey(id), name);
  return had(name, id, text);
}

function had(name, id, text) {
  deckData.set(name, deckData.get(id) ?? pairsOf(JSON.parse(text)));
  return name;
}

// Whether the server holds a sent deck: its copy's ETag still good, as
// the server says (a copy kept here says nothing of the server's).
async function held(name) {
  try {
    const asked = await fetch(`/decks/${name}.json`, { headers: { "If-None-Match": `"${name}"` }, signal: AbortSignal.timeout(5000) });
    return asked.status === 304;
  } catch {
    return false;
  }
}

// A deck file sent as the server takes a large body: as long as the link
// needs, within the server's own limit, its bytes counted as they go
// (fetch tells no progress of a body sent).
function upload(text, progress) {
  return new Promise((resolve, reject) => {
    const request = new XMLHttpRequest();
    request.open("POST", "/api/decks");
    request.setRequestHeader("Content-Type", "application/json");
    request.setRequestHeader("X-Memoria-Browser", browserId());
    request.timeout = DECK.sendMs;
    request.upload.addEventListener("progress", (event) => progress(event.loaded, event.total));
    request.addEventListener("load", () => {
      let data = {};
      try {
        data = JSON.parse(request.responseText);
      } catch {
        // An answer that is not the API's: a failure like any other.
      }
      if (request.status >= 200 && request.status < 300 && data.deck) resolve(data.deck);
      else if (data.code && request.status < 500) reject(new Answered(request.status, data));
      else reject(new Error(t("deck-unsent")));
    });
    for (const failed of ["error", "timeout", "abort"]) request.addEventListener(failed, () => reject(new Error(t("deck-unsent"))));
    request.send(text);
  });
}

// A deck edited or deleted is sent afresh.
export const forgetSent = (id) => localStorage.removeItem(sentKey(id));

// A picture from the device redrawn through a canvas, at most 512 px a
// side: only its pixels are kept. PNG, or JPEG of a lower quality until it
// fits its share of the deck.
export async function redrawn(file) {
  const bitmap = await createImageBitmap(file);
  const scale = Math.min(1, PICTURE_SIDE / Math.max(bitmap.width, bitmap.height));
  const canvas = document.createElement("canvas");
  canvas.width = Math.max(1, Math.round(bitmap.width * scale));
  canvas.height = Math.max(1, Math.round(bitmap.height * scale));
  const context = canvas.getContext("2d");
  context.fillStyle = "#fff"; // JPEG has no transparency
  context.fillRect(0, 0, canvas.width, canvas.height);
  context.drawImage(bitmap, 0, 0, canvas.width, canvas.height);
  bitmap.close();
  const bytes = (url) => Math.floor(((url.length - url.indexOf(",") - 1) * 3) / 4);
  let url = bare(canvas.toDataURL("image/png"));
  for (let quality = 0.9; bytes(url) > PICTURE_BUDGET && quality > 0.05; quality -= 0.1)
    url = bare(canvas.toDataURL("image/jpeg", quality));
  return url;
}

// The words a face says: its text, or what its picture shows.
export const faceWords = (face) => face.text ?? face.alt;
