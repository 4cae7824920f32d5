// The game in headless Chromium: the first screen's text copy and pixels, the
// answer editor's keys as a browser sends them, pauses, blinking, the break
// key and the ends of a run, read from the page's text copy and its canvas.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  canvasCells, cellOf, cssColour, cursorMark, expectedCell, kCellHeight, kColumns, launchBrowser,
  readFont, sameBytes, screenRows, waitForBlinkingMark, waitForRow,
} from './browser.mjs';
import { answer, gameSuite, walkToCafePause } from './suite.mjs';

const kTitle = '                         VIRPELOKA 3';
const kOpening = [
  kTitle,
  'Sinun on löydettävä Mr. Kvirbel keinolla millä hyvänsä!',
  'Olet jälleen kerran kotonasi',
  'Menetkö...',
  '1. Kauppaan 2. Pihalle',
  '?',
];
const kGreen = 2;
const kLightGreen = 10;
const kLightRed = 12;
const kGrey = 7;
const kWhite = 15;
// The cursor marks over a cell in a colour: `normal` the bottom eighth of
// the cell, `insert` its lower half.
const normalMark = (row, column, colour) =>
  ({ row, column, lines: [kCellHeight - 2, kCellHeight - 1], width: 9, colour: cssColour(colour) });
const insertMark = (row, column, colour) =>
  ({ row, column, lines: [kCellHeight / 2, kCellHeight - 1], width: 9, colour: cssColour(colour) });
// The function-key bar: the numbers 1 to 10 at the start of 8-column fields.
const kKeyBar = Array.from({ length: 10 }, (_, i) => String(i + 1).padEnd(8)).join('').trimEnd();

const font = readFont();
const withGame = gameSuite();

async function press(page, key, modifier) {
  if (modifier) await page.keyboard.down(modifier);
  await page.keyboard.press(key);
  if (modifier) await page.keyboard.up(modifier);
}


// A key as a keyboard layout with the letter on its own key sends it.
async function typeKey(page, key, code, modifiers = 0) {
  const client = await page.createCDPSession();
  await client.send('Input.dispatchKeyEvent', { type: 'keyDown', key, code, text: key, unmodifiedText: key, modifiers });
  await client.send('Input.dispatchKeyEvent', { type: 'keyUp', key, code, modifiers });
  await client.detach();
}

test('the first screen: its text copy, and its pixels in the VGA font and the PC palette', async () => {
  await withGame(async (page) => {
    await waitForRow(page, 6, '?');
    const rows = await screenRows(page);
    assert.equal(rows.length, 25);
    assert.deepEqual(rows, [...kOpening, ...Array(19).fill('')]);
    assert.equal(await page.$eval('#screen', (canvas) => canvas.getAttribute('aria-hidden')), 'true');
    // The live region has announced the story's lines, not the prompt under edit.
    assert.equal(await page.$eval('#announcer', (region) => region.getAttribute('aria-live')), 'polite');
    assert.deepEqual(await page.$$eval('#announcer > *', (lines) => lines.map((line) => line.textContent)),
      kOpening.slice(0, 5));

    // Every cell of the text window: the title in light red, the story and the
    // prompt in light green, the rest blank. The cursor mark stands over the
    // canvas, not in it.
    const block = await canvasCells(page, 1, 1, 24, kColumns);
    for (let r = 0; r < 24; ++r) {
      const text = (rows[r] ?? '').padEnd(kColumns);
      for (let c = 0; c < kColumns; ++c) {
        const code = font.codes.get(text[c]);
        const colour = r === 0 ? kLightRed : kLightGreen;
        const expected = expectedCell(font, code, text[c] === ' ' ? 0 : colour);
        assert.ok(sameBytes(cellOf(block, kColumns, r, c), expected),
          `row ${r + 1}, column ${c + 1}: ${JSON.stringify(text[c])} in colour ${colour}`);
      }
    }
    // The mark takes the colour of its cell: a blank the opening's clear left grey.
    assert.deepEqual(await cursorMark(page), normalMark(6, 3, kGrey));
    await waitForBlinkingMark(page);
  });
});

// Counts the square-wave tones the page starts.
function countTones() {
  window.__tones = 0;
  const start = OscillatorNode.prototype.start;
  OscillatorNode.prototype.start = function (...args) {
    if (this.type === 'square') ++window.__tones;
    return start.apply(this, args);
  };
}

test('typing and the editing keys, Ins and the cursor form, Ctrl+T and the key bar, a refused line', async () => {
  await withGame(async (page) => {
    await waitForRow(page, 6, '?');
    // Up, PgDn and an F-key with Shift beep and change nothing; F1 alone and
    // Caps Lock do nothing at all.
    for (const [key, modifier] of [['ArrowUp'], ['PageDown'], ['F5', 'Shift'], ['F1'], ['CapsLock']]) {
      await press(page, key, modifier);
    }
    await press(page, 'CapsLock');
    assert.equal(await page.evaluate(() => window.__tones), 3, 'Up, PgDn and Shift+F5 beep');
    assert.equal((await screenRows(page))[5], '?');
    await page.keyboard.type('12');
    await waitForRow(page, 6, '? 12');
    assert.deepEqual(await cursorMark(page), normalMark(6, 5, kGrey));
    await press(page, 'Insert');
    assert.deepEqual(await cursorMark(page), insertMark(6, 5, kGrey));

    const steps = [
      // [keys, the row after them]
      [['Home', 'Insert', '3'], '? 312'],          // Home switches insert off; Ins on again
      [['Home', '4'], '? 412'],                    // overwrite
      [['End', 'Backspace'], '? 41'],
      [['Home', 'Delete'], '? 1'],
      [['End', 'Tab', 'x'], '? 1       x'],        // blanks to the next tab stop
      [[['ArrowLeft', 'Control'], 'y'], '? 1       y'],  // a word left
      [['Escape'], '?'],
      [[['Backspace', 'Control']], '? \u2302'],    // Ctrl+Backspace enters code 127
      [[['Enter', 'Control'], ['a', 'Control']], '? \u2302\u263A'],  // Ctrl+Enter finishes nothing
      [['Escape'], '?'],
    ];
    for (const [keys, row] of steps) {
      for (const key of keys) {
        if (Array.isArray(key)) await press(page, key[0], key[1]);
        else await press(page, key);
      }
      await waitForRow(page, 6, row);
    }

    // Characters from the key event, and composed text through the hidden input.
    await typeKey(page, 'ö', 'Semicolon');
    await typeKey(page, 'Å', 'BracketLeft', 8);
    await page.keyboard.sendCharacter('ä');
    const client = await page.createCDPSession();
    await client.send('Input.imeSetComposition', { text: '\u00A8', selectionStart: 1, selectionEnd: 1 });
    await client.send('Input.insertText', { text: 'Ä' });
    await client.detach();
    await waitForRow(page, 6, '? öÅäÄ');
    await press(page, 'Escape');
    // Line-drawing codes 192 to 223 carry their eighth dot into the ninth; others do not.
    await page.keyboard.sendCharacter('═▓');
    await waitForRow(page, 6, '? ═▓');
    const drawn = await canvasCells(page, 6, 3, 1, 2);
    assert.ok(sameBytes(cellOf(drawn, 2, 0, 0), expectedCell(font, 205, kLightGreen)), 'the glyph ═');
    assert.ok(sameBytes(cellOf(drawn, 2, 0, 1), expectedCell(font, 178, kLightGreen)), 'the glyph ▓');
    await press(page, 'Escape');

    await press(page, 't', 'Control');
    await waitForRow(page, 25, kKeyBar);
    await waitForRow(page, 6, '?');
    await press(page, 't', 'Control');
    await waitForRow(page, 25, '');

    await answer(page, '1,2');
    await waitForRow(page, 9, '?');
    assert.deepEqual((await screenRows(page)).slice(5, 9), ['? 1,2', '', 'Redo from start', '?']);
    assert.equal(await page.evaluate(() => window.__tones), 3, 'no other key beeped');
  }, { beforeLoad: countTones });
});

test('a walk to the credits: Shift alone ends the café\'s pause, a release does not; blinking; Play again', async () => {
  await withGame(async (page) => {
    await walkToCafePause(page);
    await page.keyboard.up('a');
    assert.equal((await screenRows(page))[3], '', 'a key release ended the pause');
    await page.keyboard.down('Shift');
    assert.equal((await screenRows(page))[3], 'Voit vielä tarvita niitä!', 'Shift alone did not end the pause');
    await page.keyboard.up('Shift');
    await waitForRow(page, 6, '?');  // Shift entered nothing

    await page.keyboard.press('Enter');
    await waitForRow(page, 6, 'Paina 1');
    await waitForRow(page, 7, '?');
    // "YRME KVIRBEL! ..." blinks in white; "Katsot Painokoneen taakse..." (in the
    // green that the café's unmatched answer set) does not.
    const samples = [];
    for (let i = 0; i < 3; ++i) {
      if (i > 0) await new Promise((resolve) => setTimeout(resolve, 250));
      samples.push(await canvasCells(page, 1, 1, 4, 1));
    }
    const yrme = expectedCell(font, font.codes.get('Y'), kWhite);
    const hidden = expectedCell(font, font.codes.get(' '), 0);
    const blinking = samples.map((block) => cellOf(block, 1, 3, 0));
    assert.ok(blinking.every((cell) => sameBytes(cell, yrme) || sameBytes(cell, hidden)));
    assert.ok(!sameBytes(blinking[0], blinking[1]) || !sameBytes(blinking[1], blinking[2]),
      'the blinking cell did not change between moments 0.25 s apart');
    const steady = expectedCell(font, font.codes.get('K'), kGreen);
    assert.ok(samples.every((block) => sameBytes(cellOf(block, 1, 0, 0), steady)));

    await answer(page, '1');
    await page.waitForFunction(() => document.body.dataset.state === 'ended', { polling: 'mutation' });
    assert.equal(await page.evaluate(() => document.body.dataset.exitStatus), '0');
    const credits = await screenRows(page);
    assert.equal(credits[0], 'KOODAUS - KALPURVO');
    assert.equal(credits[8], 'Paina ALT+F4 lopettaaksesi');
    assert.deepEqual(await cursorMark(page), normalMark(10, 1, kGrey));

    await page.click('#play-again');
    await page.waitForFunction(() => document.body.dataset.state === 'running', { polling: 'mutation' });
    assert.equal(await page.evaluate(() => document.body.dataset.exitStatus), undefined);
    await waitForRow(page, 1, kTitle);
    // The new run's screen is painted whole: where the credits' last line
    // stood and the title screen has nothing, the canvas is black.
    assert.equal((await screenRows(page))[8], '');
    const row9 = await canvasCells(page, 9, 1, 1, kColumns);
    assert.ok(row9.every((value, i) => (i % 4 === 3 ? value === 255 : value === 0)), 'row 9 is black');
    await answer(page, '2');
    await waitForRow(page, 1, 'Olet omalla pihallasi. Menetkö...');
  });
});

for (const breakKey of ['Pause', 'Cancel']) {
  test(`Ctrl+${breakKey}: "*Break*", the return prompt, then a key ends the run with status 0`, async () => {
    await withGame(async (page) => {
      await waitForRow(page, 6, '?');
      await page.keyboard.type('12');
      await press(page, breakKey, 'Control');
      await waitForRow(page, 7, 'Hit any key to return to system');
      assert.equal((await screenRows(page))[5], '? 12*Break*');
      assert.equal(await page.evaluate(() => document.body.dataset.state), 'running');
      // Keys during the prompt's short delay are thrown away: press until one ends the run.
      for (let i = 0; i < 50; ++i) {
        await page.keyboard.press('x');
        if (await page.evaluate(() => document.body.dataset.state) === 'ended') break;
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      assert.equal(await page.evaluate(() => document.body.dataset.state), 'ended');
      assert.equal(await page.evaluate(() => document.body.dataset.exitStatus), '0');
      const rows = await screenRows(page);
      assert.deepEqual(rows.slice(5, 8), ['? 12*Break*', 'Hit any key to return to system', '']);
      assert.deepEqual(await cursorMark(page), normalMark(8, 1, kGrey));
    });
  });
}
