// The page's layout without a browser: for phones upright and sideways,
// with and without insets and soft keyboards, tablets and desktop windows,
// every box lies inside the viewport less its insets, keys are finger-sized
// and none overlaps another, and the screen stands on whole device pixels.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { kKeySide, kGap, kLeastKeySide, kReadingLineHeight, layOut } from '../../src/web/layout.js';
import { screenSize } from '../../src/web/painter.js';

const controls = {
  pad: ['1', '2', '3', '4', 'Backspace', 'Enter', 'keyboard'],
  touch: ['Esc', 'Tab', 'Ins', 'Del', 'Home', 'End', 'Left', 'Right', 'F-keys', 'Break'],
  more: 'more',
  buttons: ['reading', 'full-screen'],
};
const desktopControls = { ...controls, buttons: ['key-bar', 'reading', 'full-screen', 'action'] };
const none = { top: 0, right: 0, bottom: 0, left: 0 };
const notch = (upright) => (upright ? { top: 47, right: 0, bottom: 34, left: 0 } : { top: 0, right: 47, bottom: 21, left: 47 });

// [name, width, height, ratio, touch]
const kViews = [
  ['phone upright', 390, 844, 3, true],
  ['phone sideways', 844, 390, 3, true],
  ['phone upright, keyboard up', 390, 500, 3, true],
  ['phone sideways, keyboard up', 844, 180, 3, true],
  ['tall phone sideways, keyboard up', 915, 190, 2.625, true],
  ['small phone', 360, 640, 2, true],
  ['small phone sideways', 640, 360, 2, true],
  ['412 phone', 412, 915, 2.625, true],
  ['folded phone', 280, 653, 3, true],
  ['tablet', 768, 1024, 2, true],
  ['tablet sideways', 1024, 768, 2, true],
  ['desktop', 1280, 800, 1, false],
  ['short window', 720, 400, 1, false],
  ['narrow window', 600, 800, 1, false],
];

const inside = (box, area) => box.left >= area.left - 1e-6 && box.top >= area.top - 1e-6 &&
  box.left + box.width <= area.left + area.width + 1e-6 && box.top + box.height <= area.top + area.height + 1e-6;
const overlap = (a, b) => a.left < b.left + b.width - 1e-6 && b.left < a.left + a.width - 1e-6 &&
  a.top < b.top + b.height - 1e-6 && b.top < a.top + a.height - 1e-6;

for (const insetsOf of [() => none, notch]) {
  test(`every box inside the view less its insets, keys of 44 px and apart (insets ${insetsOf === notch ? "of a notch" : "none"})`, () => {
    for (const [name, width, height, ratio, touch] of kViews) {
      for (const reading of [false, true]) {
        const insets = touch ? insetsOf(height > width) : none;
        const where = `${name} ${width}x${height}@${ratio}, reading ${reading}`;
        const layout = layOut({ width, height, ratio, insets },
          { touch, readingUpright: reading, readingSideways: reading, dotsWide: 720, dotsHigh: 400 }, touch ? controls : desktopControls);
        const area = { left: insets.left, top: insets.top, width: width - insets.left - insets.right, height: height - insets.top - insets.bottom };
        const { screen } = layout;
        assert.ok(inside(screen, area), `${where}: the screen ${JSON.stringify(screen)}`);
        for (const side of [screen.left, screen.top, screen.width, screen.height]) {
          assert.ok(Math.abs(side * ratio - Math.round(side * ratio)) < 1e-6, `${where}: ${side} is not on a device pixel`);
        }
        // The corner in whole 64ths of a CSS px too, as the browser places boxes.
        for (const side of [screen.left, screen.top]) {
          assert.ok(Math.abs(side * 64 - Math.round(side * 64)) < 1e-6, `${where}: ${side} is no 64th of a CSS px`);
        }
        const shown = [['screen', screen], ...Object.entries(layout.pad), ...Object.entries(layout.buttons)];
        if (!layout.folded) shown.push(...Object.entries(layout.touch));
        if (layout.reading) shown.push(['reading', layout.reading]);
        if (layout.note) shown.push(['note', layout.note]);
        if (layout.action) assert.ok(inside(layout.action, area), `${where}: Play again outside`);
        for (const [n, box] of shown) assert.ok(inside(box, area), `${where}: ${n} ${JSON.stringify(box)} outside`);
        for (let i = 0; i < shown.length; ++i) {
          for (let j = i + 1; j < shown.length; ++j) {
            assert.ok(!overlap(shown[i][1], shown[j][1]), `${where}: ${shown[i][0]} and ${shown[j][0]} overlap`);
          }
        }
        const keys = touch ? [...Object.values(layout.pad), ...Object.values(layout.touch), ...Object.values(layout.buttons)] : [];
        for (const key of keys) {
          assert.ok(key.width >= kLeastKeySide && key.height >= kLeastKeySide, `${where}: a key of ${key.width} x ${key.height}`);
        }
        assert.equal(Object.keys(layout.pad).length + (layout.folded ? 0 : Object.keys(layout.touch).length),
          touch ? controls.pad.length + (layout.folded ? 1 : controls.touch.length) : 0, `${where}: keys placed`);
        if (layout.reading) assert.ok(layout.reading.height >= 5 * kReadingLineHeight, `${where}: reading view too low`);
        // Upright, the screen takes the whole width; the reading view shows where it was asked for and fits.
        // (With a soft keyboard up the screen may shrink a little to leave the keys their room.)
        if (height > width && !(touch && height < 600)) {
          assert.ok(screen.width >= screenSize(area.width, 1e6, ratio, 720, 400).width, `${where}: the screen is ${screen.width} wide`);
          if (reading) assert.ok(layout.reading, `${where}: no reading view`);
        }
        if (height > width && touch) assert.equal(layout.kind, 'below', `${where}: upright, keys beside the screen`);
        // Sideways the screen takes the height beside a column of two keys
        // (or, too low for four rows of keys, most of the height).
        if (width > height && !reading) {
          const most = area.height >= 4 * kKeySide + 3 * kGap
            ? screenSize(area.width - 2 * kKeySide - 4 * kGap, area.height, ratio, 720, 400).height : 0.9 * area.height;
          assert.ok(screen.height >= most, `${where}: the screen is ${screen.height} high, not ${most}`);
        }
      }
    }
  });
}
