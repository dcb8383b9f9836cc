// The browser side of jogar-web: it draws the sixteen places, asks the
// server to turn a card or judge a move, and shows what comes back. It knows
// no card until the server shows it. With no server to reach, it asks
// offline.mjs the same questions, and the game is played on this device.
// Its words are in words.js; what it knows of the game's rules and the
// server's routes, in table.js, which the build makes from their one home.
"use strict";

const PLACES = TABLE.places;
const SIZE = Math.sqrt(PLACES);
const game = {
  id: null, version: 0, moves: 0, finished: true, faces: {}, found: {}, up: [], shownMiss: [],
  busy: false, players: [], turn: 0, paused: false,
  seats: null, // for a game on two devices, which seats are taken
  you: null,   // and which one this browser holds
  offline: false, // played on this device (offline.mjs), not on the server
  deck: TABLE.deck.builtIn, // its deck's name
  deckData: null, // its faces, once had; null for the built-in pictures
  sides: {}, // which of its pair's two faces each card shown wears
};
// The computer's cards are turned at about a person's pace.
const COMPUTER_PAUSE_MS = 900;
const cards = [];
const RETRY_MS = 2000;
// A request unanswered this long is taken as lost: above the server's own
// deadlines on its store (5 s) and its judge (2 s).
const REQUEST_DEADLINE_MS = 10000;
// How long a new game waits for the server before it is played offline.
const SERVER_WAIT_MS = 5000;

const $ = (id) => document.getElementById(id);
const SVG = "http://www.w3.org/2000/svg";

// The player's language: the one chosen on this page before, else the
// first of the browser's languages that the page has.
const LANGUAGES = Object.keys(WORDS["language-name"]);
function chosenLanguage() {
  const kept = localStorage.getItem("language");
  if (LANGUAGES.includes(kept)) return kept;
  const wanted = (navigator.languages ?? [navigator.language]).map((l) => l.slice(0, 2).toLowerCase());
  return wanted.find((l) => LANGUAGES.includes(l)) ?? "en";
}
let language = chosenLanguage();
// A word of the page's language; the words that take values are functions.
function t(key, ...values) {
  const word = WORDS[key][language];
  return typeof word === "function" ? word(...values) : word;
}

// An answer that the server gave: a status and its JSON body.
class Answered extends Error {
  constructor(status, data) {
    super(data.error || `error ${status}`);
    this.status = status;
    this.data = data;
  }
}

// The game on screen, counted: each other game shown (a new one, a link
// opened) counts one more, and what was under way for the one left is
// dropped as Left.
let onScreen = 0;
class Left extends Error {}

// A seat's token, kept by the browser that holds the seat; sent only in a
// header, never in a body or an address.
const tokenKey = (id) => `seat:${id}`;
const tokenOf = (id) => (id ? localStorage.getItem(tokenKey(id)) : null);

// This browser's own random ID, which its bests belong to: no account, and
// nothing else about the player.
function browserId() {
  let id = localStorage.getItem("browser");
  if (!/^[0-9a-f]{32}$/.test(id ?? "")) {
    id = randomHex();
    localStorage.setItem("browser", id);
  }
  return id;
}

// 128 random bits in hexadecimal: this browser's ID, or a create's key.
function randomHex() {
  return [...crypto.getRandomValues(new Uint8Array(16))].map((b) => b.toString(16).padStart(2, "0")).join("");
}

// The games played on this device, which offline.mjs answers for.
const offlineGames = new Set();
let offlineModule = null;
// Where the page is served without its WebAssembly files (or they were
// never kept for use offline), play on the device is not offered: said in
// words, never as the browser's error.
async function offlineAnswer(path, body) {
  offlineModule ??= import("./offline.mjs").catch((error) => {
    offlineModule = null;
    throw error;
  });
  const request = body === undefined ? ["GET", path, ""] : ["POST", path, JSON.stringify(body)];
  let answered;
  try {
    answered = await (await offlineModule).answer(...request);
  } catch {
    throw new Error(t("no-device-play"));
  }
  const { status, data } = answered;
  if (status >= 400) throw new Answered(status, data);
  if (data.game) offlineGames.add(data.game);
  return data;
}

async function once(path, body, extra = {}, signal = undefined) {
  const id = /^\/api\/games\/([0-9a-f]{32})/.exec(path)?.[1];
  if (offlineGames.has(id)) return offlineAnswer(path, body);
  const token = tokenOf(id);
  if (["/api/games", "/api/bests", "/api/decks"].includes(path)) extra = { "X-Memoria-Browser": browserId(), ...extra };
  const response = await fetch(path, {
    method: body === undefined ? "GET" : "POST",
    headers: { "Content-Type": "application/json", ...(token ? { "X-Memoria-Seat": token } : {}), ...extra },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal,
  });
  const data = await response.json().catch(() => ({}));
  if (!response.ok) throw new Answered(response.status, data);
  return data;
}

// Asks the server to make something new, once; null when there is no
// server to ask: no network, no answer in time, a server that failed, or a
// host that serves the page alone. A refusal the server gives is thrown.
async function onServer(path, body, extra = {}, waitMs = SERVER_WAIT_MS) {
  if (navigator.onLine === false) return null;
  try {
    return await once(path, body, extra, AbortSignal.timeout(waitMs));
  } catch (error) {
    if (error instanceof Answered && error.data.error && error.status < 500) throw error;
    return null;
  }
}

// Asks until the server answers: while it cannot be reached, or says it is
// busy (503), the game stays on screen and the same request goes again.
// Every change names the version it was made from, so a request that was
// kept before its answer was lost gets that answer, never a second move.
// A request for a game that is no longer on screen is dropped (Left), with
// its notice and its retries.
async function api(path, body, extra) {
  const mine = onScreen;
  for (;;) {
    try {
      const data = await once(path, body, extra, AbortSignal.timeout(REQUEST_DEADLINE_MS));
      if (mine !== onScreen) throw new Left();
      notice("");
      return data;
    } catch (error) {
      if (error instanceof Left || mine !== onScreen) throw new Left();
      if (error instanceof Answered && error.status !== 503) {
        notice("");
        throw error;
      }
      notice(t("unreachable"));
      await new Promise((resolve) => setTimeout(resolve, RETRY_MS));
    }
  }
}

function notice(text) {
  const box = $("notice");
  if (box.textContent !== text) box.textContent = text;
  box.hidden = text === "";
}

// Places as the players know them: a row letter and a column number.
const placeName = (place) => `${"ABCD"[Math.floor(place / SIZE)]}${(place % SIZE) + 1}`;
const pictureOf = (value) => t("pictures")[value - 1] ?? String(value);

// A paused game shows no face: every card its back until it resumes.
const faceOf = (place) => (game.paused ? undefined : game.faces[place]);
// The deck's face on the card at a place, when a deck other than the
// built-in pictures gives it one.
const deckFace = (place) => (faceOf(place) === undefined || !game.deckData ? null
  : game.deckData.pairs[faceOf(place) - 1][game.sides[place] ?? 0]);
// What a card shown says: its deck's word or picture's words, or its picture's name.
const wordsAt = (place) => (deckFace(place) ? faceWords(deckFace(place)) : pictureOf(faceOf(place)));

function describe(place) {
  const value = faceOf(place);
  const where = `${placeName(place)}: ${t("card", place + 1, Math.floor(place / SIZE) + 1, (place % SIZE) + 1)}`;
  if (value === undefined) return `${where}, ${t("face-down")}`;
  if (game.found[place]) return `${where}, ${wordsAt(place)}, ${t("found")}`;
  if (game.shownMiss.includes(place)) return `${where}, ${wordsAt(place)}, ${t("no-pair")}`;
  return `${where}, ${wordsAt(place)}`;
}

// A deck's face: a picture scaled to the card, or a word set as large as
// the card holds it.
function drawFace(front, face) {
  front.classList.toggle("deck-face", Boolean(face));
  const image = front.querySelector(".face-picture");
  const text = front.querySelector(".face-text");
  image.hidden = !face?.picture;
  text.hidden = !face || Boolean(face.picture);
  if (face?.picture) image.src = face.picture;
  else image.removeAttribute("src");
  // A picture's words too, shown should this browser not draw it.
  const word = document.createElement("span");
  word.textContent = face ? faceWords(face) : "";
  const lang = face?.language || game.deckData?.language;
  if (lang) word.lang = lang;
  word.style.setProperty("--characters", String(Math.max(2, [...word.textContent].length)));
  text.replaceChildren(word);
}

// Says a face aloud, in its language, when the player asks for it.
function speakFace(place) {
  const face = deckFace(place);
  speak(wordsAt(place), face?.language || game.deckData?.language || language);
}

// The game's deck, had before its faces are drawn: a game of a deck that
// cannot be had shows the cards' numbers.
async function useDeck(name) {
  game.deck = name ?? TABLE.deck.builtIn;
  game.deckData = game.deck === TABLE.deck.builtIn ? null : deckData.get(game.deck) ?? null;
  showDeckTitle();
  if (game.deck === TABLE.deck.builtIn || game.deckData) return;
  const had = await deckFor(game.deck);
  if (game.deck !== name) return;
  game.deckData = had;
  if (!had) say(() => t("deck-missing"));
  showDeckTitle();
  for (let p = 0; p < PLACES; p++) draw(p);
}

function showDeckTitle() {
  const title = $("deck-title");
  title.hidden = game.deck === TABLE.deck.builtIn;
  title.textContent = game.deckData ? t("deck-playing", game.deckData.title) : "";
  document.documentElement.classList.toggle("no-deck", game.deck !== TABLE.deck.builtIn && !game.deckData);
}

function draw(place) {
  const card = cards[place];
  const value = faceOf(place);
  const state = value === undefined ? "down" : game.found[place] ? "found" : "up";
  card.dataset.state = state;
  card.classList.toggle("miss", value !== undefined && game.shownMiss.includes(place));
  card.setAttribute("aria-label", describe(place));
  card.setAttribute("aria-disabled", state === "found" ? "true" : "false");
  const front = card.querySelector(".front");
  const picture = front.querySelector("svg");
  picture.setAttribute("class", value === undefined ? "" : `picture-${value}`);
  picture.firstChild.setAttribute("href", value === undefined ? "" : `#picture-${value}`);
  front.querySelector(".value").textContent = value === undefined ? "" : String(value);
  drawFace(front, deckFace(place));
  front.querySelector(".mark").textContent = state === "found" ? `\u2713 ${t("found")}`
    : card.classList.contains("miss") ? `\u2717 ${t("no-pair")}` : "";
  card.querySelector(".place").textContent = placeName(place);
}

function nameOf(player, index) {
  if (player.computer) return t("computerNamed", player.computer);
  const name = player.name || t("player-n", index + 1);
  return index === game.you ? t("you", name) : name;
}

// Whether this screen may play now: on two devices, only on its own turn.
function myTurn() {
  return game.seats === null || (game.seats.every(Boolean) && game.turn === game.you);
}

function computersTurn() {
  return !game.finished && Boolean(game.players[game.turn]?.computer);
}

// Who plays, their pairs and whose turn it is; only for more than one.
function showPlayers() {
  const several = game.players.length > 1;
  $("table").hidden = !several;
  if (!several) return;
  const list = $("players");
  list.replaceChildren(...game.players.map((player, i) => {
    const item = document.createElement("li");
    item.textContent = `${nameOf(player, i)}: ${t("pairs", player.pairs)}`;
    if (i === game.turn && !game.finished) item.setAttribute("aria-current", "true");
    return item;
  }));
  const turn = $("turn");
  const text = turnLine();
  if (turn.textContent !== text) turn.textContent = text;
}

// Whose turn it is, in words; empty for a game alone or over.
function turnLine() {
  if (game.finished || (game.players.length < 2 && !game.seats)) return "";
  if (game.seats && !game.seats.every(Boolean)) return t("waiting");
  if (game.seats && game.turn === game.you) return t("your-turn");
  return t("turnOf", nameOf(game.players[game.turn], game.turn));
}

function clock(ms) {
  const seconds = Math.round(ms / 1000);
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
}

// The end of a game in words: `key` says it in full ("ended") or, under
// the dialog's title, in short ("summary").
function ending(data, key = "ended") {
  const all = t(key, data.moves, typeof data.time_ms === "number" ? clock(data.time_ms) : "");
  if (game.players.length < 2 || !data.winners) return all;
  const names = data.winners.map((i) => nameOf(game.players[i], i));
  const pairs = game.players[data.winners[0]].pairs;
  if (names.length === 1 && data.winners[0] === game.you) return `${all} ${t("you-win", pairs)}`;
  return `${all} ${names.length === 1 ? t("wins", names[0], pairs) : t("draw", names, pairs)}`;
}

// The game's time as the last answer gave it, and when that came: the clock
// runs on from it each second, and stops while the game is paused or over.
let clockFrom = { ms: 0, at: 0 };
function setClock(data) {
  if (typeof data.time_ms === "number") clockFrom = { ms: data.time_ms, at: performance.now() };
  showClock();
}
function showClock() {
  const begun = clockFrom.ms > 0 || game.moves > 0 || game.up.length > 0;
  const running = begun && !game.paused && !game.finished;
  const ms = clockFrom.ms + (running ? performance.now() - clockFrom.at : 0);
  $("clock-line").hidden = game.players.length > 1 || Boolean(game.seats);
  const text = game.paused ? t("clock-paused", clock(ms)) : clock(ms);
  if ($("clock").textContent !== text) $("clock").textContent = text;
}
setInterval(showClock, 1000);

function show(data) {
  game.version = data.version;
  game.moves = data.moves;
  game.finished = data.finished;
  if (data.players) game.players = data.players;
  if (data.turn !== undefined) game.turn = data.turn;
  $("moves").textContent = String(data.moves);
  $("pairs-left").textContent = String(data.pairs_left);
  showPlayers();
  if (data.paused !== undefined) game.paused = data.paused;
  showPause();
  setClock(data);
  if (computersTurn()) playComputer();
}

// Says something in the live region, and keeps how to say it again in
// another language. A part may be the judge's own message, which is shown
// as the judge wrote it, with its meaning beside it.
let said = [];
function say(...parts) {
  said = parts;
  const box = $("message");
  box.replaceChildren();
  for (const part of parts.map((each) => (typeof each === "function" ? each() : each))) {
    if (part === "") continue;
    if (box.childNodes.length) box.append(" ");
    if (typeof part === "string") {
      box.append(part);
      continue;
    }
    const quote = document.createElement("q");
    quote.lang = "pt";
    quote.className = "judge";
    quote.textContent = part.judge.trimEnd();
    box.append(quote, `: ${t("meanings")[part.outcome] ?? ""}`);
  }
}

// The two cards of a missed pair stay up until the next card is turned.
function hideMiss() {
  const shown = game.shownMiss;
  game.shownMiss = [];
  for (const place of shown) {
    delete game.faces[place];
    delete game.sides[place];
    draw(place);
  }
}

// A found pair settles in place, once.
function settle(places) {
  for (const place of places) {
    const card = cards[place];
    card.classList.add("settling");
    card.addEventListener("animationend", () => card.classList.remove("settling"), { once: true });
  }
}

// Draws what the server answered to a turned card: the first card of a
// move, face up, or the whole move with the judge's verdict.
function shown(place, flipped, who) {
  // A change this screen has drawn already, heard twice (its answer and
  // the game's socket).
  if (flipped.version <= game.version) return;
  if (flipped.verdict === undefined) {
    game.version = flipped.version;
    game.faces[place] = flipped.value;
    game.sides[place] = flipped.face;
    game.up = [place];
    draw(place);
    setClock(flipped);
    sound("flip");
    speakFace(place);
    say(() => t("shows", who, placeName(place), wordsAt(place)), who ? "" : () => t("second"));
    return;
  }
  // The second card completes the move: the server shows its face only
  // with the judge's verdict.
  const move = flipped;
  const first = move.first;
  game.up = [];
  game.faces[first] = move.values[0];
  game.faces[place] = move.values[1];
  [game.sides[first], game.sides[place]] = move.faces ?? [0, 0];
  if (move.verdict === 1) {
    game.found[first] = game.found[place] = true;
    settle([first, place]);
  } else {
    game.shownMiss = [first, place];
  }
  draw(first);
  draw(place);
  show(move);
  sound(move.verdict === 1 ? "pair" : "miss");
  speakFace(place);
  say(() => t("moved", who, placeName(first), placeName(place), wordsAt(first), wordsAt(place)),
    { judge: move.message, outcome: move.outcome },
    () => (move.finished ? ending(move) : turnLine() || (move.verdict === 1 ? "" : t("go-on"))));
  if (move.finished) showEnd(move);
}

// A dialog's answer is only the one given since it opened: Escape gives none.
function opened(dialog) {
  dialog.returnValue = "";
  dialog.showModal();
}

// The end of a game: a dialog with its moves and time, and another game.
function showEnd(data) {
  $("won-summary").textContent = ending(data, "summary");
  // Each player's pairs, most first, then in seat order; the winners marked.
  const standings = game.players.map((player, seat) => ({ player, seat }))
    .sort((a, b) => b.player.pairs - a.player.pairs || a.seat - b.seat);
  const list = $("won-players");
  list.hidden = game.players.length < 2;
  list.replaceChildren(...standings.map(({ player, seat }) => {
    const item = document.createElement("li");
    const won = data.winners?.includes(seat);
    item.textContent = `${nameOf(player, seat)}: ${t("pairs", player.pairs)}${won ? ` \u2605 ${t("winner")}` : ""}`;
    if (won) item.className = "winner";
    return item;
  }));
  // A game played on this device counts for no bests on the server.
  if (game.offline) $("bests").hidden = true;
  else showBests();
  const dialog = $("won");
  if (!dialog.open) opened(dialog);
}

function failed(error) {
  if (error instanceof Left) return;
  if (error.data?.state) {
    // Another tab or device moved first: the game as it is now.
    setGame(error.data.state);
    say(() => t("elsewhere"));
  } else if (error.status === 404) {
    gone();
  } else {
    say(() => t("failed", error.message));
  }
}

// A card chosen while the one before is still on its way is turned next,
// not lost: a quick second tap is the player's move.
let flipping = false;
let nextCard = null;

async function flip(place) {
  if ((!game.id && !planned) || game.finished) return;
  if (game.id && !myTurn()) {
    say(() => t(game.seats.every(Boolean) ? "friends-turn" : "not-come"));
    return;
  }
  if (game.paused) return void say(() => t("paused-refusal"));
  if (flipping) {
    nextCard = place;
    return;
  }
  if (game.busy || computersTurn() || game.found[place] || game.up.includes(place)) return;
  game.busy = flipping = true;
  let mine = onScreen;
  try {
    if (!game.id) {
      if (!(await makePlanned())) {
        nextCard = null;
        return;
      }
      // The game just made is on screen now, this card still on its way.
      mine = onScreen;
      game.busy = flipping = true;
    }
    hideMiss();
    shown(place, await api(`/api/games/${game.id}/flip`, { place, version: game.version }), "");
  } catch (error) {
    failed(error);
  } finally {
    if (mine === onScreen) game.busy = flipping = false;
  }
  if (mine !== onScreen) return;
  const next = nextCard;
  nextCard = null;
  if (next !== null && !computersTurn()) return flip(next);
  // A miss may have passed the turn to the computer.
  if (computersTurn()) playComputer();
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The computer's turn, card by card: the server chooses each card from
// what the table has seen; the page only paces and shows them.
async function playComputer() {
  if (game.busy) return;
  game.busy = true;
  const id = game.id;
  const mine = onScreen;
  try {
    while (computersTurn() && game.id === id) {
      await pause(COMPUTER_PAUSE_MS);
      if (game.id !== id) return;
      hideMiss();
      const step = await api(`/api/games/${id}/computer`, { version: game.version });
      const place = step.verdict === undefined ? step.place : step.second;
      shown(place, step, nameOf(game.players[game.turn], game.turn));
    }
  } catch (error) {
    failed(error);
  } finally {
    if (mine === onScreen) game.busy = false;
  }
}

function focusCard(place) {
  for (const card of cards) card.tabIndex = -1;
  cards[place].tabIndex = 0;
  cards[place].focus();
}

function onKey(event, place) {
  const steps = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -SIZE, ArrowDown: SIZE };
  let target = null;
  if (event.key in steps) target = place + steps[event.key];
  else if (event.key === "Home") target = 0;
  else if (event.key === "End") target = PLACES - 1;
  if (target === null) return;
  event.preventDefault();
  if ((event.key === "ArrowLeft" || event.key === "ArrowRight") &&
      Math.floor(target / SIZE) !== Math.floor(place / SIZE)) return;
  if (target >= 0 && target < PLACES) focusCard(target);
}

// A card's two sides, turned over as one: the back with its place, the
// front with its picture, its value (shown on request) and its mark.
function cardSides() {
  const turning = document.createElement("span");
  turning.className = "turning";
  const back = document.createElement("span");
  back.className = "back";
  const place = document.createElement("span");
  place.className = "place";
  back.append(place);
  const front = document.createElement("span");
  front.className = "front";
  const picture = document.createElementNS(SVG, "svg");
  picture.setAttribute("aria-hidden", "true");
  picture.setAttribute("focusable", "false");
  picture.append(document.createElementNS(SVG, "use"));
  const value = document.createElement("span");
  value.className = "value";
  const mark = document.createElement("span");
  mark.className = "mark";
  const image = document.createElement("img");
  image.className = "face-picture";
  image.alt = "";
  image.hidden = true;
  const text = document.createElement("span");
  text.className = "face-text";
  text.hidden = true;
  // A picture that this browser cannot draw shows what it shows, in words.
  image.addEventListener("error", () => {
    if (!image.hasAttribute("src")) return;
    image.hidden = true;
    text.hidden = false;
  });
  front.append(picture, value, image, text, mark);
  turning.append(back, front);
  return turning;
}

function build() {
  const board = $("board");
  for (let r = 0; r < SIZE; r++) {
    const row = document.createElement("div");
    row.className = "row";
    row.setAttribute("role", "row");
    for (let c = 0; c < SIZE; c++) {
      const place = r * SIZE + c;
      const cell = document.createElement("div");
      cell.setAttribute("role", "gridcell");
      cell.className = "cell";
      const card = document.createElement("button");
      card.type = "button";
      card.className = "card";
      card.append(cardSides());
      card.tabIndex = place === 0 ? 0 : -1;
      card.addEventListener("click", () => flip(place));
      card.addEventListener("keydown", (event) => onKey(event, place));
      card.addEventListener("focus", () => {
        for (const other of cards) other.tabIndex = other === card ? 0 : -1;
      });
      cards.push(card);
      cell.append(card);
      row.append(cell);
    }
    board.append(row);
  }
}

// Draws a game as the server keeps it: the pairs found and the card of a
// move under way face up, every other card down.
function setGame(state) {
  const same = state.game === game.id;
  if (!same) {
    // What was under way for the game left goes with it.
    onScreen++;
    game.busy = flipping = false;
    nextCard = null;
    notice("");
  }
  Object.assign(game, { id: state.game, faces: {}, found: {}, up: [], shownMiss: [], seats: state.seats ?? null,
    offline: Boolean(state.offline), sides: {} });
  useDeck(state.deck);
  if (game.offline && !state.finished) localStorage.setItem("offline-game", game.id);
  else if (game.offline) localStorage.removeItem("offline-game");
  if (state.you !== undefined) game.you = state.you;
  else if (!same) game.you = null;
  for (const [place, value] of Object.entries(state.found)) {
    game.faces[place] = value;
    game.sides[place] = state.faces?.[place];
    game.found[place] = true;
  }
  if (state.pending) {
    game.faces[state.pending.place] = state.pending.value;
    game.sides[state.pending.place] = state.pending.face;
    game.up = [state.pending.place];
  }
  for (let p = 0; p < PLACES; p++) draw(p);
  show(state);
  showInvite();
  showMode();
  if (!same && $("friend-left").open) $("friend-left").close();
  if (game.seats) followGame(game.id);
  else stopFollowing();
}

// The game on two devices: the link for the friend while the seat is free.
function showInvite() {
  const box = $("invite");
  const invite = game.seats && !game.seats[1] ? sessionStorage.getItem(`invite:${game.id}`) : null;
  box.hidden = !invite;
  if (invite) $("invite-link").value = `${location.origin}/#game=${game.id}&invite=${invite}`;
}

// Follows the game's changes on its socket, as the other device makes
// them; a socket that drops is opened again, and the game read afresh, so
// nothing made meanwhile is missed.
let socket = null;
function followGame(id) {
  if (socket?.game === id) return;
  socket?.close();
  const url = `${location.protocol === "https:" ? "wss" : "ws"}://${location.host}/api/games/${id}/events`;
  const opened = new WebSocket(url);
  opened.game = id;
  socket = opened;
  // The seat this device holds, so that the other device hears when its
  // player leaves or comes back.
  opened.addEventListener("open", () => {
    const token = tokenOf(id);
    if (token) opened.send(JSON.stringify({ type: "seat", token }));
  });
  opened.addEventListener("message", (event) => {
    const message = JSON.parse(event.data);
    // The server may have missed changes made elsewhere: read the game again.
    if (message.type === "reread") reread();
    else if (message.type === "presence") presence(message);
    else if (message.type === "change") heard(message.answer);
  });
  opened.addEventListener("close", () => {
    if (socket !== opened) return;
    socket = null;
    setTimeout(() => {
      if (game.id === id && !socket) resume(id);
    }, RETRY_MS / 2);
  });
}

function stopFollowing() {
  const closing = socket;
  socket = null;
  closing?.close();
}

let missing = null; // "GAME/SEAT" of a player told gone and not yet back
// The other player left (their page closed for a while) or came back: the
// player left alone may wait, or start anew.
function presence(message) {
  if (message.game !== game.id || game.you === null || message.seat === game.you) return;
  const name = nameOf(game.players[message.seat], message.seat);
  const dialog = $("friend-left");
  if (message.here) {
    // Heard only by a player told that the other had left.
    if (missing !== `${game.id}/${message.seat}`) return;
    missing = null;
    if (dialog.open) dialog.close("back");
    return void say(() => t("friend-back", name), () => turnLine());
  }
  if (game.finished) return;
  missing = `${game.id}/${message.seat}`;
  $("friend-left-title").textContent = t("friend-left", name);
  dialog.dataset.name = name;
  if (!dialog.open) opened(dialog);
}

// The game read again as the server has it, quietly: after the server lost
// touch with its store, or when the page is seen again.
async function reread() {
  const id = game.id;
  if (!id || game.busy || offlineGames.has(id)) return;
  try {
    const state = await api(`/api/games/${id}`);
    if (game.id === id && !game.busy && state.version !== game.version) setGame(state);
  } catch (error) {
    if (error.status === 404) gone();
  }
}

function heard(answer) {
  if (answer.seated !== undefined) {
    const came = !game.seats?.[1] && answer.seats[1];
    game.seats = answer.seats;
    if (answer.players) game.players = answer.players;
    showInvite();
    showPlayers();
    if (came) say(() => t("friend-joined"));
    return;
  }
  if (answer.version <= game.version || game.busy) return;
  if (answer.version > game.version + 1) return void resume(game.id);
  // A pause or a resume answers with the whole game.
  if (answer.game !== undefined) return void setGame(answer);
  hideMiss();
  const place = answer.verdict === undefined ? answer.place : answer.second;
  shown(place, answer, nameOf(game.players[game.turn], game.turn));
}

function gone() {
  if (localStorage.getItem("offline-game") === (game.id ?? idInAddress())) localStorage.removeItem("offline-game");
  game.id = null;
  game.finished = true;
  for (let p = 0; p < PLACES; p++) cards[p].setAttribute("aria-disabled", "true");
  say(() => t("gone"));
}

// The game in the page's address, so that a reload, a bookmark or the link
// opened later comes back to it; a game played on this device is #offline=.
function idInAddress() {
  const match = /^#(game|offline)=([0-9a-f]{32})(?:&invite=[0-9a-f]{32})?$/.exec(location.hash);
  if (match?.[1] === "offline") offlineGames.add(match[2]);
  return match ? match[2] : null;
}

const addressOf = (id) => `#${offlineGames.has(id) ? "offline" : "game"}=${id}`;

// Whether the game is played on the server or on this device, in words.
function showMode() {
  const mode = $("mode");
  mode.hidden = !game.id;
  mode.textContent = t(game.offline ? "mode-offline" : "mode-online");
  mode.dataset.mode = game.offline ? "offline" : "online";
}

// The friend's link: takes the free seat with its invitation, once, then
// drops the invitation from the address.
async function join(id) {
  const invite = /&invite=([0-9a-f]{32})$/.exec(location.hash)?.[1];
  const name = invite && !tokenOf(id) ? await askMyName() : null;
  history.replaceState(null, "", addressOf(id));
  if (name === null) return resume(id);
  try {
    const seated = await api(`/api/games/${id}/seats`, { name }, { "X-Memoria-Invite": invite });
    localStorage.setItem(tokenKey(id), seated.token);
    setGame(seated);
    say(() => t("joined"));
  } catch (error) {
    if (error.status === 404) return gone();
    // The seat was taken: this screen can still watch.
    await resume(id);
    say(() => t("seat-taken"));
  }
}

async function resume(id) {
  try {
    setGame(await api(`/api/games/${id}`));
    if (game.finished) return void say(() => t("over"));
    if (game.seats) return void say(() => turnLine());
    say(() => t(game.up.length ? "welcome-second" : "welcome-two"), () => turnLine());
  } catch (error) {
    if (error.status === 404) gone();
    else say(() => t("failed", error.message));
  }
}

// The players chosen last, kept by this browser for its next games.
function chosenPlayers() {
  try {
    const players = JSON.parse(localStorage.getItem("players") || "null");
    return Array.isArray(players) ? players : null;
  } catch {
    return null;
  }
}


// A new game is only planned until its first card is turned: a page load, a
// reload or a game left before it began costs the server nothing. With no
// network it is made on this device at once.
let planned = null;
async function newGame() {
  const players = chosenPlayers();
  // The create's key: sent again (its answer lost), it gets the game the
  // first one made, never a second one.
  const deck = localStorage.getItem("deck") ?? TABLE.deck.builtIn;
  planned = { body: { ...(players ? { players } : {}), ...(deck !== TABLE.deck.builtIn ? { deck } : {}) }, key: randomHex() };
  history.replaceState(null, "", location.pathname + location.search);
  if (navigator.onLine === false) {
    try {
      await makePlanned();
    } catch (error) {
      planned = null;
      return void say(() => t("no-new", error.message));
    }
    return void say(() => t("new-offline"), () => turnLine());
  }
  setGame({ game: null, version: 0, moves: 0, pairs_left: PLACES / 2, finished: false, found: {}, pending: null,
    players: (players ?? [{}]).map((p) => ({ name: p.name ?? "", computer: p.computer ?? null, pairs: 0 })),
    turn: 0, seats: null, paused: false, deck });
  say(() => t("new-started"), () => turnLine());
}

// The planned game made, on the server, or on this device when the server
// cannot be reached. A server with no room for it says so: the page tells
// what to do, and the next card turned plays the game on this device.
// False when the game is not made.
async function makePlanned() {
  const { body, key, onDevice } = planned;
  let made = null;
  try {
    if (!onDevice) made = await onServer("/api/games", await withSentDeck(body), { "Idempotency-Key": key });
  } catch (error) {
    if (error.status !== 429) throw error;
    planned.onDevice = true;
    say(() => t("full-here"));
    return false;
  }
  made ??= await offlineAnswer("/api/games", body);
  planned = null;
  // A card chosen while the game was being made is still the player's.
  const queued = nextCard;
  setGame(made);
  nextCard = queued;
  history.replaceState(null, "", addressOf(made.game));
  return true;
}

// A game on the server with a deck of one's own names the deck sent there;
// without a server it stays this device's.
async function withSentDeck(body) {
  if (!body.deck?.startsWith(OWN_PREFIX)) return body;
  const sent = await sentDeck(body.deck);
  return sent ? { ...body, deck: sent } : body;
}

function nameFields() {
  const count = Number($("people").value);
  const box = $("names");
  const kept = [...box.querySelectorAll("input")].map((input) => input.value);
  box.replaceChildren(...Array.from({ length: count }, (_, i) => {
    const label = document.createElement("label");
    label.textContent = t("name-of", i + 1);
    const input = document.createElement("input");
    input.maxLength = TABLE.nameBytes;
    input.value = kept[i] ?? t("player-n", i + 1);
    label.append(input);
    const row = document.createElement("p");
    row.append(label);
    return row;
  }));
  // So many at one table at most, the computer counted.
  const computer = $("computer");
  if (count === TABLE.maxPlayers) computer.value = "";
  computer.disabled = count === TABLE.maxPlayers;
}

// A name as the server takes it: no control or reordering characters, no
// blanks around it, cut to its bytes, never inside a character.
const cleanName = (text) => fitName(text.replace(/[\u0000-\u001f\u007f-\u009f\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g, "").trim());

// This device's player's name on two devices: asked, and kept by the
// browser for the next time; null when the player cancels.
function askMyName() {
  return new Promise((resolve) => {
    const dialog = $("who-am-i");
    const input = $("my-name");
    input.maxLength = TABLE.nameBytes;
    input.value = localStorage.getItem("my-name") ?? chosenPlayers()?.find((p) => p.name)?.name ?? "";
    dialog.addEventListener("close", () => {
      if (dialog.returnValue !== "play") return resolve(null);
      const name = cleanName(input.value) || t("player-n", 1);
      localStorage.setItem("my-name", name);
      resolve(name);
    }, { once: true });
    opened(dialog);
  });
}

// A name cut to the bytes the server takes, never inside a character.
function fitName(name) {
  const bytes = new TextEncoder();
  let fitted = "";
  for (const character of name) {
    if (bytes.encode(fitted + character).length > TABLE.nameBytes) break;
    fitted += character;
  }
  return fitted;
}

// The choices of the dialog that starts a game: how many people, and the
// computer's levels, as the engine has them.
function setupChoices() {
  $("people").replaceChildren(...Array.from({ length: TABLE.maxPlayers }, (_, i) => new Option(String(i + 1))));
  for (const level of TABLE.levels) {
    const option = new Option("", level);
    option.dataset.words = `level-${level}`;
    $("computer").append(option);
  }
}

function openSetup() {
  const players = chosenPlayers() ?? [];
  const people = players.filter((p) => p.name);
  $("people").value = String(Math.max(1, people.length));
  $("names").replaceChildren();
  nameFields();
  $("names").querySelectorAll("input").forEach((input, i) => { input.value = people[i]?.name ?? input.value; });
  $("computer").value = players.find((p) => p.computer)?.computer ?? "";
  $("deck-note").textContent = "";
  deckChoices();
  opened($("setup"));
}

function setupClosed() {
  if ($("setup").returnValue !== "start") return;
  const players = [...$("names").querySelectorAll("input")].map((input, i) => ({
    name: cleanName(input.value) || t("player-n", i + 1),
  }));
  if ($("computer").value) players.push({ computer: $("computer").value });
  localStorage.setItem("players", JSON.stringify(players));
  newGame();
}

// Kept until the game on two devices is made: a press again after a lost
// answer gets the same game.
let friendKey = null;
async function playWithFriend() {
  try {
    const me = await askMyName();
    if (me === null) return;
    friendKey ??= randomHex();
    const deck = localStorage.getItem("deck") ?? TABLE.deck.builtIn;
    const body = { players: [{ name: me }, { name: t("friend") }], devices: 2, ...(deck !== TABLE.deck.builtIn ? { deck } : {}) };
    const made = await onServer("/api/games", await withSentDeck(body), { "Idempotency-Key": friendKey });
    if (!made) return void say(() => t("friend-needs-server"));
    friendKey = null;
    planned = null;
    localStorage.setItem(tokenKey(made.game), made.token);
    sessionStorage.setItem(`invite:${made.game}`, made.invite);
    history.replaceState(null, "", `#game=${made.game}`);
    setGame(made);
    say(() => t("send-link"));
  } catch (error) {
    say(() => t("no-new", error.message));
  }
}

// A game alone may be paused once it has started: its time stops.
function showPause() {
  const button = $("pause");
  const alone = game.players.length === 1 && !game.seats;
  button.hidden = !alone || game.finished || !game.id;
  button.textContent = t(game.paused ? "resume" : "pause");
  button.setAttribute("aria-pressed", String(Boolean(game.paused)));
  const board = $("board");
  if (board.classList.contains("paused") === Boolean(game.paused)) return;
  board.classList.toggle("paused", Boolean(game.paused));
  for (let p = 0; p < PLACES; p++) draw(p);
}

async function togglePause() {
  if (game.busy || !game.id) return;
  try {
    const state = await api(`/api/games/${game.id}/${game.paused ? "resume" : "pause"}`, {});
    game.paused = state.paused;
    showPause();
    setClock(state);
    say(() => t(game.paused ? "paused" : "unpaused"));
  } catch (error) {
    if (error instanceof Left) return;
    say(() => (error.status === 409 ? t("nothing-to-pause") : t("failed", error.message)));
  }
}

// This browser's bests, per kind of game, as the server keeps them.
async function showBests() {
  try {
    const { bests } = await once("/api/bests");
    const body = $("bests-rows");
    body.replaceChildren(...bests.map((b) => {
      const row = document.createElement("tr");
      const cells = [t("kinds")[b.kind] ?? b.kind, b.games, b.fewest_moves, clock(b.shortest_ms), b.kind === "alone" ? "" : b.wins];
      for (const value of cells) {
        const cell = document.createElement(row.children.length ? "td" : "th");
        if (!row.children.length) cell.scope = "row";
        cell.textContent = String(value);
        row.append(cell);
      }
      return row;
    }));
    $("bests").hidden = bests.length === 0;
  } catch {
    // The bests wait for the next finished game.
  }
}

// A game under way is not left by a slip: the player is asked first.
function askNewGame() {
  if (!game.id || game.finished || (game.moves === 0 && game.up.length === 0)) return newGame();
  opened($("confirm-new"));
}

// The page's words in its language; a switch to the other one.
function showWords() {
  document.documentElement.lang = language;
  document.title = t("title");
  for (const element of document.querySelectorAll("[data-words]")) element.textContent = t(element.dataset.words);
  const other = LANGUAGES.find((l) => l !== language);
  const button = $("language");
  button.textContent = WORDS["language-name"][other];
  button.lang = other;
  button.setAttribute("aria-label", t("switch-label"));
  $("board").setAttribute("aria-label", t("board"));
  $("players").setAttribute("aria-label", t("players-label"));
  for (let p = 0; p < PLACES; p++) draw(p);
  showPlayers();
  showPause();
  showMode();
  if ($("setup").open) nameFields();
  if ($("friend-left").open) $("friend-left-title").textContent = t("friend-left", $("friend-left").dataset.name);
  say(...said);
}

// The choices a player makes for this browser: language, contrast, numbers,
// and whether the cards are read aloud and sound.
function setting(name, on) {
  localStorage.setItem(name, on ? "on" : "off");
  document.documentElement.classList.toggle(name, on);
  $(name).setAttribute("aria-pressed", String(on));
}

function settingsShown() {
  // Off until chosen, in the dialog that starts a game.
  for (const name of ["read-aloud", "sounds"]) {
    $(name).checked = localStorage.getItem(name) === "on";
    $(name).addEventListener("change", () => localStorage.setItem(name, $(name).checked ? "on" : "off"));
  }
  for (const name of ["contrast", "numbers"]) {
    const kept = localStorage.getItem(name);
    const on = kept ? kept === "on" : name === "contrast" && matchMedia("(prefers-contrast: more)").matches;
    setting(name, on);
    $(name).addEventListener("click", () => setting(name, $(name).getAttribute("aria-pressed") !== "true"));
  }
  $("language").addEventListener("click", () => {
    language = LANGUAGES.find((l) => l !== language);
    localStorage.setItem("language", language);
    showWords();
  });
}

document.addEventListener("DOMContentLoaded", () => {
  build();
  setupChoices();
  settingsShown();
  deckControls();
  showWords();
  $("won").addEventListener("close", () => {
    if ($("won").returnValue === "again") newGame();
  });
  $("new-game").addEventListener("click", askNewGame);
  $("choose-players").addEventListener("click", openSetup);
  $("with-friend").addEventListener("click", playWithFriend);
  $("pause").addEventListener("click", togglePause);
  $("copy-link").addEventListener("click", async () => {
    $("invite-link").select();
    try {
      await navigator.clipboard.writeText($("invite-link").value);
      say(() => t("copied"));
    } catch {
      say(() => t("copy-yourself"));
    }
  });
  $("people").addEventListener("change", nameFields);
  $("setup").addEventListener("close", setupClosed);
  $("confirm-new").addEventListener("close", () => {
    if ($("confirm-new").returnValue === "new") newGame();
  });
  $("friend-left").addEventListener("close", () => {
    const chose = $("friend-left").returnValue;
    if (chose === "new") newGame();
    else if (chose === "wait") say(() => t("friend-awaited", $("friend-left").dataset.name));
  });
  window.addEventListener("hashchange", () => {
    const id = idInAddress();
    if (id && id !== game.id) join(id);
  });
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "visible") reread();
  });
  // The page installed, it opens with no network too.
  navigator.serviceWorker?.register("sw.js").catch(() => {});
  const id = idInAddress() ?? keptOfflineGame();
  if (id) join(id);
  else newGame();
});

// The game last played on this device, which the installed page opens at
// again; the page forgets it once it is over.
function keptOfflineGame() {
  const id = localStorage.getItem("offline-game");
  if (!/^[0-9a-f]{32}$/.test(id ?? "")) return null;
  offlineGames.add(id);
  history.replaceState(null, "", addressOf(id));
  return id;
}
