// Plays the site in headless Chromium: serves build-web/site on 127.0.0.1,
// launches Debian's chromium through puppeteer-core and reads the page's
// text copy and canvas. Shared by the browser tests and the web benchmark.
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { accessSync, constants, readFileSync } from 'node:fs';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { gunzipSync, gzipSync, inflateSync } from 'node:zlib';
import puppeteer from 'puppeteer-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const siteDir = process.env.VIRPELOKA_SITE || path.resolve(here, '../../build-web/site');
export const fontPath = process.env.VIRPELOKA_FONT || '/usr/share/consolefonts/default8x16.psf.gz';

export const kRows = 25;
export const kColumns = 80;
export const kCellWidth = 9;
export const kCellHeight = 16;

// The PC text palette as the page must draw it.
export const kPalette = [
  '#000000', '#0000AA', '#00AA00', '#00AAAA', '#AA0000', '#AA00AA', '#AA5500', '#AAAAAA',
  '#555555', '#5555FF', '#55FF55', '#55FFFF', '#FF5555', '#FF55FF', '#FFFF55', '#FFFFFF',
].map((hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)));

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.bin': 'application/octet-stream',
  '.png': 'image/png',
  '.webmanifest': 'application/manifest+json',
};

// Serves `dir` on 127.0.0.1 at a port the system picks free (or `port`).
// `answer(name)`, when given, may answer a file otherwise: a status to send
// instead, a Content-Type to send it with, or more headers. With `gzip`,
// files go compressed to a browser that accepts it, as most static hosts
// send them. A path with a malformed escape is answered 400. `sent` lists
// the name of every file sent whole (status 200), in order.
export async function serveSite(dir = siteDir, { port = 0, answer, gzip = false } = {}) {
  const sent = [];
  const server = createServer(async (request, response) => {
    let name;
    try {
      name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    } catch {
      response.writeHead(400).end();
      return;
    }
    const other = answer ? answer(name) : null;
    if (other?.status) {
      response.writeHead(other.status).end();
      return;
    }
    const file = path.join(dir, name.endsWith('/') ? `${name}index.html` : name);
    if (!file.startsWith(dir + path.sep)) {
      response.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      const type = other?.type || kTypes[path.extname(file)] || 'text/plain; charset=utf-8';
      const headers = { 'Content-Type': type, ...(other?.headers || {}) };
      sent.push(name);
      if (gzip && /\bgzip\b/.test(request.headers['accept-encoding'] || '')) {
        response.writeHead(200, { ...headers, 'Content-Encoding': 'gzip', Vary: 'Accept-Encoding' });
        response.end(gzipSync(body));
        return;
      }
      response.writeHead(200, headers);
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    port: server.address().port,
    sent,
    // Stops listening and drops the connections that the browser keeps open.
    close: () => new Promise((resolve) => {
      server.close(resolve);
      server.closeAllConnections();
    }),
  };
}

// Serves `dir` with `make serve`'s own server (scripts/serve_site.py):
// precompressed copies, cache headers. `sent` lists each answer as
// { path, status, bytes } (the body's bytes as sent).
export async function serveLikeAHost(dir = siteDir) {
  const child = spawn('python3', [path.resolve(here, '../../scripts/serve_site.py'), '--directory', dir,
    '--port', '0'], { stdio: ['ignore', 'pipe', 'pipe'] });
  const sent = [];
  let log = '';
  child.stderr.on('data', (chunk) => {
    log += chunk;
    let end;
    while ((end = log.indexOf('\n')) >= 0) {
      const match = log.slice(0, end).match(/"\w+ (\S+) [^"]*" (\d+) (\d+)$/);
      if (match) sent.push({ path: match[1], status: Number(match[2]), bytes: Number(match[3]) });
      log = log.slice(end + 1);
    }
  });
  const url = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const match = out.match(/Serving (http:\S+)/);
      if (match) resolve(match[1]);
    });
    child.once('exit', (code) => reject(new Error(`serve_site.py ended: ${code}`)));
  });
  return {
    url,
    port: Number(new URL(url).port),
    sent,
    close: () => new Promise((resolve) => {
      if (child.exitCode !== null) resolve();
      child.once('exit', () => resolve());
      child.kill();
    }),
  };
}

// Debian's chromium, or the first Chromium on PATH.
export function findChromium() {
  const candidates = [process.env.CHROMIUM, '/usr/bin/chromium'];
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) candidates.push(path.join(dir, name));
  }
  for (const candidate of candidates) {
    if (!candidate) continue;
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch {
      // not this one
    }
  }
  throw new Error('no Chromium found: install Debian\'s chromium (make test-web does)');
}

// Headless Chromium in a fresh profile that talks to nothing but the site;
// `extraArgs` go on its command line.
export async function launchBrowser(extraArgs = []) {
  const profile = await mkdtemp(path.join(tmpdir(), 'virpeloka-chromium-'));
  const args = [...extraArgs,
    '--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--disable-quic', `--user-data-dir=${profile}`,
  ];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: findChromium(), headless: true, args, userDataDir: profile,
  });
  return {
    browser,
    close: async () => {
      await browser.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

// Opens the game and waits for its first frame; `beforeLoad` runs in the
// page before any of its own scripts; `viewport` as puppeteer's setViewport
// takes it (a phone: isMobile and hasTouch); `media` the CSS media features
// to emulate, as emulateMediaFeatures takes them.
export async function openGame(browser, url, beforeLoad, viewport = { width: 1280, height: 800 }, media = null) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  if (media) await page.emulateMediaFeatures(media);
  if (beforeLoad) await page.evaluateOnNewDocument(beforeLoad);
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.errors = errors;
  await page.goto(url);
  await page.waitForFunction(() => document.body.dataset.state === 'running', { timeout: 10000 });
  return page;
}

export const screenRows = (page) =>
  page.$$eval('#screen-text > *', (rows) => rows.map((row) => row.textContent));

// Waits until `row` (1 to 25) of the text copy reads `text`.
// Evaluates `probe` until it is true, across the page's own reloads.
export async function eventually(page, probe, what, timeout = 10000) {
  const end = Date.now() + timeout;
  for (;;) {
    try {
      if (await page.evaluate(probe)) return;
    } catch {
      // the page is between documents
    }
    if (Date.now() > end) throw new Error(`never: ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

export async function waitForRow(page, row, text, timeout = 10000) {
  try {
    await page.waitForFunction(
      (r, t) => document.querySelectorAll('#screen-text > *')[r - 1]?.textContent === t,
      { polling: 'mutation', timeout }, row, text);
  } catch (error) {
    const rows = await screenRows(page);
    throw new Error(`row ${row} never read ${JSON.stringify(text)}; the screen:\n` +
      rows.map((r, i) => `${String(i + 1).padStart(2)}|${r}`).join('\n'));
  }
}

// Types `text` and Enter.
export async function answer(page, text) {
  await page.keyboard.type(text);
  await page.keyboard.press('Enter');
}

// From the opening's prompt through the grocery and the potato to the
// market hall's choices.
export async function walkToTheMarketHall(page) {
  await waitForRow(page, 6, '?');
  for (const [text, row, reads] of [
    ['1', 1, 'Olet siis K-Kaupassa. Mitä teet?'],
    ['1', 1, 'Otit perunan. Kävelet kaupasta ulos. Menetkö...'],
    ['1', 4, '1. Kala osastolle 2. Mauste osastolle 3. Liha osastolle 4. Kahvilaan'],
  ]) {
    await answer(page, text);
    await waitForRow(page, row, reads);
  }
}

// The RGBA bytes of the canvas from cell (row, column) on, `rows` x `columns` cells.
export async function canvasCells(page, row, column, rows = 1, columns = 1) {
  const base64 = await page.evaluate((x, y, w, h) => {
    const canvas = document.getElementById('screen');
    const data = canvas.getContext('2d').getImageData(x, y, w, h).data;
    let text = '';
    for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode(...data.subarray(i, i + 0x8000));
    return btoa(text);
  }, (column - 1) * kCellWidth, (row - 1) * kCellHeight, columns * kCellWidth, rows * kCellHeight);
  return new Uint8Array(Buffer.from(base64, 'base64'));
}

// The PSF font the site's glyphs come from: 256 glyphs of 16 rows, and the
// code page 437 code of each character by the font's own Unicode table.
export function readFont(file = fontPath) {
  const data = gunzipSync(readFileSync(file));
  if (data[0] !== 0x36 || data[1] !== 0x04 || data[3] !== kCellHeight) throw new Error(`${file}: not an 8 x 16 PSF 1 font`);
  const glyphs = data.subarray(4, 4 + 256 * kCellHeight);
  const codes = new Map();
  let code = 0;
  for (let i = 4 + 256 * kCellHeight; i + 1 < data.length && code < 256; i += 2) {
    const value = data[i] | (data[i + 1] << 8);
    if (value === 0xFFFF) ++code;
    else if (value !== 0xFFFE && !codes.has(String.fromCodePoint(value))) codes.set(String.fromCodePoint(value), code);
  }
  return { glyphs, codes };
}

// The RGBA bytes a cell must show: the glyph of `code` in palette colour
// `foreground` on black, 9 dots wide (codes 192 to 223 repeat their eighth
// dot into the ninth), with the scan lines from `markFrom` on lit (a cursor mark).
export function expectedCell(font, code, foreground, markFrom = kCellHeight) {
  const pixels = new Uint8Array(kCellWidth * kCellHeight * 4);
  for (let y = 0; y < kCellHeight; ++y) {
    const byte = font.glyphs[code * kCellHeight + y];
    for (let x = 0; x < kCellWidth; ++x) {
      const bit = x < 8 ? (byte >> (7 - x)) & 1 : code >= 192 && code <= 223 ? byte & 1 : 0;
      const rgb = bit || y >= markFrom ? kPalette[foreground] : kPalette[0];
      pixels.set([...rgb, 255], (y * kCellWidth + x) * 4);
    }
  }
  return pixels;
}

// Cell (r, c) of an RGBA block of `columns` cells a row, as read by canvasCells.
export function cellOf(block, columns, r, c) {
  const cell = new Uint8Array(kCellWidth * kCellHeight * 4);
  const stride = columns * kCellWidth * 4;
  for (let y = 0; y < kCellHeight; ++y) {
    const start = (r * kCellHeight + y) * stride + c * kCellWidth * 4;
    cell.set(block.subarray(start, start + kCellWidth * 4), y * kCellWidth * 4);
  }
  return cell;
}

export const sameBytes = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);

// The cursor mark as the page shows it over the canvas: the cell it stands
// on, the scan lines it covers and its colour; null while it is hidden.
export async function cursorMark(page) {
  return page.evaluate((cellWidth, cellHeight) => {
    const mark = document.getElementById('cursor');
    if (mark.hidden || getComputedStyle(mark).display === 'none') return null;
    const screen = document.getElementById('screen').getBoundingClientRect();
    const box = mark.getBoundingClientRect();
    const dot = screen.width / (80 * cellWidth);
    const x = Math.round((box.left - screen.left) / dot);
    const y = Math.round((box.top - screen.top) / dot);
    return {
      row: Math.floor(y / cellHeight) + 1,
      column: x / cellWidth + 1,
      lines: [y % cellHeight, y % cellHeight + Math.round(box.height / dot) - 1],
      width: Math.round(box.width / dot),
      colour: getComputedStyle(mark).backgroundColor,
    };
  }, kCellWidth, kCellHeight);
}

// The CSS form of palette colour `n`.
export const cssColour = (n) => `rgb(${kPalette[n].join(', ')})`;

// Waits until the cursor mark has been seen both shown and hidden.
export async function waitForBlinkingMark(page, timeout = 5000) {
  await page.waitForFunction(() => {
    const seen = (window.__markSeen ||= new Set());
    seen.add(getComputedStyle(document.getElementById('cursor-layer')).opacity);
    return seen.has('1') && seen.has('0');
  }, { polling: 10, timeout });
}

// The pixels of a PNG image of 8-bit RGB or RGBA, not interlaced (as
// Chromium's screenshots are), as { width, height, rgba }.
export function decodePng(png) {
  let at = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  while (at < png.length) {
    const length = png.readUInt32BE(at);
    const type = png.toString('latin1', at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0 || (body[9] !== 2 && body[9] !== 6)) throw new Error('not an 8-bit RGB(A) PNG');
      channels = body[9] === 6 ? 4 : 3;
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = new Uint8Array(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const left = x >= channels ? pixels[y * stride + x - channels] : 0;
      const up = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const corner = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      let value = line[x];
      if (filter === 1) value += left;
      else if (filter === 2) value += up;
      else if (filter === 3) value += (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - corner;
        const [pa, pb, pc] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - corner)];
        value += pa <= pb && pa <= pc ? left : pb <= pc ? up : corner;
      }
      pixels[y * stride + x] = value & 255;
    }
  }
  const rgba = new Uint8Array(width * height * 4);
  for (let i = 0; i < width * height; ++i) {
    rgba.set(pixels.subarray(i * channels, i * channels + 3), i * 4);
    rgba[i * 4 + 3] = channels === 4 ? pixels[i * channels + 3] : 255;
  }
  return { width, height, rgba };
}
