// The board: sixteen cards, each a button that turns over, drawn from what
// the game on screen has shown; keys move among them as in a grid.
import { drawnHere, faceWords } from "./decks.mjs";
import { $ } from "./dom.mjs";
import { PLACES, SIZE, game } from "./state.mjs";
import { speak } from "./voice.mjs";
import { language, t } from "./words.mjs";

const SVG = "http://www.w3.org/2000/svg";
const cards = [];

// Places as the players know them: a row letter and a column number.
export const placeName = (place) => `${"ABCD"[Math.floor(place / SIZE)]}${(place % SIZE) + 1}`;
const pictureOf = (value) => t("pictures")[value - 1] ?? String(value);

// A paused game shows no face: every card its back until it resumes.
const faceOf = (place) => (game.paused ? undefined : game.faces[place]);
// The deck's face on the card at a place, when its deck is had and its
// faces are not the page's own drawings.
const deckFace = (place) => (faceOf(place) === undefined || !game.deckData || drawnHere(game.deck) ? null
  : game.deckData.pairs[faceOf(place) - 1][game.sides[place] ?? 0]);
// What a card shown says: its deck's word or picture's words, its drawing's
// name, or its number when its deck cannot be had.
export const wordsAt = (place) => (deckFace(place) ? faceWords(deckFace(place))
  : drawnHere(game.deck) ? pictureOf(faceOf(place)) : String(faceOf(place)));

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
export function speakFace(place) {
  const face = deckFace(place);
  speak(wordsAt(place), face?.language || game.deckData?.language || language());
}

export function draw(place) {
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

// The two cards of a missed pair stay up until the next card is turned.
export function hideMiss() {
  const shown = game.shownMiss;
  game.shownMiss = [];
  for (const place of shown) {
    delete game.faces[place];
    delete game.sides[place];
    draw(place);
  }
}

// A found pair settles in place, once.
export function settle(places) {
  for (const place of places) {
    const card = cards[place];
    card.classList.add("settling");
    card.addEventListener("animationend", () => card.classList.remove("settling"), { once: true });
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
  const part = (tag, className, ...children) => {
    const element = document.createElement(tag);
    element.className = className;
    element.append(...children);
    return element;
  };
  const picture = document.createElementNS(SVG, "svg");
  picture.setAttribute("aria-hidden", "true");
  picture.setAttribute("focusable", "false");
  picture.append(document.createElementNS(SVG, "use"));
  const image = part("img", "face-picture");
  image.alt = "";
  image.hidden = true;
  const text = part("span", "face-text");
  text.hidden = true;
  // A picture that this browser cannot draw shows what it shows, in words.
  image.addEventListener("error", () => {
    if (!image.hasAttribute("src")) return;
    image.hidden = true;
    text.hidden = false;
  });
  const back = part("span", "back", part("span", "place"));
  const front = part("span", "front", picture, part("span", "value"), image, text, part("span", "mark"));
  return part("span", "turning", back, front);
}

export function build(onFlip) {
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
      card.addEventListener("click", () => onFlip(place));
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

export function drawAll() {
  for (let p = 0; p < PLACES; p++) draw(p);
}

// Every card out of play, for a game that is gone.
export function disableAll() {
  for (const card of cards) card.setAttribute("aria-disabled", "true");
}
