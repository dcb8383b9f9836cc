// What this browser keeps in IndexedDB, opened here alone: the games played
// on the device (database "memoria", store "games") and the decks of one's
// own (database "memoria-decks", store "decks"), each as it has been kept
// since it was first made, so that nothing a player kept is lost.
const KINDS = {
  games: { database: "memoria", store: "games" },
  decks: { database: "memoria-decks", store: "decks" },
};
const databases = new Map();

function database(kind) {
  const { database: name, store } = KINDS[kind];
  if (!databases.has(name)) {
    databases.set(name, new Promise((resolve, reject) => {
      const opening = indexedDB.open(name, 1);
      opening.onupgradeneeded = () => opening.result.createObjectStore(store, { keyPath: "id" });
      opening.onsuccess = () => resolve(opening.result);
      opening.onerror = () => {
        databases.delete(name);
        reject(opening.error);
      };
    }));
  }
  return databases.get(name);
}

// A request's result, once it has one.
export function done(request) {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

// Runs `work` on the kind's store in one transaction, and gives what it
// returned once the transaction has completed: a change is kept before it
// is answered.
export async function inTransaction(kind, mode, work) {
  const db = await database(kind);
  return new Promise((resolve, reject) => {
    const tx = db.transaction(KINDS[kind].store, mode);
    const result = work(tx.objectStore(KINDS[kind].store));
    tx.oncomplete = () => resolve(result);
    tx.onerror = tx.onabort = () => reject(tx.error ?? new Error(`the ${kind} could not be kept`));
  });
}

// One request on the kind's store: its result.
export async function kept(kind, mode, ask) {
  let request;
  await inTransaction(kind, mode, (store) => {
    request = ask(store);
  });
  return request.result;
}
