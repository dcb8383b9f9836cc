// Playing the game on screen: a card turned, the computer's turn, a pause,
// the answers drawn, a new game planned and made (on the server, or on this
// device when there is none).
import { disableAll, drawAll, draw, hideMiss, placeName, settle, speakFace, wordsAt } from "./board.mjs";
import { OWN_PREFIX, chosenDeck, forgetSent, sendDeck } from "./decks.mjs";
import { $ } from "./dom.mjs";
import { addressOf, followGame, idInAddress, stopFollowing } from "./devices.mjs";
import { chosenPlayers, showEnd } from "./dialogs.mjs";
import { randomHex } from "./ids.mjs";
import { say } from "./message.mjs";
import { Left, api, leaveScreen, offlineAnswer, onServer, screen } from "./net.mjs";
import { PLACES, computersTurn, ending, game, myTurn, nameOf, turnLine } from "./state.mjs";
import { setClock, showInvite, showMode, showPause, showPlayers, showSending, useDeck } from "./status.mjs";
import { computerPace, sound, spoken } from "./voice.mjs";
import { reason } from "./refusals.mjs";
import { t } from "./words.mjs";

export function show(data) {
  game.heardAt = performance.now();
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

// Draws what the server answered to a turned card: the first card of a
// move, face up, or the whole move with the judge's verdict.
export function shown(place, flipped, who) {
  // A change this screen has drawn already, heard twice (its answer and
  // the game's socket).
  if (flipped.version <= game.version) return;
  if (flipped.verdict === undefined) {
    game.version = flipped.version;
    game.faces[place] = flipped.value;
    game.sides[place] = flipped.face;
    game.up = [place];
    game.turnable = flipped.turnable ?? game.turnable;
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
  for (const found of Object.keys(move.found ?? {})) game.found[found] = true;
  game.turnable = move.turnable ?? game.turnable;
  if (move.verdict === 1) settle([first, place]);
  else game.shownMiss = [first, place];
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

export function failed(error) {
  if (error instanceof Left) return;
  if (error.data?.state) {
    // Another tab or device moved first: the game as it is now.
    setGame(error.data.state);
    say(() => t("elsewhere"));
  } else if (error.status === 404) {
    gone();
  } else {
    say(() => t("failed", reason(error)));
  }
}

// A card chosen while the one before is still on its way is turned next,
// not lost: a quick second tap is the player's move.
let flipping = false;
let nextCard = null;

export async function flip(place) {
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
  if (game.busy || computersTurn() || !game.turnable.includes(place)) return;
  game.busy = flipping = true;
  let mine = screen();
  try {
    if (!game.id) {
      if (!(await makePlanned())) {
        nextCard = null;
        return;
      }
      // The game just made is on screen now, this card still on its way.
      mine = screen();
      game.busy = flipping = true;
    }
    hideMiss();
    shown(place, await api(`/api/games/${game.id}/flip`, { place, version: game.version }), "");
  } catch (error) {
    failed(error);
  } finally {
    if (mine === screen()) game.busy = flipping = false;
  }
  if (mine !== screen()) return;
  const next = nextCard;
  nextCard = null;
  if (next !== null && !computersTurn()) return flip(next);
  // A miss may have passed the turn to the computer.
  if (computersTurn()) playComputer();
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The computer's turn, card by card: the server chooses each card from
// what the table has seen; the page only paces and shows them, at the pace
// chosen, each card after the words of the one before are read out. A
// pause stops it between two cards; the resume starts it again.
let computerPlaying = false;
export async function playComputer() {
  if (game.busy || computerPlaying) return;
  computerPlaying = true;
  const id = game.id;
  const mine = screen();
  try {
    while (computersTurn() && game.id === id && !game.paused) {
      await pause(computerPace());
      await spoken();
      if (game.id !== id || game.paused || mine !== screen()) return;
      game.busy = true;
      hideMiss();
      const step = await api(`/api/games/${id}/computer`, { version: game.version });
      game.busy = false;
      const place = step.verdict === undefined ? step.place : step.second;
      shown(place, step, nameOf(game.players[game.turn], game.turn));
    }
  } catch (error) {
    // Paused as the step went: the resume plays on.
    if (error.data?.code !== "paused") failed(error);
  } finally {
    computerPlaying = false;
    if (mine === screen()) game.busy = false;
  }
}

// Draws a game as the server keeps it: the pairs found and the card of a
// move under way face up, every other card down.
export function setGame(state) {
  const same = state.game === game.id;
  if (!same) {
    // What was under way for the game left goes with it.
    leaveScreen();
    game.busy = flipping = false;
    nextCard = null;
    // What was offered for the game left goes with it.
    $("rematch").hidden = $("join-game").hidden = true;
  }
  Object.assign(game, { id: state.game, faces: {}, found: {}, up: [], shownMiss: [], seats: state.seats ?? null,
    offline: Boolean(state.offline), sides: {}, turnable: state.turnable ?? [] });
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
  drawAll();
  show(state);
  showInvite();
  showMode();
  if (!same && $("friend-left").open) $("friend-left").close();
  if (game.seats) followGame(game.id);
  else stopFollowing();
}

export function gone() {
  if (localStorage.getItem("offline-game") === (game.id ?? idInAddress())) localStorage.removeItem("offline-game");
  game.id = null;
  game.finished = true;
  disableAll();
  say(() => t("gone"));
}

export async function resume(id) {
  try {
    setGame(await api(`/api/games/${id}`));
    if (game.finished) return void say(() => t("over"));
    if (game.seats) return void say(() => turnLine(), () => (game.up.length && myTurn() ? t("second") : ""));
    say(() => t(game.up.length ? "welcome-second" : "welcome-two"), () => turnLine());
  } catch (error) {
    if (error.status === 404) gone();
    else say(() => t("failed", reason(error)));
  }
}

// A new game is only planned until its first card is turned: a page load, a
// reload or a game left before it began costs the server nothing. With no
// network it is made on this device at once.
let planned = null;
export async function newGame() {
  const players = chosenPlayers();
  // The create's key: sent again (its answer lost), it gets the game the
  // first one made, never a second one.
  const deck = chosenDeck();
  planned = { body: { ...(players ? { players } : {}), deck }, key: randomHex() };
  // A deck of one's own goes to the server now, while the player looks at
  // the board: the first card waits only for what is left of it.
  if (deck.startsWith(OWN_PREFIX) && navigator.onLine !== false) withSentDeck(planned.body).catch(() => {});
  // The game left stays a step back in the browser's history.
  if (game.id && !game.finished && idInAddress() === game.id) history.pushState(null, "", location.pathname + location.search);
  else history.replaceState(null, "", location.pathname + location.search);
  if (navigator.onLine === false) {
    try {
      await makePlanned();
    } catch (error) {
      planned = null;
      return void say(() => t("no-new", reason(error)));
    }
    return void say(() => t("new-offline"), () => turnLine());
  }
  setGame({ game: null, version: 0, moves: 0, pairs_left: PLACES / 2, finished: false, found: {}, pending: null,
    players: (players ?? [{}]).map((p) => ({ name: p.name ?? "", computer: p.computer ?? null, pairs: 0 })), time_ms: 0,
    // Not made until its first card: any card may make it.
    turn: 0, seats: null, paused: false, deck, turnable: [...Array(PLACES).keys()] });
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
    // A deck the server let go of as the game was made: sent again next time.
    if (error.data?.code === "no_such_deck" && body.deck.startsWith(OWN_PREFIX)) {
      forgetSent(body.deck);
      error = new DeckUnsent(error);
    }
    if (error.status !== 429 && !(error instanceof DeckUnsent)) throw error;
    planned.onDevice = true;
    say(() => (error instanceof DeckUnsent ? t("deck-unsent-here", reason(error.cause)) : t("full-here")));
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

// A deck of one's own that could not be sent: why (the server's refusal,
// or the page's words) is its cause.
class DeckUnsent extends Error {
  constructor(cause) {
    super(reason(cause));
    this.cause = cause;
  }
}

// A game on the server with a deck of one's own names the deck sent there,
// its sending shown; DeckUnsent when it cannot be sent.
export async function withSentDeck(body) {
  if (!body.deck?.startsWith(OWN_PREFIX)) return body;
  try {
    return { ...body, deck: await sendDeck(body.deck, showSending) };
  } catch (error) {
    throw new DeckUnsent(error);
  } finally {
    showSending(null);
  }
}

export async function togglePause() {
  if (!game.id || (game.busy && !computerPlaying)) return;
  try {
    // The game as it is after: its version, its clock, the computer's turn.
    show(await api(`/api/games/${game.id}/${game.paused ? "resume" : "pause"}`, {}));
    say(() => t(game.paused ? "paused" : "unpaused"));
  } catch (error) {
    if (error instanceof Left) return;
    say(() => (error.data?.code === "not_under_way" ? t("nothing-to-pause") : t("failed", reason(error))));
  }
}

// The game planned and not yet made is dropped: another was made instead.
export function dropPlanned() {
  planned = null;
}
