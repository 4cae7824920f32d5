// @ts-check
// Painting the program's screen: the cells on the canvas in the VGA font and
// the program's palette, and the rule that scales the screen into the room
// the window leaves.

// VGA text cells: 9 x 16 dots.
export const kCellWidth = 9;
export const kCellHeight = 16;

// The VGA blinks from its frame count at 70 frames a second: blinking text
// is shown 16 frames and hidden 16, the cursor mark changes every 8.
export const kFramesPerSecond = 70;
const kTextPhaseFrames = 16;
export const kCursorPhaseFrames = 8;

// A whole number of device pixels per dot is taken while it fills at least
// this share of the limiting side; below, the screen takes the room it has.
const kWholeScaleShare = 0.9;

/**
 * What the program tells the page of its screen at start.
 * @typedef {object} ScreenFacts
 * @property {number} rows
 * @property {number} columns
 * @property {string[]} palette CSS colours "#rrggbb" by PC colour 0 to 15
 * @property {{hidden: number, heights: Object<string, number>}} cursor the
 *   hidden form's number, and by form number the share of the cell's height
 *   that its mark covers from the bottom
 */

/**
 * The screen's size on the page for a room of `width` x `height` CSS pixels
 * at `ratio` device pixels per CSS pixel, for an image of `dotsWide` x
 * `dotsHigh` dots: whole device pixels per dot where that fills at least
 * nine tenths of the limiting side, else the largest size that fits.
 * Sizes are whole device pixels, so that every dot edge falls on one.
 * @param {number} width
 * @param {number} height
 * @param {number} ratio
 * @param {number} dotsWide
 * @param {number} dotsHigh
 * @returns {{width: number, height: number, dot: number}} CSS pixels, and
 *   CSS pixels per dot
 */
export function screenSize(width, height, ratio, dotsWide, dotsHigh) {
  const fits = Math.max(0, Math.min(width * ratio / dotsWide, height * ratio / dotsHigh));
  const whole = Math.floor(fits);
  const perDot = whole >= 1 && whole >= kWholeScaleShare * fits ? whole : fits;
  return {
    width: Math.floor(dotsWide * perDot + 1e-9) / ratio,
    height: Math.floor(dotsHigh * perDot + 1e-9) / ratio,
    dot: perDot / ratio,
  };
}

/** @param {string} hex "#rrggbb" @returns {number} the colour as one RGBA pixel word */
function pixelOf(hex) {
  const n = parseInt(hex.slice(1), 16);
  return new Uint32Array(new Uint8Array([n >> 16, (n >> 8) & 255, n & 255, 255]).buffer)[0];
}

// Paints frames of cells (code, attribute) on the canvas: only the cells
// that changed, and the blinking cells when their phase changes. Invariant:
// `pixels` shows `cells` at the phase `textShown`; the blink timer runs only
// while a cell blinks and motion is allowed.
export class Painter {
  /**
   * @param {HTMLCanvasElement} canvas
   * @param {Uint8Array} font 256 glyphs of 16 rows of 8 dots
   * @param {ScreenFacts} facts
   */
  constructor(canvas, font, facts) {
    this.rows = facts.rows;
    this.columns = facts.columns;
    this.width = this.columns * kCellWidth;
    this.height = this.rows * kCellHeight;
    canvas.width = this.width;
    canvas.height = this.height;
    this.palette = facts.palette;
    this.context = canvas.getContext('2d', { alpha: false, willReadFrequently: true });
    this.image = this.context.createImageData(this.width, this.height);
    this.pixels = new Uint32Array(this.image.data.buffer);
    this.colours = new Uint32Array(this.palette.map(pixelOf));
    // Each glyph row as 9 dots, the leftmost in bit 8. The line-drawing
    // codes 192 to 223 repeat their eighth dot into the ninth.
    // The codes whose glyph has no dot: on black, such a cell is all black.
    this.glyphRows = new Uint16Array(256 * kCellHeight);
    this.dotless = new Uint8Array(256);
    const glyphRows = this.glyphRows;
    for (let code = 0; code < 256; ++code) {
      let dots = 0;
      for (let y = 0; y < kCellHeight; ++y) {
        const byte = font[code * kCellHeight + y];
        const ninth = code >= 192 && code <= 223 ? byte & 1 : 0;
        glyphRows[code * kCellHeight + y] = (byte << 1) | ninth;
        dots |= byte;
      }
      this.dotless[code] = dots === 0 ? 1 : 0;
    }
    this.still = false;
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

  /** Holds blinking text shown (reduced motion) or lets it blink. @param {boolean} still */
  setStill(still) {
    this.still = still;
    if (this.cells) this.refresh();
  }

  /**
   * Shows one frame of cells.
   * @param {Uint8Array} cells
   * @returns {Set<number>} the rows (0-based) whose cells changed
   */
  frame(cells) {
    const changedRows = new Set();
    const count = this.rows * this.columns;
    const first = this.cells === null;
    if (first) {
      // A fresh image, all black: the cells that show only black (most of
      // a text screen) are painted already.
      this.cells = new Uint8Array(count * 2);
      this.pixels.fill(this.colours[0]);
      this.dirty = { left: 0, top: 0, right: this.width, bottom: this.height };
      for (let row = 0; row < this.rows; ++row) changedRows.add(row);
    }
    let blinkChanged = first;
    const shown = this.cells;
    const dotless = this.dotless;
    for (let i = 0; i < count; ++i) {
      const code = cells[2 * i];
      const attribute = cells[2 * i + 1];
      if (first && dotless[code] && (attribute & 0x70) === 0) {
        shown[2 * i] = code;
        shown[2 * i + 1] = attribute;
        continue;
      }
      if (!first && code === shown[2 * i] && attribute === shown[2 * i + 1]) continue;
      if ((attribute ^ shown[2 * i + 1]) & 0x80) blinkChanged = true;
      shown[2 * i] = code;
      shown[2 * i + 1] = attribute;
      this.paintCell(i);
      changedRows.add(Math.floor(i / this.columns));
    }
    if (blinkChanged) {
      this.blinking = [];
      for (let i = 0; i < count; ++i) {
        if (shown[2 * i + 1] & 0x80) this.blinking.push(i);
      }
    }
    this.refresh();
    return changedRows;
  }

  /** @param {number} i a cell's index @returns {string} the CSS colour its text is in */
  foreground(i) {
    return this.palette[this.cells[2 * i + 1] & 15];
  }

  // Brings the text blink phase up to now, repaints the blinking cells when
  // it changed, puts the painted cells on the canvas and sets the timer for
  // the next change.
  refresh() {
    const frame = Math.floor(performance.now() * kFramesPerSecond / 1000);
    const textShown = this.still || Math.floor(frame / kTextPhaseFrames) % 2 === 0;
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
    if (this.blinking.length === 0 || this.still) return;
    const next = (Math.floor(frame / kTextPhaseFrames) + 1) * kTextPhaseFrames * 1000 / kFramesPerSecond;
    this.timer = setTimeout(() => this.refresh(), Math.max(1, Math.ceil(next - performance.now())));
  }

  /** @param {number} i */
  paintCell(i) {
    const code = this.cells[2 * i];
    const attribute = this.cells[2 * i + 1];
    const foreground = this.colours[attribute & 15];
    const background = this.colours[(attribute >> 4) & 7];
    const hidden = (attribute & 0x80) !== 0 && !this.textShown;
    const left = (i % this.columns) * kCellWidth;
    const top = Math.floor(i / this.columns) * kCellHeight;
    for (let y = 0; y < kCellHeight; ++y) {
      const dots = hidden ? 0 : this.glyphRows[code * kCellHeight + y];
      let p = (top + y) * this.width + left;
      for (let bit = 0x100; bit !== 0; bit >>= 1) this.pixels[p++] = dots & bit ? foreground : background;
    }
    const d = this.dirty || (this.dirty = { left, top, right: left, bottom: top });
    d.left = Math.min(d.left, left);
    d.top = Math.min(d.top, top);
    d.right = Math.max(d.right, left + kCellWidth);
    d.bottom = Math.max(d.bottom, top + kCellHeight);
  }
}
