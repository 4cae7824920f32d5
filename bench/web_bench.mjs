// The web benchmark: the site's size, the time from navigation to the first
// complete frame (from the server, on a slow phone's network and CPU, and
// from the service worker) and the bytes on the wire, from a key event to
// the repainted canvas, the CPU the page takes while it waits for a key,
// and Lighthouse's mobile scores; each beside a reference measured the same
// way in the same run. Prints one table, keeps it in
// build-web/bench-web-results.md and writes it into bench/RESULTS.md.
// Run by `make bench-web`.
import { execFileSync } from 'node:child_process';
import {
  cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync,
} from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { createRequire } from 'node:module';
import { gzipSync } from 'node:zlib';
import { launchBrowser, serveLikeAHost, serveSite, siteDir } from '../tests/web/browser.mjs';

const kStartRuns = 20;
const kKeys = 60;
const kIdleSeconds = 5;
const kPauseRuns = 5;
const kSizeGoal = 120 * 1024;
const kFirstFrameGoalMs = 150;
const kIdleGoalPercent = 0.3;
const kKeyGoalMs = 4;
// Key latency is measured on a CPU slowed down this many times, as a slow
// phone would run the page.
const kCpuSlowdown = 4;

const kSiteGoal = 80 * 1024;
const kLoadRuns = 7;
const kColdGoalMs = 1000;
const kColdRatioGoal = 1.05;
const kWarmGoalMs = 100;
// Chromium's "Slow 4G" preset (DevTools' network conditions): 562.5 ms of
// latency, 1.6 Mbit/s down and 750 kbit/s up at 90 %.
const kSlow4g = {
  offline: false, latency: 562.5, downloadThroughput: 1.6 * 1024 * 1024 / 8 * 0.9,
  uploadThroughput: 750 * 1024 / 8 * 0.9,
};

// Slows the page's CPU down kCpuSlowdown times; returns its DevTools session.
async function throttle(page) {
  const client = await page.createCDPSession();
  await client.send('Emulation.setCPUThrottlingRate', { rate: kCpuSlowdown });
  return client;
}

const rows = [];
const row = (measure, ours, reference) => rows.push(`| ${measure} | ${ours} | ${reference} |`);
const kb = (bytes) => `${(bytes / 1024).toFixed(1)} KB`;
const ms = (value) => `${value.toFixed(1)} ms`;
const sleep = (milliseconds) => new Promise((resolve) => setTimeout(resolve, milliseconds));

function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const median = sorted.length % 2 ? sorted[(sorted.length - 1) / 2]
    : (sorted[sorted.length / 2 - 1] + sorted[sorted.length / 2]) / 2;
  return { median, min: sorted[0], max: sorted[sorted.length - 1] };
}
const spread = (s) => `${ms(s.median)} (${ms(s.min)} / ${ms(s.max)})`;

// Records every paint of a canvas and every key event's time stamp, from
// outside the page: the page itself has no hooks for this.
function instrument() {
  window.__paints = [];
  window.__keys = [];
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (...args) {
    put.apply(this, args);
    window.__paints.push(performance.now());
  };
  document.addEventListener('keydown', (event) => window.__keys.push(event.timeStamp), true);
}

// A page whose key handler paints one 9 x 16 cell: the browser's own cost of
// a key event that repaints a canvas.
const kReferencePage = `<!DOCTYPE html><canvas id="c" width="720" height="400"></canvas><script>
  const context = document.getElementById('c').getContext('2d', { willReadFrequently: true });
  const cell = context.createImageData(9, 16);
  let n = 0;
  document.addEventListener('keydown', (event) => {
    cell.data.fill(++n & 1 ? 255 : 0);
    context.putImageData(cell, (n % 80) * 9, 0);
    event.preventDefault();
  });
  document.body.dataset.state = 'running';
</script>`;

// The site's files as a host sends them (the build's .br and .gz copies)
// and bare.
function sizes() {
  const files = readdirSync(siteDir).filter((name) => !/\.(gz|br)$/.test(name));
  const size = (name) => statSync(path.join(siteDir, name)).size;
  const sent = (name) => [`${name}.br`, `${name}.gz`, name].map((n) => path.join(siteDir, n)).find(existsSync);
  const wire = (name) => statSync(sent(name)).size;
  const packedGz = (name) => gzipSync(readFileSync(path.join(siteDir, name)), { level: 9 }).length;
  row('The page, index.html (style, program, font, start script): brotli / gzip -9 / bare',
    `${kb(wire('index.html'))} / ${kb(packedGz('index.html'))} / ${kb(size('index.html'))}`, `goal ${kb(kSizeGoal)} (gzip)`);
  // The manifest's screenshots only an install dialog asks for, online; the
  // service worker leaves them out.
  const manifest = JSON.parse(readFileSync(path.join(siteDir, 'manifest.webmanifest'), 'utf8'));
  const screenshots = (manifest.screenshots || []).map((shot) => shot.src);
  const game = files.filter((name) => !screenshots.includes(name));
  const whole = game.reduce((sum, name) => sum + wire(name), 0);
  const shots = screenshots.reduce((sum, name) => sum + wire(name), 0);
  row('The whole site but the manifest\'s screenshots, as make serve sends it (brotli where the build wrote a copy)',
    `${kb(whole)} (${game.map((name) => `${name} ${kb(wire(name))}`).join(', ')}); the screenshots ${kb(shots)}`,
    `goal ${kb(kSiteGoal)}`);
}

// The references of the loads, beside a copy of the site in one folder that
// make serve's server serves: the same page with the binaries in base64 (the
// one-file page of the same bytes, in the form most such pages take) and in
// the escaped bytes form (the site's is hex), and a page of 1 KB of text,
// each with its precompressed copies.
function referenceSites() {
  const root = mkdtempSync(path.join(os.tmpdir(), 'virpeloka-bench-'));
  cpSync(siteDir, path.join(root, 'game'), { recursive: true });
  const built = path.resolve(siteDir, '..', 'src', 'web');
  const source = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', 'src', 'web');
  for (const form of ['base64', 'bytes']) {
    mkdirSync(path.join(root, form));
    execFileSync('python3', [path.join(source, 'make_site_page.py'), '--template', path.join(source, 'index.html'),
      '--style', path.join(source, 'virpeloka.css'), '--program', path.join(built, 'program', 'game.js'),
      '--module', path.join(built, 'program', 'game.wasm'), '--font', path.join(built, 'vga-font.bin'),
      '--script', path.join(built, 'page_script.js'), '--form', form, '--output', path.join(root, form, 'index.html')]);
  }
  mkdirSync(path.join(root, 'text'));
  const words = 'Olet siis K-Kaupassa. Mitä teet? 1. Ota peruna 2. Lähde ulos. ';
  writeFileSync(path.join(root, 'text', 'index.html'), `<!DOCTYPE html><html lang="fi"><meta charset="utf-8">` +
    `<meta name="viewport" content="width=device-width"><title>Text</title><p>${words.repeat(15)}</p>`.slice(0, 1024));
  for (const folder of ['base64', 'bytes', 'text']) {
    execFileSync('python3', [path.join(source, 'compress_site.py'), '--site', path.join(root, folder)]);
  }
  return root;
}

// Navigation to the first complete frame (or a reference's load event), the
// bytes the server sent and those the page had before its first frame.
async function openLoad(context, address, network, game) {
  const page = await context.newPage();
  const client = await throttle(page);
  if (network) await client.send('Network.emulateNetworkConditions', network);
  await page.goto(address, { waitUntil: 'load' });
  await page.waitForFunction((isGame) => !isGame || document.body.dataset.state === 'running',
    { polling: 'mutation', timeout: 60000 }, game);
  const { value, early } = await page.evaluate((isGame) => {
    const navigation = performance.getEntriesByType('navigation')[0];
    const at = isGame ? performance.getEntriesByName('virpeloka-first-frame')[0].startTime : navigation.loadEventEnd;
    const resources = performance.getEntriesByType('resource').filter((entry) => entry.responseEnd <= at);
    return { value: at, early: [navigation, ...resources].reduce((sum, entry) => sum + entry.transferSize, 0) };
  }, game);
  return { page, value, early };
}

// Cold: each page in a fresh browser context (no HTTP cache, no service
// worker) under Slow 4G and the CPU slowdown; warm: again in that context,
// the game from its service worker, the references from the HTTP cache
// (revalidated, as the server asks for pages), the network unthrottled.
async function loads(browser) {
  const root = referenceSites();
  const server = await serveLikeAHost(root);
  const cold = { game: [], base64: [], bytes: [], text: [] };
  const warm = { game: [], base64: [], bytes: [], text: [] };
  const bytes = { early: [], visit: [], baseEarly: [] };
  for (let i = 0; i < kLoadRuns; ++i) {
    for (const which of ['game', 'base64', 'bytes', 'text']) {
      const context = await browser.createBrowserContext();
      const address = `${server.url}${which}/`;
      const before = server.sent.length;
      const first = await openLoad(context, address, kSlow4g, which !== 'text');
      cold[which].push(first.value);
      if (which === 'game') {
        await first.page.waitForFunction(async () => navigator.serviceWorker.controller !== null &&
          (await caches.keys()).length === 1, { timeout: 60000 });
        await sleep(300);
        bytes.early.push(first.early);
        bytes.visit.push(server.sent.slice(before).reduce((sum, answer) => sum + answer.bytes, 0));
      }
      if (which === 'base64') bytes.baseEarly.push(first.early);
      await first.page.close();
      const again = await openLoad(context, address, null, which !== 'text');
      warm[which].push(again.value);
      await again.page.close();
      await context.close();
    }
  }
  const median = (values) => summary(values).median;
  row(`Cold load, Slow 4G and ${kCpuSlowdown}x CPU slowdown, navigation to the first complete frame ` +
    `(${kLoadRuns} runs): median (min / max)`, spread(summary(cold.game)),
    `goal ${kColdGoalMs} ms and ${kColdRatioGoal} x the same page with the binaries in base64: ` +
    `${spread(summary(cold.base64))}, ratio ${(median(cold.game) / median(cold.base64)).toFixed(2)}; ` +
    `in the escaped bytes form: ${spread(summary(cold.bytes))}; ` +
    `a 1 KB text page to its load event: ${spread(summary(cold.text))}`);
  row(`Warm load from the service worker, ${kCpuSlowdown}x CPU slowdown, navigation to the first complete ` +
    `frame (${kLoadRuns} runs): median (min / max)`, spread(summary(warm.game)),
    `goal ${kWarmGoalMs} ms and 2 x the text page; the text page again (HTTP cache, revalidated): ` +
    `${spread(summary(warm.text))}, ratio ${(median(warm.game) / median(warm.text)).toFixed(2)}; ` +
    `the base64 page again: ${spread(summary(warm.base64))}; the bytes form's: ${spread(summary(warm.bytes))}`);
  row(`Bytes on the wire of a first visit, Slow 4G (${kLoadRuns} runs, median): before the first frame ` +
    '(the page\'s resource timing) / the whole visit until the service worker holds the site (the server\'s count)',
    `${kb(median(bytes.early))} / ${kb(median(bytes.visit))}`,
    `the base64 page before its first frame: ${kb(median(bytes.baseEarly))}`);
  await server.close();
  rmSync(root, { recursive: true, force: true });
}

// Lighthouse's mobile audit (its default: an emulated phone, simulated Slow
// 4G and 4x CPU) of the site as make serve serves it.
async function audit(browser) {
  // From the page tests' node_modules (the lockfile pins it).
  const tests = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', 'tests', 'web', 'package.json');
  const { default: lighthouse } = await import(pathToFileURL(createRequire(tests).resolve('lighthouse')).href);
  const server = await serveLikeAHost(siteDir);
  try {
    const port = Number(new URL(browser.wsEndpoint()).port);
    const result = await lighthouse(server.url, { port, output: 'json', logLevel: 'error' });
    const lhr = result.lhr;
    const score = (name) => Math.round(lhr.categories[name].score * 100);
    const metric = (name) => lhr.audits[name].displayValue;
    row(`Lighthouse ${lhr.lighthouseVersion}, mobile: Performance / Accessibility / Best Practices / SEO`,
      `${score('performance')} / ${score('accessibility')} / ${score('best-practices')} / ${score('seo')}; ` +
      `FCP ${metric('first-contentful-paint')}, LCP ${metric('largest-contentful-paint')}, ` +
      `TBT ${metric('total-blocking-time')}, CLS ${metric('cumulative-layout-shift')}`,
      'goal 100 / 100 / 100 / 100, CLS 0');
  } finally {
    await server.close();
  }
}

async function firstFrames(browser, url) {
  const ours = [];
  const reference = [];
  for (let i = 0; i < kStartRuns; ++i) {
    const page = await browser.newPage();
    await page.setCacheEnabled(false);
    await page.goto(url);
    await page.waitForFunction(() => document.body.dataset.state === 'running', { polling: 'mutation' });
    ours.push(await page.evaluate(() => performance.getEntriesByName('virpeloka-first-frame')[0].startTime));
    await page.goto(`${url}NOTICE`);
    reference.push(await page.evaluate(() => performance.getEntriesByType('navigation')[0].loadEventEnd));
    await page.close();
  }
  row(`Navigation to the first complete frame, no cache (${kStartRuns} runs): median (min / max)`,
    spread(summary(ours)),
    `goal ${kFirstFrameGoalMs} ms; the NOTICE (a text file) to its load event: ${spread(summary(reference))}`);
}

// Types `count` keys one at a time and returns, for each, the time from the
// key event to the first canvas paint after it.
async function keyLatencies(page, keys) {
  const latencies = [];
  for (const key of keys) {
    const before = await page.evaluate(() => window.__paints.length);
    await page.keyboard.press(key);
    await page.waitForFunction((n) => window.__paints.length > n, { polling: 'raf' }, before);
    latencies.push(await page.evaluate(() => {
      const stamp = window.__keys[window.__keys.length - 1];
      return window.__paints.find((t) => t >= stamp) - stamp;
    }));
  }
  return latencies;
}

async function keys(browser, url) {
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(instrument);
  await page.goto(url);
  await page.waitForFunction(() => document.body.dataset.state === 'running', { polling: 'mutation' });
  await throttle(page);
  // Characters and Backspace on the opening's answer line, never Enter.
  const typed = [];
  for (let i = 0; i < kKeys; ++i) typed.push(i % 3 === 2 ? 'Backspace' : String(i % 10));
  const ours = summary(await keyLatencies(page, typed));
  await page.close();

  const bare = await browser.newPage();
  await bare.evaluateOnNewDocument(instrument);
  await bare.goto(`data:text/html,${encodeURIComponent(kReferencePage)}`);
  await throttle(bare);
  const reference = summary(await keyLatencies(bare, typed));
  await bare.close();
  row(`Key event to the repainted canvas at ${kCpuSlowdown}x CPU throttling (${kKeys} keys: digits, Backspace): median (min / max)`,
    spread(ours), `goal ${kKeyGoalMs} ms; a page that paints one cell a key: ${spread(reference)}`);
}

// CPU time in seconds of every process of the browser by pid, from /proc.
function browserCpuSeconds(rootPid) {
  const children = new Map();
  const stats = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const parent = Number(fields[1]);
      stats.set(Number(entry), (Number(fields[11]) + Number(fields[12])) / 100);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch {
      // the process ended meanwhile
    }
  }
  const times = new Map();
  const todo = [rootPid];
  while (todo.length) {
    const pid = todo.pop();
    times.set(pid, stats.get(pid) || 0);
    todo.push(...(children.get(pid) || []));
  }
  return times;
}

// The CPU the browser's processes used between two samples: each process's
// own growth, so that one that ended meanwhile takes nothing away (its time
// in between is lost) and one that started counts from nothing.
function cpuBetween(before, after) {
  let total = 0;
  for (const [pid, seconds] of after) total += Math.max(0, seconds - (before.get(pid) || 0));
  return total;
}

async function idleOn(browser, page) {
  const client = await page.createCDPSession();
  await client.send('Performance.enable');
  const metric = async () => {
    const { metrics } = await client.send('Performance.getMetrics');
    return Object.fromEntries(metrics.map((m) => [m.name, m.value]));
  };
  const paints = await page.evaluate(() => (window.__paints ? window.__paints.length : 0));
  const before = await metric();
  const cpuBefore = browserCpuSeconds(browser.process().pid);
  await sleep(kIdleSeconds * 1000);
  const after = await metric();
  const cpuAfter = browserCpuSeconds(browser.process().pid);
  const repaints = (await page.evaluate(() => (window.__paints ? window.__paints.length : 0))) - paints;
  const percent = (seconds) => `${(100 * seconds / kIdleSeconds).toFixed(2)} %`;
  const task = after.TaskDuration - before.TaskDuration;
  const script = after.ScriptDuration - before.ScriptDuration;
  const process = after.ProcessTime - before.ProcessTime;
  await client.detach();
  return `main thread ${percent(task)} of a core (TaskDuration ${ms(task * 1000)}, ` +
    `ScriptDuration ${ms(script * 1000)}), the page's renderer process ${percent(process)} ` +
    `(ProcessTime), all of Chromium ${percent(cpuBetween(cpuBefore, cpuAfter))} (/proc); ${repaints} canvas paints`;
}

// A page whose only motion is the browser's own blinking caret.
const kCaretPage = '<!DOCTYPE html><textarea autofocus></textarea>';

async function idle(browser, url) {
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(instrument);
  await page.goto(url);
  await page.waitForFunction(() => document.body.dataset.state === 'running', { polling: 'mutation' });
  await sleep(500);
  const ours = await idleOn(browser, page);
  await page.close();
  const references = [];
  for (const [name, address] of [['about:blank', 'about:blank'],
    ['a focused textarea (the browser\'s caret blinks)', `data:text/html,${encodeURIComponent(kCaretPage)}`]]) {
    const other = await browser.newPage();
    await other.goto(address);
    await sleep(500);
    references.push(`${name}: ${await idleOn(browser, other)}`);
    await other.close();
  }
  row(`CPU while waiting ${kIdleSeconds} s for a key at the opening's prompt (the cursor mark blinks)`, ours,
    `goal ${kIdleGoalPercent} %; ${references.join('; ')}`);
}

// Notes when the text copy's rows first read the texts watched for.
function watchRows() {
  window.__seen = {};
  new MutationObserver(() => {
    const rows = document.querySelectorAll('#screen-text > *');
    for (const [row, text] of window.__watch || []) {
      if (!(text in window.__seen) && rows[row - 1]?.textContent === text) window.__seen[text] = performance.now();
    }
  }).observe(document, { subtree: true, childList: true, characterData: true });
}

// The café's pause: from the frame with its third line to the one with its fourth.
async function pauses(browser, url) {
  const third = 'Vaan Mr.Kvirbel. Mutta Musta Yrme antaa sinulle RAHAA! Jopa 2 markkaa!';
  const fourth = 'Voit vielä tarvita niitä!';
  const lengths = [];
  for (let i = 0; i < kPauseRuns; ++i) {
    const page = await browser.newPage();
    await page.evaluateOnNewDocument(watchRows);
    await page.goto(url);
    await page.waitForFunction(() => document.body.dataset.state === 'running', { polling: 'mutation' });
    await page.evaluate((a, b) => { window.__watch = [[3, a], [4, b]]; }, third, fourth);
    for (const answer of ['1', '1', '1', '4']) {
      await page.keyboard.type(answer);
      await page.keyboard.press('Enter');
    }
    await page.waitForFunction((b) => b in window.__seen, { polling: 50, timeout: 10000 }, fourth);
    lengths.push(await page.evaluate((a, b) => (window.__seen[b] - window.__seen[a]) / 1000, third, fourth));
    await page.close();
  }
  const s = summary(lengths);
  const inside = lengths.filter((t) => t >= 0.934 && t <= 0.989).length;
  row(`The café's 1 s pause (${kPauseRuns} walks; its third line to its fourth): median (min / max)`,
    `${s.median.toFixed(4)} s (${s.min.toFixed(4)} / ${s.max.toFixed(4)})`,
    `window 0.934 s to 0.989 s; ${inside} of ${kPauseRuns} inside`);
}

const server = await serveSite();
const chromium = await launchBrowser();
const version = await chromium.browser.version();
try {
  sizes();
  await firstFrames(chromium.browser, server.url);
  await loads(chromium.browser);
  await keys(chromium.browser, server.url);
  await idle(chromium.browser, server.url);
  await pauses(chromium.browser, server.url);
  await audit(chromium.browser);
} finally {
  await chromium.close();
  await server.close();
}

const table = [
  `Measured ${new Date().toISOString().slice(0, 10)} on ${os.cpus().length} cores, ${os.cpus()[0].model}, ` +
  `${version}, headless; the loads and Lighthouse from make serve's server ` +
  '(scripts/serve_site.py: the build\'s brotli copies, cache headers) on 127.0.0.1, the rest from the tests\' plain server.',
  '',
  '| Measure | Virpeloka | Reference or goal |',
  '|---|---|---|',
  ...rows,
  '',
].join('\n');
process.stdout.write(table);
const results = path.resolve(siteDir, '..', 'bench-web-results.md');
writeFileSync(results, table);
if (existsSync('bench/results.py')) {
  execFileSync('python3', ['bench/results.py', 'update', 'The page in a browser', results], { stdio: 'inherit' });
}
