// Lighthouse's accessibility and SEO audits of the built site, as a phone
// opens it: both score 100, and the names of the controls begin with their
// visible labels (label-in-name).
import assert from 'node:assert/strict';
import { test } from 'node:test';
import lighthouse from 'lighthouse';
import { launchBrowser, serveSite } from './browser.mjs';

test('Lighthouse: accessibility and SEO 100, label-in-name passes', { timeout: 120000 }, async () => {
  const server = await serveSite();
  const chromium = await launchBrowser();
  try {
    const page = await chromium.browser.newPage();
    const result = await lighthouse(server.url, {
      output: 'json', logLevel: 'error', onlyCategories: ['accessibility', 'seo'], formFactor: 'mobile',
      screenEmulation: { mobile: true, width: 390, height: 844, deviceScaleFactor: 3, disabled: false },
    }, undefined, page);
    const { categories, audits } = result.lhr;
    const failed = Object.values(audits).filter((audit) => audit.score !== null && audit.score < 1 &&
      audit.scoreDisplayMode === 'binary').map((audit) => `${audit.id}: ${audit.title}`);
    assert.equal(categories.accessibility.score, 1, `accessibility ${categories.accessibility.score}: ${failed.join('; ')}`);
    assert.equal(categories.seo.score, 1, `SEO ${categories.seo.score}: ${failed.join('; ')}`);
    assert.equal(audits['label-content-name-mismatch'].score ?? 1, 1, JSON.stringify(audits['label-content-name-mismatch'].details));
  } finally {
    await chromium.close();
    await server.close();
  }
});
