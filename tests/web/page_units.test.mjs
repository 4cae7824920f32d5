// The page script's pure parts without a browser: key events and input
// edits to keys, the composition difference, the screen size rule and the
// text copy's joining of wrapped rows.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  compositionDifference, inputKeys, isBrowserKey, keyOf, keyRules,
} from '../../src/web/keyboard.js';
import { screenSize } from '../../src/web/painter.js';
import { joinRows, scrolledBy } from '../../src/web/text_copy.js';

const rules = keyRules({
  keys: { Enter: 13, Shift: 300, 'Shift.right': 301, AltGraph: 302, F6: 306 },
  modifiers: { shift: 1, alt: 2, ctrl: 4 },
  events: { press: 0, repeat: 1, release: 2 },
});

const event = (key, more = {}) => ({
  key, location: 0, shiftKey: false, altKey: false, ctrlKey: false, metaKey: false,
  getModifierState: (name) => name === 'AltGraph' && Boolean(more.altGraph), ...more,
});

test('key events to keys', () => {
  const cases = [
    // [event, key]
    [event('Enter'), { code: 13, modifiers: 0, shifted: 0 }],
    [event('Shift', { location: 2, shiftKey: true }), { code: 301, modifiers: 1, shifted: 0 }],
    [event('a', { ctrlKey: true }), { code: 97, modifiers: 4, shifted: 0 }],
    [event('A', { shiftKey: true }), { code: 97, modifiers: 1, shifted: 65 }],
    [event('Ä', { shiftKey: true }), { code: 228, modifiers: 1, shifted: 196 }],
    // AltGr reported as Ctrl+Alt types a plain character.
    [event('@', { ctrlKey: true, altKey: true, altGraph: true }), { code: 64, modifiers: 0, shifted: 0 }],
    [event('Dead'), null],
    [event('Unidentified'), null],
    [event('a', { metaKey: true }), null],
  ];
  for (const [e, key] of cases) assert.deepEqual(keyOf(e, rules), key, JSON.stringify(e));
});

test('the keys left to the browser, and their neighbours kept by the game', () => {
  const cases = [
    [event('F6'), true],
    [event('F11'), true],
    [event('F12'), true],
    [event('+', { ctrlKey: true, shiftKey: true }), true],
    [event('-', { ctrlKey: true }), true],
    [event('0', { ctrlKey: true }), true],
    [event('I', { ctrlKey: true, shiftKey: true }), true],
    [event('J', { ctrlKey: true, shiftKey: true }), true],
    [event('F5'), false],
    [event('F6', { shiftKey: true }), false],  // beeps in the game
    [event('F12', { ctrlKey: true }), false],
    [event('-'), false],
    [event('0'), false],
    [event('i', { ctrlKey: true }), false],
    [event('t', { ctrlKey: true }), false],
    [event('0', { ctrlKey: true, altKey: true }), false],
  ];
  for (const [e, browser] of cases) assert.equal(isBrowserKey(e), browser, JSON.stringify(e));
});

test('edits of the hidden input to keys', () => {
  const cases = [
    ['insertText', 'ab', ['a', 'b']],
    ['insertText', 'ä', ['ä']],
    ['insertReplacementText', 'on', ['o', 'n']],
    ['insertFromPaste', '1\n2', ['1', 'enter', '2']],
    ['insertLineBreak', null, ['enter']],
    ['insertParagraph', null, ['enter']],
    ['deleteContentBackward', null, ['backspace']],
    ['deleteWordBackward', null, ['backspace']],
    ['deleteContentForward', null, ['delete']],
    ['insertCompositionText', 'a', null],
    ['deleteCompositionText', null, null],
    ['historyUndo', null, null],
  ];
  for (const [type, data, keys] of cases) assert.deepEqual(inputKeys(type, data), keys, type);
});

test('a changed composition is its difference', () => {
  const cases = [
    ['', 'k', 0, 'k'],
    ['k', 'ki', 0, 'i'],
    ['kisa', 'kissa', 1, 'sa'],
    ['talo', 'tal', 1, ''],
    ['abc', 'xyz', 3, 'xyz'],
    ['ä', 'ä', 0, ''],
    ['😀a', '😀b', 1, 'b'],  // characters, not UTF-16 units
    ['abc', '', 3, ''],
  ];
  for (const [before, after, backspaces, text] of cases) {
    assert.deepEqual(compositionDifference(before, after), { backspaces, text }, `${before} -> ${after}`);
  }
});

test('the screen size rule: whole device pixels where they fill 9/10, else the room there is', () => {
  const cases = [
    // [width, height, ratio, CSS px per dot]
    [1440, 800, 1, 2],              // exactly 2
    [1500, 900, 1, 2],              // 2 of 2.08
    [1000, 800, 1, 1000 / 720],     // 1 of 1.39 is too little
    [390, 844, 3, 390 / 720],       // a phone upright: across its width
    [768, 1024, 2, 1],              // 2 device pixels of 2.13
    [720, 370, 1, 370 / 400],       // short: less than a pixel a dot
    [844, 390, 3, 390 / 400],       // 2 device pixels of 2.93 are too few
    [2160, 1200, 1.5, 3],           // 4 device pixels of 4.5 are too few
    [844, 159, 3, 159 / 400],       // a phone sideways, keyboard up: 1 of 1.19 is too few
    [2112, 1300, 1.5, 4 / 1.5],     // 4 device pixels of 4.4
  ];
  for (const [width, height, ratio, dot] of cases) {
    const size = screenSize(width, height, ratio, 720, 400);
    const where = `${width}x${height}@${ratio}`;
    assert.ok(Math.abs(size.dot - dot) < 1e-9, `${where}: ${size.dot} per dot`);
    assert.ok(size.width <= width && size.height <= height, `${where}: inside`);
    for (const side of [size.width, size.height]) {
      assert.ok(Math.abs(side * ratio - Math.round(side * ratio)) < 1e-6, `${where}: whole device pixels`);
    }
  }
});

// The page measures the layout beside the controls only where it could
// win, which holds only while more room never gives a smaller screen.
test('more room never gives a smaller screen', () => {
  for (const ratio of [1, 1.5, 2, 2.625, 3]) {
    let last = 0;
    for (let width = 100; width <= 3000; width += 7) {
      const { dot } = screenSize(width, 5000, ratio, 720, 400);
      assert.ok(dot >= last - 1e-12, `width ${width}@${ratio}: ${dot} after ${last}`);
      last = dot;
    }
    last = 0;
    for (let height = 100; height <= 2000; height += 3) {
      const { dot } = screenSize(5000, height, ratio, 720, 400);
      assert.ok(dot >= last - 1e-12, `height ${height}@${ratio}: ${dot} after ${last}`);
      last = dot;
    }
  }
});

test('wrapped rows are joined into the line they came from', () => {
  const row = (n, text) => ({ row: n, text: text.padEnd(20) });
  const full = 'Lähdet Osuuspank'.padEnd(20, 'x');
  const cases = [
    // [rows, lines]
    [[row(0, 'Yksi'), row(1, 'Kaksi')], ['Yksi', 'Kaksi']],
    [[row(0, full), row(1, 'kiin.')], [`${full}kiin.`]],
    [[row(0, full), row(2, 'kiin.')], [full, 'kiin.']],   // not the next row
    [[row(0, full), row(1, full), row(2, 'loppu')], [`${full}${full}loppu`]],
    [[row(3, 'a'.padEnd(19) + ' '), row(4, 'b')], ['a', 'b']],  // ends in a blank: not full
  ];
  for (const [rows, lines] of cases) assert.deepEqual(joinRows(rows, 20).map((l) => l.text), lines);
  assert.deepEqual(joinRows([row(5, full)], 20), [{ text: full, lastRow: 5, open: true }]);
  assert.deepEqual(joinRows([{ row: 7, text: 'held', open: true }, row(8, 'on')], 20).map((l) => l.text), ['heldon']);
});

test('how far the text window scrolled', () => {
  const cases = [
    // [before, after, rows]
    [['a', 'b', 'c', 'd'], ['b', 'c', 'd', 'e'], 1],
    [['a', 'b', 'c', 'd'], ['c', 'd', 'e', 'f'], 2],
    [['x', '', 'y', 'x', '', 'y'], ['x', '', 'y', 'x', '', 'z'], 3],  // a repeating screen
    [['a', 'b', '', ''], ['a', 'b', 'c', ''], 0],                    // a row written, no scroll
    [['a', 'b', 'c', ''], ['', '', '', ''], 0],                      // cleared
    [['', '', '', ''], ['n', 'e', 'w', ''], 0],                      // written after a clear
  ];
  for (const [before, after, rows] of cases) assert.equal(scrolledBy(before, after), rows, JSON.stringify(after));
});
