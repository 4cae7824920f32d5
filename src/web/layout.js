// @ts-check
// Where everything of the page stands, computed from the viewport's numbers
// alone (its size, the device pixel ratio, the safe-area insets and what the
// player chose), never from what the page showed before: the same viewport
// always gives the same boxes, so a turn there and back changes nothing.

import { screenSize } from './painter.js';

// A finger's target: 44 CSS px at least, and 8 px between two.
export const kKeySide = 48;
export const kLeastKeySide = 44;
export const kGap = 8;
// The buttons and the note under the screen where the pointer is a mouse.
const kDesktopButtonHeight = 30;
const kDesktopButtonWidth = 104;
const kDesktopNoteHeight = 30;
// The reading view's text: 16 px letters on lines of 22 px; it is shown only
// where at least this many lines fit.
export const kReadingLineHeight = 22;
const kReadingLeastLines = 5;
const kReadingPadding = 8;
const kReadingLeastHeight = kReadingLeastLines * kReadingLineHeight + 2 * kReadingPadding;

/**
 * @typedef {{left: number, top: number, width: number, height: number}} Box
 * @typedef {{top: number, right: number, bottom: number, left: number}} Insets
 * @typedef {object} Viewport
 * @property {number} width CSS px
 * @property {number} height CSS px
 * @property {number} ratio device pixels per CSS px
 * @property {Insets} insets the safe-area insets, CSS px
 * @typedef {object} Choices
 * @property {boolean} touch whether the main pointer is a finger
 * @property {boolean} readingUpright the reading view, wanted upright
 * @property {boolean} readingSideways the reading view, wanted sideways
 * @property {number} dotsWide the screen image's width in dots
 * @property {number} dotsHigh
 * @typedef {object} Controls the names of what the layout places
 * @property {string[]} pad the answer pad's keys
 * @property {string[]} touch the keys a soft keyboard lacks
 * @property {string} more the key that shows the folded keys in the pad's place
 * @property {string[]} buttons the buttons under the screen or beside it
 *   (with a mouse, Play again's too)
 * @typedef {object} Layout
 * @property {'below'|'side'} kind where the controls stand
 * @property {Box & {dot: number}} screen on whole device pixels; `dot` is
 *   CSS px per dot
 * @property {Box|null} reading
 * @property {boolean} folded the touch keys stand behind the `more` key
 * @property {Object<string, Box>} pad the pad's keys (and `more` when folded)
 * @property {Object<string, Box>} touch the touch keys (and `more`), shown in
 *   the pad's place when folded and the `more` key is down
 * @property {Object<string, Box>} buttons
 * @property {Box|null} action where a touch layout shows Play again or
 *   Retry: over the pad's first row, which is of no use then
 * @property {Box|null} note
 * @property {number} [fits] while ways are weighed: the room's CSS px a dot
 *   before the size rule rounds it
 */

/**
 * The least step of CSS px that is both whole device pixels and whole
 * 64ths of a CSS px, which the browser places boxes in: 1 at 3 device
 * pixels a CSS px, 8 at 2.625, a half at 2.
 * @param {number} ratio
 * @returns {number}
 */
export function placeStep(ratio) {
  for (let n = 1; n <= 64; ++n) {
    const step = n / ratio;
    if (Math.abs(step * 64 - Math.round(step * 64)) < 1e-6) return step;
  }
  return 1 / ratio;
}

/** @param {number} v @param {number} ratio @returns {number} v down to a place step */
const snap = (v, ratio) => {
  const step = placeStep(ratio);
  return Math.floor(v / step + 1e-6) * step;
};

/**
 * The viewport less its insets, its corner on a place step, its sides on
 * whole device pixels inside.
 * @param {Viewport} view
 * @returns {Box}
 */
function safeArea(view) {
  const { ratio, insets } = view;
  const step = placeStep(ratio);
  const left = Math.ceil(insets.left / step - 1e-6) * step;
  const top = Math.ceil(insets.top / step - 1e-6) * step;
  const right = Math.max(left, Math.floor((view.width - insets.right) * ratio + 1e-6) / ratio);
  const bottom = Math.max(top, Math.floor((view.height - insets.bottom) * ratio + 1e-6) / ratio);
  return { left, top, width: right - left, height: bottom - top };
}

/**
 * Keys in rows of `columns` inside `width` from (left, top): as many rows as
 * they need, the last row as full as the others would allow.
 * @param {string[]} names
 * @param {number} columns
 * @param {number} left
 * @param {number} top
 * @param {number} width
 * @returns {Object<string, Box>}
 */
function grid(names, columns, left, top, width) {
  /** @type {Object<string, Box>} */
  const boxes = {};
  const side = (width - (columns - 1) * kGap) / columns;
  names.forEach((name, i) => {
    const column = i % columns;
    const row = Math.floor(i / columns);
    boxes[name] = { left: left + column * (side + kGap), top: top + row * (kKeySide + kGap), width: side, height: kKeySide };
  });
  return boxes;
}

/** @param {number} rows @returns {number} the height of `rows` rows of keys */
const rowsHeight = (rows) => (rows > 0 ? rows * kKeySide + (rows - 1) * kGap : 0);

/**
 * The columns for `count` keys in `width`: the fewest rows, then the rows as
 * even as they can be.
 * @param {number} count
 * @param {number} width
 * @returns {number}
 */
function columnsFor(count, width) {
  const most = Math.max(1, Math.floor((width + kGap) / (kLeastKeySide + kGap)));
  const rows = Math.max(1, Math.ceil(count / most));
  return Math.ceil(count / rows);
}

/**
 * The page's layout for a viewport.
 * @param {Viewport} view
 * @param {Choices} choices
 * @param {Controls} controls
 * @returns {Layout}
 */
export function layOut(view, choices, controls) {
  const { ratio } = view;
  const { left, top, width, height } = safeArea(view);
  const size = (w, h) => screenSize(w, h, ratio, choices.dotsWide, choices.dotsHigh);
  const upright = view.height > view.width;
  const wantReading = upright ? choices.readingUpright : choices.readingSideways;
  if (!choices.touch) return desktop(view, choices, controls, wantReading);

  /** @type {Layout[]} */
  const candidates = [];
  // Below the screen: the screen across the width, then the keys, the
  // buttons, and the reading view in what is left.
  const inner = width - 2 * kGap;
  for (const [folded, reading] of [[false, true], [true, true], [false, false], [true, false]]) {
    if (reading && !wantReading) continue;
    const padNames = folded ? [...controls.pad, controls.more] : controls.pad;
    const touchNames = folded ? [...controls.touch, controls.more] : controls.touch;
    const padColumns = columnsFor(Math.max(padNames.length, folded ? touchNames.length : 0), inner);
    const padRows = folded
      ? Math.max(Math.ceil(padNames.length / padColumns), Math.ceil(touchNames.length / padColumns))
      : Math.ceil(padNames.length / padColumns);
    const touchColumns = folded ? padColumns : columnsFor(touchNames.length, inner);
    const touchRows = folded ? 0 : Math.ceil(touchNames.length / touchColumns);
    const controlsHeight = kGap + rowsHeight(padRows) + (touchRows ? kGap + rowsHeight(touchRows) : 0) +
      kGap + kKeySide + kGap;
    const room = height - controlsHeight - (reading ? kReadingLeastHeight + kGap : 0);
    // Each way but the last must leave the screen its whole width.
    const screen = size(width, room);
    if (!(folded && !reading) && screen.dot < size(width, height).dot - 1e-9) continue;
    const screenTop = top;
    const screenBox = {
      left: left + snap((width - screen.width) / 2, ratio), top: screenTop,
      width: screen.width, height: screen.height, dot: screen.dot,
    };
    let y = screenTop + screen.height + kGap;
    const readingHeight = reading ? height - controlsHeight - screen.height - kGap : 0;
    /** @type {Box|null} */
    let readingBox = null;
    if (reading) {
      readingBox = { left, top: y, width, height: readingHeight };
      y += readingHeight + kGap;
    } else {
      // Without the reading view the keys stand at the bottom, under the thumb.
      y = top + height - (controlsHeight - kGap);
    }
    const padTop = y;
    const pad = grid(padNames, padColumns, left + kGap, y, inner);
    const touch = folded ? grid(touchNames, padColumns, left + kGap, y, inner) : grid(touchNames, touchColumns, left + kGap, y + rowsHeight(padRows) + kGap, inner);
    y += rowsHeight(padRows) + (touchRows ? kGap + rowsHeight(touchRows) : 0) + kGap;
    const buttons = rowOfButtons(controls.buttons, left + kGap, y, inner, kKeySide);
    candidates.push({
      fits: Math.min(width / choices.dotsWide, room / choices.dotsHigh),
      kind: 'below', screen: screenBox, reading: readingBox, folded, pad, touch, buttons, note: null,
      action: { left: left + kGap, top: padTop, width: inner, height: kKeySide },
    });
    break;
  }
  // Beside the screen: columns of keys at the right, the buttons under them,
  // the reading view (when asked for) under the screen. Folded, the touch
  // keys take the place of the pad and the buttons while they are shown.
  for (const folded of [false, true]) {
    const keyNames = folded ? [...controls.pad, controls.more] : [...controls.pad, ...controls.touch];
    const touchNames = [...controls.touch, controls.more];
    for (let columns = 2; columns <= 8; ++columns) {
      const perRow = Math.max(1, Math.floor(columns / 2));
      const buttonRows = Math.ceil(controls.buttons.length / perRow);
      const keyRows = Math.ceil(keyNames.length / columns);
      if (folded && Math.ceil(touchNames.length / columns) > keyRows + buttonRows) continue;
      const columnHeight = rowsHeight(keyRows) + kGap + rowsHeight(buttonRows);
      if (columnHeight > height) continue;
      const columnWidth = columns * kKeySide + (columns - 1) * kGap;
      const screenWidth = width - columnWidth - 3 * kGap;
      const reading = wantReading;
      const screenHeight = reading ? height - kReadingLeastHeight - kGap : height;
      const screen = size(screenWidth, screenHeight);
      if (screen.dot <= 0) break;
      const usedWidth = screen.width + kGap + columnWidth;
      const x = left + snap(Math.max(0, (width - usedWidth) / 2), ratio);
      const screenTop = reading ? top : top + snap((height - screen.height) / 2, ratio);
      const screenBox = {
        left: x, top: screenTop, width: screen.width, height: screen.height, dot: screen.dot,
      };
      const columnLeft = screenBox.left + screen.width + kGap;
      const y = top + (height - columnHeight) / 2;
      const pad = grid(keyNames, columns, columnLeft, y, columnWidth);
      const touch = folded ? grid(touchNames, columns, columnLeft, y, columnWidth) : {};
      if (!folded) {
        for (const name of controls.touch) {
          touch[name] = pad[name];
          delete pad[name];
        }
      }
      const buttonsTop = y + rowsHeight(keyRows) + kGap;
      /** @type {Object<string, Box>} */
      const buttons = {};
      const buttonWidth = (columnWidth + kGap) / perRow - kGap;
      controls.buttons.forEach((name, i) => {
        buttons[name] = {
          left: columnLeft + (i % perRow) * (buttonWidth + kGap), top: buttonsTop + Math.floor(i / perRow) * (kKeySide + kGap),
          width: buttonWidth, height: kKeySide,
        };
      });
      const readingTop = screenBox.top + screen.height + kGap;
      candidates.push({
        kind: 'side', screen: screenBox, folded, pad, touch, buttons, note: null,
        action: { left: columnLeft, top: y, width: columnWidth, height: kKeySide },
        reading: reading ? { left: screenBox.left, top: readingTop, width: screen.width, height: top + height - readingTop } : null,
        fits: Math.min(screenWidth / choices.dotsWide, screenHeight / choices.dotsHigh),
      });
      break;
    }
  }
  // The largest room for the screen wins (the size rule may round two rooms
  // to one size); between equals, the one without folded keys.
  // Upright the screen keeps the width; a reading view asked for comes
  // first, where one fits.
  const room = (c) => c.fits ?? c.screen.dot;
  const ways = upright ? candidates.filter((c) => c.kind === 'below') : candidates;
  const withReading = ways.filter((c) => c.reading);
  const choice = wantReading && withReading.length > 0 ? withReading : ways;
  let best = choice[0];
  for (const c of choice.slice(1)) {
    if (room(c) > room(best) + 1e-9 || (Math.abs(room(c) - room(best)) <= 1e-9 && best.folded && !c.folded)) best = c;
  }
  delete best.fits;
  return best;
}

/**
 * Buttons side by side across `width`.
 * @param {string[]} names
 * @param {number} left
 * @param {number} top
 * @param {number} width
 * @param {number} height
 * @returns {Object<string, Box>}
 */
function rowOfButtons(names, left, top, width, height) {
  /** @type {Object<string, Box>} */
  const boxes = {};
  const each = (width - (names.length - 1) * kGap) / names.length;
  names.forEach((name, i) => {
    boxes[name] = { left: left + i * (each + kGap), top, width: each, height };
  });
  return boxes;
}

/**
 * Where the pointer is a mouse: the screen as large as it fits above one row
 * of the note on the browser's keys (two short lines) and the buttons; the
 * reading view, when asked for, between them.
 * @param {Viewport} view
 * @param {Choices} choices
 * @param {Controls} controls
 * @param {boolean} wantReading
 * @returns {Layout}
 */
function desktop(view, choices, controls, wantReading) {
  const { ratio } = view;
  const area = safeArea(view);
  const { width, height } = area;
  const buttonsWidth = controls.buttons.length * (kDesktopButtonWidth + kGap / 2);
  const noteWidth = Math.min(width, 720) - buttonsWidth;
  const noteBeside = noteWidth >= 240;
  const under = kGap / 2 + kDesktopButtonHeight + (noteBeside ? 0 : kDesktopNoteHeight);
  const reading = wantReading && height - under - kReadingLeastHeight - kGap >= choices.dotsHigh / ratio / 2;
  const screen = screenSize(width, height - under - (reading ? kReadingLeastHeight + kGap : 0), ratio,
    choices.dotsWide, choices.dotsHigh);
  const used = screen.height + under + (reading ? kReadingLeastHeight + kGap : 0);
  const top = area.top + snap(Math.max(0, (height - used) / 2), ratio);
  const left = area.left + snap((width - screen.width) / 2, ratio);
  const screenBox = { left, top, width: screen.width, height: screen.height, dot: screen.dot };
  const barWidth = Math.min(width, Math.max(screen.width, noteBeside ? 720 : buttonsWidth));
  const barLeft = area.left + (width - barWidth) / 2;
  let y = screenBox.top + screen.height + kGap / 2;
  /** @type {Box|null} */
  let readingBox = null;
  if (reading) {
    readingBox = { left: screenBox.left, top: y + kGap / 2, width: screen.width, height: kReadingLeastHeight };
    y += kReadingLeastHeight + kGap;
  }
  /** @type {Object<string, Box>} */
  const buttons = {};
  const buttonsLeft = barLeft + barWidth - buttonsWidth + kGap / 2;
  controls.buttons.forEach((name, i) => {
    buttons[name] = { left: buttonsLeft + i * (kDesktopButtonWidth + kGap / 2), top: y, width: kDesktopButtonWidth, height: kDesktopButtonHeight };
  });
  const note = noteBeside
    ? { left: barLeft, top: y, width: barWidth - buttonsWidth, height: kDesktopButtonHeight }
    : { left: barLeft, top: y + kDesktopButtonHeight, width: barWidth, height: kDesktopNoteHeight };
  return {
    kind: 'below', screen: screenBox, reading: readingBox, folded: false, pad: {}, touch: {}, buttons, note, action: null,
  };
}
