// What the page shows around the board: the deck's title, the players and
// whose turn it is, the clock, the pause button, the invitation's link and
// whether the game is played on the server or on this device.
import { deckData, deckFor, drawnHere } from "./decks.mjs";
import { $ } from "./dom.mjs";
import { drawAll } from "./board.mjs";
import { say } from "./message.mjs";
import { TABLE } from "./table.mjs";
import { clock, game, nameOf, turnLine } from "./state.mjs";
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
  game.deckData = had;
  if (!had) say(() => t("deck-missing"));
  showDeckTitle();
  drawAll();
}

function showDeckTitle() {
  const title = $("deck-title");
  title.hidden = drawnHere(game.deck);
  title.textContent = game.deckData ? t("deck-playing", game.deckData.title) : "";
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
// runs on from it each second, and stops while the game is paused or over.
let clockFrom = { ms: 0, at: 0 };
export function setClock(data) {
  if (typeof data.time_ms === "number") clockFrom = { ms: data.time_ms, at: performance.now() };
  showClock();
}
export function showClock() {
  const begun = clockFrom.ms > 0 || game.moves > 0 || game.up.length > 0;
  const running = begun && !game.paused && !game.finished;
  const ms = clockFrom.ms + (running ? performance.now() - clockFrom.at : 0);
  $("clock-line").hidden = game.players.length > 1 || Boolean(game.seats);
  const text = game.paused ? t("clock-paused", clock(ms)) : clock(ms);
  if ($("clock").textContent !== text) $("clock").textContent = text;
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

// A game alone may be paused once it has started: its time stops.
export function showPause() {
  const button = $("pause");
  const alone = game.players.length === 1 && !game.seats;
  button.hidden = !alone || game.finished || !game.id;
  button.textContent = t(game.paused ? "resume" : "pause");
  button.setAttribute("aria-pressed", String(Boolean(game.paused)));
  const board = $("board");
  if (board.classList.contains("paused") === Boolean(game.paused)) return;
  board.classList.toggle("paused", Boolean(game.paused));
  drawAll();
}
