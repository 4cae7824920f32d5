// The page of VIRPELOKA 3: runs the program (game.js and game.wasm), paints
// its screen on the canvas in the VGA font and palette, brings the page's key
// events to it, sounds its bell, keeps a text copy of the screen for screen
// readers and shows the run's state on the body. The program reaches the page
// only through the hooks that run() hands it as Module.page.
'use strict';

(() => {
  const kRows = 25;
  const kColumns = 80;
  // VGA text cells: 9 x 16 dots, so the screen is 720 x 400.
  const kCellWidth = 9;
  const kCellHeight = 16;
  const kWidth = kColumns * kCellWidth;
  const kHeight = kRows * kCellHeight;

  // The PC text palette, colours 0 to 15.
  const kPalette = [
    '#000000', '#0000AA', '#00AA00', '#00AAAA', '#AA0000', '#AA00AA', '#AA5500', '#AAAAAA',
    '#555555', '#5555FF', '#55FF55', '#55FFFF', '#FF5555', '#FF55FF', '#FFFF55', '#FFFFFF',
  ];

  // The VGA blinks from its frame count at 70 frames a second: blinking text
  // is shown 16 frames and hidden 16, the cursor mark changes every 8.
  const kFramesPerSecond = 70;
  const kTextPhaseFrames = 16;
  const kCursorPhaseFrames = 8;

  // Cursor forms as the program sends them, and the first scan line they
  // cover: normal the bottom eighth of the cell, insert its lower half.
  const kCursorHidden = 0;
  const kCursorFirstLine = [kCellHeight, kCellHeight - 2, kCellHeight / 2];

  // The bell: a short square wave, as from the PC's speaker.
  const kBellHz = 800;
  const kBellSeconds = 0.15;
  const kBellGain = 0.08;

  // The key rules' numbers, as the program hands them over at its start:
  // key codes by the browser's names of the keys that type no text (a
  // modifier on the right with ".right"), the modifier bits and the key
  // events. Until then no key is sent.
  const rules = {
    keys: new Map(), shift: 0, alt: 0, ctrl: 0, press: 0, repeat: 0, release: 0,
  };

  // "name=number ..." as [name, number] pairs.
  function numberList(text) {
    return text.split(' ').filter(Boolean).map((entry) => {
      const at = entry.lastIndexOf('=');
      return [entry.slice(0, at), Number(entry.slice(at + 1))];
    });
  }

  const $ = (id) => document.getElementById(id);

  // Paints frames of cells (code, attribute) on the canvas: only the cells
  // that changed, and the blinking cells when their phase changes. Invariant:
  // `pixels` shows `cells` at the phase `textShown`; the blink timer runs only
  // while a cell blinks.
  class Painter {
    constructor(canvas, font) {
      canvas.width = kWidth;
      canvas.height = kHeight;
      this.context = canvas.getContext('2d', { alpha: false, willReadFrequently: true });
      this.image = this.context.createImageData(kWidth, kHeight);
      this.pixels = new Uint32Array(this.image.data.buffer);
      this.colours = new Uint32Array(kPalette.map((hex) => {
        const n = parseInt(hex.slice(1), 16);
        return new Uint32Array(new Uint8Array([n >> 16, (n >> 8) & 255, n & 255, 255]).buffer)[0];
      }));
      // Each glyph row as 9 dots, the leftmost in bit 8. The line-drawing
      // codes 192 to 223 repeat their eighth dot into the ninth.
      this.glyphRows = new Uint16Array(256 * kCellHeight);
      for (let code = 0; code < 256; ++code) {
        for (let y = 0; y < kCellHeight; ++y) {
          const byte = font[code * kCellHeight + y];
          const ninth = code >= 192 && code <= 223 ? byte & 1 : 0;
          this.glyphRows[code * kCellHeight + y] = (byte << 1) | ninth;
        }
      }
      this.timer = null;
      this.reset();
    }

    // Forgets what is shown: the next frame paints every cell.
    reset() {
      this.cells = null;
      this.blinking = [];
      this.textShown = true;
      this.dirty = null;
      clearTimeout(this.timer);
      this.timer = null;
    }

    // Shows one frame of cells; returns the rows whose cells changed.
    frame(cells) {
      const changedRows = new Set();
      const first = this.cells === null;
      if (first) this.cells = new Uint8Array(kRows * kColumns * 2);
      let blinkChanged = first;
      for (let i = 0; i < kRows * kColumns; ++i) {
        const code = cells[2 * i];
        const attribute = cells[2 * i + 1];
        if (!first && code === this.cells[2 * i] && attribute === this.cells[2 * i + 1]) continue;
        if ((attribute ^ this.cells[2 * i + 1]) & 0x80) blinkChanged = true;
        this.cells[2 * i] = code;
        this.cells[2 * i + 1] = attribute;
        this.paintCell(i);
        changedRows.add(Math.floor(i / kColumns));
      }
      if (blinkChanged) {
        this.blinking = [];
        for (let i = 0; i < kRows * kColumns; ++i) {
          if (this.cells[2 * i + 1] & 0x80) this.blinking.push(i);
        }
      }
      this.refresh();
      return changedRows;
    }

    // The palette colour that cell `i` is written in, as CSS writes it.
    foreground(i) {
      return kPalette[this.cells[2 * i + 1] & 15];
    }

    // Brings the text blink phase up to now, repaints the blinking cells when
    // it changed, puts the painted cells on the canvas and sets the timer for
    // the next change.
    refresh() {
      const frame = Math.floor(performance.now() * kFramesPerSecond / 1000);
      const textShown = Math.floor(frame / kTextPhaseFrames) % 2 === 0;
      if (textShown !== this.textShown) {
        this.textShown = textShown;
        for (const i of this.blinking) this.paintCell(i);
      }
      if (this.dirty) {
        const d = this.dirty;
        this.context.putImageData(this.image, 0, 0, d.left, d.top, d.right - d.left, d.bottom - d.top);
        this.dirty = null;
      }
      clearTimeout(this.timer);
      this.timer = null;
      if (this.blinking.length === 0) return;
      const next = (Math.floor(frame / kTextPhaseFrames) + 1) * kTextPhaseFrames * 1000 / kFramesPerSecond;
      this.timer = setTimeout(() => this.refresh(), Math.max(1, Math.ceil(next - performance.now())));
    }

    paintCell(i) {
      const code = this.cells[2 * i];
      const attribute = this.cells[2 * i + 1];
      const foreground = this.colours[attribute & 15];
      const background = this.colours[(attribute >> 4) & 7];
      const hidden = (attribute & 0x80) !== 0 && !this.textShown;
      const left = (i % kColumns) * kCellWidth;
      const top = Math.floor(i / kColumns) * kCellHeight;
      for (let y = 0; y < kCellHeight; ++y) {
        const dots = hidden ? 0 : this.glyphRows[code * kCellHeight + y];
        let p = (top + y) * kWidth + left;
        for (let bit = 0x100; bit !== 0; bit >>= 1) this.pixels[p++] = dots & bit ? foreground : background;
      }
      const d = this.dirty || (this.dirty = { left, top, right: left, bottom: top });
      d.left = Math.min(d.left, left);
      d.top = Math.min(d.top, top);
      d.right = Math.max(d.right, left + kCellWidth);
      d.bottom = Math.max(d.bottom, top + kCellHeight);
    }
  }

  // The cursor mark: an element over the canvas in the text colour of its
  // cell, blinking by an animation that the browser's compositor runs on the
  // VGA's frame count (shown 8 frames, hidden 8), so that waiting for a key
  // wakes no script. Hidden, it runs no animation.
  class CursorMark {
    constructor(element) {
      this.element = element;
      this.blink = element.animate(
        [{ opacity: 1 }, { opacity: 1, offset: 0.5 }, { opacity: 0, offset: 0.5 }, { opacity: 0 }],
        { duration: 2 * kCursorPhaseFrames * 1000 / kFramesPerSecond, iterations: Infinity });
      this.scale = 1;
      this.place = null;
      this.key = null;
      this.show(0, 0, kCursorHidden, null);
    }

    // Shows the mark in `form` on cell (row, column), 0-based, in `colour`
    // (a CSS colour).
    show(row, column, form, colour) {
      const place = form === kCursorHidden ? null : { row, column, form, colour };
      const key = JSON.stringify(place);
      if (key === this.key) return;
      const wasShown = this.place !== null;
      this.key = key;
      this.place = place;
      this.element.hidden = place === null;
      if (place === null) {
        this.blink.cancel();
        return;
      }
      this.layout();
      this.element.style.backgroundColor = colour;
      // The blink counts from the page's time origin, as the text blink does.
      if (!wasShown) this.blink.startTime = 0;
    }

    // Places the mark for the canvas's scale, in CSS pixels per dot.
    setScale(scale) {
      this.scale = scale;
      if (this.place) this.layout();
    }

    layout() {
      const { row, column, form } = this.place;
      const first = kCursorFirstLine[form];
      const style = this.element.style;
      style.left = `${column * kCellWidth * this.scale}px`;
      style.top = `${(row * kCellHeight + first) * this.scale}px`;
      style.width = `${kCellWidth * this.scale}px`;
      style.height = `${(kCellHeight - first) * this.scale}px`;
    }
  }

  // The screen as text for screen readers: 25 row elements in order, and a
  // polite live region that announces the lines a frame brings.
  class TextCopy {
    constructor(container, announcer) {
      this.announcer = announcer;
      this.rows = [];
      container.replaceChildren();
      for (let r = 0; r < kRows; ++r) this.rows.push(container.appendChild(document.createElement('div')));
      this.glyphs = null;
    }

    reset(glyphs) {
      this.glyphs = glyphs;
      for (const row of this.rows) row.textContent = '';
      this.announcer.replaceChildren();
    }

    // Copies the `changedRows` of `cells`; announces those that read
    // differently now, but for the row under edit while the cursor shows.
    update(cells, changedRows, cursorRow, cursorShown) {
      const lines = [];
      for (const r of [...changedRows].sort((a, b) => a - b)) {
        let text = '';
        for (let c = 0; c < kColumns; ++c) text += String.fromCodePoint(this.glyphs[cells[2 * (r * kColumns + c)]]);
        text = text.replace(/ +$/, '');
        if (text === this.rows[r].textContent) continue;
        this.rows[r].textContent = text;
        if (text !== '' && !(cursorShown && r === cursorRow - 1)) lines.push(text);
      }
      for (const line of lines) this.announcer.appendChild(document.createElement('p')).textContent = line;
      while (this.announcer.childElementCount > kRows) this.announcer.firstElementChild.remove();
    }
  }

  // The bell through Web Audio. It rings only in answer to a key, so the
  // browser lets its audio start then.
  class Bell {
    constructor() {
      this.audio = null;
    }

    ring() {
      try {
        this.audio ||= new AudioContext();
        if (this.audio.state === 'suspended') this.audio.resume();
        const tone = this.audio.createOscillator();
        tone.type = 'square';
        tone.frequency.value = kBellHz;
        const gain = this.audio.createGain();
        gain.gain.value = kBellGain;
        tone.connect(gain).connect(this.audio.destination);
        tone.start();
        tone.stop(this.audio.currentTime + kBellSeconds);
      } catch (error) {
        // no audio here: the bell stays silent
      }
    }
  }

  const page = {
    canvas: $('screen'),
    input: $('keyboard-input'),
    playAgain: $('play-again'),
    retry: $('retry'),
    fullScreen: $('full-screen'),
    keyNote: $('key-note'),
    message: $('message'),
    painter: null,
    cursor: new CursorMark($('cursor')),
    textCopy: new TextCopy($('screen-text'), $('announcer')),
    bell: new Bell(),
    compiled: null,
    run: null,
    composing: false,
    keysLocked: false,
  };

  function setState(state, exitStatus) {
    document.body.dataset.state = state;
    if (exitStatus === undefined) delete document.body.dataset.exitStatus;
    else document.body.dataset.exitStatus = String(exitStatus);
    page.playAgain.hidden = state !== 'ended';
  }

  // Starts a fresh run of the program in a new instance of the compiled
  // module; whatever ran before is dropped.
  function run() {
    const current = { module: null, wait: null, started: false, ended: false, framed: false };
    page.run = current;
    page.painter.reset();
    page.cursor.show(0, 0, kCursorHidden, null);
    page.message.textContent = '';
    setState('starting');
    const hooks = {
      start(glyphs, keys, numbers) {
        rules.keys = new Map(numberList(keys));
        Object.assign(rules, Object.fromEntries(numberList(numbers)));
        page.textCopy.reset(glyphs);
        current.started = true;
      },
      show(cells, rows, columns, cursorRow, cursorColumn, cursorForm, bell) {
        if (page.run !== current || rows !== kRows || columns !== kColumns) return;
        const changedRows = page.painter.frame(cells);
        // A full row leaves the cursor at column 81; its mark stands in column 80.
        const column = Math.min(cursorColumn, kColumns) - 1;
        page.cursor.show(cursorRow - 1, column, cursorForm,
          page.painter.foreground((cursorRow - 1) * kColumns + column));
        page.textCopy.update(cells, changedRows, cursorRow, cursorForm !== kCursorHidden);
        if (bell) page.bell.ring();
        if (!current.framed) {
          current.framed = true;
          performance.mark('virpeloka-first-frame');
          setState('running');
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
    current.keyed = true;
    if (current.wait && current.wait.watchKeys) wake(current);
    return true;
  }

  function modifiersOf(event) {
    return (event.shiftKey ? rules.shift : 0) | (event.altKey ? rules.alt : 0) |
      (event.ctrlKey ? rules.ctrl : 0);
  }

  // The key code, modifiers and shifted code point of a key event, or null
  // for a key the game does not take: dead keys and input methods (their
  // text comes through the hidden input), keys the PC keyboard has not, and
  // anything with the system's own modifier (Meta, Command) held.
  function keyOf(event) {
    if (event.metaKey) return null;
    let modifiers = modifiersOf(event);
    const key = event.key;
    const right = `${key}.right`;
    const name = event.location === 2 && rules.keys.has(right) ? right : key;
    if (rules.keys.has(name)) return { code: rules.keys.get(name), modifiers, shifted: 0 };
    if ([...key].length !== 1) return null;
    // AltGr is Ctrl+Alt on some systems; what it types is a plain character.
    if (event.getModifierState('AltGraph')) modifiers &= ~(rules.ctrl | rules.alt);
    const typed = key.codePointAt(0);
    const lower = key.toLowerCase();
    const unshifted = modifiers & rules.shift && [...lower].length === 1 ? lower.codePointAt(0) : typed;
    return { code: unshifted, modifiers, shifted: modifiers & rules.shift ? typed : 0 };
  }

  function onKey(event) {
    if (event.isComposing || page.composing || event.keyCode === 229) return;
    const key = keyOf(event);
    if (!key) return;
    const kind = event.type === 'keyup' ? rules.release : event.repeat ? rules.repeat : rules.press;
    if (send(key.code, key.modifiers, kind, key.shifted)) event.preventDefault();
  }

  // Text that the hidden input composed (dead keys, input methods, a soft
  // keyboard): each character as a key press.
  function takeComposedText() {
    const text = page.input.value;
    page.input.value = '';
    for (const character of text) {
      const code = character.codePointAt(0);
      send(code, 0, rules.press, 0);
    }
  }

  function focusInput() {
    page.input.focus({ preventScroll: true });
  }

  // The canvas is scaled by whole device pixels, as large as the window lets.
  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const bar = $('bar').offsetHeight + 16;
    const scale = Math.max(1, Math.floor(Math.min(
      window.innerWidth * ratio / kWidth, (window.innerHeight - bar) * ratio / kHeight)));
    page.canvas.style.width = `${kWidth * scale / ratio}px`;
    page.canvas.style.height = `${kHeight * scale / ratio}px`;
    page.cursor.setScale(scale / ratio);
  }

  function showKeyNote() {
    page.keyNote.textContent = page.keysLocked
      ? 'Every key goes to the game. Hold Esc to leave full screen.'
      : 'Outside full screen the browser keeps Ctrl+T, Ctrl+N and Ctrl+W for itself.';
    page.fullScreen.textContent = document.fullscreenElement ? 'Leave full screen' : 'Full screen';
  }

  async function toggleFullScreen() {
    if (document.fullscreenElement) {
      await document.exitFullscreen();
    } else if (document.documentElement.requestFullscreen) {
      await document.documentElement.requestFullscreen({ navigationUI: 'hide' });
      if (navigator.keyboard && navigator.keyboard.lock) {
        try {
          await navigator.keyboard.lock();
          page.keysLocked = true;
        } catch (error) {
          page.keysLocked = false;
        }
      }
    }
    showKeyNote();
    focusInput();
  }

  // Fetches the font and compiles the module; on a failure says why and
  // offers Retry, which loads again.
  async function load() {
    setState('starting');
    page.message.textContent = '';
    page.retry.hidden = true;
    try {
      const { compileModule, loadScript } = await import('./module_loader.js');
      if (typeof createVirpeloka !== 'function') await loadScript('game.js');
      const [font, compiled] = await Promise.all([
        fetch('vga-font.bin').then((response) => {
          if (!response.ok) throw new Error(`vga-font.bin: ${response.status}`);
          return response.arrayBuffer();
        }),
        compileModule('game.wasm'),
      ]);
      page.painter = new Painter(page.canvas, new Uint8Array(font));
      page.compiled = compiled;
    } catch (error) {
      page.message.textContent = `The game could not be loaded: ${error.message}`;
      setState('failed');
      page.retry.hidden = false;
      return;
    }
    start();
  }

  function start() {
    document.addEventListener('keydown', onKey);
    document.addEventListener('keyup', onKey);
    page.input.addEventListener('compositionstart', () => { page.composing = true; });
    page.input.addEventListener('compositionend', () => {
      page.composing = false;
      takeComposedText();
    });
    page.input.addEventListener('input', (event) => {
      if (!event.isComposing && !page.composing) takeComposedText();
    });
    page.canvas.parentElement.addEventListener('pointerdown', () => setTimeout(focusInput));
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
    window.addEventListener('resize', fit);
    showKeyNote();
    fit();
    focusInput();
    run();
  }

  page.retry.addEventListener('click', load);
  // Offline play, set up after the load so as not to delay it: a newer build
  // comes in only while nothing has been typed.
  load().then(() => import('./offline_cache.js'))
    .then(({ startOfflineCache }) => startOfflineCache(() => !page.run || !page.run.keyed))
    .catch(() => {});
})();
