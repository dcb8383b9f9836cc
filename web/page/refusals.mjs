// A refusal in the player's language, worded from its code and parameters
// (the engine's, the server's and the page's own): the API's English
// `error` is for other clients and logs, and shown only for a code the page
// does not know.
import { TABLE } from "./table.mjs";
import { language } from "./words.mjs";

const KIB = TABLE.deck.pictureBytes / 1024;
const SIDE = TABLE.deck.pictureSide;

const place = (p) => `${"ABCD"[Math.floor(p / 4)]}${(p % 4) + 1}`;
// Where in a deck a fault is: "pair 3, card 2", or the pair alone.
const at = {
  pt: (p) => (p.pair ? `par ${p.pair}${p.face ? `, carta ${p.face}` : ""}: ` : ""),
  en: (p) => (p.pair ? `pair ${p.pair}${p.face ? `, card ${p.face}` : ""}: ` : ""),
};
const FIELDS = {
  pt: { title: "o nome do baralho", text: "uma palavra", alt: "a descrição de uma imagem" },
  en: { title: "the deck's name", text: "a word", alt: "a picture's description" },
};

// A deck's shape, by the rule it breaks.
const SHAPES = {
  pt: {
    json: "o arquivo não é um baralho (um objeto JSON em UTF-8)",
    face: "cada carta é uma palavra ou uma imagem",
    face_fields: "uma carta tem uma palavra (e seu idioma) ou uma imagem e sua descrição, e nada mais",
    deck_fields: "o arquivo tem campos que um baralho não tem",
    twice: "um campo aparece duas vezes",
    language: "um idioma se escreve como pt ou en-GB",
    picture: "uma imagem é PNG ou JPEG",
    pairs: (p) => `um baralho tem ${p.pairs} pares`,
    version: "o arquivo é de outra versão do jogo",
    pair: "um par é uma carta ou uma lista de duas",
  },
  en: {
    json: "the file is not a deck (a JSON object in UTF-8)",
    face: "each card is a word or a picture",
    face_fields: "a card holds a word (and its language) or a picture and its description, and nothing else",
    deck_fields: "the file holds fields that a deck does not",
    twice: "a field is given twice",
    language: "a language is written as pt or en-GB",
    picture: "a picture is PNG or JPEG",
    pairs: (p) => `a deck holds ${p.pairs} pairs`,
    version: "the file is from another version of the game",
    pair: "a pair is one card or a list of two",
  },
};

const REFUSALS = {
  pt: {
    bad_deck: (p) => `${at.pt(p)}${wordOf(SHAPES.pt[p.rule], p) ?? "o arquivo não é um baralho"}`,
    bad_text: (p) => `${at.pt(p)}${FIELDS.pt[p.field] ?? "um texto"} tem de 1 a ${p.most} caracteres, sem espaços nas pontas`,
    bad_picture: (p) => `${at.pt(p)}a imagem não serve: uma imagem é PNG ou JPEG de até ${KIB} KiB e ${SIDE} pixels de lado, só com seus pixels e cores`,
    picture_undrawn: (p) => `${at.pt(p)}a imagem não abre neste navegador`,
    shared_face: (p) => `${at.pt(p)}esta carta é igual a uma do par ${p.other_pair}; cada par precisa de cartas só suas`,
    deck_too_large: (p) => `o baralho passa de ${p.most_mib} MiB; use menos imagens, ou menores`,
    no_such_deck: "o servidor não tem este baralho",
    bad_name: (p) => `um nome tem até ${p.most} bytes, sem caracteres de controle`,
    no_such_card: (p) => `não há carta em ${place(p.place)}`,
    game_over: "o jogo acabou",
    already_found: (p) => `${place(p.place)} já foi encontrada`,
    already_face_up: (p) => `${place(p.place)} já está virada`,
    same_card_twice: "a mesma carta duas vezes",
    second_card_next: "vire a segunda carta",
    stale_version: "o jogo mudou em outro lugar",
    seat_not_taken: "o seu amigo ainda não chegou",
    computers_turn: "é a vez do computador",
    not_computers_turn: "não é a vez do computador",
    paused: "o jogo está em pausa",
    pause_alone_only: "só um jogo de uma pessoa pode ser pausado",
    not_under_way: "o jogo ainda não começou",
    not_paused: "o jogo não está em pausa",
    no_seat: "este aparelho não tem lugar neste jogo",
    not_your_turn: "não é a sua vez",
    no_free_seat: "os dois lugares já estão ocupados",
    no_such_game: "este jogo não existe mais",
    server_only: "isto precisa do servidor",
    damaged_game: "o jogo guardado está danificado",
    server_failed: "o servidor falhou",
    judge_failed: "o juiz falhou; tente de novo",
    judge_late: "o juiz demorou demais; tente de novo",
    games_full: "o servidor está cheio agora; tente mais tarde",
    decks_full: "o servidor não tem espaço para mais baralhos agora",
    store_unavailable: "o servidor não alcança os jogos guardados agora",
    busy: "o servidor está ocupado; tente de novo",
    browser_games_full: "este navegador tem jogos abertos demais; termine um deles",
    address_games_full: "esta rede tem jogos abertos demais; termine um deles",
    waiting_games_full: "esta rede tem jogos demais esperando",
    browser_decks_full: "este navegador enviou baralhos demais; tente mais tarde",
    address_decks_full: "esta rede enviou baralhos demais; tente mais tarde",
    too_slow: "a conexão está lenta demais para enviar isto",
    body_too_large: "grande demais para enviar",
    deck_needs_engine: "este navegador não tem como verificar um baralho aqui",
  },
  en: {
    bad_deck: (p) => `${at.en(p)}${wordOf(SHAPES.en[p.rule], p) ?? "the file is not a deck"}`,
    bad_text: (p) => `${at.en(p)}${FIELDS.en[p.field] ?? "a text"} is 1 to ${p.most} characters, with no spaces at its ends`,
    bad_picture: (p) => `${at.en(p)}the picture cannot be used: a picture is a PNG or JPEG of at most ${KIB} KiB and ${SIDE} pixels a side, with its pixels and colours alone`,
    picture_undrawn: (p) => `${at.en(p)}the picture does not open in this browser`,
    shared_face: (p) => `${at.en(p)}this card is the same as one of pair ${p.other_pair}; each pair needs cards of its own`,
    deck_too_large: (p) => `the deck is over ${p.most_mib} MiB; use fewer pictures, or smaller ones`,
    no_such_deck: "the server does not have this deck",
    bad_name: (p) => `a name is at most ${p.most} bytes, with no control characters`,
    no_such_card: (p) => `there is no card at ${place(p.place)}`,
    game_over: "the game is over",
    already_found: (p) => `${place(p.place)} was found already`,
    already_face_up: (p) => `${place(p.place)} is face up already`,
    same_card_twice: "the same card twice",
    second_card_next: "turn the second card",
    stale_version: "the game changed elsewhere",
    seat_not_taken: "your friend has not come yet",
    computers_turn: "it is the computer's turn",
    not_computers_turn: "it is not the computer's turn",
    paused: "the game is paused",
    pause_alone_only: "only a game of one person can be paused",
    not_under_way: "the game has not begun",
    not_paused: "the game is not paused",
    no_seat: "this device holds no seat in this game",
    not_your_turn: "it is not your turn",
    no_free_seat: "both seats are taken",
    no_such_game: "this game no longer exists",
    server_only: "this needs the server",
    damaged_game: "the kept game is damaged",
    server_failed: "the server failed",
    judge_failed: "the judge failed; try again",
    judge_late: "the judge took too long; try again",
    games_full: "the server is full just now; try later",
    decks_full: "the server has no room for more decks just now",
    store_unavailable: "the server cannot reach its games just now",
    busy: "the server is busy; try again",
    browser_games_full: "this browser holds too many open games; finish one of them",
    address_games_full: "this network holds too many open games; finish one of them",
    waiting_games_full: "this network has too many games waiting",
    browser_decks_full: "this browser has sent too many decks; try later",
    address_decks_full: "this network has sent too many decks; try later",
    too_slow: "the connection is too slow to send this",
    body_too_large: "too large to send",
    deck_needs_engine: "this page cannot check a deck here",
  },
};

function wordOf(word, params) {
  return typeof word === "function" ? word(params) : word;
}

// A refusal's body ({error, code, params}) in the page's language.
export function refusalWords(data) {
  return wordOf(REFUSALS[language()][data?.code], data?.params ?? {}) ?? data?.error ?? "";
}

// Words as a sentence of their own: a capital, and a stop at the end.
export function sentence(words) {
  const text = words.charAt(0).toUpperCase() + words.slice(1);
  return /[.!?…]$/.test(text) ? text : `${text}.`;
}

// Why something failed, in the page's language, as a sentence: a refusal
// by its code, anything else by its own words (the page's, already in its
// language).
export const reason = (error) => sentence(error?.data?.code ? refusalWords(error.data) : error?.message ?? String(error));
