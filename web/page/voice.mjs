// What the page says aloud and plays, when the player asks for it.

// Speech, when the player asks for it: a face in its own language.
export function speak(words, lang) {
  if (localStorage.getItem("read-aloud") !== "on" || !("speechSynthesis" in window)) return;
  const utterance = new SpeechSynthesisUtterance(words);
  utterance.lang = lang;
  speechSynthesis.cancel();
  speechSynthesis.speak(utterance);
}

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
