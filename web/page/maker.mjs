// The deck maker and the dialog's choice of deck: a deck made, edited or
// imported here is checked as every deck is, and kept in this browser. A
// fault is shown beside its field, in the page's words, and focus goes
// there; nothing typed is lost without asking.
import { OWN_PREFIX, chosenDeck, deleteOwnDeck, drawnHere, installedDecks, keepOwnDeck, ownDeckText, ownDecks, pageFault, redrawn, titleOf } from "./decks.mjs";
import { $, opened } from "./dom.mjs";
import { refusalWords, sentence } from "./refusals.mjs";
import { TABLE } from "./table.mjs";
import { t } from "./words.mjs";

const DECK = TABLE.deck;
const characters = (text) => [...text].length;

// A yes-or-no question in a dialog of its own: whether the player said yes.
export function asked(text, yes, no) {
  const dialog = $("ask");
  $("ask-text").textContent = text;
  $("ask-yes").textContent = yes;
  $("ask-no").textContent = no;
  opened(dialog);
  return new Promise((resolve) => dialog.addEventListener("close", () => resolve(dialog.returnValue === "yes"), { once: true }));
}

// A field's limit, shown as the player types: the characters left, and
// never more than the limit (a character may be two code units). Set
// again when the field changes what it holds (a word, a picture's words).
function limited(input, most, left) {
  input.maxLength = most * 2;
  input.dataset.most = String(most);
  const shown = () => {
    const limit = Number(input.dataset.most);
    if (characters(input.value) > limit) input.value = [...input.value].slice(0, limit).join("");
    left.textContent = t("characters-left", limit - characters(input.value));
  };
  if (!input.dataset.limited) input.addEventListener("input", shown);
  input.dataset.limited = "yes";
  shown();
}

// A card as a game shows it: its picture scaled, or its word fitted.
function drawPreview(card, face) {
  const image = card.querySelector("img");
  const word = card.querySelector("span");
  image.hidden = !face?.picture;
  if (face?.picture) image.src = face.picture;
  else image.removeAttribute("src");
  word.hidden = Boolean(face?.picture);
  word.textContent = face?.text ?? "";
  word.style.setProperty("--characters", String(Math.max(2, characters(word.textContent))));
}

function element(tag, props = {}, ...children) {
  const made = Object.assign(document.createElement(tag), props);
  made.append(...children);
  return made;
}

// One card of a pair: a word, or a picture and what it shows; its own
// language if not the deck's; its fault beside it.
function cardRow(pair, card, face, onChange) {
  const named = `${t("pair-n", pair + 1)}, ${t("card-of", card + 1)}`;
  const row = element("div", { className: "maker-card" });
  const word = element("input", { className: "maker-word" });
  const left = element("span", { className: "left", id: `left-${pair}-${card}` });
  const fault = element("p", { className: "fault", id: `fault-${pair}-${card}` });
  word.setAttribute("aria-describedby", `${left.id} ${fault.id}`);
  const lang = element("input", { className: "maker-language", size: 4, maxLength: DECK.language, placeholder: t("language-short") });
  lang.setAttribute("aria-label", `${named}: ${t("card-language")}`);
  const file = element("input", { type: "file", accept: "image/*", hidden: true });
  const pick = element("button", { type: "button", className: "small" });
  pick.setAttribute("aria-describedby", fault.id);
  const drop = element("button", { type: "button", className: "small", textContent: t("picture-remove") });
  const image = element("img", { alt: "", hidden: true, className: "maker-picture" });
  const picture = (url) => {
    image.hidden = !url;
    if (url) image.src = url;
    else image.removeAttribute("src");
    drop.hidden = !url;
    pick.textContent = t(url ? "picture-other" : "picture-choose");
    pick.setAttribute("aria-label", `${named}: ${t(url ? "picture-other" : "picture-choose")}`);
    drop.setAttribute("aria-label", `${named}: ${t("picture-remove")}`);
    const label = url ? t("alt-of") : t("word-of");
    word.placeholder = label;
    word.setAttribute("aria-label", `${named}: ${label}`);
    limited(word, url ? DECK.alt : DECK.text, left);
    onChange();
  };
  pick.addEventListener("click", () => file.click());
  drop.addEventListener("click", () => {
    picture(null);
    word.focus();
  });
  file.addEventListener("change", async () => {
    const chosen = file.files[0];
    file.value = "";
    if (!chosen) return;
    try {
      picture(await redrawn(chosen));
      showFault(row, null);
    } catch {
      showFault(row, pageFault("picture_undrawn", { pair: pair + 1, face: card + 1 }).fault, pick);
    }
  });
  word.addEventListener("input", () => {
    showFault(row, null);
    onChange();
  });
  lang.addEventListener("input", onChange);
  word.value = face?.picture ? face.alt : face?.text ?? "";
  lang.value = face?.language ?? "";
  picture(face?.picture ?? null);
  row.append(element("p", { className: "maker-fields" }, word, lang, pick, drop, file), left, image, fault);
  return row;
}

// A face as the deck file has it, from a card's fields; null when empty.
function faceOf(row, deckLanguage) {
  const words = (text) => text.normalize("NFC").trim();
  const text = words(row.querySelector(".maker-word").value);
  const lang = words(row.querySelector(".maker-language").value);
  const image = row.querySelector(".maker-picture");
  if (!image.hidden) return { picture: image.src, alt: text };
  if (!text) return null;
  return lang && lang !== deckLanguage ? { text, language: lang } : { text };
}

// The maker's pairs, each with its two cards as a game shows them.
function makerRows(file) {
  const given = file?.pairs ?? [];
  $("maker-pairs").replaceChildren(...Array.from({ length: TABLE.places / 2 }, (_, pair) => {
    const faces = Array.isArray(given[pair]) ? given[pair] : given[pair] ? [given[pair], null] : [null, null];
    const set = element("fieldset", {}, element("legend", { textContent: t("pair-n", pair + 1) }));
    const preview = element("div", { className: "maker-preview" },
      ...[0, 1].map(() => element("div", { className: "mini-card" }, element("img", { alt: "" }), element("span"))));
    preview.setAttribute("aria-hidden", "true");
    const redraw = () => {
      const [a, b] = [...set.querySelectorAll(".maker-card")].map((row) => faceOf(row, ""));
      drawPreview(preview.children[0], a);
      drawPreview(preview.children[1], b ?? a);
    };
    const rows = faces.map((face, card) => cardRow(pair, card, face, () => set.isConnected && redraw()));
    set.append(...rows, preview);
    queueMicrotask(redraw);
    return set;
  }));
}

// The maker's deck as a deck file, its words in NFC.
function makerFile() {
  const deckLanguage = $("maker-language").value.normalize("NFC").trim();
  const pairs = [...$("maker-pairs").querySelectorAll("fieldset")].map((set) => {
    const faces = [...set.querySelectorAll(".maker-card")].map((row) => faceOf(row, deckLanguage)).filter(Boolean);
    return faces.length === 2 ? faces : faces[0] ?? { text: "" };
  });
  const file = { memoria_deck: 1, title: $("maker-name").value.normalize("NFC").trim(), pairs };
  if (deckLanguage) file.language = deckLanguage;
  return file;
}

// A fault beside its field, or none; focus goes to the field.
function showFault(where, fault, field = null) {
  const line = where.querySelector(":scope > .fault") ?? $("maker-error");
  line.textContent = fault ? sentence(refusalWords(fault)) : "";
  if (!fault) return;
  if (where === $("maker")) return; // the deck's own fault: its alert says it
  (field ?? where.querySelector("input:not([type=file])"))?.focus();
}

function clearFaults() {
  for (const line of $("maker").querySelectorAll(".fault")) line.textContent = "";
  $("maker-error").textContent = "";
}

// The field a deck's fault belongs to: the title, a card, or the deck.
function faultAt(fault) {
  const p = fault.params ?? {};
  if (p.field === "title") return $("maker-title-row");
  const set = p.pair ? $("maker-pairs").querySelectorAll("fieldset")[p.pair - 1] : null;
  return set?.querySelectorAll(".maker-card")[Math.max(0, (p.face ?? 1) - 1)] ?? $("maker");
}

let editing = null; // the ID of the deck of one's own being edited, if any
let openedAs = ""; // the deck as the maker opened, to tell what would be lost

function openMaker(file = null, id = null, renaming = false) {
  editing = id;
  $("maker-heading").textContent = t(id ? "edit-deck" : "make-deck");
  $("maker-name").value = file?.title ?? "";
  $("maker-language").value = file?.language ?? "";
  limited($("maker-name"), DECK.title, $("maker-name-left"));
  clearFaults();
  makerRows(file);
  openedAs = JSON.stringify(makerFile());
  opened($("maker"));
  $("maker-name").focus();
  if (renaming) $("maker-name").select();
}

async function saveMaker() {
  clearFaults();
  const kept = await keepOwnDeck(JSON.stringify(makerFile()), editing);
  if (kept.fault) return showFault(faultAt(kept.fault), kept.fault);
  $("maker").close("save");
  await deckChoices(kept.id);
  $("deck-note").textContent = t("deck-saved", kept.title);
}

// Cancel always closes; when something typed would be lost, it asks first.
async function leaveMaker(event) {
  event?.preventDefault();
  if (JSON.stringify(makerFile()) !== openedAs && !(await asked(t("discard-deck"), t("discard"), t("keep-editing")))) return;
  $("maker").close("cancel");
}

async function importDeck() {
  const file = $("deck-file").files[0];
  $("deck-file").value = "";
  if (!file) return;
  const kept = file.size > DECK.fileBytes ? pageFault("deck_too_large", { most_mib: DECK.fileBytes / 1048576 })
    : await keepOwnDeck(await file.text());
  $("deck-note").textContent = kept.fault ? t("deck-refused", refusalWords(kept.fault))
    : t(kept.again ? "deck-again" : "deck-saved", kept.title);
  if (kept.fault) return;
  await deckChoices(kept.id);
}

// The chosen deck of one's own, as a file to keep or to give.
async function exportDeck() {
  const text = await ownDeckText($("deck").value);
  if (!text) return;
  const link = document.createElement("a");
  link.href = URL.createObjectURL(new Blob([text], { type: "application/json" }));
  link.download = `${JSON.parse(text).title.replace(/[^\p{L}\p{N}-]+/gu, "-").toLowerCase() || "deck"}.json`;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}

// The chosen deck of one's own: edited, renamed (the maker at its name),
// duplicated (a copy to change), or deleted once the player says so.
async function ownDeckAction(action) {
  const id = $("deck").value;
  const text = await ownDeckText(id);
  if (!text) return;
  const file = JSON.parse(text);
  if (action === "edit") return openMaker(file, id);
  if (action === "rename") return openMaker(file, id, true);
  if (action === "duplicate") return openMaker({ ...file, title: t("copy-of", file.title).slice(0, DECK.title) });
  if (!(await asked(t("delete-deck", file.title), t("delete"), t("keep")))) return;
  await deleteOwnDeck(id);
  if (chosenDeck() === id) localStorage.removeItem("deck");
  await deckChoices(DECK.builtIn);
  $("deck-note").textContent = t("deck-deleted", file.title);
}

// The dialog's choice of deck: the server's, one's own; the one chosen
// last, or `shown` (a deck just made). It is the next game's once the
// dialog starts one: Cancel keeps the deck as it was, as it keeps the
// players.
export async function deckChoices(shown = chosenDeck()) {
  const select = $("deck");
  const chosen = shown;
  const group = (label, decks) => {
    const g = document.createElement("optgroup");
    g.label = label;
    g.append(...decks.map((d) => new Option(titleOf(d.deck, d.title), d.deck, false, d.deck === chosen)));
    return g;
  };
  const [installed, own] = await Promise.all([installedDecks(), ownDecks()]);
  select.replaceChildren();
  // The game's own pictures first, as the default they are.
  const ordered = [...installed].sort((a, b) => Number(drawnHere(b.deck)) - Number(drawnHere(a.deck)));
  if (ordered.length) select.append(group(t("installed-decks"), ordered));
  const titled = own.map((d) => ({ deck: d.id, title: d.file.title })).sort((a, b) => a.title.localeCompare(b.title));
  if (own.length) select.append(group(t("own-decks"), titled));
  if (select.value !== chosen) select.value = DECK.builtIn;
  showOwnActions();
}

// What may be done with the chosen deck: only one's own is changed here.
function showOwnActions() {
  $("own-deck-actions").hidden = !$("deck").value.startsWith(OWN_PREFIX);
}

export function deckControls() {
  $("make-deck").addEventListener("click", () => openMaker());
  $("maker-save").addEventListener("click", saveMaker);
  $("maker-cancel").addEventListener("click", () => leaveMaker());
  // Escape is a Cancel, asked the same way.
  $("maker").addEventListener("cancel", leaveMaker);
  $("import-deck").addEventListener("click", () => $("deck-file").click());
  $("deck-file").addEventListener("change", importDeck);
  $("export-deck").addEventListener("click", exportDeck);
  for (const action of ["edit", "rename", "duplicate", "delete"])
    $(`${action}-deck`).addEventListener("click", () => ownDeckAction(action));
  $("deck").addEventListener("change", showOwnActions);
}
