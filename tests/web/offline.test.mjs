// Installing and offline play in headless Chromium: the manifest and its
// icons, the service worker in a secure context, a game played to the
// credits with the server stopped, a newer build taking over on reload, a
// module served as application/octet-stream, a failed load and its Retry.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { inflateSync } from 'node:zlib';
import {
  answer, eventually, launchBrowser, openGame, screenRows, serveSite, siteDir, waitForRow, walkToTheMarketHall,
} from './browser.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const kTitle = '                         VIRPELOKA 3';
const kCafe = 'Vaan Mr.Kvirbel. Mutta Musta Yrme antaa sinulle RAHAA! Jopa 2 markkaa!';

// A name that leads to 127.0.0.1 as a machine's address on a network does
// (a phone opening `make serve WEB_HOST=0.0.0.0`): no secure context there.
const kLanName = 'virpeloka-lan.test';

let chromium;
const folders = [];

before(async () => {
  chromium = await launchBrowser([`--host-resolver-rules=MAP ${kLanName} 127.0.0.1`]);
});

after(async () => {
  await chromium?.close();
  for (const folder of folders) rmSync(folder, { recursive: true, force: true });
});

// A copy of the site that a test may change.
function siteCopy() {
  const folder = mkdtempSync(path.join(tmpdir(), 'virpeloka-site-'));
  folders.push(folder);
  cpSync(siteDir, folder, { recursive: true });
  return folder;
}

// Rebuilds the copy's service worker for `version`, as the build does.
function rebuildWorker(folder, version) {
  execFileSync('python3', [path.resolve(here, '../../src/web/make_service_worker.py'), '--site', folder,
    '--version', version, '--template', path.resolve(here, '../../src/web/service_worker.js'),
    '--output', path.join(folder, 'service-worker.js')]);
}

// Makes the copy in `folder` a second build: another version, a marked page
// with a script of its own.
function secondBuild(folder) {
  const page = path.join(folder, 'index.html');
  writeFileSync(page, readFileSync(page, 'utf8').replace('</body>',
    '<meta name="build" content="second"><script>window.secondBuild = true;</script>\n</body>'));
  rebuildWorker(folder, '9.9');
}

// Runs `body` with a page in a browser context of its own (its own service
// workers and caches) and closes both.
async function inContext(body) {
  const context = await chromium.browser.createBrowserContext();
  try {
    await body(context);
  } finally {
    await context.close();
  }
}

// Waits until the page is served by a worker whose cache holds the site.
const waitForWorker = (page) => page.waitForFunction(async () => navigator.serviceWorker.controller !== null &&
  (await caches.keys()).length === 1, { timeout: 10000 });

// Serves a copy of the site, opens the game from it in a context of its own
// and waits for the worker; runs `body(page, folder)`, then stops it all.
async function withWorker(body) {
  const folder = siteCopy();
  const server = await serveSite(folder);
  try {
    await inContext(async (context) => {
      const page = await openGame(context, server.url);
      await waitForWorker(page);
      await body(page, folder);
    });
  } finally {
    await server.close();
  }
}

// The width, height and RGB(A) rows of a PNG, checked as a decoder would.
function decodePng(data) {
  assert.deepEqual([...data.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], 'PNG signature');
  let at = 8;
  const chunks = {};
  while (at < data.length) {
    const length = data.readUInt32BE(at);
    const kind = data.toString('latin1', at + 4, at + 8);
    chunks[kind] = Buffer.concat([chunks[kind] || Buffer.alloc(0), data.subarray(at + 8, at + 8 + length)]);
    at += 12 + length;
  }
  const width = chunks.IHDR.readUInt32BE(0);
  const height = chunks.IHDR.readUInt32BE(4);
  const channels = { 2: 3, 6: 4 }[chunks.IHDR[9]];
  assert.equal(chunks.IHDR[8], 8, '8 bits a channel');
  assert.ok(channels, 'RGB or RGBA');
  assert.equal(inflateSync(chunks.IDAT).length, height * (1 + width * channels), 'image data');
  assert.ok('IEND' in chunks);
  return { width, height };
}

test('the manifest: in Finnish, black, standalone, its icons decode at their sizes; the page is installable', async () => {
  const manifest = JSON.parse(readFileSync(path.join(siteDir, 'manifest.webmanifest'), 'utf8'));
  assert.equal(manifest.name, 'VIRPELOKA 3');
  assert.ok(manifest.short_name.length > 0 && manifest.short_name.length <= 12);
  assert.equal(manifest.lang, 'fi');
  assert.equal(manifest.display, 'standalone');
  assert.equal(manifest.background_color, '#000000');
  assert.equal(manifest.theme_color, '#000000');
  const icons = manifest.icons.map((icon) => [icon.sizes, icon.purpose]).sort();
  assert.deepEqual(icons, [['192x192', 'any'], ['512x512', 'any'], ['512x512', 'maskable']]);
  for (const icon of manifest.icons) {
    const { width, height } = decodePng(readFileSync(path.join(siteDir, icon.src)));
    assert.equal(`${width}x${height}`, icon.sizes, icon.src);
  }
  assert.equal(manifest.id, './');
  assert.equal(manifest.orientation, 'any');
  // One screenshot upright, one sideways, of the sizes they say.
  assert.deepEqual(manifest.screenshots.map((shot) => shot.form_factor).sort(), ['narrow', 'wide']);
  for (const shot of manifest.screenshots) {
    const { width, height } = decodePng(readFileSync(path.join(siteDir, shot.src)));
    assert.equal(`${width}x${height}`, shot.sizes, shot.src);
    assert.equal(height > width, shot.form_factor === 'narrow', shot.src);
  }

  // The page links the manifest and a PNG favicon, and the browser takes them.
  const server = await serveSite();
  try {
    await inContext(async (context) => {
      const page = await openGame(context, server.url);
      const links = await page.$$eval('link[rel~="icon"], link[rel="manifest"]',
        (all) => all.map((link) => [link.rel, link.href]));
      assert.ok(links.some(([rel]) => rel === 'manifest'));
      for (const [rel, href] of links) {
        assert.doesNotMatch(href, /^data:/, rel);
        const response = await page.evaluate(async (url) => {
          const r = await fetch(url);
          return { ok: r.ok, type: r.headers.get('Content-Type') };
        }, href);
        assert.ok(response.ok, href);
        if (rel !== 'manifest') decodePng(readFileSync(path.join(siteDir, new URL(href).pathname)));
      }
      const client = await page.createCDPSession();
      const { errors } = await client.send('Page.getAppManifest');
      assert.deepEqual(errors, [], 'the browser found no fault in the manifest');
      await client.detach();
    });
    // Installable, as the browser judges it (never in a private context,
    // so in the browser's own; the server's port makes the origin new).
    const page = await openGame(chromium.browser, server.url);
    try {
      await waitForWorker(page);
      const client = await page.createCDPSession();
      const { installabilityErrors } = await client.send('Page.getInstallabilityErrors');
      assert.deepEqual(installabilityErrors, []);
      await client.detach();
    } finally {
      await page.close();
    }
  } finally {
    await server.close();
  }
});

// The manifest's screenshots are for a browser's install dialog alone: a
// first visit does not download them.
test('the service worker lists every other file of the site but the screenshots, each with its digest', () => {
  const worker = readFileSync(path.join(siteDir, 'service-worker.js'), 'utf8');
  const build = JSON.parse(worker.match(/const kBuild = (\{[\s\S]*?\n\});/)[1]);
  const manifest = JSON.parse(readFileSync(path.join(siteDir, 'manifest.webmanifest'), 'utf8'));
  const screenshots = manifest.screenshots.map((shot) => shot.src);
  assert.ok(screenshots.length > 0);
  const files = readdirSync(siteDir).filter((name) => name !== 'service-worker.js' && !/\.(gz|br)$/.test(name) &&
    !screenshots.includes(name)).sort();
  assert.deepEqual(Object.keys(build.files).sort(), files);
  assert.match(build.cache, /^virpeloka-\d+\.\d+(\.\d+)?-[0-9a-f]{16}$/);
  for (const digest of Object.values(build.files)) assert.match(digest, /^[0-9a-f]{64}$/);
});

test('offline: loaded once from 127.0.0.1 (a secure context), the game plays to the credits with the server gone', async () => {
  // Compressed, as static hosts send it: the worker keeps the decoded bytes.
  const server = await serveSite(siteCopy(), { gzip: true });
  await inContext(async (context) => {
    const page = await openGame(context, server.url);
    assert.equal(await page.evaluate(() => window.isSecureContext), true);
    await waitForWorker(page);
    await server.close();

    await page.reload();
    await page.waitForFunction(() => document.body.dataset.state === 'running', { timeout: 10000 });
    await waitForRow(page, 1, kTitle);
    await walkToTheMarketHall(page);
    await answer(page, '4');
    await waitForRow(page, 3, kCafe);
    await waitForRow(page, 6, '?');
    await page.keyboard.press('Enter');
    await waitForRow(page, 6, 'Paina 1');
    await waitForRow(page, 7, '?');
    await answer(page, '1');
    await page.waitForFunction(() => document.body.dataset.state === 'ended', { polling: 'mutation' });
    assert.equal(await page.evaluate(() => document.body.dataset.exitStatus), '0');
    assert.equal((await screenRows(page))[0], 'KOODAUS - KALPURVO');
    assert.deepEqual(page.errors, []);
  });
});

test('from a network address (no secure context) the game plays without a service worker', async () => {
  const server = await serveSite();
  try {
    await inContext(async (context) => {
      const page = await openGame(context, `http://${kLanName}:${server.port}/`);
      assert.equal(await page.evaluate(() => window.isSecureContext), false);
      await walkToTheMarketHall(page);
      assert.equal(await page.evaluate(() => 'caches' in window || navigator.serviceWorker !== undefined), false);
      assert.deepEqual(page.errors, []);
    });
  } finally {
    await server.close();
  }
});

test('a newer build takes over on reload, with its own files only; a run in progress keeps its build', async () => {
  await withWorker(async (page, folder) => {
    const [first] = await page.evaluate(() => caches.keys());

    // A second build: another version, a changed page and script.
    secondBuild(folder);

    // Typed into: an update found now waits; the run goes on.
    await page.keyboard.type('12');
    await waitForRow(page, 6, '? 12');
    await page.evaluate(async () => {
      const registration = await navigator.serviceWorker.getRegistration();
      await registration.update();
      await new Promise((resolve) => {
        const check = () => (registration.waiting ? resolve() : setTimeout(check, 20));
        check();
      });
  });
  assert.equal((await screenRows(page))[5], '? 12');
  assert.equal(await page.evaluate(() => window.secondBuild), undefined);

  // The typed-into run asks before it is left; the player agrees.
  page.once('dialog', (dialog) => dialog.accept());
  await page.reload();
  await eventually(page, () => document.querySelector('meta[name="build"]') !== null &&
    window.secondBuild === true && document.body.dataset.state === 'running', 'the second build runs');
  const caches = await page.evaluate(() => caches.keys());
  assert.equal(caches.length, 1);
  assert.match(caches[0], /^virpeloka-9\.9-/);
  assert.notEqual(caches[0], first);
  await waitForRow(page, 1, kTitle);
  });
});

test('a worker refuses a build whose files are not the ones it lists, and the old build goes on', async () => {
  await withWorker(async (page, folder) => {
    const before = await page.evaluate(() => caches.keys());
    // A second build, whose page the browser's HTTP cache does not hold...
    secondBuild(folder);
    // ...changed after its worker was written: a mixed build.
    writeFileSync(path.join(folder, 'index.html'), `${readFileSync(path.join(folder, 'index.html'), 'utf8')}\n`);
    const state = await page.evaluate(async () => {
      const registration = await navigator.serviceWorker.getRegistration();
      await registration.update().catch(() => {});
      const worker = registration.installing;
      if (worker && worker.state !== 'redundant') {
        await new Promise((resolve) => worker.addEventListener('statechange', () => {
          if (worker.state === 'redundant' || worker.state === 'installed') resolve();
        }));
      }
      return { waiting: registration.waiting !== null, caches: await caches.keys() };
  });
  assert.deepEqual(state, { waiting: false, caches: before });
  await page.reload();
  await page.waitForFunction(() => document.body.dataset.state === 'running', { timeout: 10000 });
  assert.deepEqual(await page.evaluate(() => caches.keys()), before);
  });
});

test('under the policy the build names the game plays; without wasm-unsafe-eval the page says why and offers Retry', async () => {
  const policy = readFileSync(path.join(siteDir, '..', 'content-security-policy.txt'), 'utf8').trim();
  const withoutWasm = policy.replace(" 'wasm-unsafe-eval'", '');
  for (const [header, plays] of [[policy, true], [withoutWasm, false]]) {
    const server = await serveSite(siteDir, {
      answer: (name) => ({ headers: { 'Content-Security-Policy': header } }),
    });
    try {
      await inContext(async (context) => {
        const page = await context.newPage();
        const violations = [];
        page.on('console', (message) => {
          if (/Content.Security.Policy/i.test(message.text())) violations.push(message.text());
        });
        await page.goto(server.url);
        await page.waitForFunction(() => ['running', 'failed'].includes(document.body.dataset.state),
          { timeout: 10000 });
        if (plays) {
          await waitForRow(page, 6, '?');
          await answer(page, '2');
          await waitForRow(page, 1, 'Olet omalla pihallasi. Menetkö...');
          await waitForWorker(page);
          assert.deepEqual(violations, []);
          return;
        }
        assert.equal(await page.evaluate(() => document.body.dataset.state), 'failed');
        const message = await page.$eval('#message', (element) => element.textContent);
        assert.match(message, /^The game could not be loaded: game-wasm: /);
        assert.equal(await page.$eval('#retry', (button) => button.hidden), false);
      });
    } finally {
      await server.close();
    }
  }
});
