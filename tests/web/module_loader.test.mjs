// The inline binaries without a browser: what make_site_page.py writes,
// module_loader.js reads back byte for byte, in both forms; and the reasons
// it gives when a block is missing, damaged or no module. Node has no
// Uint8Array.fromHex: the script's own decoding runs here.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';
import { compileInline, decodeInline, inlineBytes } from '../../src/web/module_loader.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const tool = path.resolve(here, '../../src/web');

// The smallest module: the magic number and version 1.
const kModule = new Uint8Array([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0]);

// The block texts make_site_page.py writes for `bytes` in `form`, as the
// HTML parser would hand them over (read as UTF-8).
function encoded(bytes, form) {
  const script = `import sys; sys.path.insert(0, ${JSON.stringify(tool)}); import make_site_page as m
data = sys.stdin.buffer.read()
sys.stdout.buffer.write(m.data_block("x", data, ${JSON.stringify(form)}).encode("utf-8"))`;
  const block = execFileSync('python3', ['-c', script], { input: Buffer.from(bytes) }).toString('utf8');
  const text = block.slice(block.indexOf('>') + 1, block.lastIndexOf('</script>'));
  return text;
}

// A stand-in for the page's document holding blocks by id.
const fakeDocument = (blocks) => /** @type {any} */ ({
  getElementById: (id) => (id in blocks ? { textContent: blocks[id].text, dataset: { form: blocks[id].form } } : null),
});

test('every byte, runs of the escaped ones and the escape itself come back as written, in both forms', () => {
  const all = Uint8Array.from({ length: 256 }, (_, i) => i);
  const escapes = new Uint8Array([0, 0, 13, 10, 13, 60, 47, 115, 126, 126, 64, 126, 0x3c, 0x21, 0x2d, 0x2d]);
  for (const bytes of [all, escapes, new Uint8Array(0), kModule]) {
    for (const form of ['hex', 'bytes', 'base64']) {
      const text = encoded(bytes, form);
      // Nothing the HTML parser would change or take as the block's end.
      assert.doesNotMatch(text, /[\0\r<]/, form);
      assert.deepEqual(decodeInline(text, form), bytes, `${form} of ${bytes.length} bytes`);
    }
  }
});

test('a module compiles from its block; a missing, damaged or wrong block is named with the reason', async () => {
  const good = fakeDocument({ 'game-wasm': { text: encoded(kModule, 'bytes'), form: 'bytes' } });
  assert.ok(await compileInline(good, 'game-wasm') instanceof WebAssembly.Module);
  for (const form of ['hex', 'base64']) {
    const other = fakeDocument({ 'game-wasm': { text: encoded(kModule, form), form } });
    assert.ok(await compileInline(other, 'game-wasm') instanceof WebAssembly.Module, form);
  }
  for (const [blocks, reason] of [
    [{}, /^game-wasm: not in the page$/],
    [{ 'game-wasm': { text: '\u0100', form: 'bytes' } }, /^game-wasm: not a byte at 0$/],
    [{ 'game-wasm': { text: 'AAAA', form: 'octal' } }, /^game-wasm: no such form: octal$/],
    [{ 'game-wasm': { text: '0g', form: 'hex' } }, /^game-wasm: .+/],
    [{ 'game-wasm': { text: '<html>', form: 'bytes' } }, /^game-wasm: .+/],
  ]) {
    await assert.rejects(compileInline(fakeDocument(blocks), 'game-wasm'), { message: reason });
  }
  // A policy that forbids compiling: the reason the browser gives, named.
  const refusing = { compile: async () => { throw new Error('Refused to compile'); } };
  await assert.rejects(compileInline(good, 'game-wasm', /** @type {any} */ (refusing)),
    { message: 'game-wasm: Refused to compile' });
  assert.deepEqual(inlineBytes(fakeDocument({ f: { text: 'A~@~M~|~\u00be', form: 'bytes' } }), 'f'),
    new Uint8Array([0x41, 0, 0x0d, 0x3c, 0x7e]));
});
