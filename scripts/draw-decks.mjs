// Draws the picture decks from the page's own pictures: each of the eight
// drawn by Chromium from index.html's symbols, in the light theme of
// style.css, 256 pixels square on the card's face colour, as a PNG; each
// pair a picture and its word. Writes web/decks/figuras.json (Portuguese)
// and web/decks/picture-words.json (English).
// usage: node scripts/draw-decks.mjs (from web/tests' packages: npm ci there)
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { launchChromium } from "../web/tests/server.mjs";

const top = join(dirname(fileURLToPath(import.meta.url)), "..");
const page = join(top, "web", "page");
const html = readFileSync(join(page, "index.html"), "utf8");
const symbols = html.slice(html.indexOf('<svg class="pictures"'), html.indexOf("</svg>", html.indexOf('<svg class="pictures"')) + 6);
const style = readFileSync(join(page, "style.css"), "utf8");
const words = readFileSync(join(page, "words.mjs"), "utf8");
const names = (language) => JSON.parse(new RegExp(`pictures: \\{[^}]*?${language}: (\\[[^\\]]*\\])`).exec(words)[1]);
const side = 256;

const browser = await launchChromium();
try {
  const tab = await browser.newPage({ viewport: { width: side, height: side }, colorScheme: "light" });
  await tab.setContent(`<!doctype html><style>${style}</style>
    <style>body { margin: 0; background: var(--face); } .drawn { width: ${side}px; height: ${side}px; display: block; }</style>
    ${symbols}<svg class="drawn"><use href=""/></svg>`);
  const pictures = [];
  for (let value = 1; value <= 8; value++) {
    await tab.evaluate((v) => {
      const drawn = document.querySelector(".drawn");
      drawn.setAttribute("class", `drawn picture-${v}`);
      drawn.firstChild.setAttribute("href", `#picture-${v}`);
    }, value);
    const png = await tab.locator(".drawn").screenshot({ type: "png", omitBackground: false });
    pictures.push(`data:image/png;base64,${png.toString("base64")}`);
  }
  const decks = [
    ["figuras", "Figuras e palavras", "pt", names("pt"), (w) => `desenho: ${w}`],
    ["picture-words", "Pictures and words", "en", names("en"), (w) => `a drawing of a ${w}`],
  ];
  for (const [file, title, language, list, alt] of decks) {
    const pairs = list.map((word, i) => [{ picture: pictures[i], alt: alt(word) }, { text: word }]);
    writeFileSync(join(top, "web", "decks", `${file}.json`),
      `${JSON.stringify({ memoria_deck: 1, title, language, pairs }, null, 1)}\n`);
  }
} finally {
  await browser.close();
}
