// The page in a real browser (Debian's Chromium, headless): whole games with
// the mouse and with the keyboard alone, and an accessibility check.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, extname, join } from "node:path";
import { after, before, test } from "node:test";
import { dataUrl, pngFile, rgbPng } from "./pictures.mjs";
import { deckFaults, launchChromium, madeDeck, pngUrl, startServer, TABLE } from "./server.mjs";

const require = createRequire(import.meta.url);
// Only a build that has memoria.wasm (MEMORIA_WASM) serves it.
const wasmSkipped = process.env.MEMORIA_WASM ? false : "this build's page has no memoria.wasm";
let server;
let browser;
// Playwright gives the browser a fresh, empty profile of its own.
before(async () => {
  // Every test's games come from one address: more than a player starts.
  server = await startServer(["--max-games-per-client", "500", "--max-games-per-browser", "500"]);
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
  await server?.stop();
});

// The page runs under its own Content-Security-Policy, which lets no test
// script in: only the accessibility check, which injects axe, sets it aside.
async function openGame(viewport = { width: 1024, height: 800 }, bypassCSP = false, options = {}) {
  const page = await browser.newPage({ viewport, bypassCSP, locale: "en-GB", ...options });
  await page.goto(server.url);
  await page.locator("#message").getByText(/^(New game: turn two cards\.|Novo jogo: vire duas cartas\.)/).waitFor();
  return page;
}

const placeName = (place) => `${"ABCD"[Math.floor(place / 4)]}${(place % 4) + 1}`;
const card = (page, place) => page.getByRole("button", { name: new RegExp(`^${placeName(place)}: card ${place + 1} of 16, `) });
// What a card shows, as a screen reader says it: a picture's name or "face down".
const faceWords = async (page, place) => (await card(page, place).getAttribute("aria-label")).split(", ")[3];
const face = faceWords;
// A deck's pairs by the words of their faces.
const pairsByWords = (file) => new Map(file.pairs.flatMap((pair, i) => (Array.isArray(pair) ? pair : [pair]).map((f) => [f.text ?? f.alt, i])));
const message = (page) => page.locator("#message");

// Plays as a person with a good memory: turns unknown cards, remembers their
// faces, and turns a known partner when there is one. `turn` turns a card;
// `pairOf` tells a face's pair from its words (a deck's pair may have two).
async function playByMemory(page, turn, pairOf = (words) => words) {
  const known = new Map(); // place -> its pair
  const found = new Set();
  const partnerOf = (place) =>
    [...known].find(([p, v]) => p !== place && v === known.get(place) && !found.has(p))?.[0];
  const face = async (page, place) => pairOf(await faceWords(page, place));
  for (let move = 0; move < 30 && found.size < 16; move++) {
    let first = [...known.keys()].find((p) => !found.has(p) && partnerOf(p) !== undefined);
    first ??= [...Array(16).keys()].find((p) => !known.has(p));
    await turn(first);
    await message(page).getByText(`${placeName(first)}: `).waitFor();
    known.set(first, await face(page, first));
    const second = partnerOf(first) ?? [...Array(16).keys()].find((p) => !known.has(p));
    await turn(second);
    await page.locator("#moves").getByText(String(move + 1), { exact: true }).waitFor();
    known.set(second, await face(page, second));
    if (known.get(first) === known.get(second)) found.add(first).add(second);
    // The judge's own words, and what they mean.
    assert.match(await message(page).textContent(), found.has(first) ? /deu certo: a pair!/ : /não são iguais: not a pair\./);
    if (found.size < 16) {
      const label = await card(page, second).getAttribute("aria-label");
      assert.match(label, found.has(first) ? /, found$/ : /, no pair$/);
    }
  }
  // The end: a dialog with the moves and the time, focus inside it.
  const won = page.getByRole("dialog", { name: "All pairs found!" });
  await won.getByText(/^\d+ moves, in \d+:\d\d\./).waitFor();
  assert.match(await message(page).textContent(), /All pairs found in \d+ moves, in \d+:\d\d\.( .* wins with \d pairs\.| A draw: .*)?$/);
  assert.equal(await page.evaluate(() => document.activeElement.closest("dialog")?.id), "won");
  assert.equal(await page.locator("#pairs-left").textContent(), "0");
  for (let place = 0; place < 16; place++)
    assert.match(await card(page, place).getAttribute("aria-label"), /, found$/);
  return won;
}

test("a whole game with the mouse, under the page's own security policy", async () => {
  const page = await openGame();
  const refused = [];
  page.on("console", (message) => { if (/Content Security Policy/.test(message.text())) refused.push(message.text()); });
  const won = await playByMemory(page, (place) => card(page, place).click());
  // This browser's bests fit a phone, in the longer words of Portuguese.
  await won.locator("#bests-rows tr").waitFor();
  await page.setViewportSize({ width: 390, height: 844 });
  await page.locator("#language").dispatchEvent("click"); // behind the modal dialog
  const [table, dialog] = await page.evaluate(() => ["#bests table", "#won"].map((s) => document.querySelector(s).getBoundingClientRect().right));
  assert.ok(table <= dialog, `the bests end at ${table} px, the dialog at ${dialog}`);
  await page.locator("#language").dispatchEvent("click");
  await won.getByRole("button", { name: "Play again" }).click();
  await message(page).getByText("New game: turn two cards.").waitFor();
  assert.equal(await page.locator("#moves").textContent(), "0");
  assert.deepEqual(refused, []);
  await page.close();
});

// Past the settings and the game's buttons, into the board: the first card.
async function tabToBoard(page) {
  for (let press = 0; press < 12 && !(await page.evaluate(() => document.activeElement.classList.contains("card"))); press++)
    await page.keyboard.press("Tab");
}

test("a whole game with the keyboard alone, focus always visible", async () => {
  const page = await openGame();
  await tabToBoard(page);
  let at = 0;
  const turn = async (place) => {
    const keys = [];
    const [row, col, toRow, toCol] = [Math.floor(at / 4), at % 4, Math.floor(place / 4), place % 4];
    for (let r = row; r !== toRow; r += Math.sign(toRow - row)) keys.push(toRow > row ? "ArrowDown" : "ArrowUp");
    for (let c = col; c !== toCol; c += Math.sign(toCol - col)) keys.push(toCol > col ? "ArrowRight" : "ArrowLeft");
    for (const key of keys) await page.keyboard.press(key);
    const focused = await page.evaluate(() => ({
      label: document.activeElement.getAttribute("aria-label"),
      outline: getComputedStyle(document.activeElement).outlineStyle,
    }));
    assert.match(focused.label, new RegExp(`^${placeName(place)}: `));
    assert.notEqual(focused.outline, "none");
    await page.keyboard.press(place % 2 ? "Enter" : " ");
    at = place;
  };
  const won = await playByMemory(page, turn);
  await page.keyboard.press("Escape");
  await won.waitFor({ state: "hidden" });
  await page.close();
});

// WCAG's contrast of two colours written #rrggbb.
function contrast(a, b) {
  const luminance = (hex) => {
    const [r, g, bl] = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255)
      .map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

test("the focus ring stands out from a card, the page, a miss and a pair, in every theme", async () => {
  const page = await openGame();
  await tabToBoard(page);
  const rgb = (hex) => `rgb(${[1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)).join(", ")})`;
  for (const [scheme, high] of [["light", false], ["dark", false], ["light", true], ["dark", true]]) {
    await page.emulateMedia({ colorScheme: scheme });
    const seen = await page.evaluate((on) => {
      document.documentElement.classList.toggle("contrast", on);
      const root = getComputedStyle(document.documentElement);
      const ring = getComputedStyle(document.activeElement);
      const names = ["--focus", "--focus-inner", "--face", "--back", "--paper", "--miss", "--found-edge"];
      return { ...Object.fromEntries(names.map((n) => [n, root.getPropertyValue(n).trim()])),
        outline: ring.outlineColor, shadow: ring.boxShadow };
    }, high);
    const theme = `${scheme}${high ? ", high contrast" : ""}`;
    assert.equal(seen.outline, rgb(seen["--focus"]), theme);
    assert.ok(seen.shadow.includes(rgb(seen["--focus-inner"])), theme);
    assert.ok(contrast(seen["--focus"], seen["--focus-inner"]) >= 3, theme);
    for (const by of ["--face", "--back", "--paper", "--miss", "--found-edge"]) {
      const best = Math.max(contrast(seen["--focus"], seen[by]), contrast(seen["--focus-inner"], seen[by]));
      assert.ok(best >= 3, `${theme}: the ring by ${by} at ${best.toFixed(2)}:1`);
    }
  }
  await page.close();
});

test("a second card tapped while the first is on its way is turned, not lost", async () => {
  const context = await browser.newContext({ locale: "en-GB", serviceWorkers: "block" });
  const page = await context.newPage();
  await page.route("**/flip", async (route) => {
    await new Promise((resolve) => setTimeout(resolve, 400));
    await route.continue();
  });
  await page.goto(server.url);
  await message(page).getByText("New game: turn two cards.").waitFor();
  await card(page, 0).click();
  await card(page, 1).click();
  await page.locator("#moves").getByText("1", { exact: true }).waitFor();
  assert.match(await message(page).textContent(), /^A1 \w+, A2 \w+\. /);
  await context.close();
});

test("a reload resumes the game at its address; New game in the middle of one asks first", async () => {
  const page = await openGame();
  await card(page, 0).click();
  await message(page).getByText("A1: ").waitFor();
  await card(page, 1).click();
  await page.locator("#moves").getByText("1", { exact: true }).waitFor();
  await card(page, 2).click();
  await message(page).getByText("A3: ").waitFor();
  const address = page.url();
  assert.match(address, /#game=[0-9a-f]{32}$/);
  await page.reload();
  await page.getByText("Welcome back: turn a second card.").waitFor();
  assert.equal(await page.locator("#moves").textContent(), "1");
  assert.notEqual(await face(page, 2), "face down");
  // Kept: the same game. Then left, for a new one at a new address.
  await page.getByRole("button", { name: "New game" }).click();
  await page.getByRole("button", { name: "Keep playing" }).click();
  assert.equal(page.url(), address);
  await page.getByRole("button", { name: "New game" }).click();
  await page.getByRole("dialog").getByRole("button", { name: "New game" }).click();
  await page.getByText("New game: turn two cards.").waitFor();
  assert.notEqual(page.url(), address);
  // Back returns to the game left, as the dialog said.
  await page.goBack();
  await page.getByText("Welcome back: turn a second card.").waitFor();
  assert.equal(page.url(), address);
  // The old link still opens the old game; a game that is not there says so.
  await page.goto(address);
  await page.getByText("Welcome back: turn a second card.").waitFor();
  await page.goto(`${server.url}#game=${"0".repeat(32)}`);
  await page.getByText("This game no longer exists.", { exact: false }).waitFor();
  await page.close();
});

test("the server restarted while the page is open: the page says so and carries on with the game", async () => {
  const folder = mkdtempSync(join(tmpdir(), "jogar-web-restart-"));
  const store = join(folder, "games.sqlite3");
  let first = await startServer([], { store });
  let second;
  const page = await browser.newPage({ viewport: { width: 1024, height: 800 } });
  try {
    await page.goto(first.url);
    await page.getByText("New game: turn two cards.").waitFor();
    await card(page, 4).click();
    await message(page).getByText("B1: ").waitFor();
    const port = new URL(first.url).port;
    await first.stop();
    first = null;
    await card(page, 5).click();
    await page.getByRole("alert").getByText("The server cannot be reached", { exact: false }).waitFor();
    second = await startServer([], { store, port });
    await page.locator("#moves").getByText("1", { exact: true }).waitFor({ timeout: 10000 });
    assert.equal(await page.getByRole("alert").isHidden(), true);
    assert.match(await message(page).textContent(), /^B1 \w+, B2 \w+\. /);
  } finally {
    await page.close();
    await first?.stop();
    await second?.stop();
    rmSync(folder, { recursive: true, force: true });
  }
});

// Ana and Bia at one screen, and the computer at `level` if any.
async function anaAndBia(page, level) {
  await page.getByRole("button", { name: "Players…" }).click();
  const setup = page.getByRole("dialog", { name: "Who plays?" });
  await setup.getByLabel("People at this screen").selectOption("2");
  await setup.getByLabel("Name of player 1").fill("Ana");
  await setup.getByLabel("Name of player 2").fill("Bia");
  if (level) await setup.getByLabel("Computer opponent").selectOption(level);
  await setup.getByRole("button", { name: "Start" }).click();
}

// Two people and the computer at one screen, until the computer has played
// a move; `started` is what the page says of the new game.
async function playersAndComputer(page, started) {
  await anaAndBia(page, "easy");
  await page.getByText(started).waitFor();
  const turn = page.locator("#turn");
  await turn.getByText("Ana's turn.").waitFor();
  assert.equal(await page.getByRole("list", { name: "Players and their pairs" }).getByRole("listitem").count(), 3);
  const order = ["Ana", "Bia", "Computer (easy)"];
  let computerPlayed = false;
  for (let move = 0; move < 20 && !computerPlayed; move++) {
    const who = (await turn.textContent()).replace(/'s turn\.$/, "");
    const down = [];
    for (let p = 0; p < 16 && down.length < 2; p++)
      if (await card(page, p).getAttribute("aria-disabled") === "false") down.push(p);
    await card(page, down[0]).click();
    await message(page).getByText(`${placeName(down[0])}: `).waitFor();
    await card(page, down[1]).click();
    await page.locator("#moves").getByText(String(move + 1), { exact: true }).waitFor();
    const pair = /deu certo/.test(await message(page).textContent());
    const next = order[(order.indexOf(who) + (pair ? 0 : 1)) % 3];
    if (next === "Computer (easy)") {
      // Its cards come one by one, each said in the live message.
      await message(page).getByText(/^Computer \(easy\) turns [A-D][1-4]: \w+\.$/).waitFor();
      await message(page).getByText(/^Computer \(easy\): [A-D][1-4] \w+, [A-D][1-4] \w+\. (deu certo|não são iguais):/).waitFor();
      computerPlayed = true;
    } else {
      await turn.getByText(`${next}'s turn.`).waitFor();
    }
  }
  assert.ok(computerPlayed);
}

test("a paused game shows no face; resumed, what was up comes back", async () => {
  const page = await openGame();
  await card(page, 0).click();
  await message(page).getByText("A1: ").waitFor();
  const up = await face(page, 0);
  await page.getByRole("button", { name: "Pause" }).click();
  await page.getByRole("button", { name: "Resume" }).waitFor();
  assert.deepEqual([await face(page, 0), await card(page, 0).getAttribute("data-state")], ["face down", "down"]);
  await page.getByRole("button", { name: "Resume" }).click();
  await message(page).getByText("Go on: the clock runs again.").waitFor();
  assert.equal(await face(page, 0), up);
  await page.close();
});

test("the clock starts at the first card; against the computer it shows, and a pause stops both the clock and the computer", async () => {
  const page = await openGame();
  await page.waitForTimeout(2200);
  assert.equal(await page.locator("#clock").textContent(), "0:00");
  await page.getByRole("button", { name: "Players…" }).click();
  await page.getByLabel("Computer opponent").selectOption("easy");
  await page.getByLabel("The computer's pace").selectOption("slow");
  await page.locator("#setup button[value=start]").click();
  await page.waitForTimeout(1200);
  assert.equal(await page.locator("#clock").textContent(), "0:00");
  // Moves until a miss passes the turn to the computer, which waits 3 s at
  // this pace.
  let moves = 0;
  for (let place = 0; ; place += 2) {
    await card(page, place).click();
    await message(page).getByText(`${placeName(place)}: `).waitFor();
    await card(page, place + 1).click();
    await page.locator("#moves").getByText(String(++moves), { exact: true }).waitFor();
    if (!/deu certo/.test(await message(page).textContent())) break;
  }
  await page.getByRole("button", { name: "Pause" }).click();
  await page.locator("#clock").getByText(/, paused$/).waitFor();
  await page.waitForTimeout(3500);
  assert.equal(await page.locator("#moves").textContent(), String(moves), "the computer waits while paused");
  await page.getByRole("button", { name: "Resume" }).click();
  await message(page).getByText(/^Computer \(easy\) turns /).waitFor({ timeout: 8000 });
  assert.notEqual(await page.locator("#clock").textContent(), "0:00");
  await page.close();
});

test("the end of a game for two names each player's pairs, most first, the winner marked", async () => {
  const page = await openGame();
  await anaAndBia(page);
  await page.locator("#turn").getByText("Ana's turn.").waitFor();
  const won = await playByMemory(page, (place) => card(page, place).click());
  const rows = await won.getByRole("listitem").allTextContents();
  assert.equal(rows.length, 2);
  const pairs = rows.map((row) => Number(/: (\d+) pairs?/.exec(row)[1]));
  assert.ok(pairs[0] >= pairs[1], rows.join(" | "));
  assert.equal(pairs[0] + pairs[1], 8);
  assert.match(rows[0], /wins$/);
  if (pairs[0] > pairs[1]) assert.doesNotMatch(rows[1], /wins$/);
  await page.close();
});

// The phrases of one language's word table (a word that takes values cut
// at them) that the other language's table does not share.
function phrasesOnlyIn(page, language, other) {
  return page.evaluate(async ([language, other]) => {
    const { WORDS } = await import("/words.mjs");
    const cut = (word) => {
      const out = [];
      const add = (v) => {
        if (typeof v === "string") out.push(...v.split("\u0001"));
        else if (Array.isArray(v)) v.forEach(add);
        else if (v && typeof v === "object") Object.values(v).forEach(add);
      };
      if (typeof word !== "function") add(word);
      for (const args of [["\u0001", "\u0001", "\u0001"], [2, "\u0001"], [["\u0001"], 2]]) {
        try { if (typeof word === "function") add(word(...args)); } catch { /* another shape of values */ }
      }
      return out;
    };
    const phrases = (lang) => new Set(Object.values(WORDS).flatMap((w) => cut(w[lang]))
      .map((p) => p.trim()).filter((p) => p.length >= 4 && /\p{L}{3}/u.test(p)));
    const theirs = phrases(other);
    return [...phrases(language)].filter((p) => !theirs.has(p));
  }, [language, other]);
}

// What the page says in its own language: every text and label, those of
// its closed dialogs too, but not what is marked as another language (the
// switch to the other one, the judge's own Portuguese).
function pageText(page) {
  return page.evaluate(() => {
    const own = document.documentElement.lang;
    const texts = [document.title];
    const walk = (element) => {
      if (element.lang && element.lang !== own) return;
      for (const name of ["aria-label", "title"]) if (element.getAttribute(name)) texts.push(element.getAttribute(name));
      for (const child of element.childNodes) {
        if (child.nodeType === Node.TEXT_NODE) texts.push(child.textContent);
        else if (child.nodeType === Node.ELEMENT_NODE && !["SCRIPT", "STYLE"].includes(child.tagName)) walk(child);
      }
    };
    walk(document.body);
    return texts.join("\n");
  });
}

test("every word of a game comes from its language's table: no English in Portuguese, nor the other way", async () => {
  for (const [locale, language, other] of [["pt-BR", "pt", "en"], ["en-GB", "en", "pt"]]) {
    const page = await browser.newPage({ locale });
    await page.goto(server.url);
    await page.locator("#board .card").first().waitFor();
    let said = await pageText(page);
    // People and the computer at one screen, until the computer has moved.
    await page.locator("#choose-players").click();
    await page.locator("#people").selectOption("2");
    await page.locator("#computer").selectOption("medium");
    await page.locator('#setup button[value="start"]').click();
    for (let move = 0; move < 20 && !(await page.locator("#turn").textContent()).match(/Comput/); move++) {
      const down = [];
      for (let p = 0; p < 16 && down.length < 2; p++)
        if ((await page.locator("#board .card").nth(p).getAttribute("data-state")) === "down") down.push(p);
      await page.locator("#board .card").nth(down[0]).click();
      await page.waitForFunction((p) => document.querySelectorAll("#board .card")[p].dataset.state !== "down", down[0]);
      said += await pageText(page);
      await page.locator("#board .card").nth(down[1]).click();
      await page.locator("#moves").getByText(String(move + 1), { exact: true }).waitFor();
      said += await pageText(page);
    }
    // The computer's cards, each said as it turns it.
    for (let step = 0; step < 4; step++) {
      await new Promise((resolve) => setTimeout(resolve, 500));
      said += await pageText(page);
    }
    // A phrase as words of its own, not inside a longer word ("Cancel" in "Cancelar").
    const found = (phrase) => new RegExp(`(?<!\\p{L})${phrase.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}(?!\\p{L})`, "u").test(said);
    const foreign = (await phrasesOnlyIn(page, other, language)).filter(found);
    assert.deepEqual(foreign, [], `${language}: ${foreign.join(" | ")}`);
    await page.close();
  }
});

test("players at one screen and the computer take turns; the screen says whose", async () => {
  const page = await openGame();
  await playersAndComputer(page, "New game: turn two cards.");
  await page.close();
});

// Ana makes a game for two devices; Bia opens its link on the other: each
// names its own player, and the browser keeps the name. Gives the link.
async function friendsAtTable(pages) {
  await pages[0].goto(server.url);
  await pages[0].getByText("New game: turn two cards.").waitFor();
  await pages[0].getByRole("button", { name: "Play with a friend" }).click();
  const named = async (page, name) => {
    const dialog = page.getByRole("dialog", { name: "Your name in this game" });
    await dialog.getByRole("textbox").fill(name);
    await dialog.getByRole("button", { name: "Play" }).click();
  };
  await named(pages[0], "Ana");
  await pages[0].getByText("Send the link to your friend: the game starts when they open it.").waitFor();
  const link = await pages[0].getByLabel(/Send this link/).inputValue();
  assert.match(link, /#game=[0-9a-f]{32}&invite=[0-9a-f]{32}$/);
  // A friend who closes the question of the name is not stranded.
  await pages[1].goto(link);
  await pages[1].getByRole("dialog", { name: "Your name in this game" }).getByRole("button", { name: "Cancel" }).click();
  await message(pages[1]).getByText("You have not joined this game yet").waitFor();
  await pages[1].getByRole("button", { name: "Join the game" }).click();
  await named(pages[1], "Bia");
  await pages[1].getByText("You have joined the game.").waitFor();
  await pages[0].locator("#players").getByText("Bia: 0 pairs").waitFor();
  // The invitation leaves the friend's address once the seat is taken.
  assert.match(pages[1].url(), /#game=[0-9a-f]{32}$/);
  await pages[0].getByText("Your friend has joined: your turn.").waitFor();
  return link;
}

// Plays a game on two devices to its end, each screen at its turn: turns
// unknown cards, remembers each face's pair (`pairOf` of its words), and
// turns a known partner when there is one. Each card turned shows the same
// face on both screens. Says how many cards were found.
async function playOnTwoDevices(pages, { pairOf = (words) => words, afterMove = async () => {} } = {}) {
  const known = new Map();
  const found = new Set();
  const partnerOf = (place) => [...known].find(([p, v]) => p !== place && v === known.get(place) && !found.has(p))?.[0];
  const unseen = () => [...Array(16).keys()].find((p) => !known.has(p) && !found.has(p));
  for (let move = 1; found.size < 16 && move <= 40; move++) {
    const mover = (await pages[0].locator("#turn").textContent()) === "Your turn." ? 0 : 1;
    const [page, other] = [pages[mover], pages[1 - mover]];
    await page.locator("#turn").getByText("Your turn.").waitFor();
    const first = [...known.keys()].find((p) => !found.has(p) && partnerOf(p) !== undefined) ?? unseen();
    await card(page, first).click();
    await message(page).getByText(`${placeName(first)}: `).waitFor();
    // The other screen shows the first card as soon as it is turned.
    await other.getByRole("button", { name: new RegExp(`^${placeName(first)}: .*column \\d, (?!face down)`) }).waitFor();
    assert.equal(await faceWords(other, first), await faceWords(page, first));
    known.set(first, pairOf(await faceWords(page, first)));
    const second = partnerOf(first) ?? unseen();
    await card(page, second).click();
    for (const each of pages) await each.locator("#moves").getByText(String(move), { exact: true }).waitFor();
    assert.equal(await faceWords(other, second), await faceWords(page, second));
    known.set(second, pairOf(await faceWords(page, second)));
    assert.notEqual(known.get(second), undefined);
    if (known.get(first) === known.get(second)) found.add(first).add(second);
    await afterMove(move);
  }
  return found.size;
}

test("two devices play one game to the end over the link, each move on both screens, one reloaded mid-game", async () => {
  const contexts = [await browser.newContext({ locale: "en-GB" }), await browser.newContext({ locale: "en-GB" })];
  const pages = [await contexts[0].newPage(), await contexts[1].newPage()];
  try {
    await friendsAtTable(pages);
    const found = await playOnTwoDevices(pages, {
      afterMove: async (move) => {
        if (move !== 3) return;
        await pages[1].reload();
        await pages[1].locator("#moves").getByText("3", { exact: true }).waitFor();
      },
    });
    assert.equal(found, 16);
    const ends = [];
    for (const page of pages) {
      await page.getByRole("dialog", { name: "All pairs found!" }).waitFor();
      ends.push(await page.locator("#won-summary").textContent());
    }
    // Each screen says who won as its player sees it.
    if (!/A draw/.test(ends[0])) {
      const mine = ends.findIndex((end) => /You win with \d pairs\.$/.test(end));
      assert.ok(mine >= 0, ends.join(" | "));
      assert.match(ends[1 - mine], new RegExp(`${["Ana", "Bia"][mine]} wins with \\d pairs\\.$`));
    }
    // Play again: a rematch of the same two, offered to the other screen.
    await pages[1].getByRole("dialog", { name: "All pairs found!" }).getByRole("button", { name: "Play again" }).click();
    await message(pages[0]).getByText("Bia wants to play again: press “Play again”.").waitFor();
    await pages[0].getByRole("dialog", { name: "All pairs found!" }).getByRole("button", { name: "Play again" }).click();
    await message(pages[0]).getByText("Rematch: you are both in the new game.").waitFor();
    await pages[0].locator("#turn").getByText("Your turn.").waitFor();
    await pages[1].locator("#players").getByText("Ana: 0 pairs").waitFor();
    assert.equal(pages[0].url(), pages[1].url());
  } finally {
    for (const context of contexts) await context.close();
  }
});

test("a friend whose page is gone for 10 s is missed: the other may wait, and hears them come back", async () => {
  const contexts = [await browser.newContext({ locale: "en-GB" }), await browser.newContext({ locale: "en-GB" })];
  const pages = [await contexts[0].newPage(), await contexts[1].newPage()];
  try {
    const link = await friendsAtTable(pages);
    // Bia starts a game of her own: her page no longer follows this one.
    await pages[1].getByRole("button", { name: "New game" }).click();
    const left = performance.now();
    const dialog = pages[0].getByRole("dialog", { name: "Bia has left the game: their page has been closed for 10 seconds. Wait for them, or start a new game?" });
    await dialog.waitFor({ timeout: 13000 });
    const waited = performance.now() - left;
    assert.ok(waited >= 9000, `called away after ${waited} ms`);
    await dialog.getByRole("button", { name: "Wait" }).click();
    await message(pages[0]).getByText("Waiting for Bia to come back.").waitFor();
    await pages[1].goto(link.replace(/&invite=.*$/, ""));
    await message(pages[0]).getByText("Bia is back.").waitFor();
    // Back in the game, Bia is told of nothing: Ana never left.
    assert.equal(await pages[1].locator("#friend-left").isVisible(), false);
  } finally {
    for (const context of contexts) await context.close();
  }
});

// Where the README's pictures go, when the run is asked for them.
const screenshots = process.env.SCREENSHOTS;
if (screenshots) mkdirSync(screenshots, { recursive: true });

// The sizes a player's screen comes in: laptops, a large desktop, a phone
// held upright and sideways.
const SIZES = [[1280, 800], [1366, 768], [1920, 1080], [390, 844], [844, 390]];

test("the whole game fits without scrolling at every size, light and dark, and the cards scale", async () => {
  const cardWidths = new Map();
  for (const [width, height] of SIZES) {
    for (const colorScheme of ["light", "dark"]) {
      const page = await openGame({ width, height }, false, { colorScheme });
      // A miss showing, so that the message is as long as it gets.
      await card(page, 0).click();
      await message(page).getByText("A1: ").waitFor();
      await card(page, 1).click();
      await page.locator("#moves").getByText("1", { exact: true }).waitFor();
      const fits = await page.evaluate(() => {
        const inside = (id) => {
          const box = document.getElementById(id).getBoundingClientRect();
          return box.top >= 0 && box.left >= 0 && box.bottom <= innerHeight && box.right <= innerWidth;
        };
        return { board: inside("board"), message: inside("message"), status: inside("moves"),
          scrolls: document.documentElement.scrollHeight > innerHeight || document.documentElement.scrollWidth > innerWidth,
          card: document.querySelector(".card").getBoundingClientRect().width };
      });
      assert.deepEqual({ ...fits, card: undefined }, { board: true, message: true, status: true, scrolls: false, card: undefined },
        `${width}×${height} ${colorScheme}`);
      cardWidths.set(`${width}×${height}`, fits.card);
      const still = { animations: "disabled" };
      if (screenshots && width === 1280) await page.screenshot({ path: join(screenshots, `web-${colorScheme}.png`), ...still });
      if (screenshots && width === 390 && colorScheme === "light") await page.screenshot({ path: join(screenshots, "web-phone.png"), ...still });
      await page.close();
    }
  }
  // The cards grow with the screen, and stay big enough to tap on a phone.
  assert.ok(cardWidths.get("1920×1080") > cardWidths.get("1280×800"));
  assert.ok(cardWidths.get("1280×800") > cardWidths.get("844×390"));
  assert.ok(cardWidths.get("390×844") >= 64);
});

test("every dialog fits a phone either way up, its buttons in view; four players leave the cards big enough", async () => {
  const long = "Maria Eduarda Santos";
  for (const [width, height] of [[844, 390], [390, 844]]) {
    const page = await openGame({ width, height });
    const inView = () => page.evaluate(() => {
      const dialog = document.querySelector("dialog[open]");
      const inside = (box) => box.top >= 0 && box.left >= 0 && box.bottom <= innerHeight && box.right <= innerWidth;
      return { dialog: inside(dialog.getBoundingClientRect()),
        buttons: [...dialog.querySelectorAll(".actions button")].every((b) => inside(b.getBoundingClientRect())) };
    });
    // Who plays: four people with long names, the most it asks.
    await page.locator("#choose-players").click();
    await page.locator("#people").selectOption("4");
    for (const input of await page.locator("#names input").all()) await input.fill(long);
    assert.deepEqual(await inView(), { dialog: true, buttons: true }, `${width}×${height}: who plays`);
    await page.locator('#setup button[value="start"]').click();
    await page.locator("#turn").getByText(`${long}'s turn.`).waitFor();
    const cardWidth = await page.evaluate(() => document.querySelector(".card").getBoundingClientRect().width);
    if (height > width) assert.ok(cardWidth >= 72, `${width}×${height}: cards ${cardWidth} px wide with four players`);
    // New game in the middle of one.
    await card(page, 0).click();
    await message(page).getByText("A1: ").waitFor();
    await page.getByRole("button", { name: "New game" }).click();
    assert.deepEqual(await inView(), { dialog: true, buttons: true }, `${width}×${height}: new game`);
    await page.close();
  }
});

test("no WCAG 2.0, 2.1 or 2.2 A or AA violations on the board, in Who plays?, the deck maker and the end, in every theme, on a laptop and a phone", async () => {
  const themes = [["light", false], ["dark", false], ["dark", true]];
  const tags = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22a", "wcag22aa"];
  for (const [width, height] of [SIZES[0], SIZES[3]]) {
    for (const [colorScheme, contrast] of themes) {
      const page = await openGame({ width, height }, true, { colorScheme });
      if (contrast) await page.getByRole("button", { name: "High contrast" }).click();
      // Mid-game: a miss showing, then a card up.
      await card(page, 0).click();
      await message(page).getByText("A1: ").waitFor();
      await card(page, 1).click();
      await page.locator("#moves").getByText("1", { exact: true }).waitFor();
      await page.addScriptTag({ path: require.resolve("axe-core/axe.min.js") });
      const check = async (what) => {
        const result = await page.evaluate((runOnly) => window.axe.run(document, { runOnly }), tags);
        assert.deepEqual(result.violations.map((v) => `${v.id}: ${v.help}`), [], `${what}, ${width}×${height} ${colorScheme} ${contrast}`);
      };
      await check("the board");
      await page.getByRole("button", { name: "Players…" }).click();
      await check("who plays");
      await page.getByRole("button", { name: "Make a deck" }).click();
      await check("the deck maker");
      await page.locator("#maker-cancel").click();
      await page.locator("#setup button[value=cancel]").click();
      await page.evaluate(() => import("/dialogs.mjs").then((m) => m.showEnd({ moves: 8, time_ms: 61000, winners: null })));
      await check("the end");
      await page.close();
    }
  }
});

test("the deck maker in Portuguese: Cancel asks only when work would be lost, a fault is said beside its field and focused, own decks renamed, duplicated and deleted", { skip: wasmSkipped }, async () => {
  const page = await browser.newPage({ viewport: { width: 390, height: 844 }, locale: "pt-BR" });
  try {
    await page.goto(server.url);
    await page.locator("#message").getByText("Novo jogo: vire duas cartas.").waitFor();
    await page.getByRole("button", { name: "Jogadores…" }).click();
    const maker = page.locator("#maker");
    const isOpen = () => maker.evaluate((dialog) => dialog.open);
    const asked = page.getByRole("dialog", { name: "Descartar o que mudou neste baralho?" });
    // Nothing typed: Cancel closes at once. Something typed: Cancel and
    // Escape ask first.
    await page.getByRole("button", { name: "Fazer um baralho" }).click();
    await page.locator("#maker-cancel").click();
    assert.equal(await isOpen(), false);
    await page.getByRole("button", { name: "Fazer um baralho" }).click();
    await page.locator("#maker-name").fill("Bichos");
    await page.locator("#maker-cancel").click();
    await page.getByRole("button", { name: "Continuar editando" }).click();
    assert.deepEqual([await isOpen(), await page.locator("#maker-name").inputValue()], [true, "Bichos"]);
    await page.locator("#maker-name").press("Escape");
    await asked.getByRole("button", { name: "Descartar" }).click();
    assert.equal(await isOpen(), false);
    // A face two pairs share: said in Portuguese beside pair 8's first
    // card, which has the focus. Characters left shown as one types; a
    // picture chosen, then removed.
    await page.getByRole("button", { name: "Fazer um baralho" }).click();
    await page.locator("#maker-name").fill("Bichos");
    const words = maker.locator(".maker-word");
    for (const [pair, word] of ["gato", "cão", "peixe", "ave", "rato", "boi", "pato", "gato"].entries()) await words.nth(2 * pair).fill(word);
    assert.equal(await maker.locator("#left-0-0").textContent(), "restam 20 caracteres");
    await maker.locator("input[type=file]").nth(2).setInputFiles({ name: "nota.png", mimeType: "image/png", buffer: Buffer.from("not a picture") });
    await maker.locator("#fault-1-0").getByText("Par 2, carta 1: a imagem não abre neste navegador.").waitFor();
    await maker.locator("input[type=file]").nth(2).setInputFiles({ name: "bola.png", mimeType: "image/png", buffer: pngFile(rgbPng(8, 8)) });
    await maker.locator(".maker-picture:not([hidden])").waitFor();
    if (screenshots) {
      for (const [width, height, name] of [[1280, 800, "maker-laptop"], [390, 844, "maker-phone"]]) {
        await page.setViewportSize({ width, height });
        await maker.evaluate((dialog) => { dialog.scrollTop = 0; });
        await page.screenshot({ path: join(screenshots, `${name}.png`), animations: "disabled" });
      }
    }
    await maker.getByRole("button", { name: "Par 2, carta 1: Tirar a foto" }).click();
    assert.equal(await maker.locator(".maker-picture:not([hidden])").count(), 0);
    await page.getByRole("button", { name: "Guardar" }).click();
    await maker.locator("#fault-7-0").getByText("Par 8, carta 1: esta carta é igual a uma do par 1; cada par precisa de cartas só suas.").waitFor();
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute("aria-label")), "Par 8, carta 1: Palavra");
    await page.keyboard.type("-galo");
    await page.getByRole("button", { name: "Guardar" }).click();
    await page.locator("#deck-note").getByText("Baralho guardado neste navegador: Bichos.").waitFor();
    const own = page.locator("#deck optgroup").nth(1).locator("option");
    // Renamed; duplicated; the copy deleted once asked.
    await page.getByRole("button", { name: "Renomear" }).click();
    await page.getByRole("dialog", { name: "Editar o baralho" }).waitFor();
    await page.keyboard.type("Bichos da fazenda");
    await page.getByRole("button", { name: "Guardar" }).click();
    await page.locator("#deck-note").getByText("Bichos da fazenda").waitFor();
    await page.getByRole("button", { name: "Duplicar" }).click();
    await page.getByRole("dialog", { name: "Fazer um baralho" }).waitFor();
    assert.equal(await page.locator("#maker-name").inputValue(), "Cópia de Bichos da fazenda");
    await page.getByRole("button", { name: "Guardar" }).click();
    await page.locator("#deck-note").getByText("Cópia de Bichos da fazenda").waitFor();
    assert.deepEqual(await own.allTextContents(), ["Bichos da fazenda", "Cópia de Bichos da fazenda"]);
    await page.getByRole("button", { name: "Apagar" }).click();
    await page.getByRole("dialog", { name: /^Apagar o baralho “Cópia de Bichos da fazenda”/ }).getByRole("button", { name: "Apagar" }).click();
    await page.locator("#deck-note").getByText("Baralho apagado: Cópia de Bichos da fazenda.").waitFor();
    assert.deepEqual(await own.allTextContents(), ["Bichos da fazenda"]);
  } finally {
    await page.close();
  }
});

test("no Tab stop of the deck maker is hidden under its buttons, on a laptop and a phone either way up", async () => {
  for (const [width, height] of [SIZES[0], SIZES[3], SIZES[4]]) {
    const page = await openGame({ width, height });
    await page.getByRole("button", { name: "Players…" }).click();
    await page.getByRole("button", { name: "Make a deck" }).click();
    const hidden = [];
    for (let stop = 0; stop < 60; stop++) {
      await page.keyboard.press("Tab");
      const seen = await page.evaluate(() => {
        const dialog = document.querySelector("#maker");
        const bar = dialog.querySelector(".actions");
        const focused = document.activeElement;
        if (bar.contains(focused) || !dialog.contains(focused) || focused === dialog) return null;
        const [box, view, under] = [focused, dialog, bar].map((e) => e.getBoundingClientRect());
        return box.top >= view.top && box.bottom <= under.top ? null : focused.getAttribute("aria-label") ?? focused.id;
      });
      if (seen) hidden.push(seen);
    }
    assert.deepEqual(hidden, [], `${width}×${height}`);
    await page.close();
  }
});

test("cards read as places, pictures and states; one live region says each move, the turn and the end", async () => {
  const page = await openGame();
  // Beside it only the alert that the server cannot be reached, hidden now.
  const regions = await page.locator("[aria-live], [role=status], [role=log]").count();
  assert.equal(regions, 1);
  assert.equal(await card(page, 5).getAttribute("aria-label"), "B2: card 6 of 16, row 2, column 2, face down");
  const names = ["cat", "fish", "bird", "tree", "boat", "house", "key", "flower"];
  await card(page, 5).click();
  await message(page).getByText(/^B2: \w+\. Turn a second card\.$/).waitFor();
  const picture = await face(page, 5);
  assert.ok(names.includes(picture), picture);
  // The same card again is no move; another turns the move over.
  await card(page, 5).click();
  await card(page, 6).click();
  await page.locator("#moves").getByText("1", { exact: true }).waitFor();
  const said = await message(page).textContent();
  const pair = /deu certo/.test(said);
  assert.match(said, pair ? /^B2 \w+, B3 \w+\. deu certo: a pair!$/ : /^B2 \w+, B3 \w+\. não são iguais: not a pair\. Turn a card to go on\.$/);
  assert.equal(await card(page, 5).getAttribute("aria-label"), `B2: card 6 of 16, row 2, column 2, ${picture}, ${pair ? "found" : "no pair"}`);
  // The focus stays with the player's card.
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute("aria-label").slice(0, 3)), "B3:");
  if (!pair) {
    // A miss stays up until the player goes on, then turns back.
    await card(page, 0).click();
    await message(page).getByText(/^A1: /).waitFor();
    assert.equal(await face(page, 5), "face down");
  }
  await page.close();
});

test("the page speaks the browser's language, Portuguese or English, and keeps the one chosen", async () => {
  const context = await browser.newContext({ locale: "pt-BR" });
  const page = await context.newPage();
  try {
    await page.goto(server.url);
    await page.getByText("Novo jogo: vire duas cartas.").waitFor();
    assert.equal(await page.locator("html").getAttribute("lang"), "pt");
    assert.equal(await page.getByRole("button", { name: /^B2: carta 6 de 16, linha 2, coluna 2, virada para baixo$/ }).count(), 1);
    await page.getByRole("button", { name: /^A1: / }).click();
    await page.getByRole("button", { name: /^A2: / }).click();
    await page.locator("#moves").getByText("1", { exact: true }).waitFor();
    assert.match(await message(page).textContent(), /\. (deu certo: é um par!|não são iguais: não é um par\.)/);
    // The switch, named in the language it switches to; kept for the next visit.
    await page.getByRole("button", { name: "Switch to English" }).click();
    assert.equal(await page.locator("html").getAttribute("lang"), "en");
    // What was said is said again in the new language, and back.
    assert.match(await message(page).textContent(), /^A1 \w+, A2 \w+\. (deu certo: a pair!|não são iguais: not a pair\.)/);
    await page.getByRole("button", { name: "Mudar para português" }).click();
    assert.match(await message(page).textContent(), /(é um par!|não é um par\.)/);
    await page.getByRole("button", { name: "Switch to English" }).click();
    await page.getByRole("button", { name: "New game" }).waitFor();
    await page.reload();
    await page.getByText("Welcome back: turn two cards.").waitFor();
  } finally {
    await context.close();
  }
});

test("cards turn with a short flip, and are still under reduced motion", async () => {
  for (const reducedMotion of ["no-preference", "reduce"]) {
    const page = await openGame(undefined, false, { reducedMotion });
    const motion = await page.evaluate(() => {
      const turning = getComputedStyle(document.querySelector(".card .turning"));
      return parseFloat(turning.transitionDuration);
    });
    if (reducedMotion === "reduce") assert.equal(motion, 0);
    else assert.ok(motion > 0.1 && motion < 0.6, String(motion));
    await page.close();
  }
});

test("the favicon is served, and nothing the page asks for is missing", async () => {
  const page = await browser.newPage();
  const missing = [];
  page.on("response", (response) => { if (response.status() >= 400) missing.push(response.url()); });
  await page.goto(server.url);
  await page.getByText("New game: turn two cards.").waitFor();
  const icon = await page.request.get(new URL("/favicon.svg", server.url).href);
  assert.equal(icon.headers()["content-type"], "image/svg+xml");
  assert.deepEqual(missing, []);
  await page.close();
});

test("the page judges moves with memoria.wasm under its own policy, a fresh instance each", { skip: wasmSkipped }, async () => {
  const page = await browser.newPage();
  const refused = [];
  page.on("console", (message) => { if (/Content Security Policy/.test(message.text())) refused.push(message.text()); });
  await page.goto(server.url);
  const wasm = await page.request.get(new URL("/memoria.wasm", server.url).href);
  assert.equal(wasm.headers()["content-type"], "application/wasm");
  const judged = await page.evaluate(async () => {
    const { judgeMove } = await import("/judge.mjs");
    const module = await WebAssembly.compileStreaming(fetch("/memoria.wasm"));
    return [judgeMove(module, 2, 3), judgeMove(module, 0, 2), judgeMove(module, 2, 3)];
  });
  assert.deepEqual(judged.map((j) => j.console), ["deu certo\r\n1", "não são iguais \r\n0", "deu certo\r\n1"]);
  assert.deepEqual(refused, []);
  await page.close();
});

// The installed page: once loaded, its service worker keeps every file, and
// the page plays on with no network at all.
const PAGE_FILES = TABLE.files.map((f) => (f.path === "./" ? "/" : `/${f.path}`));
async function offlinePage() {
  const context = await browser.newContext({ locale: "en-GB", viewport: { width: 1024, height: 800 } });
  const page = await context.newPage();
  await page.goto(server.url);
  await message(page).getByText("New game: turn two cards.").waitFor();
  assert.match(await page.locator("#mode").textContent(), /^Online/);
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
  const kept = await page.evaluate(async () =>
    (await (await caches.open("memoria")).keys()).map((r) => new URL(r.url).pathname).sort());
  assert.deepEqual(kept, [...PAGE_FILES].sort());
  await context.setOffline(true);
  // From here on, nothing may ask the server: every move is judged here.
  const asked = [];
  page.on("request", (request) => { if (new URL(request.url()).pathname.startsWith("/api/")) asked.push(request.url()); });
  await page.getByRole("button", { name: "New game" }).click();
  await message(page).getByText("New game, played on this device: turn two cards.").waitFor();
  assert.match(await page.locator("#mode").textContent(), /^Offline/);
  assert.match(page.url(), /#offline=[0-9a-f]{32}$/);
  return { context, page, asked };
}

test("offline, the installed page plays a whole game judged on the device, and a reload resumes it", { skip: wasmSkipped }, async () => {
  const { context, page, asked } = await offlinePage();
  await card(page, 0).click();
  await message(page).getByText("A1: ").waitFor();
  const shown = await face(page, 0);
  // Reloaded with no network: every file comes from the service worker.
  const served = [];
  page.on("response", (response) => served.push([new URL(response.url()).pathname, response.fromServiceWorker()]));
  await page.reload();
  await page.getByText("Welcome back: turn a second card.").waitFor();
  assert.equal(await face(page, 0), shown);
  assert.ok(served.length >= 6 && served.every(([, fromWorker]) => fromWorker), JSON.stringify(served));
  await card(page, 1).click();
  await page.locator("#moves").getByText("1", { exact: true }).waitFor();
  await page.reload();
  await page.getByText("Welcome back: turn two cards.").waitFor();
  assert.equal(await page.locator("#moves").textContent(), "1");
  // Paused, a card cannot be turned; resumed, it can.
  await page.getByRole("button", { name: "Pause" }).click();
  await card(page, 2).click();
  await message(page).getByText("The game is paused: press Resume to go on.").waitFor();
  await page.getByRole("button", { name: "Resume" }).click();
  await message(page).getByText("Go on: the clock runs again.").waitFor();
  // A new game offline, played to its end, each verdict checked against the faces.
  await page.getByRole("button", { name: "New game" }).click();
  await page.getByRole("dialog").getByRole("button", { name: "New game" }).click();
  await message(page).getByText("New game, played on this device: turn two cards.").waitFor();
  const won = await playByMemory(page, (place) => card(page, place).click());
  assert.equal(await won.locator("#bests").isHidden(), true);
  assert.deepEqual(asked, []);
  await context.close();
});

test("offline in the middle of a server's game, a new game is played on the device at once", { skip: wasmSkipped }, async () => {
  const context = await browser.newContext({ locale: "en-GB", viewport: { width: 1024, height: 800 } });
  const page = await context.newPage();
  await page.goto(server.url);
  await message(page).getByText("New game: turn two cards.").waitFor();
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
  await card(page, 0).click();
  await message(page).getByText("A1: ").waitFor();
  await context.setOffline(true);
  await card(page, 1).click();
  await page.locator("#notice").getByText("cannot be reached", { exact: false }).waitFor();
  await page.getByRole("button", { name: "New game" }).click();
  await page.getByRole("dialog").getByRole("button", { name: "New game" }).click();
  await message(page).getByText("New game, played on this device: turn two cards.").waitFor();
  assert.equal(await page.locator("#notice").isHidden(), true);
  await card(page, 5).click();
  await message(page).getByText("B2: ").waitFor();
  // Back online, the game left behind says nothing over this one.
  await context.setOffline(false);
  await new Promise((resolve) => setTimeout(resolve, 2500));
  assert.match(await message(page).textContent(), /^B2: /);
  assert.equal(await page.locator("#notice").isHidden(), true);
  assert.match(await page.locator("#mode").textContent(), /^Offline/);
  await context.close();
});

test("offline, players at one screen and the computer play as they do online", { skip: wasmSkipped }, async () => {
  const { context, page, asked } = await offlinePage();
  await playersAndComputer(page, "New game, played on this device: turn two cards.");
  // The game on two devices needs the server, and says so.
  await page.getByRole("button", { name: "Play with a friend" }).click();
  await page.getByRole("dialog", { name: "Your name in this game" }).getByRole("button", { name: "Play" }).click();
  await message(page).getByText("A game on two devices needs the server").waitFor();
  assert.deepEqual(asked, []);
  await context.close();
});

test("a page load makes no game; one the server has no room for is played on the device", { skip: wasmSkipped }, async () => {
  const small = await startServer(["--max-games-per-browser", "1"]);
  const context = await browser.newContext({ locale: "en-GB" });
  try {
    const page = await context.newPage();
    let creates = 0;
    page.on("request", (request) => { if (new URL(request.url()).pathname === "/api/games") creates++; });
    for (let load = 0; load < 3; load++) {
      await page.goto(small.url);
      await message(page).getByText("New game: turn two cards.").waitFor();
    }
    assert.equal(creates, 0);
    await card(page, 0).click();
    await message(page).getByText("A1: ").waitFor();
    assert.match(await page.locator("#mode").textContent(), /^Online/);
    // This browser's one open game holds its room: the next is refused, in words.
    await page.goto(`${small.url}?again`);
    await message(page).getByText("New game: turn two cards.").waitFor();
    await card(page, 5).click();
    await message(page).getByText("or turn a card to play this game on this device.", { exact: false }).waitFor();
    await card(page, 5).click();
    await message(page).getByText("B2: ").waitFor();
    assert.match(await page.locator("#mode").textContent(), /^Offline/);
    assert.equal(creates, 2);
  } finally {
    await context.close();
    await small.stop();
  }
});

// The page on a static host, as the web zip is served: files and nothing
// else, so every game is played on the device, though the network is up.
test("on a static host with no API, the page plays its games on the device", { skip: wasmSkipped }, async () => {
  const folder = join(dirname(process.env.JOGAR_WEB), "page");
  const types = { ".html": "text/html", ".js": "text/javascript", ".mjs": "text/javascript", ".css": "text/css",
    ".wasm": "application/wasm", ".svg": "image/svg+xml", ".png": "image/png", ".webmanifest": "application/manifest+json" };
  const host = createServer((request, response) => {
    const name = new URL(request.url, "http://host").pathname.replace(/^\/$/, "/index.html");
    try {
      const body = readFileSync(join(folder, name.replace(/\.\.+/g, "")));
      response.writeHead(200, { "Content-Type": types[extname(name)] ?? "application/octet-stream" }).end(body);
    } catch {
      response.writeHead(404, { "Content-Type": "text/plain" }).end("not found");
    }
  });
  await new Promise((resolve) => host.listen(0, "127.0.0.1", resolve));
  try {
    const page = await browser.newPage({ locale: "en-GB" });
    await page.goto(`http://127.0.0.1:${host.address().port}/`);
    await message(page).getByText("New game: turn two cards.").waitFor();
    await card(page, 0).click();
    await message(page).getByText("A1: ").waitFor();
    assert.match(await page.locator("#mode").textContent(), /^Offline/);
    await card(page, 1).click();
    await page.locator("#moves").getByText("1", { exact: true }).waitFor();
    assert.match(await message(page).textContent(), /(deu certo|não são iguais)/);
    await page.close();
  } finally {
    host.close();
  }
});

// A deck made on one page: a picture and its word, a word and its
// translation. Sent to the server with the game for two devices, its faces
// show on both screens; each kind of fault in a deck file is refused.
// The page checks a deck with the engine, game.wasm, built beside memoria.wasm.
test("a deck made on the page plays on two devices to the end, each face on both screens; a bad deck file is refused with its reason", { skip: wasmSkipped }, async () => {
  const contexts = [await browser.newContext({ locale: "en-GB" }), await browser.newContext({ locale: "en-GB" })];
  const pages = [await contexts[0].newPage(), await contexts[1].newPage()];
  try {
    const [page] = pages;
    await page.goto(server.url);
    await page.getByText("New game: turn two cards.").waitFor();
    await page.getByRole("button", { name: "Players…" }).click();
    await page.getByRole("button", { name: "Make a deck" }).click();
    const maker = page.getByRole("dialog", { name: "Make a deck" });
    const made = madeDeck();
    await maker.getByLabel("The deck's name").fill(made.title);
    await maker.getByLabel("Language (pt, en…)").fill(made.language);
    const words = maker.locator(".maker-word");
    const picture = Buffer.from(made.pairs[0][0].picture.split(",")[1], "base64");
    await maker.locator("input[type=file]").first().setInputFiles({ name: "square.png", mimeType: "image/png", buffer: picture });
    await maker.locator(".maker-picture:not([hidden])").waitFor();
    await words.nth(0).fill(made.pairs[0][0].alt);
    await words.nth(1).fill(made.pairs[0][1].text);
    await words.nth(2).fill("gato");
    await words.nth(3).fill("cat");
    await maker.locator(".maker-language").nth(3).fill("en");
    for (let pair = 2; pair < 8; pair++) await words.nth(2 * pair).fill(made.pairs[pair].text);
    await maker.getByRole("button", { name: "Save" }).click();
    await page.locator("#deck-note").getByText("Deck kept in this browser: Os nossos. Export it").waitFor();
    // Exported as a deck file, and imported again as a deck of its own.
    const [download] = await Promise.all([page.waitForEvent("download"), page.getByRole("button", { name: "Export" }).click()]);
    const exported = readFileSync(await download.path(), "utf8");
    assert.deepEqual(JSON.parse(exported).pairs.slice(1), made.pairs.slice(1));
    // The same file again is not listed twice.
    await page.locator("#deck-file").setInputFiles({ name: "ours.json", mimeType: "application/json", buffer: Buffer.from(exported) });
    await page.locator("#deck-note").getByText("This deck was kept already: Os nossos.").waitFor();
    assert.equal(await page.locator("#deck option", { hasText: "Os nossos" }).count(), 1);
    // Each fault in the page's words. A picture whose structure holds but
    // whose pixels do not inflate: the engine takes it, this browser does
    // not draw it.
    const [head, , end] = rgbPng(2, 2);
    const undrawn = dataUrl("png", pngFile([head, ["IDAT", Buffer.from([0x78, 0x01, 0xff, 0xff, 0xff, 0xff, 0xff])], end]));
    const faulty = (start) => deckFaults(made).find(([, reason]) => reason.startsWith(start))[0];
    for (const [file, words] of [
      [faulty("pairs is"), "a deck holds 8 pairs"],
      [faulty("pair 8, face 1: it is a face"), "pair 8, card 1: this card is the same as one of pair 2"],
      [faulty("pair 1, face 1: the picture is over 256"), "pair 1, card 1: the picture cannot be used: a picture is a PNG or JPEG of at most 256 KiB"],
      [faulty("a deck holds"), "the file holds fields that a deck does not"],
      [faulty("pair 1, face 1: a text"), "pair 1, card 1: a word is 1 to 24 characters"],
      [{ ...made, pairs: [[{ picture: undrawn, alt: "p" }, { text: "x" }], ...made.pairs.slice(1)] }, "pair 1, card 1: the picture does not open in this browser"]]) {
      await page.locator("#deck-file").setInputFiles({ name: "bad.json", mimeType: "application/json", buffer: Buffer.from(JSON.stringify(file)) });
      await page.locator("#deck-note").getByText(`This deck cannot be used: ${words}`).waitFor();
    }
    // What the maker keeps of a canvas's JPEG: no segment but JFIF's before its frame.
    const markers = await page.evaluate(async () => {
      const { bare } = await import("/decks.mjs");
      const canvas = document.createElement("canvas");
      const bytes = atob(bare(canvas.toDataURL("image/jpeg")).split(",")[1]);
      const found = [];
      for (let at = 2; bytes.charCodeAt(at + 1) !== 0xda; at += 2 + bytes.charCodeAt(at + 2) * 256 + bytes.charCodeAt(at + 3)) found.push(bytes.charCodeAt(at + 1));
      return found;
    });
    assert.ok(markers.includes(0xc0) && markers.every((m) => m < 0xe1 || m > 0xef), markers.join(" "));
    await page.locator("#setup button[value=start]").click();
    // With no network, a game of it is played on the device at once.
    await contexts[0].setOffline(true);
    await page.getByRole("button", { name: "New game" }).click();
    await card(page, 0).click();
    await page.getByRole("button", { name: /^A1: .*column 1, (?!face down)/ }).waitFor();
    assert.ok(pairsByWords(made).has(await faceWords(page, 0)), await faceWords(page, 0));
    assert.equal(await page.locator("#mode").getAttribute("data-mode"), "offline");
    await contexts[0].setOffline(false);
    // Left unfinished: the page would open at it again.
    await page.evaluate(() => localStorage.removeItem("offline-game"));
    await friendsAtTable(pages);
    const pairOf = pairsByWords(made);
    assert.equal(await playOnTwoDevices(pages, { pairOf: (words) => pairOf.get(words) }), 16);
    for (const each of pages) {
      await each.getByRole("dialog", { name: "All pairs found!" }).waitFor();
      assert.equal(await each.locator("#deck-title").textContent(), "Deck: Os nossos");
      const shown = each.locator(".face-picture:not([hidden])");
      assert.equal(await shown.count(), 1);
      assert.match(await shown.getAttribute("src"), /^data:image\/png;base64,/);
      const both = await each.locator(".face-text:not([hidden])").allTextContents();
      assert.deepEqual(both.filter((w) => ["gato", "cat", "cinza"].includes(w)).sort(), ["cat", "cinza", "gato"]);
    }
    // The friend keeps the deck they played.
    await pages[1].getByRole("button", { name: "Keep the deck “Os nossos” in this browser" }).click();
    await pages[1].getByRole("button", { name: "Kept in this browser, with your decks." }).waitFor();
  } finally {
    for (const context of contexts) await context.close();
  }
});

test("a photo deck on a slow link: sent once, its progress shown, a tall picture kept within its card; unsent, the game is offered on the device", { skip: wasmSkipped }, async () => {
  const context = await browser.newContext({ locale: "en-GB", viewport: { width: 390, height: 844 } });
  const page = await context.newPage();
  try {
    await page.goto(server.url);
    await page.getByText("New game: turn two cards.").waitFor();
    // Eight photos that do not compress, one of them very tall: half a megabyte.
    const made = madeDeck();
    made.pairs = made.pairs.map((pair, i) => [{ picture: pngUrl(i ? 150 : 12, i ? 150 : 1000, { noise: true }), alt: `foto ${i}` }, { text: `palavra ${i}` }]);
    await page.getByRole("button", { name: "Players…" }).click();
    await page.locator("#deck-file").setInputFiles({ name: "fotos.json", mimeType: "application/json", buffer: Buffer.from(JSON.stringify(made)) });
    await page.locator("#deck-note").getByText("Deck kept in this browser: Os nossos.").waitFor();
    const sends = [];
    page.on("request", (r) => { if (r.url().endsWith("/api/decks") && r.method() === "POST") sends.push(r); });
    const cdp = await context.newCDPSession(page);
    await cdp.send("Network.emulateNetworkConditions", { offline: false, latency: 20, downloadThroughput: -1, uploadThroughput: 200 * 1024 });
    // Sent as the game starts, before any card: its progress shown.
    await page.locator("#setup button[value=start]").click();
    await page.locator("#sending").waitFor();
    const bar = page.locator("#sending-bar");
    await page.waitForFunction(() => document.querySelector("#sending-bar").value > 0);
    assert.ok(Number(await bar.getAttribute("max")) > 4e5);
    await card(page, 0).click();
    await page.getByRole("button", { name: /^A1: .*column 1, (?!face down)/ }).waitFor({ timeout: 20000 });
    assert.equal(await page.locator("#sending").isHidden(), true);
    assert.equal(await page.locator("#mode").getAttribute("data-mode"), "online");
    // Each picture within its card, however tall.
    for (let place = 1; place < 16; place++) await card(page, place).click();
    const outside = await page.evaluate(() => [...document.querySelectorAll(".face-picture:not([hidden])")].filter((image) => {
      const [box, within] = [image, image.closest(".card")].map((e) => e.getBoundingClientRect());
      return box.height > within.height || box.width > within.width;
    }).length);
    assert.equal(outside, 0);
    // A new game of the deck the server holds sends nothing.
    await page.getByRole("button", { name: "New game" }).click();
    if (await page.locator("#confirm-new").isVisible()) await page.locator('#confirm-new button[value="new"]').click();
    await card(page, 0).click();
    await page.getByRole("button", { name: /^A1: .*column 1, (?!face down)/ }).waitFor();
    assert.equal(sends.length, 1);
    // A deck that cannot be sent: the game is offered on this device.
    await page.evaluate(() => localStorage.clear());
    await page.route("**/api/decks", (route) => route.abort());
    await page.reload();
    await page.getByRole("button", { name: "Players…" }).click();
    await page.locator("#deck-file").setInputFiles({ name: "fotos.json", mimeType: "application/json", buffer: Buffer.from(JSON.stringify(made)) });
    await page.locator("#deck-note").getByText("This deck was kept already").waitFor();
    await page.locator("#setup button[value=start]").click();
    await card(page, 0).click();
    await message(page).getByText("The deck could not be sent to the server. Turn a card to play this game on this device, which has the deck.").waitFor();
    await card(page, 0).click();
    await page.getByRole("button", { name: /^A1: .*column 1, (?!face down)/ }).waitFor();
    assert.equal(await page.locator("#mode").getAttribute("data-mode"), "offline");
  } finally {
    await context.close();
  }
});

// Each shipped deck chosen in the dialog and played to its end: every word
// within its card at a laptop's and a phone's size.
test("each shipped deck plays to its end, its words within the cards at a laptop's and a phone's size", async () => {
  const { decks } = await (await fetch(new URL("/api/decks", server.url))).json();
  assert.ok(decks.length >= 5);
  // The built-in deck's faces are the page's drawings, played in the tests above.
  for (const { deck, title } of decks.filter((d) => d.deck !== "pictures")) {
    const file = await (await fetch(new URL(`/decks/${deck}.json`, server.url))).json();
    const page = await openGame({ width: 1280, height: 800 });
    await page.getByRole("button", { name: "Players…" }).click();
    await page.locator(`#deck option[value="${deck}"]`).waitFor({ state: "attached" });
    await page.locator("#deck").selectOption(deck);
    const chosen = performance.now();
    await page.locator("#setup button[value=start]").click();
    await page.locator("#deck-title").getByText(title).waitFor();
    const drawn = await page.evaluate(() => new Promise((resolve) => {
      const front = document.querySelector(".card .front");
      new MutationObserver(() => resolve(performance.now())).observe(front, { subtree: true, attributes: true, childList: true });
      document.querySelector(".card").click();
    }));
    // The time from the choice to the first card's face in the page, the
    // game made on the server with it.
    console.log(`# ${deck}: first card drawn ${Math.round(performance.now() - chosen)} ms after the deck was chosen (${Math.round(drawn)})`);
    await page.getByRole("button", { name: /^A1: .*column 1, (?!face down)/ }).waitFor();
    await page.getByRole("button", { name: "New game" }).click();
    await page.locator("#confirm-new button[value=new]").click();
    await page.getByRole("button", { name: /^A1: .*column 1, face down/ }).waitFor();
    const pairOf = pairsByWords(file);
    await playByMemory(page, (place) => card(page, place).click(), (words) => pairOf.get(words));
    await page.keyboard.press("Escape");
    for (const [width, height, size] of [[1280, 800, "laptop"], [390, 844, "phone"]]) {
      await page.setViewportSize({ width, height });
      const outside = await page.evaluate(() => [...document.querySelectorAll(".face-text:not([hidden]) > span")].filter((word) => {
        const box = word.getBoundingClientRect();
        const front = word.closest(".front").getBoundingClientRect();
        // A word of no spaces is never broken across lines.
        const lines = document.createRange();
        lines.selectNodeContents(word);
        const broken = !/\s/.test(word.textContent) && lines.getClientRects().length > 1;
        return broken || box.width > front.width + 1 || box.height > front.height + 1;
      }).map((word) => word.textContent));
      assert.deepEqual(outside, [], `${deck} at ${width}×${height}`);
      if (screenshots) await page.screenshot({ path: join(screenshots, `deck-${deck}-${size}.png`), animations: "disabled" });
    }
    await page.close();
  }
});

// Read aloud and sounds, each off until chosen: a card's word is spoken in
// its own language, and a card, a pair and a miss each make a tone.
test("read aloud speaks each card turned in its language; sounds play for a card and a move", async () => {
  const page = await browser.newPage({ locale: "en-GB" });
  await page.addInitScript(() => {
    window.spoken = [];
    window.tones = 0;
    const speak = speechSynthesis.speak.bind(speechSynthesis);
    speechSynthesis.speak = (utterance) => { window.spoken.push([utterance.text, utterance.lang]); speak(utterance); };
    const tone = AudioContext.prototype.createOscillator;
    AudioContext.prototype.createOscillator = function () { window.tones++; return tone.call(this); };
  });
  await page.goto(server.url);
  await page.getByText("New game: turn two cards.").waitFor();
  await page.getByRole("button", { name: "Players…" }).click();
  await page.locator('#deck option[value="palavras-ingles"]').waitFor({ state: "attached" });
  await page.locator("#deck").selectOption("palavras-ingles");
  await page.locator("#setup button[value=start]").click();
  await card(page, 0).click();
  await page.getByRole("button", { name: /^A1: .*column 1, (?!face down)/ }).waitFor();
  assert.deepEqual(await page.evaluate(() => [window.spoken.length, window.tones]), [0, 0]);
  await page.getByRole("button", { name: "Players…" }).click();
  await page.getByLabel("Read cards aloud").check();
  await page.getByLabel("Sounds").check();
  await page.locator("#setup button[value=cancel]").click();
  await card(page, 1).click();
  await page.locator("#moves").getByText("1", { exact: true }).waitFor();
  const words = await faceWords(page, 1);
  const file = await (await fetch(new URL("/decks/palavras-ingles.json", server.url))).json();
  const face = file.pairs.flat().find((f) => f.text === words);
  assert.deepEqual(await page.evaluate(() => window.spoken), [[words, face.language ?? "pt"]]);
  assert.ok(await page.evaluate(() => window.tones) >= 2, "a pair's or a miss's two tones");
  await page.reload();
  assert.equal(await page.getByLabel("Read cards aloud").isChecked(), true);
  await page.close();
});
