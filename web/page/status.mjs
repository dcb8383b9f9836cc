// What the page shows around the board: the deck's title, the players and
// whose turn it is, the clock, the pause button, the invitation's link and
// whether the game is played on the server or on this device.
import { deckData, deckFor, drawnHere } from "./decks.mjs";
import { $ } from "./dom.mjs";
import { drawAll } from "./board.mjs";
import { TABLE } from "./table.mjs";
import { clock, game, nameOf, onePerson, turnLine } from "./state.mjs";
import { t } from "./words.mjs";

// The game's deck, had before its faces are drawn: a game of a deck that
// cannot be had shows the cards' numbers.
export async function useDeck(name) {
  game.deck = name ?? TABLE.deck.builtIn;
  game.deckData = deckData.get(game.deck) ?? null;
  showDeckTitle();
  // The page's own drawings need no file: a static host has none to give.
  if (game.deckData || drawnHere(game.deck)) return;
  const had = await deckFor(game.deck);
  if (game.deck !== name) return;
  deckAsked = name;
  game.deckData = had;
  showDeckTitle();
  drawAll();
}

// The deck's title; or, for a deck that cannot be had, why the cards show
// numbers, for as long as they do.
let deckAsked = null;
export function showDeckTitle() {
  const title = $("deck-title");
  const missing = !drawnHere(game.deck) && !game.deckData && deckAsked === game.deck;
  title.hidden = drawnHere(game.deck);
  title.textContent = game.deckData ? t("deck-playing", game.deckData.title) : missing ? t("deck-missing") : "";
  document.documentElement.classList.toggle("no-deck", !drawnHere(game.deck) && !game.deckData);
}

// Who plays, their pairs and whose turn it is; only for more than one.
export function showPlayers() {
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

// The game's time as the last answer gave it, and when that came: the clock
// runs on from it each second from the first card turned, and stops while
// the game is paused or over. A game not yet made has no time.
let clockFrom = { ms: 0, at: 0 };
export function setClock(data) {
  if (typeof data.time_ms === "number" || !game.id) clockFrom = { ms: data.time_ms ?? 0, at: performance.now() };
  showClock();
}
export function showClock() {
  const begun = game.moves > 0 || game.up.length > 0;
  const running = begun && !game.paused && !game.finished;
  const ms = clockFrom.ms + (running ? performance.now() - clockFrom.at : 0);
  $("clock-line").hidden = !onePerson();
  const text = game.paused ? t("clock-paused", clock(ms)) : clock(ms);
  if ($("clock").textContent !== text) $("clock").textContent = text;
}

// A deck of one's own on its way to the server: the bytes sent of the
// whole; null once it is there, or not.
const megabytes = (bytes) => (bytes / 1e6).toLocaleString(document.documentElement.lang, { maximumFractionDigits: 1 });
export function showSending(sent, whole) {
  $("sending").hidden = sent === null;
  if (sent === null) return;
  $("sending-bar").max = whole;
  $("sending-bar").value = sent;
  $("sending-words").textContent = t("sending", megabytes(sent), megabytes(whole));
}

// The game on two devices: the link for the friend while the seat is free.
export function showInvite() {
  const box = $("invite");
  const invite = game.seats && !game.seats[1] ? sessionStorage.getItem(`invite:${game.id}`) : null;
  box.hidden = !invite;
  if (invite) $("invite-link").value = `${location.origin}/#game=${game.id}&invite=${invite}`;
}

// Whether the game is played on the server or on this device, in words.
export function showMode() {
  const mode = $("mode");
  mode.hidden = !game.id;
  mode.textContent = t(game.offline ? "mode-offline" : "mode-online");
  mode.dataset.mode = game.offline ? "offline" : "online";
}

// A game of one person may be paused once it has started: its time stops.
export function showPause() {
  const button = $("pause");
  button.hidden = !onePerson() || game.finished || !game.id;
  button.textContent = t(game.paused ? "resume" : "pause");
  button.setAttribute("aria-pressed", String(Boolean(game.paused)));
  const board = $("board");
  if (board.classList.contains("paused") === Boolean(game.paused)) return;
  board.classList.toggle("paused", Boolean(game.paused));
  drawAll();
}
