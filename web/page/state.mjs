// The game on screen as this page knows it, and what follows from it alone:
// whose turn, names as the page shows them, the time in words. It holds
// no rule of the table: what the engine answered is all it knows.
import { TABLE } from "./table.mjs";
import { t } from "./words.mjs";

export const PLACES = TABLE.places;
export const SIZE = Math.sqrt(PLACES);
export const game = {
  id: null, version: 0, moves: 0, finished: true, faces: {}, found: {}, up: [], shownMiss: [],
  busy: false, players: [], turn: 0, paused: false,
  seats: null, // for a game on two devices, which seats are taken
  you: null,   // and which one this browser holds
  offline: false, // played on this device (offline.mjs), not on the server
  deck: TABLE.deck.builtIn, // its deck's name
  deckData: null, // its faces, once had
  sides: {}, // which of its pair's two faces each card shown wears
  turnable: [], // the places the engine says may be turned next
  heardAt: 0, // when the last change was drawn (performance.now())
};

export function nameOf(player, index) {
  if (player.computer) return t("computerNamed", player.computer);
  const name = player.name || t("player-n", index + 1);
  return index === game.you ? t("you", name) : name;
}

// Whether this screen may play now: on two devices, only on its own turn.
export function myTurn() {
  return game.seats === null || (game.seats.every(Boolean) && game.turn === game.you);
}

// One person at the table (alone, or against the computer): the game has a
// clock and may be paused.
export const onePerson = () => !game.seats && game.players.filter((p) => !p.computer).length === 1;

export function computersTurn() {
  return !game.finished && Boolean(game.players[game.turn]?.computer);
}

// Whose turn it is, in words; empty for a game alone or over.
export function turnLine() {
  if (game.finished || (game.players.length < 2 && !game.seats)) return "";
  // The friend has the link, or, for a rematch, the other device is asked.
  if (game.seats && !game.seats.every(Boolean)) return t(sessionStorage.getItem(`invite:${game.id}`) ? "waiting" : "waiting-rematch");
  if (game.seats && game.turn === game.you) return t("your-turn");
  return t("turnOf", nameOf(game.players[game.turn], game.turn));
}

export function clock(ms) {
  const seconds = Math.round(ms / 1000);
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
}

// The end of a game in words: `key` says it in full ("ended") or, under
// the dialog's title, in short ("summary").
export function ending(data, key = "ended") {
  const all = t(key, data.moves, typeof data.time_ms === "number" ? clock(data.time_ms) : "");
  if (game.players.length < 2 || !data.winners) return all;
  const names = data.winners.map((i) => nameOf(game.players[i], i));
  const pairs = game.players[data.winners[0]].pairs;
  if (names.length === 1 && data.winners[0] === game.you) return `${all} ${t("you-win", pairs)}`;
  return `${all} ${names.length === 1 ? t("wins", names[0], pairs) : t("draw", names, pairs)}`;
}
