// @ts-check
// The page's start: compiles the program (game.js and game.wasm, which the
// page carries inline, as the font) and runs it, and ties its hooks
// (Module.page) to the painter, the keyboard, the touch keys, the bell and
// the text copy. The program reaches the page only through those hooks.
// Nothing happens on import: the page's start script calls start().
import { Bell } from './bell.js';
import { CursorMark } from './cursor_mark.js';
import { Keyboard, keyRules } from './keyboard.js';
import { compileInline, inlineBytes } from './module_loader.js';
import { startOfflineCache } from './offline_cache.js';
import { Painter, screenSize } from './painter.js';
import { TextCopy } from './text_copy.js';
import { makeTouchKeys } from './touch_keys.js';

/** @param {string} id @returns {HTMLElement} */
const $ = (id) => /** @type {HTMLElement} */ (document.getElementById(id));

/** @type {MediaQueryList} */
let reducedMotion;

/** The page's elements and state, made by start().
 * @type {any} */
let page = null;

const makePage = () => ({
  main: $('page'),
  display: $('display'),
  controls: $('controls'),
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
}

// The program's first words: the screen, the palette, the cursor marks and
// the key rules. The painter, the mark and the keyboard are made once, from
// the first run's facts.
function takeFacts(facts) {
  if (!page.painter) {
    page.painter = new Painter(page.canvas, page.font, facts);
    page.cursor = new CursorMark($('cursor'), facts.cursor);
    page.keyboard = new Keyboard(page.input, keyRules(facts), send);
    makeTouchKeys(page.touchKeys, page.keyboard, focusInput);
    followMotion();
    fit();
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
      if (bell) page.bell.ring();
      if (!current.framed) {
        current.framed = true;
        performance.mark('virpeloka-first-frame');
        setState('running');
        // The focus lays the page out, the offline cache's registration
        // talks to the browser: both wait until the frame is painted.
        requestAnimationFrame(() => setTimeout(() => {
          focusInput();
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

// A run that the program could not finish: the page says why, without an
// exit status, since the program gave none.
function stopped(current, what) {
  current.ended = true;
  if (page.run !== current) return;
  page.message.textContent = `The program stopped: ${what}`;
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
  page.keyboard.pressName('Shift');
  current.typed = typed;  // a tap is not typing
}

function focusInput() {
  page.input.focus({ preventScroll: true });
}

// Puts the page over the visible part of the window (the visual viewport,
// which a soft keyboard shrinks) and the screen as large as the room under
// it allows, by the screen size rule.
function fit() {
  const view = window.visualViewport;
  const width = view ? view.width : window.innerWidth;
  const height = view ? view.height : window.innerHeight;
  const style = page.main.style;
  style.left = `${view ? view.offsetLeft : 0}px`;
  style.top = `${view ? view.offsetTop : 0}px`;
  style.width = `${width}px`;
  style.height = `${height}px`;
  if (!page.painter) return;
  const ratio = window.devicePixelRatio || 1;
  const sizeIn = (layout) => {
    page.main.dataset.layout = layout;
    const controls = page.controls.getBoundingClientRect();
    return layout === 'side'
      ? screenSize(width - controls.width - 4, height, ratio, page.painter.width, page.painter.height)
      : screenSize(width, height - controls.height - 4, ratio, page.painter.width, page.painter.height);
  };
  // Each measure lays the page out. The side layout is measured only where
  // it could win: the size rule never gives less for more room, and beside
  // the controls the screen has at most the whole height and the width less 4.
  const below = sizeIn('below');
  const most = screenSize(width - 4, height, ratio, page.painter.width, page.painter.height);
  const side = most.dot > below.dot ? sizeIn('side') : most;
  const size = side.dot > below.dot ? side : below;
  page.main.dataset.layout = size === side ? 'side' : 'below';
  page.canvas.style.width = `${size.width}px`;
  page.canvas.style.height = `${size.height}px`;
  page.cursor.setScale(size.dot);
}

// Blinking text and the cursor mark stand still while the player asks for
// reduced motion.
function followMotion() {
  page.painter.setStill(reducedMotion.matches);
  page.cursor.setStill(reducedMotion.matches);
}

function showKeyNote() {
  page.keyNote.textContent = (page.keysLocked
    ? 'Every key goes to the game; hold Esc to leave full screen.'
    : 'Outside full screen the browser keeps Ctrl+T, Ctrl+N and Ctrl+W.') +
    ' Tab is the game\'s: F6 leaves it.';
  page.fullScreen.textContent = document.fullscreenElement ? 'Leave full screen' : 'Full screen';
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
  focusInput();
}

// Takes what the page carries before a run: the font and the program's
// module, compiled once for every run of the page.
async function load() {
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
    page.message.textContent = `The game could not be loaded: ${error.message}`;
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
    focusInput();
  });
  page.fullScreen.addEventListener('click', toggleFullScreen);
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
