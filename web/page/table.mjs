// What the page knows of the game and of its server, as the build wrote it
// from their one home (table.js, a classic script, so that the service
// worker loads it too): the modules import it from here.
export const TABLE = globalThis.TABLE;
