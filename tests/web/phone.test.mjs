// The page on phones with touch, in headless Chromium: upright and
// sideways, with and without a notch's safe-area insets, with a soft
// keyboard up (a shorter viewport); the reading view; walks to the credits
// on the answer pad alone; a pinch zoom; the page's words in two languages.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { decodePng, kPalette, screenRows, waitForRow } from './browser.mjs';
import { gameSuite, kCafeThirdLine } from './suite.mjs';

const withGame = gameSuite();
const phone = (width, height, deviceScaleFactor = 3) => ({ width, height, deviceScaleFactor, isMobile: true, hasTouch: true });
const kNotchUpright = { top: 47, right: 0, bottom: 34, left: 0 };
const kNotchSideways = { top: 0, right: 47, bottom: 21, left: 47 };

// The insets of a notch, then the page loaded again under them.
async function setInsets(page, insets) {
  const client = await page.createCDPSession();
  await client.send('Emulation.setSafeAreaInsetsOverride', { insets });
  await page.reload();
  await page.waitForFunction(() => document.body.dataset.state === 'running', { timeout: 10000 });
}

// The canvas, every shown control and the reading view, in CSS px.
const shown = (page) => page.evaluate(() => {
  const box = (element) => {
    const r = element.getBoundingClientRect();
    return { id: element.id || element.dataset.pad || element.dataset.key, left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
  };
  const visible = (element) => element.getClientRects().length > 0;
  return {
    screen: box(document.getElementById('screen')),
    controls: [...document.querySelectorAll('button, #reading, #install-hint')].filter(visible).map(box),
    ratio: devicePixelRatio,
  };
});

function assertInside(where, layout, view, insets) {
  const area = { left: insets.left, top: insets.top, right: view.width - insets.right, bottom: view.height - insets.bottom };
  for (const box of [layout.screen, ...layout.controls]) {
    assert.ok(box.left >= area.left - 0.01 && box.top >= area.top - 0.01 && box.right <= area.right + 0.01 &&
      box.bottom <= area.bottom + 0.01, `${where}: ${box.id} ${JSON.stringify(box)} outside ${JSON.stringify(area)}`);
  }
  for (const side of [layout.screen.left, layout.screen.top]) {
    assert.ok(Math.abs(side * layout.ratio - Math.round(side * layout.ratio)) < 0.01, `${where}: the canvas at ${side} is not on a device pixel`);
  }
  for (const key of layout.controls.filter((c) => c.id !== 'reading' && c.id !== 'install-hint')) {
    assert.ok(key.width >= 44 && key.height >= 44, `${where}: ${key.id} is ${key.width} x ${key.height}`);
  }
}

// Every device pixel inside the canvas is a palette colour.
async function assertPalette(page, where) {
  const { screen } = await shown(page);
  const png = await page.screenshot({ clip: { x: screen.left, y: screen.top, width: screen.width, height: screen.height }, type: 'png' });
  const { width, height, rgba } = decodePng(Buffer.from(png));
  const palette = new Set(kPalette.map(([r, g, b]) => (r << 16) | (g << 8) | b));
  // The clip's edges, in CSS px, need not fall on device pixels: the outer ring is left out.
  let off = 0;
  for (let y = 1; y < height - 1; ++y) {
    for (let x = 1; x < width - 1; ++x) {
      const i = y * width + x;
      if (!palette.has((rgba[4 * i] << 16) | (rgba[4 * i + 1] << 8) | rgba[4 * i + 2])) ++off;
    }
  }
  assert.equal(off, 0, `${where}: ${off} of ${width * height} pixels are not palette colours`);
}

// Under reduced motion the cursor mark stands still, so that every screenshot has it.
const kMarkStill = [{ name: 'prefers-reduced-motion', value: 'reduce' }];

const settle = () => new Promise((resolve) => setTimeout(resolve, 200));

const kTurnCases = [
    // [name, viewport, insets]
    ['upright', phone(390, 844), null],
    ['upright, notch', phone(390, 844), kNotchUpright],
    ['sideways', phone(844, 390), null],
    ['sideways, notch', phone(844, 390), kNotchSideways],
    ['upright, keyboard up', phone(390, 500), kNotchUpright],
    ['sideways, keyboard up', phone(844, 180), kNotchSideways],
    ['412 phone', phone(412, 915, 2.625), null],
    // At 2.625 device pixels a CSS px a box's place is rounded to 64ths of a
    // CSS px: a cursor mark's layer off the screen's corner blurred its edges.
    ['tall sideways, keyboard up', phone(915, 190, 2.625), null],
    ['small phone', phone(360, 640, 2), null],
    ['folded phone', phone(280, 653), null],
];

test('phones upright and sideways, with and without a notch and a soft keyboard: all inside, keys of 44 px, the same after a turn', async () => {
  await checkPhones(kTurnCases);
});

async function checkPhones(cases) {
  for (const [name, viewport, insets] of cases) {
    const none = { top: 0, right: 0, bottom: 0, left: 0 };
    await withGame(async (page) => {
      if (insets) await setInsets(page, insets);
      await waitForRow(page, 6, '?');
      await settle();
      const fresh = await shown(page);
      assertInside(name, fresh, viewport, insets ?? none);
      await assertPalette(page, name);
      // Turned and back: the same boxes.
      await page.setViewport({ ...viewport, width: viewport.height, height: viewport.width });
      await settle();
      await page.setViewport(viewport);
      await settle();
      assert.deepEqual(await shown(page), fresh, `${name}: not the same after a turn and back`);
    }, { viewport, media: kMarkStill });
  }
}

// The reading view's lines, and the text copy's rows joined as the screen wrapped them.
const readingText = (page) => page.$$eval('#reading-lines > div', (lines) => lines.map((line) => line.textContent.replace(/ +$/, '')));
async function copyLines(page) {
  const rows = await screenRows(page);
  const lines = [];
  let open = false;
  rows.slice(0, 24).forEach((row) => {
    if (open) lines[lines.length - 1] += row;
    else lines.push(row);
    open = row.length === 80;
  });
  while (lines.length && lines[lines.length - 1] === '') lines.pop();
  if (rows[24]) lines.push(rows[24]);
  return lines;
}

// Roads to the credits as the answer pad types them (B: Backspace, E: Enter).
const kRoads = [
  ['potato, meat, hold', '1E 1E 1E 3E 1E 1E 1E 1E'],
  ['potato, meat, bookshop, deck', '1E 1E 1E 3E 2E 1E 2E 1E 1E 1E'],
  ['the café and back, a digit taken back', '1E 1E 1E 4E 1E 2B3E 1E 1E 1E 1E'],
];

for (const [name, road] of kRoads) {
  test(`a walk to the credits on the answer pad alone: ${name}; the reading view reads as the text copy`, async () => {
    await withGame(async (page) => {
      await waitForRow(page, 6, '?');
      const lineHeight = await page.$eval('#reading', (view) => parseFloat(getComputedStyle(view).lineHeight));
      assert.ok(lineHeight >= 16, `the reading view's lines are ${lineHeight} px`);
      await page.evaluate(() => {
        window.__focused = false;
        document.getElementById('keyboard-input').addEventListener('focus', () => { window.__focused = true; });
      });
      const keys = { B: 'pad-backspace', E: 'pad-enter' };
      let blinked = false;
      for (const answer of road.split(' ')) {
        for (const key of answer) {
          await page.tap(`[data-pad="${keys[key] ?? `pad-${key}`}"]`);
        }
        if (await page.evaluate(() => document.body.dataset.state) === 'ended') break;
        // The next prompt, or the end; the reading view follows the screen.
        await page.waitForFunction(() => document.body.dataset.state === 'ended' ||
          [...document.querySelectorAll('#screen-text > *')].some((row) => row.textContent === '?'), { polling: 50, timeout: 8000 });
        await settle();
        assert.deepEqual(await readingText(page), await copyLines(page), `after ${answer}`);
        // Blinking text blinks in the reading view too; at a prompt its cursor shows.
        const marks = await page.evaluate(() => ({
          blinking: [...document.querySelectorAll('#reading .blink')].map((span) => getComputedStyle(span).animationName),
          cursor: document.querySelectorAll('#reading .cursor, #reading .insert').length,
        }));
        if (marks.blinking.length > 0) blinked = true;
        assert.ok(marks.blinking.every((name) => name === 'text-blink'), JSON.stringify(marks.blinking));
        if (await page.evaluate(() => document.body.dataset.state) !== 'ended') assert.equal(marks.cursor, 1, `after ${answer}`);
      }
      assert.ok(blinked, 'no blinking text in the reading view');
      await page.waitForFunction(() => document.body.dataset.state === 'ended', { timeout: 8000 });
      assert.equal((await screenRows(page))[0], 'KOODAUS - KALPURVO');
      assert.equal(await page.evaluate(() => window.__focused || document.activeElement?.id === 'keyboard-input'), false,
        'the soft keyboard\'s input was focused');
      // Play again stands over the pad.
      assert.ok(await page.$eval('#play-again', (b) => b.getClientRects().length > 0));
    }, { viewport: phone(390, 844) });
  });
}

test('the reading view switch is remembered; sideways it is off unless asked for', async () => {
  await withGame(async (page) => {
    await waitForRow(page, 6, '?');
    const on = () => page.$eval('#reading', (view) => !view.hidden);
    assert.equal(await on(), true);
    await page.tap('#reading-switch');
    assert.equal(await on(), false);
    await page.reload();
    await waitForRow(page, 6, '?');
    assert.equal(await on(), false, 'the choice was forgotten');
    await page.setViewport(phone(844, 390));
    await settle();
    assert.equal(await on(), false);
    await page.tap('#reading-switch');
    assert.equal(await on(), true);
  }, { viewport: phone(390, 844) });
});

// The device pixel column where the title's light red begins on the phone's screen.
async function titleLeft(page) {
  const { width, height, rgba } = decodePng(Buffer.from(await page.screenshot({ type: 'png' })));
  for (let x = 0; x < width; ++x) {
    for (let y = 0; y < height; ++y) {
      const i = 4 * (y * width + x);
      if (rgba[i] === 255 && rgba[i + 1] === 85 && rgba[i + 2] === 85) return x;
    }
  }
  return -1;
}

test('a pinch zoom enlarges the screen on the device\'s pixels instead of refitting it', async () => {
  await withGame(async (page) => {
    await waitForRow(page, 6, '?');
    const before = await shown(page);
    const left = await titleLeft(page);
    const client = await page.createCDPSession();
    await client.send('Emulation.setPageScaleFactor', { pageScaleFactor: 2 });
    await settle();
    const after = await shown(page);
    const scale = await page.evaluate(() => visualViewport.scale);
    assert.equal(scale, 2);
    assert.deepEqual(after.screen, before.screen, 'the screen was refitted into the zoomed view');
    // On the device the title now begins twice as far from the screen's left edge.
    const zoomed = await titleLeft(page);
    assert.ok(Math.abs(zoomed - 2 * left) <= 2, `the title began at ${left} and now at ${zoomed} device px`);
    await client.send('Emulation.setPageScaleFactor', { pageScaleFactor: 1 });
    await client.detach();
  }, { viewport: phone(390, 844) });
});

for (const [languages, expected] of [[['fi-FI', 'en'], { lang: 'fi', reading: 'Lukunäkymä', key: 'Lisää' }],
  [['en-GB'], { lang: 'en', reading: 'Reading view', key: 'More' }]]) {
  test(`the page's words in ${expected.lang}; every control's name begins with its label`, async () => {
    await withGame(async (page) => {
      await waitForRow(page, 6, '?');
      const seen = await page.evaluate(() => ({
        lang: document.documentElement.lang,
        reading: document.getElementById('reading-switch').textContent,
        key: document.getElementById('more-keys').textContent,
        names: [...document.querySelectorAll('button')].map((b) => [b.textContent, b.getAttribute('aria-label') ?? b.textContent]),
      }));
      assert.deepEqual({ lang: seen.lang, reading: seen.reading, key: seen.key }, expected);
      for (const [label, name] of seen.names) {
        if (/\p{L}/u.test(label)) assert.ok(name.startsWith(label), `${name} does not begin with ${label}`);
      }
    }, {
      viewport: phone(844, 390),
      beforeLoad: new Function(`Object.defineProperty(navigator, 'languages', { get: () => ${JSON.stringify(languages)} });`),
    });
  });
}

test('without the Fullscreen API a line of hint on the home screen instead of the button', async () => {
  await withGame(async (page) => {
    await waitForRow(page, 6, '?');
    const seen = await page.evaluate(() => ({
      button: document.getElementById('full-screen').getClientRects().length > 0,
      hint: document.getElementById('install-hint').getClientRects().length > 0 ? document.getElementById('install-hint').textContent : null,
    }));
    assert.equal(seen.button, false, 'the Full screen button shows');
    assert.match(seen.hint ?? '', /Home Screen/);
  }, {
    viewport: phone(390, 844),
    beforeLoad: () => {
      Object.defineProperty(Document.prototype, 'fullscreenEnabled', { get: () => false });
      delete Element.prototype.requestFullscreen;
    },
  });
});

test('the bell also vibrates; with a mouse the F-keys button shows the key bar', async () => {
  await withGame(async (page) => {
    await waitForRow(page, 6, '?');
    assert.equal(await page.$eval('#full-screen', (b) => b.getClientRects().length > 0), true);
    assert.equal(await page.$eval('#install-hint', (b) => b.getClientRects().length > 0), false);
    await page.keyboard.press('ArrowUp');  // beeps
    await page.waitForFunction(() => window.__pulses.length === 1);
    await page.click('#key-bar');
    await waitForRow(page, 25, Array.from({ length: 10 }, (_, i) => String(i + 1).padEnd(8)).join('').trimEnd());
    assert.equal(await page.evaluate(() => document.activeElement.id), 'keyboard-input', 'the keys went elsewhere');
  }, {
    beforeLoad: () => {
      window.__pulses = [];
      navigator.vibrate = (ms) => window.__pulses.push(ms) > 0;
    },
  });
});

test('a key of the pad during the café\'s pause ends it, and the screen was not tapped', async () => {
  await withGame(async (page) => {
    await waitForRow(page, 6, '?');
    for (const key of ['1', 'enter', '1', 'enter', '1', 'enter', '4', 'enter']) await page.tap(`[data-pad="pad-${key}"]`);
    await waitForRow(page, 3, kCafeThirdLine);
    const paused = Date.now();
    await page.tap('[data-pad="pad-1"]');
    await waitForRow(page, 4, 'Voit vielä tarvita niitä!', 2000);
    assert.ok(Date.now() - paused < 700, `the row came ${Date.now() - paused} ms after the pause began`);
    assert.notEqual(await page.evaluate(() => document.activeElement?.id), 'keyboard-input', 'the key counted as a tap on the screen');
  }, { viewport: phone(390, 844) });
});
