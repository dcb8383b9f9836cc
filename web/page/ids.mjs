// Random IDs, made in one place: this browser's, a create's key, a game on
// the device, a deck of one's own.

// `bytes` random bytes in hexadecimal, 128 bits unless said.
export function randomHex(bytes = 16) {
  return [...crypto.getRandomValues(new Uint8Array(bytes))].map((b) => b.toString(16).padStart(2, "0")).join("");
}

// This browser's own random ID, which its bests belong to: no account, and
// nothing else about the player.
export function browserId() {
  let id = localStorage.getItem("browser");
  if (!/^[0-9a-f]{32}$/.test(id ?? "")) {
    id = randomHex();
    localStorage.setItem("browser", id);
  }
  return id;
}
