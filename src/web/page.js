// @ts-check
// The page's start: compiles the program (game.js and game.wasm, which the
// page carries inline, as the font) and runs it, and ties its hooks
// (Module.page) to the painter, the keyboard, the touch keys, the bell and
// the text copy. The program reaches the page only through those hooks.
// Nothing happens on import: the page's start script calls start().
import { makeAnswerPad, padKeys } from './answer_pad.js';
import { Bell } from './bell.js';
import { CursorMark } from './cursor_mark.js';
import { Keyboard, keyRules } from './keyboard.js';
import { layOut } from './layout.js';
import { compileInline, inlineBytes } from './module_loader.js';
import { startOfflineCache } from './offline_cache.js';
import { Painter, kCellHeight, kCellWidth } from './painter.js';
import { ReadingView } from './reading_view.js';
import { TextCopy } from './text_copy.js';
import { makeTouchKeys, pressTouchKey, touchKeyName, touchKeys } from './touch_keys.js';
import { wordsFor } from './words.js';

/** @param {string} id @returns {HTMLElement} */
const $ = (id) => /** @type {HTMLElement} */ (document.getElementById(id));

/** @type {MediaQueryList} */
let reducedMotion;
/** @type {MediaQueryList} whether the pointer is a finger */
let coarse;
/** @type {import('./words.js').Words} the page's words, in the browser's language */
let words;
// The reading view's switch, remembered by orientation: a display choice,
// no state of a game.
const kReadingChoice = { upright: 'virpeloka.reading.upright', sideways: 'virpeloka.reading.sideways' };

/** The page's elements and state, made by start().
 * @type {any} */
let page = null;

const makePage = () => ({
  main: $('page'),
  display: $('display'),
  reading: $('reading'),
  readingLines: $('reading-lines'),
  answerPad: $('answer-pad'),
  readingSwitch: $('reading-switch'),
  moreKeys: $('more-keys'),
  keyBar: $('key-bar'),
  installHint: $('install-hint'),
  canvas: /** @type {HTMLCanvasElement} */ ($('screen')),
  input: /** @type {HTMLInputElement} */ ($('keyboard-input')),
  touchKeys: $('touch-keys'),
  playAgain: $('play-again'),
  retry: $('retry'),
  fullScreen: $('full-screen'),
  keyNote: $('key-note'),
  message: $('message'),
  /** @type {Painter|null} */
  painter: null,
  /** @type {CursorMark|null} */
  cursor: null,
  /** @type {Keyboard|null} */
  keyboard: null,
  /** @type {ReadingView|null} made once the first frame is painted */
  readingView: null,
  /** @type {any[]|null} the reading view's last update while it is not made */
  readingShown: null,
  /** @type {Map<string, HTMLButtonElement>} */
  padButtons: new Map(),
  /** @type {Map<string, HTMLButtonElement>} */
  touchButtons: new Map(),
  /** whether the folded touch keys show in the pad's place */
  expanded: false,
  /** @type {import('./layout.js').Layout|null} */
  layout: null,
  /** @type {'upright'|'sideways'} */
  orientation: 'upright',
  /** the screen's size in dots that the layout took */
  layoutDots: { wide: 0, high: 0 },
  textCopy: new TextCopy($('screen-text'), $('announcer')),
  bell: new Bell(),
  /** @type {Uint8Array|null} */
  font: null,
  /** @type {WebAssembly.Module|null} */
  compiled: null,
  run: null,
  keysLocked: false,
  listening: false,
  /** Called once a run's first frame is painted. @type {() => void} */
  painted: () => {},
});

function setState(state, exitStatus) {
  document.body.dataset.state = state;
  if (exitStatus === undefined) delete document.body.dataset.exitStatus;
  else document.body.dataset.exitStatus = String(exitStatus);
  page.playAgain.hidden = state !== 'ended';
  place();
}

// The program's first words: the screen, the palette, the cursor marks and
// the key rules. The painter, the mark and the keyboard are made once, from
// the first run's facts.
function takeFacts(facts) {
  if (!page.painter) {
    page.painter = new Painter(page.canvas, page.font, facts);
    page.cursor = new CursorMark($('cursor'), facts.cursor, $('cursor-layer'));
    page.keyboard = new Keyboard(document, page.input, keyRules(facts), send);
    followMotion();
    // The layout took the screen's size before the program told it.
    if (page.painter.width !== page.layoutDots.wide || page.painter.height !== page.layoutDots.high) fit();
  }
  const shown = new Set(facts.glyphs.map((code) => String.fromCodePoint(code)));
  page.keyboard.canShow = (character) => shown.has(character);
  page.painter.reset();
  page.cursor.show(0, 0, facts.cursor.hidden, null);
  page.textCopy.reset(facts.glyphs, facts.rows, facts.columns);
}

// Starts a fresh run of the program in a new instance of the compiled
// module; whatever ran before is dropped.
function run() {
  const current = { module: null, wait: null, started: false, ended: false, framed: false, typed: false, facts: null };
  page.run = current;
  page.message.textContent = '';
  setState('starting');
  const hooks = {
    start(facts) {
      if (page.run !== current) return;
      current.facts = facts;
      takeFacts(facts);
      current.started = true;
    },
    show(cells, rows, columns, cursorRow, cursorColumn, cursorForm, keyBar, bell) {
      const facts = current.facts;
      if (page.run !== current || rows !== facts.rows || columns !== facts.columns) return;
      const changedRows = page.painter.frame(cells);
      // A full row leaves the cursor at column columns + 1; its mark stands in the last.
      const column = Math.min(cursorColumn, columns) - 1;
      page.cursor.show(cursorRow - 1, column, cursorForm,
        page.painter.foreground((cursorRow - 1) * columns + column));
      const editRow = cursorForm === facts.cursor.hidden ? -1 : cursorRow - 1;
      page.textCopy.update(cells, changedRows, editRow, keyBar);
      const reading = [cells, rows, columns, editRow, column, cursorForm !== facts.cursor.hidden &&
        facts.cursor.heights[cursorForm] > 0.25];
      if (page.readingView) page.readingView.update(...reading);
      else page.readingShown = [cells.slice(), ...reading.slice(1)];
      if (bell) page.bell.ring();
      if (!current.framed) {
        current.framed = true;
        performance.mark('virpeloka-first-frame');
        setState('running');
        // The focus lays the page out, the offline cache's registration
        // talks to the browser: both wait until the frame is painted.
        requestAnimationFrame(() => setTimeout(() => {
          makeControls(facts);
          // On a touch screen the answer pad types; the soft keyboard comes
          // up only when the player asks for it.
          if (!coarse.matches) focusInput();
          page.painted();
        }));
      }
    },
    wait(timeoutMs, watchKeys) {
      return new Promise((resolve) => {
        const wait = { resolve, watchKeys, timer: null };
        if (timeoutMs >= 0) wait.timer = setTimeout(() => wake(current), Math.ceil(timeoutMs));
        current.wait = wait;
      });
    },
    ended(status) {
      current.ended = true;
      if (page.run === current) setState('ended', status);
    },
  };
  current.module = {
    page: hooks,
    instantiateWasm(imports, done) {
      WebAssembly.instantiate(page.compiled, imports)
        .then((instance) => done(instance, page.compiled), (error) => stopped(current, error));
      return {};
    },
    onAbort: (what) => stopped(current, what),
  };
  createVirpeloka(current.module).catch((error) => stopped(current, error));
}

// What the first frame does without: the touch keys, the answer pad and
// the reading view, made once, in the boxes the layout has kept for them.
function makeControls(facts) {
  if (page.readingView) return;
  page.touchButtons = makeTouchKeys(page.touchKeys, words, page.keyboard, () => {});
  page.padButtons = makeAnswerPad(page.answerPad, words, page.keyboard, focusInput);
  page.readingView = new ReadingView(page.readingLines, facts.palette, facts.glyphs);
  if (page.readingShown) page.readingView.update(...page.readingShown);
  page.readingShown = null;
  place();
}

// A run that the program could not finish: the page says why, without an
// exit status, since the program gave none.
function stopped(current, what) {
  current.ended = true;
  if (page.run !== current) return;
  page.message.textContent = words.stopped(String(what));
  setState('ended');
}

// Ends the wait of `current`, if one is pending.
function wake(current) {
  const wait = current.wait;
  if (!wait) return;
  current.wait = null;
  clearTimeout(wait.timer);
  wait.resolve();
}

// Hands one key event to the running program; false when none takes it.
function send(code, modifiers, event, shifted) {
  const current = page.run;
  if (!current || !current.started || current.ended) return false;
  current.module._virpeloka_key_event(code, modifiers, event, shifted);
  if (event !== page.keyboard.rules.release) current.typed = true;
  if (current.wait && current.wait.watchKeys) wake(current);
  return true;
}

// A tap on the screen: the soft keyboard comes up, and the program sees a
// modifier pressed alone, which ends a pause and types nothing.
function tapScreen() {
  setTimeout(focusInput);
  const current = page.run;
  if (!page.keyboard || !current) return;
  const typed = current.typed;
  page.keyboard.pressRole('shift');
  current.typed = typed;  // a tap is not typing
}

function focusInput() {
  page.input.focus({ preventScroll: true });
}

// The safe-area insets, as the style sheet reads them (a style read, no layout).
function insets() {
  const style = getComputedStyle(document.documentElement);
  const inset = (side) => parseFloat(style.getPropertyValue(`--inset-${side}`)) || 0;
  return { top: inset('top'), right: inset('right'), bottom: inset('bottom'), left: inset('left') };
}

/** @param {'upright'|'sideways'} orientation @returns {boolean} */
function readingWanted(orientation) {
  let stored = null;
  try {
    stored = localStorage.getItem(kReadingChoice[orientation]);
  } catch (error) {
    // no storage here: the defaults
  }
  return stored === null ? orientation === 'upright' : stored === '1';
}

const fullScreenAvailable = () => Boolean(document.fullscreenEnabled && document.documentElement.requestFullscreen);
const installed = () => window.matchMedia('(display-mode: standalone)').matches ||
  /** @type {any} */ (navigator).standalone === true;

// Puts the page over the visible part of the window (the visual viewport,
// which a soft keyboard shrinks) and everything in it where the layout for
// that viewport says. A pinch zoom keeps the layout of the unzoomed view, so
// that the screen grows with the zoom and can be panned.
function fit() {
  const view = window.visualViewport;
  const scale = view ? view.scale : 1;
  const zoomed = scale > 1.001;
  const width = view ? view.width * (zoomed ? scale : 1) : window.innerWidth;
  const height = view ? view.height * (zoomed ? scale : 1) : window.innerHeight;
  const style = page.main.style;
  style.left = `${view && !zoomed ? view.offsetLeft : 0}px`;
  style.top = `${view && !zoomed ? view.offsetTop : 0}px`;
  style.width = `${width}px`;
  style.height = `${height}px`;
  const touch = coarse.matches;
  page.layoutDots = {
    wide: page.painter ? page.painter.width : 80 * kCellWidth,
    high: page.painter ? page.painter.height : 25 * kCellHeight,
  };
  page.layout = layOut(
    { width, height, ratio: window.devicePixelRatio || 1, insets: insets() },
    {
      touch, readingUpright: readingWanted('upright'), readingSideways: readingWanted('sideways'),
      dotsWide: page.layoutDots.wide, dotsHigh: page.layoutDots.high,
    },
    {
      // The keys' names, not the keys: the keys come after the first frame.
      pad: padKeys(words).map((key) => key.name),
      touch: touchKeys(words).map(touchKeyName),
      more: 'more',
      buttons: touch ? ['reading', 'full-screen'] : ['key-bar', 'reading', 'full-screen', 'action'],
    });
  page.orientation = height > width ? 'upright' : 'sideways';
  place();
}

/** @param {HTMLElement} element @param {{left: number, top: number, width: number, height: number}|null|undefined} box */
function put(element, box) {
  element.hidden = !box;
  if (!box) return;
  const style = element.style;
  style.left = `${box.left}px`;
  style.top = `${box.top}px`;
  style.width = `${box.width}px`;
  style.height = `${box.height}px`;
}

// Shows the controls where the layout put them, as the run's state and the
// folded keys' switch have them.
function place() {
  const layout = page.layout;
  if (!layout) return;
  // Until now the page stood unseen (see virpeloka.css): nothing it shows
  // moves from where the first paint put it.
  if (!('placed' in page.main.dataset)) page.main.dataset.placed = '';
  const { screen } = layout;
  page.display.style.left = `${screen.left}px`;
  page.display.style.top = `${screen.top}px`;
  page.canvas.style.width = `${screen.width}px`;
  page.canvas.style.height = `${screen.height}px`;
  // The mark stands in device pixels, in a layer scaled down to CSS px, so
  // that its edges fall on device pixels, which boxes placed in CSS px
  // (rounded to 64ths) miss at some pixel ratios.
  const ratio = window.devicePixelRatio || 1;
  page.cursor?.setScale(screen.dot * ratio);
  const layer = $('cursor-layer');
  layer.style.width = `${Math.round(screen.width * ratio)}px`;
  layer.style.height = `${Math.round(screen.height * ratio)}px`;
  layer.style.transform = `scale(${1 / ratio})`;
  put(page.reading, layout.reading);
  const ended = !page.playAgain.hidden || !page.retry.hidden;
  const expanded = layout.folded && page.expanded;
  for (const [name, button] of page.padButtons) put(button, ended || expanded ? null : layout.pad[name]);
  for (const [name, button] of page.touchButtons) {
    put(button, ended || (layout.folded && !expanded) ? null : layout.touch[name]);
  }
  put(page.moreKeys, !layout.folded || ended ? null : expanded ? layout.touch.more : layout.pad.more);
  page.moreKeys.textContent = expanded ? words.fewer : words.more;
  page.moreKeys.setAttribute('aria-expanded', String(expanded));
  const sideFolded = layout.kind === 'side' && expanded;
  const buttons = layout.buttons;
  put(page.readingSwitch, sideFolded ? null : buttons.reading);
  page.readingSwitch.setAttribute('aria-pressed', String(layout.reading !== null));
  put(page.fullScreen, sideFolded || !fullScreenAvailable() ? null : buttons['full-screen']);
  put(page.keyBar, buttons['key-bar']);
  const action = layout.action ?? buttons.action;
  put(page.playAgain, page.playAgain.hidden ? null : action);
  put(page.retry, page.retry.hidden ? null : action);
  put(page.keyNote, layout.note);
  // Where full screen cannot be had, the hint stands in its button's place.
  put(page.installHint, !fullScreenAvailable() && !installed() && !sideFolded ? buttons['full-screen'] : null);
}

// The reading view's switch: flips it for the orientation the phone is in.
function switchReading() {
  const orientation = page.orientation;
  try {
    localStorage.setItem(kReadingChoice[orientation], readingWanted(orientation) ? '0' : '1');
  } catch (error) {
    return;
  }
  fit();
}

// The page's words, in the browser's language.
function sayWords() {
  document.documentElement.lang = words.lang;
  page.playAgain.textContent = words.playAgain;
  page.retry.textContent = words.retry;
  page.readingSwitch.textContent = words.readingView;
  page.keyBar.textContent = words.keyBar;
  page.keyBar.setAttribute('aria-label', words.keyBarName);
  page.installHint.textContent = words.installHint;
  page.answerPad.setAttribute('aria-label', words.padName);
  page.touchKeys.setAttribute('aria-label', words.touchName);
  page.input.setAttribute('aria-label', words.inputName);
  $('screen-text').setAttribute('aria-label', words.screenName);
}

// Blinking text and the cursor mark stand still while the player asks for
// reduced motion.
function followMotion() {
  page.painter.setStill(reducedMotion.matches);
  page.cursor.setStill(reducedMotion.matches);
}

function showKeyNote() {
  page.keyNote.textContent = (page.keysLocked ? words.keysLocked : words.keysKept) + words.tabNote;
  page.fullScreen.textContent = document.fullscreenElement ? words.leaveFullScreen : words.fullScreen;
}

async function toggleFullScreen() {
  if (document.fullscreenElement) {
    await document.exitFullscreen();
  } else if (document.documentElement.requestFullscreen) {
    await document.documentElement.requestFullscreen({ navigationUI: 'hide' });
    // The Keyboard Lock API, which only Chromium has.
    const keyboard = /** @type {any} */ (navigator).keyboard;
    if (keyboard && keyboard.lock) {
      try {
        await keyboard.lock();
        page.keysLocked = true;
      } catch (error) {
        page.keysLocked = false;
      }
    }
  }
  showKeyNote();
  if (!coarse.matches) focusInput();
}

// Takes what the page carries before a run: the font and the program's
// module, compiled once for every run of the page. They stand after the
// start script, so the page is parsed whole first.
async function load() {
  if (document.readyState === 'loading') {
    await new Promise((resolve) => document.addEventListener('DOMContentLoaded', resolve, { once: true }));
  }
  if (typeof createVirpeloka !== 'function') throw new Error('game.js is not in the page');
  page.font ||= inlineBytes(document, 'vga-font');
  page.compiled ||= await compileInline(document, 'game-wasm');
}

// Loads the program and starts a run; a failed load says why and offers
// Retry, which loads again. Returns whether a run started.
async function loadAndRun() {
  setState('starting');
  page.message.textContent = '';
  page.retry.hidden = true;
  try {
    await load();
  } catch (error) {
    page.message.textContent = words.notLoaded(error.message);
    setState('failed');
    page.retry.hidden = false;
    page.retry.focus();
    return false;
  }
  if (!page.listening) listen();
  showKeyNote();
  run();
  return true;
}

// The page's own controls and events, taken once the program has loaded.
function listen() {
  page.listening = true;
  page.display.addEventListener('pointerdown', tapScreen);
  page.playAgain.addEventListener('click', () => {
    run();
    if (!coarse.matches) focusInput();
  });
  page.fullScreen.addEventListener('click', toggleFullScreen);
  page.readingSwitch.addEventListener('click', switchReading);
  page.moreKeys.addEventListener('pointerdown', (event) => event.preventDefault());
  page.moreKeys.addEventListener('click', () => {
    page.expanded = !page.expanded;
    place();
  });
  page.keyBar.addEventListener('click', () => {
    if (page.keyboard) pressTouchKey(page.keyboard, { key: 't', ctrl: true });
    if (!coarse.matches) focusInput();
  });
  document.addEventListener('fullscreenchange', () => {
    if (!document.fullscreenElement) page.keysLocked = false;
    showKeyNote();
    fit();
  });
  reducedMotion.addEventListener('change', () => {
    if (page.painter) followMotion();
  });
  // A run the player has typed into asks before the page goes.
  window.addEventListener('beforeunload', (event) => {
    const current = page.run;
    if (!current || current.ended || !current.typed) return;
    event.preventDefault();
    event.returnValue = '';
  });
}

/** Starts the page: fits it, loads the program and starts a run, then sets
 * up offline play. */
export function start() {
  reducedMotion = window.matchMedia('(prefers-reduced-motion: reduce)');
  page = makePage();
  coarse = window.matchMedia('(pointer: coarse)');
  words = wordsFor(navigator.languages ?? [navigator.language]);
  sayWords();
  coarse.addEventListener('change', fit);
  window.addEventListener('resize', fit);
  window.visualViewport?.addEventListener('resize', fit);
  window.visualViewport?.addEventListener('scroll', fit);
  fit();
  page.retry.addEventListener('click', loadAndRun);
  // Offline play, set up once the first frame is painted so as not to delay
  // it: a newer build takes over only while nothing has been typed.
  const painted = new Promise((resolve) => { page.painted = resolve; });
  loadAndRun()
    .then(() => painted)
    .then(() => startOfflineCache(() => !page.run || !page.run.typed))
    .catch(() => {});
}
