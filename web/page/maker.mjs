// The deck maker and the dialog's choice of deck: a deck made or imported
// here is checked as every deck is, and kept in this browser.
import { OWN_PREFIX, chosenDeck, drawnHere, installedDecks, keepOwnDeck, ownDeckText, ownDecks, redrawn, titleOf } from "./decks.mjs";
import { $, opened } from "./dom.mjs";
import { TABLE } from "./table.mjs";
import { language, t } from "./words.mjs";

const DECK = TABLE.deck;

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
  $("maker-language").value = language();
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

// The dialog's choice of deck: the server's, one's own.
export async function deckChoices() {
  const select = $("deck");
  const chosen = chosenDeck();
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
  if (own.length) select.append(group(t("own-decks"), own.map((d) => ({ deck: d.id, title: d.file.title }))));
  if (select.value !== chosen) select.value = DECK.builtIn;
  $("export-deck").disabled = !select.value.startsWith(OWN_PREFIX);
}

export function deckControls() {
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
