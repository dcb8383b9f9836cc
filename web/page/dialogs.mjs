// The dialogs: who plays (the people, the computer, the deck), the end of a
// game with this browser's bests, and a new game asked for mid-game.
import { keepOwnDeck } from "./decks.mjs";
import { deckChoices } from "./maker.mjs";
import { refusalWords } from "./refusals.mjs";
import { $, opened } from "./dom.mjs";
import { once } from "./net.mjs";
import { newGame } from "./play.mjs";
import { clock, ending, game, nameOf } from "./state.mjs";
import { TABLE } from "./table.mjs";
import { PACES } from "./voice.mjs";
import { t } from "./words.mjs";

// The end of a game: a dialog with its moves and time, and another game.
export function showEnd(data) {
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
  offerPlayedDeck();
  const dialog = $("won");
  if (!dialog.open) opened(dialog);
}

// A deck another player sent, played here: this browser may keep it as
// one of its own, to play again and to give on.
function offerPlayedDeck() {
  const sent = game.deck.startsWith(TABLE.deck.sentPrefix) && game.deckData;
  $("keep-played").hidden = !sent;
  if (!sent) return;
  const button = $("keep-played-deck");
  button.disabled = false;
  button.textContent = t("keep-played", game.deckData.title);
  button.onclick = async () => {
    button.disabled = true;
    try {
      const kept = await keepOwnDeck(await (await fetch(`/decks/${game.deck}.json`)).text());
      button.textContent = kept.fault ? t("deck-refused", refusalWords(kept.fault)) : t("deck-kept-here");
    } catch {
      button.textContent = t("deck-unkept");
      button.disabled = false;
    }
  };
}

// The players chosen last, kept by this browser for its next games.
export function chosenPlayers() {
  try {
    const players = JSON.parse(localStorage.getItem("players") || "null");
    return Array.isArray(players) ? players : null;
  } catch {
    return null;
  }
}

export function nameFields() {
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

// A name as the server takes it: none of the characters the engine forbids
// (table.js lists them: controls and reordering characters), no
// blanks around it, cut to its bytes, never inside a character.
const FORBIDDEN = new RegExp(`[${TABLE.nameForbidden.map(([first, last]) => `\\u{${first.toString(16)}}-\\u{${last.toString(16)}}`).join("")}]`, "gu");
export const cleanName = (text) => fitName(text.replace(FORBIDDEN, "").trim());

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
export function setupChoices() {
  $("people").replaceChildren(...Array.from({ length: TABLE.maxPlayers }, (_, i) => new Option(String(i + 1))));
  for (const level of TABLE.levels) {
    const option = new Option("", level);
    option.dataset.words = `level-${level}`;
    $("computer").append(option);
  }
  for (const pace of Object.keys(PACES)) {
    const option = new Option("", pace, false, pace === (localStorage.getItem("pace") ?? "normal"));
    option.dataset.words = `pace-${pace}`;
    $("pace").append(option);
  }
  $("pace").addEventListener("change", () => localStorage.setItem("pace", $("pace").value));
}

export function openSetup() {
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

export function setupClosed() {
  if ($("setup").returnValue !== "start") return;
  const players = [...$("names").querySelectorAll("input")].map((input, i) => ({
    name: cleanName(input.value) || t("player-n", i + 1),
  }));
  if ($("computer").value) players.push({ computer: $("computer").value });
  localStorage.setItem("players", JSON.stringify(players));
  localStorage.setItem("deck", $("deck").value);
  newGame();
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
export function askNewGame() {
  if (!game.id || game.finished || (game.moves === 0 && game.up.length === 0)) return newGame();
  opened($("confirm-new"));
}
