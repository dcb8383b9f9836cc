// The page's questions to its server, or, for a game played on this device,
// to offline.mjs, which answers them as the server would. What the server
// refuses comes back as Answered; a request for a game no longer on screen
// is dropped as Left.
import { $ } from "./dom.mjs";
import { browserId } from "./ids.mjs";
import { TABLE } from "./table.mjs";
import { t } from "./words.mjs";

const RETRY_MS = 2000;
// A request unanswered this long is taken as lost: above the server's own
// deadlines on its store and its judge.
const REQUEST_DEADLINE_MS = TABLE.requestDeadlineMs;
// How long a new game waits for the server before it is played offline.
const SERVER_WAIT_MS = 5000;
export const retryMs = RETRY_MS;

// An answer that the server gave: a status and its JSON body.
export class Answered extends Error {
  constructor(status, data) {
    super(data.error || `error ${status}`);
    this.status = status;
    this.data = data;
  }
}

// The game on screen, counted: each other game shown (a new one, a link
// opened) counts one more, and what was under way for the one left is
// dropped as Left.
let onScreen = 0;
export class Left extends Error {}
export const screen = () => onScreen;
export function leaveScreen() {
  onScreen++;
  notice("");
}

// A seat's token, kept by the browser that holds the seat; sent only in a
// header, never in a body or an address.
const tokenKey = (id) => `seat:${id}`;
export const tokenOf = (id) => (id ? localStorage.getItem(tokenKey(id)) : null);
export const keepToken = (id, token) => localStorage.setItem(tokenKey(id), token);

// The games played on this device, which offline.mjs answers for.
export const offlineGames = new Set();
let offlineModule = null;
// Where the page is served without its WebAssembly files (or they were
// never kept for use offline), play on the device is not offered: said in
// words, never as the browser's error.
export async function offlineAnswer(path, body) {
  offlineModule ??= import("./offline.mjs").catch((error) => {
    offlineModule = null;
    throw error;
  });
  const request = body === undefined ? ["GET", path, ""] : ["POST", path, JSON.stringify(body)];
  let answered;
  try {
    answered = await (await offlineModule).answer(...request);
  } catch {
    throw new Error(t("no-device-play"));
  }
  const { status, data } = answered;
  if (status >= 400) throw new Answered(status, data);
  if (data.game) offlineGames.add(data.game);
  return data;
}

// The routes whose answers belong to a browser: they carry its ID.
const BROWSERS_OWN = ["/api/games", "/api/bests", "/api/decks"];

export async function once(path, body, extra = {}, signal = undefined) {
  const id = /^\/api\/games\/([0-9a-f]{32})/.exec(path)?.[1];
  if (offlineGames.has(id)) return offlineAnswer(path, body);
  const token = tokenOf(id);
  if (BROWSERS_OWN.includes(path)) extra = { "X-Memoria-Browser": browserId(), ...extra };
  const response = await fetch(path, {
    method: body === undefined ? "GET" : "POST",
    headers: { "Content-Type": "application/json", ...(token ? { "X-Memoria-Seat": token } : {}), ...extra },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal,
  });
  const data = await response.json().catch(() => ({}));
  if (!response.ok) throw new Answered(response.status, data);
  return data;
}

// Asks the server to make something new, once; null when there is no
// server to ask: no network, no answer in time, a server that failed, or a
// host that serves the page alone. A refusal the server gives is thrown.
export async function onServer(path, body, extra = {}, waitMs = SERVER_WAIT_MS) {
  if (navigator.onLine === false) return null;
  try {
    return await once(path, body, extra, AbortSignal.timeout(waitMs));
  } catch (error) {
    if (error instanceof Answered && error.data.error && error.status < 500) throw error;
    return null;
  }
}

// Asks until the server answers: while it cannot be reached, or says it is
// busy (503), the game stays on screen and the same request goes again.
// Every change names the version it was made from, so a request that was
// kept before its answer was lost gets that answer, never a second move.
// A request for a game that is no longer on screen is dropped (Left), with
// its notice and its retries.
export async function api(path, body, extra) {
  const mine = onScreen;
  for (;;) {
    try {
      const data = await once(path, body, extra, AbortSignal.timeout(REQUEST_DEADLINE_MS));
      if (mine !== onScreen) throw new Left();
      notice("");
      return data;
    } catch (error) {
      if (error instanceof Left || mine !== onScreen) throw new Left();
      if (error instanceof Answered && error.status !== 503) {
        notice("");
        throw error;
      }
      notice(t("unreachable"));
      await new Promise((resolve) => setTimeout(resolve, RETRY_MS));
    }
  }
}

// The line that says the server cannot be reached, while it cannot.
function notice(text) {
  const box = $("notice");
  if (box.textContent !== text) box.textContent = text;
  box.hidden = text === "";
}
