// The page on every screen and with every keyboard, in headless Chromium:
// the screen inside the visible viewport on phones, tablets and small
// windows, sharp; soft keyboards' text and compositions; the touch keys and
// a tap during a pause; the keys left to the browser; leaving a typed run;
// reduced motion; and axe-core's accessibility rules.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import {
  canvasCells, cellOf, decodePng, expectedCell, kPalette, readFont,
  sameBytes, screenRows, waitForRow,
} from './browser.mjs';
import { gameSuite, walkToCafePause } from './suite.mjs';

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const font = readFont();
const withGame = gameSuite();

// The canvas's rectangle and the visual viewport's, in CSS pixels.
const rectangles = (page) => page.evaluate(() => {
  const r = document.getElementById('screen').getBoundingClientRect();
  const v = window.visualViewport;
  return {
    screen: { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height },
    view: { left: v.offsetLeft, top: v.offsetTop, right: v.offsetLeft + v.width, bottom: v.offsetTop + v.height, width: v.width, height: v.height },
  };
});

function assertInside({ screen, view }, where) {
  const slack = 0.01;
  assert.ok(screen.left >= view.left - slack && screen.top >= view.top - slack &&
    screen.right <= view.right + slack && screen.bottom <= view.bottom + slack,
  `${where}: the screen ${JSON.stringify(screen)} is not inside the view ${JSON.stringify(view)}`);
}

// Every device pixel of the shown screen is a palette colour: no blur.
async function assertSharp(page, where) {
  const { screen } = await rectangles(page);
  const png = await page.screenshot({
    clip: { x: screen.left, y: screen.top, width: screen.width, height: screen.height }, type: 'png',
  });
  const { width, height, rgba } = decodePng(Buffer.from(png));
  const palette = new Set(kPalette.map(([r, g, b]) => (r << 16) | (g << 8) | b));
  let blurred = 0;
  for (let y = 1; y < height - 1; ++y) {
    for (let x = 1; x < width - 1; ++x) {
      const i = (y * width + x) * 4;
      if (!palette.has((rgba[i] << 16) | (rgba[i + 1] << 8) | rgba[i + 2])) ++blurred;
    }
  }
  assert.equal(blurred, 0, `${where}: ${blurred} of ${width * height} pixels are not palette colours`);
}

const phone = (width, height, deviceScaleFactor) =>
  ({ width, height, deviceScaleFactor, isMobile: true, hasTouch: true });

test('every screen: inside the visible viewport, across the width upright and the height sideways, sharp', async () => {
  const cases = [
    // [name, viewport, touch]
    ['phone upright', phone(390, 844, 3), true],
    ['phone sideways', phone(844, 390, 3), true],
    ['small phone', phone(360, 640, 2), true],
    ['tablet', phone(768, 1024, 2), true],
    ['short window', { width: 720, height: 400 }, false],
    ['narrow window', { width: 600, height: 800 }, false],
  ];
  for (const [name, viewport, touch] of cases) {
    await withGame(async (page) => {
      await waitForRow(page, 6, '?');
      const where = `${name} ${viewport.width}x${viewport.height}`;
      const shown = await rectangles(page);
      assertInside(shown, where);
      const upright = shown.view.height > shown.view.width;
      const share = upright ? shown.screen.width / shown.view.width : shown.screen.height / shown.view.height;
      assert.ok(share >= 0.9, `${where}: the screen fills ${(share * 100).toFixed(1)} % of the ${upright ? 'width' : 'height'}`);
      await assertSharp(page, where);
      // The touch keys show on touch screens only, inside the view too;
      // where they are folded, behind the key that shows them.
      if (touch && await page.$eval('#more-keys', (key) => !key.hidden)) await page.tap('#more-keys');
      const keys = await page.$$eval('#touch-keys button', (buttons) =>
        buttons.map((b) => { const r = b.getBoundingClientRect(); return [r.width, r.height, r.right, r.bottom]; }));
      const visible = keys.filter(([w]) => w > 0);
      assert.equal(visible.length, touch ? 10 : 0, `${where}: touch keys shown`);
      // The note on the browser's keys is for a physical keyboard.
      assert.equal(await page.$eval('#key-note', (note) => note.getClientRects().length > 0), !touch,
        `${where}: the key note shown`);
      // 44 CSS px a side: every phone and tablet has the room.
      const least = 44;
      for (const [w, h, right, bottom] of visible) {
        assert.ok(w >= least && h >= least, `${where}: a touch key of ${w} x ${h}`);
        assert.ok(right <= shown.view.right + 0.01 && bottom <= shown.view.bottom + 0.01, `${where}: a touch key outside`);
      }
    }, { viewport });
  }
});

test('a soft keyboard that shrinks the visible viewport, and a turn: the screen refits, the prompt row in view', async () => {
  await withGame(async (page) => {
    await waitForRow(page, 6, '?');
    await page.setViewport(phone(390, 500, 3));
    await page.waitForFunction(() => document.getElementById('screen').getBoundingClientRect().bottom <= 500.01);
    assertInside(await rectangles(page), 'keyboard up');
    await page.setViewport(phone(390, 844, 3));
    await page.waitForFunction(() => document.getElementById('screen').getBoundingClientRect().width >= 389);
    assertInside(await rectangles(page), 'keyboard down');
    // Turned sideways, the screen takes the height.
    await page.setViewport(phone(844, 390, 3));
    await page.waitForFunction(() => document.getElementById('screen').getBoundingClientRect().height >= 0.9 * 390);
    assertInside(await rectangles(page), 'sideways');
  }, { viewport: phone(390, 844, 3) });
});

// Steps of a soft keyboard through CDP: text, compositions, edits, keyCode 229.
const ime = (text) => ['Input.imeSetComposition', { text, selectionStart: text.length, selectionEnd: text.length }];
const insert = (text) => ['Input.insertText', { text }];
const key229 = (key) => [['keyDown229', key], ['keyUp229', key]];

test('soft keyboards: inserted and composed text, line breaks, deletions and keyCode 229 as typed keys', async () => {
  await withGame(async (page) => {
    await waitForRow(page, 6, '?');
    // The answer pad's keyboard key brings the soft keyboard up.
    await page.tap('[data-pad="pad-keyboard"]');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'keyboard-input');
    const client = await page.createCDPSession();
    const cases = [
      // [steps, row 6 after them]
      [[insert('12')], '? 12'],
      [[insert('kala')], '? kala'],
      // A composition shows while it is composed, and its commit is not doubled.
      [[ime('k'), ime('ki'), ime('kis'), ['row', '? kis'], ime('kiss'), ['row', '? kiss'], insert('kissa')], '? kissa'],
      [[ime('k'), ime('ki'), ime('kisa'), ime('kissa'), insert('kissa')], '? kissa'],
      [[ime('talo'), ime('tal'), insert('tali')], '? tali'],
      // A dead key's mark that the screen cannot show, then its letter.
      [[ime('\u00A8'), insert('Ä')], '? Ä'],
      [[insert('ab'), ['edit', 'deleteContentBackward'], insert('c')], '? ac'],
      [[insert('ab'), ...key229('Backspace')], '? a'],
      // The edit that a keyCode 229 key brings is that key, once.
      [[insert('ab'), ['keyDown229', 'Backspace'], ['edit', 'deleteContentBackward'], ['keyUp229', 'Backspace']], '? a'],
      [[insert('1'), ['keyDown229', 'Unidentified'], insert('2'), ['keyUp229', 'Unidentified']], '? 12'],
      [[insert('abc'), ['press', 'Home'], ['edit', 'deleteContentForward']], '? bc'],
    ];
    for (const [steps, row] of cases) {
      await page.keyboard.press('Escape');
      await waitForRow(page, 6, '?');
      for (const [what, argument] of steps) {
        if (what === 'row') {
          await waitForRow(page, 6, argument);  // while the composition is still open
        } else if (what === 'keyDown229' || what === 'keyUp229') {
          // A soft keyboard's key: keyCode 229, the key named or not.
          await client.send('Input.dispatchKeyEvent',
            { type: what === 'keyDown229' ? 'keyDown' : 'keyUp', key: argument, windowsVirtualKeyCode: 229 });
        } else if (what === 'edit') {
          // An edit as a soft keyboard makes it, with no key event.
          await page.evaluate((inputType) => {
            const input = document.getElementById('keyboard-input');
            const event = new InputEvent('beforeinput', { inputType, cancelable: true, bubbles: true });
            if (input.dispatchEvent(event)) input.dispatchEvent(new InputEvent('input', { inputType, bubbles: true }));
          }, argument);
        } else if (what === 'press') {
          await page.keyboard.press(argument);
        } else {
          await client.send(what, argument);
        }
      }
      await waitForRow(page, 6, row);
    }
    // A line break finishes the answer as Enter does.
    await page.keyboard.press('Escape');
    await client.send('Input.insertText', { text: '1' });
    await page.evaluate(() => {
      const input = document.getElementById('keyboard-input');
      input.dispatchEvent(new InputEvent('beforeinput', { inputType: 'insertLineBreak', cancelable: true, bubbles: true }));
    });
    await waitForRow(page, 1, 'Olet siis K-Kaupassa. Mitä teet?');
    await client.detach();
  }, { viewport: phone(390, 844, 3) });
});

const tapKey = (page, key) => page.tap(`#touch-keys button[data-key="${key}"]`);

test('the touch keys, the key bar announced as a phrase, and leaving a typed run', async () => {
  await withGame(async (page) => {
    await waitForRow(page, 6, '?');
    const leaving = () => page.evaluate(() => {
      const event = new Event('beforeunload', { cancelable: true });
      window.dispatchEvent(event);
      return event.defaultPrevented;
    });
    await page.tap('#display');
    assert.equal(await leaving(), false, 'nothing typed yet, the screen tapped');
    const client = await page.createCDPSession();
    const steps = [
      // [text or touch keys, row 6 after them]
      [['12'], '? 12'],
      [['Home', '3'], '? 32'],
      [['Insert', '4'], '? 342'],
      [['End', 'ArrowLeft', 'Delete'], '? 34'],
      [['Home', 'Delete'], '? 4'],
      [['Home', 'ArrowRight', 'x'], '? 4x'],
      [['Escape'], '?'],
      [['1', 'Tab', 'x'], '? 1       x'],
      [['Escape'], '?'],
    ];
    for (const [keys, row] of steps) {
      for (const key of keys) {
        if (key.length <= 2) await client.send('Input.insertText', { text: key });
        else await tapKey(page, key);
      }
      await waitForRow(page, 6, row);
    }
    assert.equal(await leaving(), true, 'a typed run asks before the page goes');
    await tapKey(page, 't');
    await waitForRow(page, 25, Array.from({ length: 10 }, (_, i) => String(i + 1).padEnd(8)).join('').trimEnd());
    await tapKey(page, 't');
    await waitForRow(page, 25, '');
    const said = await page.$$eval('#announcer > *', (lines) => lines.map((line) => line.textContent));
    assert.deepEqual(said.slice(-2), ['Function key bar shown', 'Function key bar hidden']);
    assert.ok(!said.some((line) => /^1 +2 /.test(line)), 'the key bar\'s numbers were announced');
    await client.send('Input.insertText', { text: '12' });
    await tapKey(page, 'c');
    await waitForRow(page, 7, 'Hit any key to return to system');
    assert.equal((await screenRows(page))[5], '? 12*Break*');
    await client.detach();
  }, { viewport: phone(390, 844, 3) });
});

test('a tap on the screen ends the café\'s pause; under reduced motion nothing blinks', async () => {
  await withGame(async (page) => {
    await walkToCafePause(page);
    const paused = Date.now();
    await page.tap('#display');
    await waitForRow(page, 4, 'Voit vielä tarvita niitä!', 2000);
    // The pause lasts a second; the tap ended it well before.
    assert.ok(Date.now() - paused < 700, `the row came ${Date.now() - paused} ms after the pause began`);
    await waitForRow(page, 6, '?');
    assert.equal((await screenRows(page))[5], '?', 'the tap typed nothing');
    await page.keyboard.press('Enter');
    await waitForRow(page, 7, '?');
    // "YRME KVIRBEL! ..." blinks on a plain page; here it stays shown, and
    // the cursor mark runs no animation.
    const yrme = expectedCell(font, font.codes.get('Y'), 15);
    for (let i = 0; i < 4; ++i) {
      if (i > 0) await new Promise((resolve) => setTimeout(resolve, 150));
      const block = await canvasCells(page, 4, 1, 1, 1);
      assert.ok(sameBytes(cellOf(block, 1, 0, 0), yrme), `the blinking text was hidden at sample ${i}`);
      assert.equal(await page.$eval('#cursor-layer', (layer) => getComputedStyle(layer).opacity), '1');
    }
  }, {
    viewport: phone(390, 844, 3),
    media: [{ name: 'prefers-reduced-motion', value: 'reduce' }],
  });
});

test('keys the game ignores go to the browser; its own keys stay with the game', async () => {
  await withGame(async (page) => {
    await waitForRow(page, 6, '?');
    await page.evaluate(() => {
      window.__prevented = [];
      window.addEventListener('keydown', (event) => window.__prevented.push([event.key, event.defaultPrevented]));
    });
    const cases = [
      // [key, modifier, prevented]
      ['Equal', 'Control', false],
      ['Minus', 'Control', false],
      ['Digit0', 'Control', false],
      ['F6', null, false],
      ['F11', null, false],
      ['F12', null, false],
      ['KeyI', ['Control', 'Shift'], false],
      ['KeyJ', ['Control', 'Shift'], false],
      ['KeyA', null, true],
      ['Tab', null, true],
      ['KeyT', 'Control', true],
      ['ArrowUp', null, true],
    ];
    for (const [key, modifier] of cases) {
      const modifiers = modifier === null ? [] : [modifier].flat();
      for (const m of modifiers) await page.keyboard.down(m);
      await page.keyboard.press(key);
      for (const m of [...modifiers].reverse()) await page.keyboard.up(m);
    }
    const seen = await page.evaluate(() => window.__prevented.filter(([key]) => !['Control', 'Shift'].includes(key)));
    assert.deepEqual(seen.map(([, prevented]) => prevented), cases.map(([, , prevented]) => prevented),
      JSON.stringify(seen));
    const note = await page.$eval('#key-note', (element) => element.textContent);
    assert.match(note, /F6/);
  });
});

test('the live region announces a line the screen wrapped as one line', async () => {
  await withGame(async (page) => {
    await waitForRow(page, 6, '?');
    await page.keyboard.type('1');
    await page.keyboard.press('Enter');
    const line = '1. Poimit hyllyltä vaivihkaa perunan (HUOM! se on laitonta!) 2. Lähdet Osuuspankkiin';
    await waitForRow(page, 3, line.slice(80));
    await waitForRow(page, 4, '?');
    const said = await page.$$eval('#announcer > *', (lines) => lines.map((l) => l.textContent));
    assert.ok(said.includes(line), JSON.stringify(said));
    assert.ok(!said.includes(line.slice(0, 80)) && !said.includes(line.slice(80)), JSON.stringify(said));
  });
});

test('a scroll announces only the rows it brings, not the screen again', async () => {
  await withGame(async (page) => {
    await waitForRow(page, 6, '?');
    // Each refused answer takes three rows; the last two scroll the text window.
    const refusals = 8;
    for (let i = 0; i < refusals; ++i) {
      await page.keyboard.type(`1,${i + 2}`);
      await page.keyboard.press('Enter');
      await page.waitForFunction((n) => [...document.querySelectorAll('#announcer > *')]
        .filter((line) => line.textContent === 'Redo from start').length >= n, { polling: 'mutation', timeout: 5000 }, i + 1);
    }
    await waitForRow(page, 24, '?');
    const said = await page.$$eval('#announcer > *', (lines) => lines.map((l) => l.textContent));
    for (const line of ['Menetkö...', '1. Kauppaan 2. Pihalle']) {
      assert.equal(said.filter((l) => l === line).length, 1, `${line}: ${JSON.stringify(said)}`);
    }
    assert.ok(!said.some((line) => line.startsWith('? 1,')), `an answer line moved up: ${JSON.stringify(said)}`);
    assert.equal(said.filter((line) => line === 'Redo from start').length, refusals, JSON.stringify(said));
  });
});

test('axe-core finds no violations', async () => {
  await withGame(async (page) => {
    await waitForRow(page, 6, '?');
    await page.evaluate(axeSource);
    const violations = await page.evaluate(async () => (await window.axe.run(document)).violations
      .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`));
    assert.deepEqual(violations, []);
  });
});
