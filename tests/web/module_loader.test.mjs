// The module loader without a browser: which responses compile while they
// stream and which as bytes, and the reasons it gives when a load fails.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { compileModule } from '../../src/web/module_loader.js';

// The smallest module: the magic number and version 1.
const kModule = new Uint8Array([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0]);

// WebAssembly with its two ways of compiling counted.
function countingWasm() {
  const used = { streaming: 0, bytes: 0 };
  return {
    used,
    wasm: {
      compileStreaming: (response) => { ++used.streaming; return WebAssembly.compileStreaming(response); },
      compile: (bytes) => { ++used.bytes; return WebAssembly.compile(bytes); },
    },
  };
}

test('a module compiles while it streams only when served as application/wasm', async () => {
  for (const [type, way] of [
    ['application/wasm', 'streaming'],
    ['Application/WASM', 'bytes'],
    ['application/wasm; charset=binary', 'bytes'],  // streaming takes no parameters
    ['application/octet-stream', 'bytes'],
    ['text/plain; charset=utf-8', 'bytes'],
    [null, 'bytes'],
  ]) {
    const { used, wasm } = countingWasm();
    const headers = type === null ? {} : { 'Content-Type': type };
    const fetch = async () => new Response(kModule, { headers });
    const compiled = await compileModule('game.wasm', { fetch, wasm });
    assert.ok(compiled instanceof WebAssembly.Module, String(type));
    assert.deepEqual(used, { streaming: way === 'streaming' ? 1 : 0, bytes: way === 'bytes' ? 1 : 0 }, String(type));
  }
});

test('without streaming compilation the module compiles from its bytes', async () => {
  const fetch = async () => new Response(kModule, { headers: { 'Content-Type': 'application/wasm' } });
  const compiled = await compileModule('game.wasm', { fetch, wasm: { compile: (b) => WebAssembly.compile(b) } });
  assert.ok(compiled instanceof WebAssembly.Module);
});

test('a failed load names the file and the reason', async () => {
  const wasm = { compile: (b) => WebAssembly.compile(b), compileStreaming: (r) => WebAssembly.compileStreaming(r) };
  for (const [fetch, reason] of [
    [async () => new Response('gone', { status: 404, statusText: 'Not Found' }), /^game\.wasm: 404 Not Found$/],
    [async () => new Response('', { status: 503 }), /^game\.wasm: 503$/],
    [async () => { throw new TypeError('Failed to fetch'); }, /^game\.wasm: Failed to fetch$/],
    [async () => new Response('<html>', { headers: { 'Content-Type': 'text/html' } }), /^game\.wasm: .+/],
    [async () => new Response('<html>', { headers: { 'Content-Type': 'application/wasm' } }), /^game\.wasm: .+/],
  ]) {
    await assert.rejects(compileModule('game.wasm', { fetch, wasm }), { message: reason });
  }
});
