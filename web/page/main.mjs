// The page of jogar-web: it draws the sixteen places, asks the server to
// turn a card or judge a move, and shows what comes back. It knows no card
// until the server shows it. With no server to reach, it asks offline.mjs
// the same questions, and the game is played on this device. Its words are
// in words.mjs; what it knows of the game's rules and the server's routes,
// in table.js, which the build makes from their one home. This module
// starts the page: each of the others is one part of it.
import { build } from "./board.mjs";
import { idInAddress, join, keptOfflineGame, playAgain, playWithFriend, rematch, reread, sayIfQuiet } from "./devices.mjs";
import { askNewGame, nameFields, openSetup, setupChoices, setupClosed } from "./dialogs.mjs";
import { $ } from "./dom.mjs";
import { deckControls } from "./maker.mjs";
import { say } from "./message.mjs";
import { flip, newGame, togglePause } from "./play.mjs";
import { settingsShown, showWords } from "./settings.mjs";
import { game } from "./state.mjs";
import { showClock } from "./status.mjs";
import { t } from "./words.mjs";

document.addEventListener("DOMContentLoaded", () => {
  build(flip);
  setInterval(() => {
    showClock();
    sayIfQuiet();
  }, 1000);
  setupChoices();
  settingsShown();
  deckControls();
  showWords();
  $("won").addEventListener("close", () => {
    if ($("won").returnValue === "again") playAgain();
  });
  $("new-game").addEventListener("click", askNewGame);
  $("choose-players").addEventListener("click", openSetup);
  $("with-friend").addEventListener("click", playWithFriend);
  $("pause").addEventListener("click", togglePause);
  $("join-game").addEventListener("click", () => join(game.id ?? idInAddress()));
  $("rematch").addEventListener("click", rematch);
  $("copy-link").addEventListener("click", async () => {
    $("invite-link").select();
    try {
      await navigator.clipboard.writeText($("invite-link").value);
      say(() => t("copied"));
    } catch {
      say(() => t("copy-yourself"));
    }
  });
  $("people").addEventListener("change", nameFields);
  $("setup").addEventListener("close", setupClosed);
  $("confirm-new").addEventListener("close", () => {
    if ($("confirm-new").returnValue === "new") newGame();
  });
  $("friend-left").addEventListener("close", () => {
    const chose = $("friend-left").returnValue;
    if (chose === "new") newGame();
    else if (chose === "wait") say(() => t("friend-awaited", $("friend-left").dataset.name));
  });
  window.addEventListener("hashchange", () => {
    const id = idInAddress();
    if (id && id !== game.id) join(id);
  });
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "visible") reread();
  });
  // The page installed, it opens with no network too.
  navigator.serviceWorker?.register("sw.js").catch(() => {});
  const id = idInAddress() ?? keptOfflineGame();
  if (id) join(id);
  else newGame();
});
