// @ts-check
// The cursor mark over the painted screen.
import { kCellHeight, kCellWidth, kCursorPhaseFrames, kFramesPerSecond } from './painter.js';

/** @typedef {import('./painter.js').ScreenFacts} ScreenFacts */

// The cursor mark: an element over the canvas in the text colour of its
// cell, blinking by an animation that the browser's compositor runs on the
// VGA's frame count (shown 8 frames, hidden 8), so that waiting for a key
// wakes no script. Hidden or held still, it runs no animation.
export class CursorMark {
  /**
   * @param {HTMLElement} element
   * @param {ScreenFacts['cursor']} forms
   * @param {HTMLElement} [layer] what blinks: the element, or a layer that holds it
   */
  constructor(element, forms, layer = element) {
    this.element = element;
    this.forms = forms;
    // Two steps of one opacity change rather than keyframes that jump
    // halfway: so a key's event reached the page about 1 ms sooner at 4x CPU
    // throttling.
    this.blink = layer.animate([{ opacity: 1 }, { opacity: 0 }], {
      duration: 2 * kCursorPhaseFrames * 1000 / kFramesPerSecond,
      iterations: Infinity,
      easing: 'steps(2, jump-none)',
    });
    this.still = false;
    this.dot = 1;
    this.place = null;
    this.key = null;
    /** @type {string[]} the left, top, width and height last set */
    this.box = [];
    this.show(0, 0, forms.hidden, null);
  }

  /**
   * Shows the mark in `form` on cell (row, column), 0-based, in `colour`.
   * @param {number} row
   * @param {number} column
   * @param {number} form
   * @param {string|null} colour a CSS colour
   */
  show(row, column, form, colour) {
    const place = form === this.forms.hidden ? null : { row, column, form, colour };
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
    if (!wasShown && !this.still) this.blink.startTime = 0;
  }

  /** Holds the mark shown (reduced motion) or lets it blink. @param {boolean} still */
  setStill(still) {
    this.still = still;
    if (still) this.blink.cancel();
    else if (this.place) this.blink.startTime = 0;
  }

  /** Places the mark for the canvas's scale. @param {number} dot the mark's units (whole pixels) per dot */
  setScale(dot) {
    this.dot = dot;
    if (this.place) this.layout();
  }

  layout() {
    const { row, column, form } = this.place;
    const lines = Math.round(kCellHeight * (this.forms.heights[form] ?? 0));
    const box = [column * kCellWidth, (row + 1) * kCellHeight - lines, kCellWidth, lines]
      .map((dots) => `${Math.round(dots * this.dot)}px`);
    const style = this.element.style;
    ['left', 'top', 'width', 'height'].forEach((side, i) => {
      if (this.box[i] !== box[i]) style[side] = box[i];
    });
    this.box = box;
  }
}
