// What the page says aloud and plays, when the player asks for it.

// Speech, when the player asks for it: a face in its own language. A word
// is said to its end; of those that come meanwhile, the last is said next
// (a quick tap's words are not cut off, nor do they pile up).
let waiting = null;
export function speak(words, lang) {
  if (localStorage.getItem("read-aloud") !== "on" || !("speechSynthesis" in window)) return;
  const utterance = new SpeechSynthesisUtterance(words);
  utterance.lang = lang;
  if (speechSynthesis.speaking) {
    waiting = utterance;
    return;
  }
  sayNow(utterance);
}

function sayNow(utterance) {
  const next = () => {
    const then = waiting;
    waiting = null;
    if (then) sayNow(then);
  };
  utterance.addEventListener("end", next);
  utterance.addEventListener("error", next);
  speechSynthesis.speak(utterance);
}

// Once what is being read out has been said (at most a few seconds): the
// computer turns its next card after it.
export async function spoken() {
  const SPOKEN_WAIT_MS = 6000;
  const until = performance.now() + SPOKEN_WAIT_MS;
  while (("speechSynthesis" in window) && (speechSynthesis.speaking || waiting) && performance.now() < until)
    await new Promise((resolve) => setTimeout(resolve, 100));
}

// The computer's pace, as the player chose it: the wait before each card.
export const PACES = { quick: 500, normal: 900, calm: 1800, slow: 3000 };
export const computerPace = () => PACES[localStorage.getItem("pace")] ?? PACES.normal;

// A flip, a pair and a miss, played with Web Audio when the player asks.
let audio = null;
export function sound(kind) {
  if (localStorage.getItem("sounds") !== "on" || !window.AudioContext) return;
  audio ??= new AudioContext();
  const notes = { flip: [660], pair: [523, 784], miss: [392, 294] }[kind];
  notes.forEach((frequency, i) => {
    const at = audio.currentTime + i * 0.12;
    const tone = audio.createOscillator();
    const loudness = audio.createGain();
    tone.frequency.value = frequency;
    tone.type = kind === "flip" ? "triangle" : "sine";
    loudness.gain.setValueAtTime(0.15, at);
    loudness.gain.exponentialRampToValueAtTime(0.001, at + (kind === "flip" ? 0.08 : 0.2));
    tone.connect(loudness).connect(audio.destination);
    tone.start(at);
    tone.stop(at + 0.25);
  });
}
