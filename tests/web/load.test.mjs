// Loading as a visitor's browser does it: the first frame from one
// response, a first visit that sends each file once and then plays offline,
// updates that replace a whole build only while nothing is typed, the site
// as `make serve` sends it and as a plain server does, two copies of the
// site on one origin, and the tests' server against a malformed request.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer, request } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import {
  answer, canvasCells, eventually, launchBrowser, openGame, screenRows, serveLikeAHost, serveSite, siteDir, waitForRow,
  walkToTheMarketHall,
} from './browser.mjs';
import { kCafeThirdLine, walkToCafePause } from './suite.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const kTitle = '                         VIRPELOKA 3';
const kStill = [{ name: 'prefers-reduced-motion', value: 'reduce' }];

let chromium;
const folders = [];

before(async () => {
  chromium = await launchBrowser();
});

after(async () => {
  await chromium?.close();
  for (const folder of folders) rmSync(folder, { recursive: true, force: true });
});

function tempFolder() {
  const folder = mkdtempSync(path.join(tmpdir(), 'virpeloka-load-'));
  folders.push(folder);
  return folder;
}

// A copy of the site at `under` in a fresh folder (or in `root`).
function siteCopy(root = tempFolder(), under = '') {
  cpSync(siteDir, path.join(root, under), { recursive: true });
  return root;
}

// Makes the copy in `folder` another build: another version, a page marked
// `mark`, its worker written anew as the build writes it.
function otherBuild(folder, mark, version = '9.9') {
  const page = path.join(folder, 'index.html');
  writeFileSync(page, readFileSync(page, 'utf8').replace('</body>',
    `<meta name="build" content="${mark}">\n</body>`));
  execFileSync('python3', [path.resolve(here, '../../src/web/make_service_worker.py'), '--site', folder,
    '--version', version, '--template', path.resolve(here, '../../src/web/service_worker.js'),
    '--output', path.join(folder, 'service-worker.js')]);
}

async function inContext(body) {
  const context = await chromium.browser.createBrowserContext();
  try {
    await body(context);
  } finally {
    await context.close();
  }
}

// Waits until the page is served by a worker whose cache (of this page's
// scope) holds the site.
const waitForWorker = (page) => page.waitForFunction(async () => {
  const registration = await navigator.serviceWorker.getRegistration();
  const scope = registration ? new URL(registration.scope).pathname : null;
  return navigator.serviceWorker.controller !== null &&
    (await caches.keys()).some((name) => name.endsWith(` ${scope}`));
}, { timeout: 10000 });

const buildOf = (page) => page.evaluate(() => document.querySelector('meta[name="build"]')?.content ?? 'first');

test('the built page draws its first frame with every other file of the site refused', async () => {
  const server = await serveSite();
  try {
    await inContext(async (context) => {
      const page = await context.newPage();
      const refused = [];
      await page.setRequestInterception(true);
      page.on('request', (asked) => {
        if (asked.url() === server.url) {
          asked.continue();
        } else {
          refused.push(new URL(asked.url()).pathname);
          asked.abort();
        }
      });
      const errors = [];
      page.on('pageerror', (error) => errors.push(error.message));
      await page.goto(server.url);
      await page.waitForFunction(() => document.body.dataset.state === 'running', { timeout: 10000 });
      await waitForRow(page, 1, kTitle);
      // Drawn: the title's letters are lit on the canvas.
      const row = await canvasCells(page, 1, 1, 1, 80);
      assert.ok(row.some((value, i) => i % 4 !== 3 && value !== 0), 'the title row is drawn');
      await waitForRow(page, 6, '?');
      assert.deepEqual(errors, []);
      assert.ok(!refused.includes('/'), 'the page came in its one response');
    });
  } finally {
    await server.close();
  }
});

test('a first visit sends each file once; the page then plays offline', async () => {
  for (const [name, serve] of [['a plain server', (dir) => serveSite(dir)],
    ['a plain server with gzip', (dir) => serveSite(dir, { gzip: true })]]) {
    const server = await serve(siteCopy());
    await inContext(async (context) => {
      const page = await openGame(context, server.url);
      await waitForWorker(page);
      const counts = {};
      for (const file of server.sent) counts[file] = (counts[file] || 0) + 1;
      const twice = Object.entries(counts).filter(([, n]) => n > 1);
      assert.deepEqual(twice, [], `${name}: files sent more than once (of ${JSON.stringify(counts)})`);
      assert.equal(counts['/'], 1, name);
      await server.close();

      await page.reload();
      await page.waitForFunction(() => document.body.dataset.state === 'running', { timeout: 10000 });
      await walkToTheMarketHall(page);
      assert.deepEqual(page.errors, [], name);
    });
  }
});

test('an update replaces the whole build only while nothing is typed, never two builds mixed', async () => {
  // The moment the second build is found, what the player did first, and
  // which build the page shows then.
  for (const [moment, act, shows, served] of [
    ['idle, on a first visit', async () => {}, 'second', false],
    ['idle', async () => {}, 'second', true],
    ['typing', async (page) => {
      await page.keyboard.type('12');
      await waitForRow(page, 6, '? 12');
    }, 'first', true],
    ['typing, on a first visit', async (page) => {
      await page.keyboard.type('12');
      await waitForRow(page, 6, '? 12');
    }, 'first', false],
    ['in a pause', async (page) => walkToCafePause(page), 'first', true],
  ]) {
    const folder = siteCopy();
    const server = await serveSite(folder);
    try {
      await inContext(async (context) => {
        const page = await openGame(context, server.url);
        await waitForWorker(page);
        if (served) {
          await page.reload();  // now served by the worker, as a later visit is
          await page.waitForFunction(() => document.body.dataset.state === 'running', { timeout: 10000 });
        }
        const [first] = await page.evaluate(() => caches.keys());
        await act(page);
        const before = await screenRows(page);

        otherBuild(folder, 'second');
        await page.evaluate(async () => {
          const registration = await navigator.serviceWorker.getRegistration();
          await registration.update();
        });
        if (shows === 'second') {
          await eventually(page, () => document.querySelector('meta[name="build"]')?.content === 'second' &&
            document.body.dataset.state === 'running', `${moment}: the second build runs`);
          await waitForRow(page, 1, kTitle);
          const names = await page.evaluate(() => caches.keys());
          assert.equal(names.length, 1, moment);
          assert.match(names[0], /^virpeloka-9\.9-[0-9a-f]{16} \/$/, moment);
        } else {
          await page.waitForFunction(async () => (await navigator.serviceWorker.getRegistration()).waiting !== null,
            { timeout: 10000 });
          await new Promise((resolve) => setTimeout(resolve, 300));
          assert.equal(await buildOf(page), 'first', moment);
          assert.deepEqual((await screenRows(page)).slice(0, 3), before.slice(0, 3), `${moment}: the run goes on`);
          const names = await page.evaluate(() => caches.keys());
          assert.ok(names.includes(first), `${moment}: the first build's cache stays while it serves`);
          assert.deepEqual(page.errors, [], moment);
          // Left, and opened again: the next visit comes whole from the
          // second build.
          await page.close();
          const next = await context.newPage();
          await next.goto(server.url);
          await eventually(next, () => document.querySelector('meta[name="build"]')?.content === 'second' &&
            document.body.dataset.state === 'running', `${moment}: the second build at the next visit`);
          const kept = await next.evaluate(() => caches.keys());
          assert.equal(kept.length, 1, moment);
          assert.match(kept[0], /^virpeloka-9\.9-/, moment);
          return;
        }
        assert.deepEqual(page.errors, [], moment);
      });
    } finally {
      await server.close();
    }
  }
});

test('make serve\'s server sends precompressed files with cache headers; its page and a plain server\'s draw the same first frame', async () => {
  const host = await serveLikeAHost();
  const plain = await serveSite();
  try {
    const headers = await new Promise((resolve, reject) => {
      request(host.url, { headers: { 'Accept-Encoding': 'gzip, br' } }, (response) => {
        response.resume();
        resolve(response.headers);
      }).on('error', reject).end();
    });
    assert.equal(headers['content-encoding'], 'br');
    assert.equal(headers['cache-control'], 'no-cache');
    assert.ok(headers.etag);
    const frames = [];
    for (const server of [host, plain]) {
      await inContext(async (context) => {
        const page = await openGame(context, server.url, null, undefined, kStill);
        await waitForRow(page, 6, '?');
        frames.push({ rows: await screenRows(page), pixels: Buffer.from(await canvasCells(page, 1, 1, 25, 80)) });
        assert.deepEqual(page.errors, []);
      });
    }
    assert.deepEqual(frames[0].rows, frames[1].rows);
    assert.ok(frames[0].pixels.equals(frames[1].pixels), 'the same pixels');
  } finally {
    await host.close();
    await plain.close();
  }
});

test('two builds at two paths of one origin, visited in turn, both play offline', async () => {
  const root = siteCopy(tempFolder(), 'a');
  siteCopy(root, 'b');
  otherBuild(path.join(root, 'b'), 'b');
  const server = await serveSite(root);
  try {
    await inContext(async (context) => {
      for (const at of ['a', 'b']) {
        const page = await openGame(context, `${server.url}${at}/`);
        await waitForWorker(page);
        await page.close();
      }
      await server.close();
      for (const [at, build] of [['a', 'first'], ['b', 'b']]) {
        const page = await openGame(context, `${server.url}${at}/`);
        assert.equal(await buildOf(page), build, at);
        await walkToTheMarketHall(page);
        await answer(page, '4');
        await waitForRow(page, 3, kCafeThirdLine);
        const names = await page.evaluate(() => caches.keys());
        assert.deepEqual(names.map((name) => name.split(' ')[1]).sort(), ['/a/', '/b/'], at);
        assert.deepEqual(page.errors, [], at);
        await page.close();
      }
    });
  } finally {
    await server.close();
  }
});

// The status the server at `url` answers for the raw request path `target`.
const statusOf = (url, target) => new Promise((resolve, reject) => {
  const { hostname, port } = new URL(url);
  request({ hostname, port, path: target }, (response) => {
    response.resume();
    resolve(response.statusCode);
  }).on('error', reject).end();
});

test('the tests\' server and make serve\'s answer a malformed path with 400 and go on', async () => {
  for (const server of [await serveSite(), await serveLikeAHost()]) {
    try {
      for (const target of ['/%E0%A4%A', '/%zz', '/%']) assert.equal(await statusOf(server.url, target), 400, target);
      assert.equal(await statusOf(server.url, '/'), 200);
      assert.equal(await statusOf(server.url, '/NOTICE'), 200);
      assert.equal(await statusOf(server.url, '/no-such-file'), 404);
    } finally {
      await server.close();
    }
  }
});

// Serves the site's page in two parts: its markup, then, `pause` ms later,
// the rest (the scripts and the binaries), as a slow link may bring it, so
// that the browser paints the markup before any script has run; every other
// file as serveSite does.
async function serveInTwoParts(pause) {
  const text = readFileSync(path.join(siteDir, 'index.html'));
  const cut = text.indexOf('</main>') + '</main>'.length;
  assert.ok(cut < text.indexOf('<script>'), 'the page\'s scripts stand after its markup');
  const rest = await serveSite();
  const server = createServer((asked, response) => {
    if (asked.url !== '/') {
      request(`${rest.url}${asked.url.slice(1)}`, (answered) => {
        response.writeHead(answered.statusCode, answered.headers);
        answered.pipe(response);
      }).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    response.write(text.subarray(0, cut));
    setTimeout(() => response.end(text.subarray(cut)), pause);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    close: async () => {
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
      await rest.close();
    },
  };
}

const phone = (width, height) => ({ width, height, deviceScaleFactor: 3, isMobile: true, hasTouch: true });

test('nothing on the page moves as it loads: no layout shift, also where the markup is painted before the rest comes', async () => {
  const moved = {};
  for (const [name, serve] of [['in one piece', () => serveSite()], ['in two parts', () => serveInTwoParts(400)]]) {
    const server = await serve();
    try {
      for (const [where, viewport] of [
        ['a desktop', { width: 1280, height: 800 }],
        ['a phone upright', phone(390, 844)],
        ['a phone sideways', phone(844, 390)],
      ]) {
        await inContext(async (context) => {
          const page = await openGame(context, server.url, () => {
            window.shifts = [];
            new PerformanceObserver((list) => {
              for (const entry of list.getEntries()) {
                window.shifts.push({
                  value: entry.value,
                  moved: entry.sources.map((source) => source.node?.id || source.node?.nodeName || '?'),
                });
              }
            }).observe({ type: 'layout-shift', buffered: true });
          }, viewport);
          await waitForRow(page, 6, '?');
          // What the page does once the first frame is painted has happened.
          await new Promise((resolve) => setTimeout(resolve, 1000));
          const shifts = await page.evaluate(() => window.shifts);
          if (shifts.length > 0) moved[`${name}, ${where}`] = shifts;
          assert.deepEqual(page.errors, [], `${name}, ${where}`);
        });
      }
    } finally {
      await server.close();
    }
  }
  assert.deepEqual(moved, {});
});
