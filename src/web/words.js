// @ts-check
// The page's own words, in Finnish where the browser's first language is
// Finnish and in English otherwise. Every control's spoken name begins with
// its visible label, so that a voice-control user can say what they see.

/**
 * @typedef {object} Words
 * @property {string} lang
 * @property {string} fullScreen
 * @property {string} leaveFullScreen
 * @property {string} playAgain
 * @property {string} retry
 * @property {string} readingView the reading view's switch
 * @property {string} keyBar the key bar's button
 * @property {string} keyBarName its spoken name
 * @property {string} keyboard the pad's key that brings the soft keyboard up
 * @property {string} more the key that shows the folded keys
 * @property {string} fewer the same key while they show
 * @property {string} backspace
 * @property {string} enter
 * @property {string} left
 * @property {string} right
 * @property {string} breakName
 * @property {string} padName the answer pad's group
 * @property {string} touchName the touch keys' group
 * @property {string} keysLocked the note while every key goes to the game
 * @property {string} keysKept the note while the browser keeps some
 * @property {string} tabNote
 * @property {string} installHint where full screen is not to be had
 * @property {string} screenName the text copy's region
 * @property {string} inputName the hidden input's name
 * @property {string} keyBarShown
 * @property {string} keyBarHidden
 * @property {(what: string) => string} stopped
 * @property {(what: string) => string} notLoaded
 */

/** @type {Object<string, Words>} */
const kWords = {
  en: {
    lang: 'en',
    fullScreen: 'Full screen',
    leaveFullScreen: 'Leave full screen',
    playAgain: 'Play again',
    retry: 'Retry',
    readingView: 'Reading view',
    keyBar: 'F-keys',
    keyBarName: 'F-keys: the function key bar (Ctrl+T)',
    keyboard: 'Keyboard',
    more: 'More',
    fewer: '1234',
    backspace: 'Backspace',
    enter: 'Enter',
    left: 'Left',
    right: 'Right',
    breakName: 'Break (Ctrl+C)',
    padName: 'Answer keys',
    touchName: 'Keys a touch keyboard lacks',
    keysLocked: 'Every key goes to the game; hold Esc to leave full screen.',
    keysKept: 'Outside full screen the browser keeps Ctrl+T, Ctrl+N and Ctrl+W.',
    tabNote: ' Tab is the game\'s: F6 leaves it.',
    installHint: 'Add the page to the Home Screen for full screen.',
    screenName: 'The screen',
    inputName: 'The game\'s keyboard',
    keyBarShown: 'Function key bar shown',
    keyBarHidden: 'Function key bar hidden',
    stopped: (what) => `The program stopped: ${what}`,
    notLoaded: (what) => `The game could not be loaded: ${what}`,
  },
  fi: {
    lang: 'fi',
    fullScreen: 'Koko näyttö',
    leaveFullScreen: 'Pois koko näytöstä',
    playAgain: 'Pelaa uudelleen',
    retry: 'Yritä uudelleen',
    readingView: 'Lukunäkymä',
    keyBar: 'F-rivi',
    keyBarName: 'F-rivi: toimintonäppäinrivi (Ctrl+T)',
    keyboard: 'Näppäimistö',
    more: 'Lisää',
    fewer: '1234',
    backspace: 'Askelpalautin',
    enter: 'Enter',
    left: 'Vasemmalle',
    right: 'Oikealle',
    breakName: 'Break (Ctrl+C)',
    padName: 'Vastausnäppäimet',
    touchName: 'Näppäimet, joita kosketusnäppäimistöstä puuttuu',
    keysLocked: 'Kaikki näppäimet menevät pelille; poistu koko näytöstä pitämällä Esc pohjassa.',
    keysKept: 'Koko näytön ulkopuolella selain pitää Ctrl+T:n, Ctrl+N:n ja Ctrl+W:n itsellään.',
    tabNote: ' Tab on pelin: F6 vie pois.',
    installHint: 'Koko näytön saat lisäämällä sivun kotivalikkoon.',
    screenName: 'Näyttö',
    inputName: 'Pelin näppäimistö',
    keyBarShown: 'Toimintonäppäinrivi näkyy',
    keyBarHidden: 'Toimintonäppäinrivi piilossa',
    stopped: (what) => `Ohjelma pysähtyi: ${what}`,
    notLoaded: (what) => `Peliä ei voitu ladata: ${what}`,
  },
};

/**
 * The words for the browser's languages (navigator.languages), first first.
 * @param {readonly string[]} languages
 * @returns {Words}
 */
export function wordsFor(languages) {
  const first = (languages[0] ?? '').toLowerCase();
  return first === 'fi' || first.startsWith('fi-') ? kWords.fi : kWords.en;
}
