// Makes the manifest's screenshots from the real page: a phone upright and
// sideways, a few answers into the story. Run after `make web`; the PNGs go
// to src/web/, from where the build copies them into the site.
//   node tests/web/make_screenshots.mjs
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser, serveSite, waitForRow } from './browser.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
// [file, width, height] at 2 device pixels a CSS px.
const kShots = [['screenshot-upright.png', 390, 844], ['screenshot-sideways.png', 844, 390]];

const server = await serveSite();
const chromium = await launchBrowser();
try {
  for (const [file, width, height] of kShots) {
    const page = await chromium.browser.newPage();
    await page.setViewport({ width, height, deviceScaleFactor: 2, isMobile: true, hasTouch: true });
    await page.goto(server.url);
    await page.waitForFunction(() => document.body.dataset.state === 'running');
    await waitForRow(page, 6, '?');
    for (const key of ['1', 'Enter']) await page.tap(`[data-pad="pad-${key === 'Enter' ? 'enter' : key}"]`);
    await waitForRow(page, 4, '?');
    await page.tap('[data-pad="pad-1"]');
    await new Promise((resolve) => setTimeout(resolve, 300));
    await writeFile(path.resolve(here, '../../src/web', file), await page.screenshot({ type: 'png' }));
    await page.close();
  }
} finally {
  await chromium.close();
  await server.close();
}
