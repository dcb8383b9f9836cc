// A game on two devices: the friend's link, the socket that follows the
// other device's changes and its player's comings and goings, and the
// address that brings a reload back to its game.
import { $, opened } from "./dom.mjs";
import { chosenDeck } from "./decks.mjs";
import { chosenPlayers, cleanName } from "./dialogs.mjs";
import { randomHex } from "./ids.mjs";
import { say } from "./message.mjs";
import { Left, api, keepToken, offlineGames, onServer, retryMs, tokenOf } from "./net.mjs";
import { dropPlanned, gone, newGame, resume, setGame, shown, withSentDeck } from "./play.mjs";
import { game, myTurn, nameOf, turnLine } from "./state.mjs";
import { showInvite, showPlayers } from "./status.mjs";
import { hideMiss } from "./board.mjs";
import { TABLE } from "./table.mjs";
import { reason } from "./refusals.mjs";
import { t } from "./words.mjs";

// Follows the game's changes on its socket, as the other device makes
// them; a socket that drops is opened again, and the game read afresh, so
// nothing made meanwhile is missed.
let socket = null;
export function followGame(id) {
  // A seat taken while the socket was open already (the friend watched
  // before joining) is told on it now.
  if (socket?.game === id) return claimSeat(socket);
  socket?.close();
  const url = `${location.protocol === "https:" ? "wss" : "ws"}://${location.host}/api/games/${id}/events`;
  const opened = new WebSocket(url);
  opened.game = id;
  socket = opened;
  // The seat this device holds, so that the other device hears when its
  // player leaves or comes back.
  opened.addEventListener("open", () => claimSeat(opened));
  opened.addEventListener("message", (event) => {
    const message = JSON.parse(event.data);
    // The server may have missed changes made elsewhere: read the game again.
    if (message.type === "reread") reread();
    else if (message.type === "removed" && message.game === game.id) gone();
    else if (message.type === "presence") presence(message);
    else if (message.type === "change") heard(message.answer);
  });
  opened.addEventListener("close", () => {
    if (socket !== opened) return;
    socket = null;
    setTimeout(() => {
      if (game.id === id && !socket) resume(id);
    }, retryMs / 2);
  });
}

function claimSeat(open) {
  const token = tokenOf(open.game);
  if (!token || open.claimed || open.readyState !== WebSocket.OPEN) return;
  open.send(JSON.stringify({ type: "seat", token }));
  open.claimed = true;
}

export function stopFollowing() {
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
export async function reread() {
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
  if (answer.rematch !== undefined) return offered(answer);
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

// The other player asks for a rematch: "Play again" (in the end's dialog,
// or beside the board) takes this device's seat in it.
function offered(answer) {
  if (answer.by === game.you) return;
  const name = nameOf(game.players[answer.by], answer.by);
  $("rematch").hidden = false;
  say(() => t("rematch-offered", name));
}

// "Play again" after a game on two devices: the same players and deck in a
// new game, made by whichever device asks first; the other is told, and
// joins it with its own "Play again". The game left stays a step back.
export async function rematch() {
  try {
    const made = await api(`/api/games/${game.id}/rematch`, {});
    keepToken(made.game, made.token);
    $("rematch").hidden = true;
    history.pushState(null, "", `#game=${made.game}`);
    setGame(made);
    say(() => (made.seats.every(Boolean) ? t("rematch-joined") : turnLine()));
  } catch (error) {
    if (!(error instanceof Left)) say(() => t("no-new", reason(error)));
  }
}

// Another game after this one: a rematch on two devices, else a new game.
export const playAgain = () => (game.seats && game.you !== null ? rematch() : newGame());

// The other device quiet on its turn for half a minute (its network may
// have stalled, its player gone to the kitchen): said once, with what to do.
const QUIET_MS = 30000;
let quietSaid = 0;
export function sayIfQuiet() {
  const quiet = game.seats?.every(Boolean) && !game.finished && !myTurn() && performance.now() - game.heardAt > QUIET_MS;
  if (!quiet || quietSaid === game.heardAt) return;
  quietSaid = game.heardAt;
  say(() => t("friend-quiet", nameOf(game.players[game.turn], game.turn)));
}

// The game in the page's address, so that a reload, a bookmark or the link
// opened later comes back to it; a game played on this device is #offline=.
export function idInAddress() {
  const match = /^#(game|offline)=([0-9a-f]{32})(?:&invite=[0-9a-f]{32})?$/.exec(location.hash);
  if (match?.[1] === "offline") offlineGames.add(match[2]);
  return match ? match[2] : null;
}

export const addressOf = (id) => `#${offlineGames.has(id) ? "offline" : "game"}=${id}`;

// The friend's link: takes the free seat with its invitation, once, then
// drops the invitation from the address. A friend who closes the name's
// question keeps the invitation (in the address, and a button to join).
export async function join(id) {
  const invite = /&invite=([0-9a-f]{32})$/.exec(location.hash)?.[1];
  const name = invite && !tokenOf(id) ? await askMyName() : null;
  if (invite && name === null) {
    await resume(id);
    $("join-game").hidden = false;
    return void say(() => t("not-joined"));
  }
  history.replaceState(null, "", addressOf(id));
  if (name === null) return resume(id);
  try {
    const seated = await api(`/api/games/${id}/seats`, { name }, { "X-Memoria-Invite": invite });
    keepToken(id, seated.token);
    setGame(seated);
    say(() => t("joined"));
  } catch (error) {
    if (error.status === 404) return gone();
    // The seat was taken: this screen can still watch.
    await resume(id);
    say(() => t("seat-taken"));
  }
}

// This device's player's name on two devices: asked, and kept by the
// browser for the next time; null when the player cancels.
export function askMyName() {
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

// Kept until the game on two devices is made: a press again after a lost
// answer gets the same game.
let friendKey = null;
export async function playWithFriend() {
  try {
    const me = await askMyName();
    if (me === null) return;
    friendKey ??= randomHex();
    const deck = chosenDeck();
    const body = { players: [{ name: me }, { name: t("friend") }], devices: 2, deck };
    const made = await onServer("/api/games", await withSentDeck(body), { "Idempotency-Key": friendKey });
    if (!made) return void say(() => t("friend-needs-server"));
    friendKey = null;
    dropPlanned();
    keepToken(made.game, made.token);
    sessionStorage.setItem(`invite:${made.game}`, made.invite);
    history.replaceState(null, "", `#game=${made.game}`);
    setGame(made);
    say(() => t("send-link"));
  } catch (error) {
    say(() => t("no-new", reason(error)));
  }
}

// The game last played on this device, which the installed page opens at
// again; the page forgets it once it is over.
export function keptOfflineGame() {
  const id = localStorage.getItem("offline-game");
  if (!/^[0-9a-f]{32}$/.test(id ?? "")) return null;
  offlineGames.add(id);
  history.replaceState(null, "", addressOf(id));
  return id;
}
