// Every word the page shows, each in Portuguese and in English. The judge's own
// messages stay as it wrote them; `meanings` says what each means to the player,
// by the name the engine gives it. A place is named by its row letter and
// column number, A1 to D4.
import { TABLE } from "./table.mjs";

export const WORDS = {
  "language-name": {
    pt: "Português",
    en: "English",
  },
  "switch-to": {
    pt: "English",
    en: "Português",
  },
  "switch-label": {
    pt: "Switch to English",
    en: "Mudar para português",
  },
  title: {
    pt: "Memória: encontre os pares",
    en: "Memória: find the pairs",
  },
  contrast: {
    pt: "Alto contraste",
    en: "High contrast",
  },
  numbers: {
    pt: "Números",
    en: "Numbers",
  },
  help: {
    pt: "Encontre os oito pares: vire duas cartas por jogada. Clique nelas, ou use as setas e Enter.",
    en: "Find the eight pairs: turn two cards a move. Click them, or use the arrow keys and Enter.",
  },
  moves: {
    pt: "Jogadas:",
    en: "Moves:",
  },
  time: {
    pt: "Tempo:",
    en: "Time:",
  },
  "clock-paused": {
    pt: (time) => `${time}, em pausa`,
    en: (time) => `${time}, paused`,
  },
  "pairs-left": {
    pt: "Pares restantes:",
    en: "Pairs left:",
  },
  "new-game": {
    pt: "Novo jogo",
    en: "New game",
  },
  "choose-players": {
    pt: "Jogadores…",
    en: "Players…",
  },
  "with-friend": {
    pt: "Jogar com um amigo",
    en: "Play with a friend",
  },
  pause: {
    pt: "Pausar",
    en: "Pause",
  },
  resume: {
    pt: "Continuar",
    en: "Resume",
  },
  "invite-label": {
    pt: "Envie este link ao seu amigo, que joga no próprio aparelho:",
    en: "Send this link to your friend, who plays on their own device:",
  },
  "copy-link": {
    pt: "Copiar link",
    en: "Copy link",
  },
  keys: {
    pt: "As setas levam de uma carta a outra; Enter ou Espaço vira uma.",
    en: "Arrow keys move between cards; Enter or Space turns one.",
  },
  board: {
    pt: "Cartas, 4 por 4",
    en: "Cards, 4 by 4",
  },
  "players-label": {
    pt: "Jogadores e seus pares",
    en: "Players and their pairs",
  },
  "won-title": {
    pt: "Todos os pares encontrados!",
    en: "All pairs found!",
  },
  "bests-title": {
    pt: "Seus recordes neste navegador",
    en: "Your bests on this browser",
  },
  "bests-game": {
    pt: "Jogo",
    en: "Game",
  },
  "bests-played": {
    pt: "Partidas",
    en: "Played",
  },
  "bests-moves": {
    pt: "Menos jogadas",
    en: "Fewest moves",
  },
  "bests-time": {
    pt: "Menor tempo",
    en: "Shortest time",
  },
  "bests-won": {
    pt: "Vitórias",
    en: "Won",
  },
  "play-again": {
    pt: "Jogar de novo",
    en: "Play again",
  },
  close: {
    pt: "Fechar",
    en: "Close",
  },
  "confirm-new": {
    pt: "Deixar este jogo por um novo? Para voltar a ele, use o botão Voltar do navegador.",
    en: "Leave this game for a new one? To come back to it, use the browser's Back button.",
  },
  "keep-playing": {
    pt: "Continuar jogando",
    en: "Keep playing",
  },
  "setup-title": {
    pt: "Quem joga?",
    en: "Who plays?",
  },
  people: {
    pt: "Pessoas nesta tela",
    en: "People at this screen",
  },
  computer: {
    pt: "Adversário computador",
    en: "Computer opponent",
  },
  "level-none": {
    pt: "nenhum",
    en: "none",
  },
  "level-easy": {
    pt: "fácil: lembra duas cartas",
    en: "easy: remembers two cards",
  },
  "level-medium": {
    pt: "médio: lembra seis, esquece algumas",
    en: "medium: remembers six, forgets some",
  },
  "level-hard": {
    pt: "difícil: não esquece nada",
    en: "hard: forgets nothing",
  },
  "setup-note": {
    pt: "Um jogo em andamento continua guardado: volte a ele com o botão Voltar do navegador.",
    en: "A game in progress is kept: come back to it with the browser's Back button.",
  },
  cancel: {
    pt: "Cancelar",
    en: "Cancel",
  },
  start: {
    pt: "Começar",
    en: "Start",
  },
  pictures: {
    pt: ["gato", "peixe", "pássaro", "árvore", "barco", "casa", "chave", "flor"],
    en: ["cat", "fish", "bird", "tree", "boat", "house", "key", "flower"],
  },
  card: {
    pt: (n, row, column) => `carta ${n} de ${TABLE.places}, linha ${row}, coluna ${column}`,
    en: (n, row, column) => `card ${n} of ${TABLE.places}, row ${row}, column ${column}`,
  },
  "face-down": {
    pt: "virada para baixo",
    en: "face down",
  },
  found: {
    pt: "encontrada",
    en: "found",
  },
  "no-pair": {
    pt: "não é par",
    en: "no pair",
  },
  "player-n": {
    pt: (n) => `Jogador ${n}`,
    en: (n) => `Player ${n}`,
  },
  "name-of": {
    pt: (n) => `Nome do jogador ${n}`,
    en: (n) => `Name of player ${n}`,
  },
  you: {
    pt: (name) => `${name} (você)`,
    en: (name) => `${name} (you)`,
  },
  computerNamed: {
    pt: (level) => `Computador (${{ easy: "fácil", medium: "médio", hard: "difícil" }[level] ?? level})`,
    en: (level) => `Computer (${level})`,
  },
  friend: {
    pt: "Amigo",
    en: "Friend",
  },
  pairs: {
    pt: (n) => `${n} ${n === 1 ? "par" : "pares"}`,
    en: (n) => `${n} ${n === 1 ? "pair" : "pairs"}`,
  },
  turnOf: {
    pt: (name) => `Vez de ${name}.`,
    en: (name) => `${name}'s turn.`,
  },
  "your-turn": {
    pt: "Sua vez.",
    en: "Your turn.",
  },
  waiting: {
    pt: "Esperando o seu amigo abrir o link.",
    en: "Waiting for your friend to open the link.",
  },
  meanings: {
    pt: {
      match: "é um par!",
      no_match: "não é um par.",
      locked: "a jogada foi recusada.",
      already_found: "uma dessas cartas já foi encontrada.",
    },
    en: {
      match: "a pair!",
      no_match: "not a pair.",
      locked: "the move was refused.",
      already_found: "one of these cards was found already.",
    },
  },
  shows: {
    pt: (who, place, picture) => (who ? `${who} vira ${place}: ${picture}.` : `${place}: ${picture}.`),
    en: (who, place, picture) => (who ? `${who} turns ${place}: ${picture}.` : `${place}: ${picture}.`),
  },
  second: {
    pt: "Vire a segunda carta.",
    en: "Turn a second card.",
  },
  moved: {
    pt: (who, a, b, pa, pb) => `${who ? `${who}: ` : ""}${a} ${pa}, ${b} ${pb}.`,
    en: (who, a, b, pa, pb) => `${who ? `${who}: ` : ""}${a} ${pa}, ${b} ${pb}.`,
  },
  "go-on": {
    pt: "Vire uma carta para seguir.",
    en: "Turn a card to go on.",
  },
  ended: {
    pt: (moves, time) => `Todos os pares encontrados em ${moves} jogadas${time ? `, em ${time}` : ""}.`,
    en: (moves, time) => `All pairs found in ${moves} moves${time ? `, in ${time}` : ""}.`,
  },
  summary: {
    pt: (moves, time) => `${moves} jogadas${time ? `, em ${time}` : ""}.`,
    en: (moves, time) => `${moves} moves${time ? `, in ${time}` : ""}.`,
  },
  wins: {
    pt: (name, pairs) => `${name} vence com ${pairs} pares.`,
    en: (name, pairs) => `${name} wins with ${pairs} pairs.`,
  },
  "waiting-rematch": {
    pt: "Esperando o seu amigo aceitar a revanche.",
    en: "Waiting for your friend to take the rematch.",
  },
  "rematch-offered": {
    pt: (name) => `${name} quer jogar de novo: toque em “Jogar de novo”.`,
    en: (name) => `${name} wants to play again: press “Play again”.`,
  },
  "rematch-joined": {
    pt: "Revanche: os dois estão no jogo novo.",
    en: "Rematch: you are both in the new game.",
  },
  sending: {
    pt: (sent, whole) => `Enviando o baralho ao servidor: ${sent} de ${whole} MB.`,
    en: (sent, whole) => `Sending the deck to the server: ${sent} of ${whole} MB.`,
  },
  "deck-unsent": {
    pt: "o baralho não pôde ser enviado ao servidor",
    en: "the deck could not be sent to the server",
  },
  "deck-unsent-here": {
    pt: (why) => `${why} Vire uma carta para jogar este jogo neste aparelho, que tem o baralho.`,
    en: (why) => `${why} Turn a card to play this game on this device, which has the deck.`,
  },
  "keep-played": {
    pt: (title) => `Guardar o baralho “${title}” neste navegador`,
    en: (title) => `Keep the deck “${title}” in this browser`,
  },
  "deck-kept-here": {
    pt: "Guardado neste navegador, com os seus baralhos.",
    en: "Kept in this browser, with your decks.",
  },
  "deck-unkept": {
    pt: "O baralho não pôde ser guardado; tente de novo.",
    en: "The deck could not be kept; try again.",
  },
  "friend-quiet": {
    pt: (name) => `Vez de ${name}: nada chegou do outro aparelho há meio minuto. A rede pode estar lenta; o jogo espera.`,
    en: (name) => `${name}'s turn: nothing has come from their device for half a minute. Their network may be slow; the game waits for them.`,
  },
  "join-game": {
    pt: "Entrar no jogo",
    en: "Join the game",
  },
  "not-joined": {
    pt: "Você ainda não entrou neste jogo: toque em “Entrar no jogo” quando quiser.",
    en: "You have not joined this game yet: press “Join the game” when you want to.",
  },
  "your-name": {
    pt: "Seu nome neste jogo",
    en: "Your name in this game",
  },
  play: {
    pt: "Jogar",
    en: "Play",
  },
  "you-win": {
    pt: (pairs) => `Você venceu com ${pairs} pares.`,
    en: (pairs) => `You win with ${pairs} pairs.`,
  },
  winner: {
    pt: "vence",
    en: "wins",
  },
  draw: {
    pt: (names, pairs) => `Empate: ${names.join(" e ")}, ${pairs} pares cada.`,
    en: (names, pairs) => `A draw: ${names.join(" and ")}, ${pairs} pairs each.`,
  },
  "new-started": {
    pt: "Novo jogo: vire duas cartas.",
    en: "New game: turn two cards.",
  },
  "new-offline": {
    pt: "Novo jogo, neste aparelho: vire duas cartas.",
    en: "New game, played on this device: turn two cards.",
  },
  "mode-online": {
    pt: "On-line: o servidor julga cada jogada.",
    en: "Online: the server judges each move.",
  },
  "mode-offline": {
    pt: "Off-line: este aparelho julga cada jogada e guarda o jogo.",
    en: "Offline: this device judges each move, and keeps the game.",
  },
  "no-device-play": {
    pt: "Este servidor não oferece jogo neste aparelho; tente de novo quando ele responder.",
    en: "This server does not offer play on this device; try again when it can be reached.",
  },
  "full-here": {
    pt: "O servidor tem jogos demais abertos desta rede agora: termine um deles lá, ou vire uma carta para jogar este jogo neste aparelho.",
    en: "The server holds too many open games from this network just now: finish one of them there, or turn a card to play this game on this device.",
  },
  "friend-needs-server": {
    pt: "Um jogo em dois aparelhos precisa do servidor, que não responde agora.",
    en: "A game on two devices needs the server, which cannot be reached just now.",
  },
  "no-new": {
    pt: (why) => `Nenhum jogo novo: ${why}`,
    en: (why) => `No new game: ${why}`,
  },
  "welcome-second": {
    pt: "Bem-vindo de volta: vire a segunda carta.",
    en: "Welcome back: turn a second card.",
  },
  "welcome-two": {
    pt: "Bem-vindo de volta: vire duas cartas.",
    en: "Welcome back: turn two cards.",
  },
  over: {
    pt: "Este jogo acabou.",
    en: "This game is over.",
  },
  gone: {
    pt: "Este jogo não existe mais. Comece outro com “Novo jogo”.",
    en: "This game no longer exists. Start a new one with “New game”.",
  },
  elsewhere: {
    pt: "Este jogo foi jogado em outro lugar enquanto isso; aqui está ele agora.",
    en: "This game was played elsewhere meanwhile; here it is now.",
  },
  failed: {
    pt: (why) => `Algo deu errado: ${why}`,
    en: (why) => `Something went wrong: ${why}`,
  },
  unreachable: {
    pt: "O servidor não responde agora. Seu jogo está guardado; tentando de novo…",
    en: "The server cannot be reached just now. Your game is kept; trying again…",
  },
  "friends-turn": {
    pt: "É a vez do seu amigo.",
    en: "It is your friend's turn.",
  },
  "not-come": {
    pt: "Seu amigo ainda não chegou: envie o link.",
    en: "Your friend has not come yet: send them the link.",
  },
  "paused-refusal": {
    pt: "O jogo está pausado: toque em Continuar para seguir.",
    en: "The game is paused: press Resume to go on.",
  },
  paused: {
    pt: "Pausado: o relógio parou.",
    en: "Paused: the clock has stopped.",
  },
  unpaused: {
    pt: "Siga: o relógio voltou a correr.",
    en: "Go on: the clock runs again.",
  },
  "nothing-to-pause": {
    pt: "Vire uma carta antes: ainda não há o que pausar.",
    en: "Turn a card first: there is nothing to pause yet.",
  },
  joined: {
    pt: "Você entrou no jogo.",
    en: "You have joined the game.",
  },
  "friend-joined": {
    pt: "Seu amigo entrou: sua vez.",
    en: "Your friend has joined: your turn.",
  },
  "friend-left": {
    pt: (name) => `${name} saiu do jogo: a página ficou fechada por 10 segundos. Esperar a volta ou começar um novo jogo?`,
    en: (name) => `${name} has left the game: their page has been closed for 10 seconds. Wait for them, or start a new game?`,
  },
  wait: {
    pt: "Esperar",
    en: "Wait",
  },
  "friend-awaited": {
    pt: (name) => `Esperando ${name} voltar.`,
    en: (name) => `Waiting for ${name} to come back.`,
  },
  "friend-back": {
    pt: (name) => `${name} voltou.`,
    en: (name) => `${name} is back.`,
  },
  "seat-taken": {
    pt: "O lugar desse link já foi ocupado; você está assistindo ao jogo.",
    en: "That link's seat is taken already; you are watching the game.",
  },
  "send-link": {
    pt: "Envie o link ao seu amigo: o jogo começa quando ele o abrir.",
    en: "Send the link to your friend: the game starts when they open it.",
  },
  copied: {
    pt: "Link copiado.",
    en: "The link is copied.",
  },
  "copy-yourself": {
    pt: "Copie o link da caixa.",
    en: "Copy the link from the box.",
  },
  kinds: {
    pt: { alone: "Sozinho", easy: "Contra o computador (fácil)", medium: "Contra o computador (médio)", hard: "Contra o computador (difícil)" },
    en: { alone: "Alone", easy: "Against the computer (easy)", medium: "Against the computer (medium)", hard: "Against the computer (hard)" },
  },
  "read-aloud": {
    pt: "Ler as cartas",
    en: "Read cards aloud",
  },
  sounds: {
    pt: "Sons",
    en: "Sounds",
  },
  deck: {
    pt: "Baralho:",
    en: "Deck:",
  },
  "built-in-deck": {
    pt: "Figuras (do jogo)",
    en: "Pictures (the game's own)",
  },
  "installed-decks": {
    pt: "Do servidor",
    en: "From the server",
  },
  "own-decks": {
    pt: "Os meus baralhos",
    en: "My decks",
  },
  "make-deck": {
    pt: "Fazer um baralho",
    en: "Make a deck",
  },
  "import-deck": {
    pt: "Importar",
    en: "Import",
  },
  "export-deck": {
    pt: "Exportar",
    en: "Export",
  },
  "maker-help": {
    pt: "Oito pares. Cada carta é uma palavra ou uma foto; deixe a segunda carta vazia para que as duas sejam iguais.",
    en: "Eight pairs. Each card is a word or a picture; leave the second card empty for both to be the same.",
  },
  "deck-name": {
    pt: "Nome do baralho",
    en: "The deck's name",
  },
  "deck-language": {
    pt: "Língua (pt, en…)",
    en: "Language (pt, en…)",
  },
  "card-language": {
    pt: "língua, se não a do baralho",
    en: "language, if not the deck's",
  },
  "language-short": {
    pt: "língua",
    en: "language",
  },
  pace: {
    pt: "Ritmo do computador",
    en: "The computer's pace",
  },
  "pace-quick": {
    pt: "Rápido",
    en: "Quick",
  },
  "pace-normal": {
    pt: "Normal",
    en: "Normal",
  },
  "pace-calm": {
    pt: "Calmo",
    en: "Calm",
  },
  "pace-slow": {
    pt: "Bem devagar",
    en: "Slow",
  },
  "save-deck": {
    pt: "Guardar",
    en: "Save",
  },
  "pair-n": {
    pt: (n) => `Par ${n}`,
    en: (n) => `Pair ${n}`,
  },
  "card-of": {
    pt: (n) => `carta ${n}`,
    en: (n) => `card ${n}`,
  },
  "word-of": {
    pt: "Palavra",
    en: "Word",
  },
  "alt-of": {
    pt: "O que a foto mostra",
    en: "What the picture shows",
  },
  "characters-left": {
    pt: (n) => (n === 1 ? "resta 1 caractere" : `restam ${n} caracteres`),
    en: (n) => (n === 1 ? "1 character left" : `${n} characters left`),
  },
  "picture-choose": {
    pt: "Foto…",
    en: "Picture…",
  },
  "picture-other": {
    pt: "Outra foto…",
    en: "Another picture…",
  },
  "picture-remove": {
    pt: "Tirar a foto",
    en: "Remove the picture",
  },
  "edit-deck": {
    pt: "Editar o baralho",
    en: "Edit the deck",
  },
  edit: {
    pt: "Editar",
    en: "Edit",
  },
  rename: {
    pt: "Renomear",
    en: "Rename",
  },
  duplicate: {
    pt: "Duplicar",
    en: "Duplicate",
  },
  delete: {
    pt: "Apagar",
    en: "Delete",
  },
  keep: {
    pt: "Manter",
    en: "Keep it",
  },
  "copy-of": {
    pt: (title) => `Cópia de ${title}`,
    en: (title) => `Copy of ${title}`,
  },
  "delete-deck": {
    pt: (title) => `Apagar o baralho “${title}” deste navegador? Um arquivo exportado dele continua guardado.`,
    en: (title) => `Delete the deck “${title}” from this browser? A file exported from it stays where it is.`,
  },
  "deck-deleted": {
    pt: (title) => `Baralho apagado: ${title}.`,
    en: (title) => `Deck deleted: ${title}.`,
  },
  "discard-deck": {
    pt: "Descartar o que mudou neste baralho?",
    en: "Discard the changes to this deck?",
  },
  discard: {
    pt: "Descartar",
    en: "Discard",
  },
  "keep-editing": {
    pt: "Continuar editando",
    en: "Keep editing",
  },
  "deck-again": {
    pt: (title) => `Este baralho já estava guardado: ${title}.`,
    en: (title) => `This deck was kept already: ${title}.`,
  },
  "deck-saved": {
    pt: (title) => `Baralho guardado neste navegador: ${title}. Exporte-o para tê-lo em outro aparelho, ou caso o navegador limpe os dados deste site.`,
    en: (title) => `Deck kept in this browser: ${title}. Export it to have it on another device, or should the browser clear this site's data.`,
  },
  "deck-refused": {
    pt: (why) => `Este baralho não serve: ${why}.`,
    en: (why) => `This deck cannot be used: ${why}.`,
  },
  "deck-playing": {
    pt: (title) => `Baralho: ${title}`,
    en: (title) => `Deck: ${title}`,
  },
  "deck-missing": {
    pt: "O baralho deste jogo não está disponível; as cartas mostram números.",
    en: "This game's deck cannot be had; the cards show numbers.",
  },
};

// The player's language: the one chosen on this page before, else the
// first of the browser's languages that the page has.
export const LANGUAGES = Object.keys(WORDS["language-name"]);
function chosenLanguage() {
  const kept = localStorage.getItem("language");
  if (LANGUAGES.includes(kept)) return kept;
  const wanted = (navigator.languages ?? [navigator.language]).map((l) => l.slice(0, 2).toLowerCase());
  return wanted.find((l) => LANGUAGES.includes(l)) ?? "en";
}
let chosen = chosenLanguage();

export const language = () => chosen;

// The other language, chosen from now on and kept for the next visit.
export function switchLanguage() {
  chosen = LANGUAGES.find((l) => l !== chosen);
  localStorage.setItem("language", chosen);
}

// A word of the page's language; the words that take values are functions.
export function t(key, ...values) {
  const word = WORDS[key][chosen];
  return typeof word === "function" ? word(...values) : word;
}
