// The choices a player makes for this browser: language, contrast, numbers,
// and whether the cards are read aloud and sound; the page's words shown
// in the language chosen.
import { drawAll } from "./board.mjs";
import { $ } from "./dom.mjs";
import { nameFields } from "./dialogs.mjs";
import { sayAgain } from "./message.mjs";
import { showDeckTitle, showMode, showPause, showPlayers } from "./status.mjs";
import { LANGUAGES, WORDS, language, switchLanguage, t } from "./words.mjs";

// The page's words in its language; a switch to the other one.
export function showWords() {
  document.documentElement.lang = language();
  document.title = t("title");
  for (const element of document.querySelectorAll("[data-words]")) element.textContent = t(element.dataset.words);
  const other = LANGUAGES.find((l) => l !== language());
  const button = $("language");
  button.textContent = WORDS["language-name"][other];
  button.lang = other;
  button.setAttribute("aria-label", t("switch-label"));
  $("board").setAttribute("aria-label", t("board"));
  $("players").setAttribute("aria-label", t("players-label"));
  drawAll();
  showPlayers();
  showPause();
  showMode();
  showDeckTitle();
  if ($("setup").open) nameFields();
  if ($("friend-left").open) $("friend-left-title").textContent = t("friend-left", $("friend-left").dataset.name);
  sayAgain();
}

// The choices a player makes for this browser: language, contrast, numbers,
// and whether the cards are read aloud and sound.
function setting(name, on) {
  localStorage.setItem(name, on ? "on" : "off");
  document.documentElement.classList.toggle(name, on);
  $(name).setAttribute("aria-pressed", String(on));
}

export function settingsShown() {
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
    switchLanguage();
    showWords();
  });
}
