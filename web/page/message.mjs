// The page's message line, a live region: what it says, kept so that it is
// said again in the other language when the player switches.
import { $ } from "./dom.mjs";
import { t } from "./words.mjs";

// Says something in the live region, and keeps how to say it again in
// another language. A part may be the judge's own message, which is shown
// as the judge wrote it, with its meaning beside it.
let said = [];
export function say(...parts) {
  said = parts;
  const box = $("message");
  box.replaceChildren();
  for (const part of parts.map((each) => (typeof each === "function" ? each() : each))) {
    if (part === "") continue;
    if (box.childNodes.length) box.append(" ");
    if (typeof part === "string") {
      box.append(part);
      continue;
    }
    const quote = document.createElement("q");
    quote.lang = "pt";
    quote.className = "judge";
    quote.textContent = part.judge.trimEnd();
    box.append(quote, `: ${t("meanings")[part.outcome] ?? ""}`);
  }
}

// The last message, in the page's language now.
export function sayAgain() {
  say(...said);
}
