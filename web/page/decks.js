// Decks: the faces that a game's eight pairs wear. The built-in pictures are
// the page's own drawings. An installed deck comes from the server at
// /decks/NAME.json, which the service worker keeps; a deck of one's own is
// kept in this browser (IndexedDB) as its file's text, and sent to the
// server, which names it by its digest, for a game played there. Every deck
// made or imported here is checked by the engine (game.wasm), as the server
// and the terminal game check it.
"use strict";

const DECK = TABLE.deck;
// A deck of one's own, on this device: "own-" and 16 hexadecimal digits.
const OWN_PREFIX = "own-";
// Sixteen pictures and their words fit the deck file's cap.
const PICTURE_BUDGET = Math.min(DECK.pictureBytes, Math.floor((DECK.fileBytes * 3) / 4 / 16) - 1024);
const PICTURE_SIDE = 512;

// Decks by name, each pair as its two faces.
const deckData = new Map();

function pairsOf(file) {
  return { title: file.title, language: file.language ?? "", pairs: file.pairs.map((pair) => (Array.isArray(pair) ? pair : [pair, pair])) };
}

// The browser's store of one's own decks: {id, text}.
function ownStore(mode) {
  return new Promise((resolve, reject) => {
    const opening = indexedDB.open("memoria-decks", 1);
    opening.onupgradeneeded = () => opening.result.createObjectStore("decks", { keyPath: "id" });
    opening.onerror = () => reject(opening.error);
    opening.onsuccess = () => resolve(opening.result.transaction("decks", mode).objectStore("decks"));
  });
}

function done(request) {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

async function ownDecks() {
  try {
    return (await done((await ownStore("readonly")).getAll())).map((d) => ({ id: d.id, text: d.text, file: JSON.parse(d.text) }));
  } catch {
    return [];
  }
}

async function ownDeckText(id) {
  return (await done((await ownStore("readonly")).get(id)))?.text;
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

// The engine's verdict on a deck file's text, then this browser's on each
// of its pictures: the deck, or why not.
async function checkedDeck(text) {
  let module;
  try {
    module = await import("./offline.mjs");
  } catch {
    return { error: t("deck-needs-engine") };
  }
  const read = module.readDeck(text);
  if (read.error) return { error: t("deck-refused", read.error) };
  const pairs = read.deck.pairs.map((pair) => (Array.isArray(pair) ? pair : [pair]));
  for (const [p, pair] of pairs.entries()) {
    for (const [f, face] of pair.entries()) {
      if (face.picture && !(await draws(face.picture))) return { error: t("picture-undrawn", p + 1, f + 1) };
    }
  }
  return read;
}

// A picture's bytes with nothing but its pixels and colour: a JPEG without
// its APP1 to APP15 segments (a canvas writes a colour profile), a PNG
// without its ancillary chunks.
function bare(url) {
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

// Keeps a deck file that the engine takes; its ID, or why not.
async function keepOwnDeck(text) {
  const read = await checkedDeck(text);
  if (read.error) return read;
  const id = OWN_PREFIX + randomHex().slice(0, 16);
  await done((await ownStore("readwrite")).put({ id, text }));
  deckData.set(id, pairsOf(JSON.parse(text)));
  return { id, title: read.deck.title };
}

// The deck a game names, for its faces; null for the built-in pictures, or
// when it cannot be had (then the cards show their numbers).
async function deckFor(name) {
  if (!name || name === DECK.builtIn) return null;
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
async function installedDecks() {
  try {
    if (navigator.onLine === false) throw new Error("offline");
    const listed = await (await fetch("/api/decks", { signal: AbortSignal.timeout(3000) })).json();
    localStorage.setItem("installed-decks", JSON.stringify(listed.decks));
    return listed.decks;
  } catch {
    try {
      return JSON.parse(localStorage.getItem("installed-decks") || "[]");
    } catch {
      return [];
    }
  }
}

// A deck of one's own sent to the server, for a game played there: its
// name there, or null without a server. A refusal the server gives is thrown.
async function sentDeck(id) {
  const text = await ownDeckText(id);
  // A deck of pictures is megabytes from a phone: it has as long as the
  // server gives its body, not a move's few seconds.
  const sent = await onServer("/api/decks", JSON.parse(text), {}, DECK.sendMs);
  if (sent) deckData.set(sent.deck, deckData.get(id) ?? pairsOf(JSON.parse(text)));
  return sent?.deck ?? null;
}

// A picture from the device redrawn through a canvas, at most 512 px a
// side: only its pixels are kept. PNG, or JPEG of a lower quality until it
// fits its share of the deck.
async function redrawn(file) {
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
const faceWords = (face) => face.text ?? face.alt;

// Speech, when the player asks for it: a face in its own language.
function speak(words, lang) {
  if (localStorage.getItem("read-aloud") !== "on" || !("speechSynthesis" in window)) return;
  const utterance = new SpeechSynthesisUtterance(words);
  utterance.lang = lang;
  speechSynthesis.cancel();
  speechSynthesis.speak(utterance);
}

// A flip, a pair and a miss, played with Web Audio when the player asks.
let audio = null;
function sound(kind) {
  if (localStorage.getItem("sounds") !== "on" || !window.AudioContext) return;
  audio ??= new AudioContext();
  const notes = { flip: [660], pair: [523, 784], miss: [392, 294] }[kind];
  notes.forEach((frequency, i) => {
    const at = audio.currentTime + i * 0.12;
    const tone = audio.createOscillator();
    const loudness = audio.createGain();
    tone.frequency.value = frequency;
    tone.type = kind === "flip" ? "triangle" : "sine";
    loudness.gain.setValueAtTime(0.15, at);
    loudness.gain.exponentialRampToValueAtTime(0.001, at + (kind === "flip" ? 0.08 : 0.2));
    tone.connect(loudness).connect(audio.destination);
    tone.start(at);
    tone.stop(at + 0.25);
  });
}

// The deck maker: eight pairs, each card a word or a picture (and what it
// shows); an empty second card makes both cards of the pair the same.
function makerRows() {
  const box = $("maker-pairs");
  box.replaceChildren(...Array.from({ length: TABLE.places / 2 }, (_, pair) => {
    const set = document.createElement("fieldset");
    const legend = document.createElement("legend");
    legend.textContent = t("pair-n", pair + 1);
    set.append(legend);
    for (let card = 0; card < 2; card++) {
      const row = document.createElement("p");
      row.className = "maker-card";
      const word = document.createElement("input");
      word.maxLength = DECK.text * 2; // characters, which may be two code units
      word.className = "maker-word";
      word.setAttribute("aria-label", `${t("pair-n", pair + 1)}, ${t("card-n", card + 1)}`);
      word.required = card === 0;
      word.placeholder = t("card-n", card + 1);
      const picture = document.createElement("input");
      picture.type = "file";
      picture.accept = "image/*";
      picture.setAttribute("capture", "");
      picture.setAttribute("aria-label", `${t("pair-n", pair + 1)}, ${t("card-n", card + 1)} ${t("picture-of")}`);
      const preview = document.createElement("img");
      preview.alt = "";
      preview.hidden = true;
      picture.addEventListener("change", async () => {
        const file = picture.files[0];
        if (!file) return;
        try {
          preview.src = await redrawn(file);
          preview.hidden = false;
          word.placeholder = t("alt-of");
          word.setAttribute("aria-label", `${t("pair-n", pair + 1)}, ${t("alt-of")}`);
          word.required = true;
        } catch {
          $("maker-error").textContent = t("deck-refused", file.name);
        }
      });
      const lang = document.createElement("input");
      lang.className = "maker-language";
      lang.size = 4;
      lang.maxLength = DECK.language;
      lang.placeholder = t("language-short");
      lang.setAttribute("aria-label", `${t("pair-n", pair + 1)}, ${t("card-language", card + 1)}`);
      row.append(word, lang, picture, preview);
      set.append(row);
    }
    return set;
  }));
}

// The maker's deck as a deck file, its words in NFC.
function makerFile() {
  const words = (text) => text.normalize("NFC").trim();
  const deckLanguage = words($("maker-language").value);
  const pairs = [...$("maker-pairs").querySelectorAll("fieldset")].map((set) => {
    const faces = [...set.querySelectorAll(".maker-card")].map((row) => {
      const text = words(row.querySelector(".maker-word").value);
      const lang = words(row.querySelector(".maker-language").value);
      const preview = row.querySelector("img");
      if (!preview.hidden) return { picture: preview.src, alt: text };
      if (!text) return null;
      return lang && lang !== deckLanguage ? { text, language: lang } : { text };
    }).filter(Boolean);
    return faces.length === 2 ? faces : faces[0] ?? { text: "" };
  });
  const file = { memoria_deck: 1, title: words($("maker-name").value), pairs };
  if (deckLanguage) file.language = deckLanguage;
  return file;
}

function openMaker() {
  $("maker-name").value = "";
  $("maker-language").value = language;
  $("maker-error").textContent = "";
  makerRows();
  opened($("maker"));
}

async function makerClosed() {
  const maker = $("maker");
  if (maker.returnValue !== "save") return;
  const kept = await keepOwnDeck(JSON.stringify(makerFile()));
  if (kept.error) {
    $("maker-error").textContent = kept.error;
    maker.showModal();
    return;
  }
  localStorage.setItem("deck", kept.id);
  await deckChoices();
  $("deck-note").textContent = t("deck-saved", kept.title);
}

async function importDeck() {
  const file = $("deck-file").files[0];
  $("deck-file").value = "";
  if (!file) return;
  const kept = file.size > DECK.fileBytes ? { error: t("deck-refused", `${DECK.fileBytes / 1048576} MiB`) }
    : await keepOwnDeck(await file.text());
  $("deck-note").textContent = kept.error ?? t("deck-saved", kept.title);
  if (kept.error) return;
  localStorage.setItem("deck", kept.id);
  await deckChoices();
}

// The chosen deck of one's own, as a file to keep or to give.
async function exportDeck() {
  const id = $("deck").value;
  const text = id.startsWith(OWN_PREFIX) ? await ownDeckText(id) : null;
  if (!text) return;
  const link = document.createElement("a");
  link.href = URL.createObjectURL(new Blob([text], { type: "application/json" }));
  link.download = `${JSON.parse(text).title.replace(/[^\p{L}\p{N}-]+/gu, "-").toLowerCase() || "deck"}.json`;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}

// The dialog's choice of deck: the built-in pictures, the server's, one's own.
async function deckChoices() {
  const select = $("deck");
  const chosen = localStorage.getItem("deck") ?? DECK.builtIn;
  const group = (label, decks) => {
    const g = document.createElement("optgroup");
    g.label = label;
    g.append(...decks.map((d) => new Option(d.title, d.deck, false, d.deck === chosen)));
    return g;
  };
  const [installed, own] = await Promise.all([installedDecks(), ownDecks()]);
  select.replaceChildren(new Option(t("built-in-deck"), DECK.builtIn, false, chosen === DECK.builtIn));
  if (installed.length) select.append(group(t("installed-decks"), installed));
  if (own.length) select.append(group(t("own-decks"), own.map((d) => ({ deck: d.id, title: d.file.title }))));
  if (select.value !== chosen) select.value = DECK.builtIn;
  $("export-deck").disabled = !select.value.startsWith(OWN_PREFIX);
}

function deckControls() {
  $("make-deck").addEventListener("click", openMaker);
  $("maker").addEventListener("close", makerClosed);
  $("import-deck").addEventListener("click", () => $("deck-file").click());
  $("deck-file").addEventListener("change", importDeck);
  $("export-deck").addEventListener("click", exportDeck);
  $("deck").addEventListener("change", () => {
    localStorage.setItem("deck", $("deck").value);
    $("export-deck").disabled = !$("deck").value.startsWith(OWN_PREFIX);
  });
}
