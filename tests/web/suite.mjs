// One browser and one server for a test file, and the game opened fresh in a
// page for each test, which must leave no errors on the page.
import assert from 'node:assert/strict';
import { after, before } from 'node:test';
import { answer, launchBrowser, openGame, serveSite, walkToTheMarketHall, waitForRow } from './browser.mjs';

export { answer };

// Registers the file's start and end; returns withGame(body, { beforeLoad,
// viewport, media }), which runs `body` on a fresh page of the game.
export function gameSuite() {
  let server;
  let chromium;
  before(async () => {
    server = await serveSite();
    chromium = await launchBrowser();
  });
  after(async () => {
    await chromium?.close();
    await server?.close();
  });
  return async function withGame(body, { beforeLoad, viewport, media } = {}) {
    const page = await openGame(chromium.browser, server.url, beforeLoad, viewport, media);
    try {
      await body(page);
      assert.deepEqual(page.errors, [], 'errors on the page');
    } finally {
      await page.close();
    }
  };
}

// The café's third line, written before its one-second pause.
export const kCafeThirdLine = 'Vaan Mr.Kvirbel. Mutta Musta Yrme antaa sinulle RAHAA! Jopa 2 markkaa!';

// From the opening through the grocery and the potato to the market hall and
// its café, until the café has written its third line and pauses.
export async function walkToCafePause(page) {
  await walkToTheMarketHall(page);
  await answer(page, '4');
  await waitForRow(page, 3, kCafeThirdLine);
}
