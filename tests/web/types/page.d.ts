// What the page's modules use that no module of theirs declares: the
// factory that the program's loader (game.js, written by emscripten)
// defines as a global.
declare function createVirpeloka(module: object): Promise<object>;
