// The site's service worker: at its install it keeps every file of its build
// in a cache named for the build, and from then on serves the page from it,
// with or without a network. kBuild, written in when the site is built,
// names the cache and lists each file with its SHA-256 digest.
// Invariant: the cache that serves holds the files of one build, each
// checked against its digest; a worker of another build leaves it alone
// until it takes over, and then deletes it.
'use strict';

const kBuild = null;  // the build's cache and files

const kCachePrefix = 'virpeloka-';
const scopePath = new URL(self.registration.scope).pathname;

const fileUrl = (name) => new URL(name, self.registration.scope).href;

const hex = (buffer) => [...new Uint8Array(buffer)].map((byte) => byte.toString(16).padStart(2, '0')).join('');

// Fetches every file of the build past the HTTP cache and keeps it, or
// fails (and keeps nothing) when one is missing or of another build: then
// the worker that serves now goes on serving.
async function fill() {
  const cache = await caches.open(kBuild.cache);
  try {
    await Promise.all(Object.entries(kBuild.files).map(async ([name, digest]) => {
      const response = await fetch(fileUrl(name), { cache: 'no-store' });
      if (!response.ok) throw new Error(`${name}: ${response.status}`);
      const bytes = await response.arrayBuffer();
      if (hex(await crypto.subtle.digest('SHA-256', bytes)) !== digest) {
        throw new Error(`${name} is not of the build ${kBuild.cache}`);
      }
      // The bytes are decoded: a Content-Encoding or Content-Length of the
      // wire would misdescribe them.
      const headers = new Headers(response.headers);
      headers.delete('Content-Encoding');
      headers.delete('Content-Length');
      await cache.put(fileUrl(name), new Response(bytes, { headers }));
    }));
  } catch (error) {
    await caches.delete(kBuild.cache);
    throw error;
  }
}

// The name of the site's file that `request` asks for, or null for anything
// else (another origin, a file the build does not have, a write).
function siteFile(request) {
  if (request.method !== 'GET') return null;
  const url = new URL(request.url);
  if (url.origin !== self.location.origin || !url.pathname.startsWith(scopePath)) return null;
  let name = decodeURIComponent(url.pathname.slice(scopePath.length));
  if (name === '' && request.mode === 'navigate') name = 'index.html';
  return Object.prototype.hasOwnProperty.call(kBuild.files, name) ? name : null;
}

self.addEventListener('install', (event) => event.waitUntil(fill()));

// Taking over: the caches of other builds go, and the open pages come under
// this worker (a first visit's page among them).
self.addEventListener('activate', (event) => event.waitUntil((async () => {
  for (const name of await caches.keys()) {
    if (name.startsWith(kCachePrefix) && name !== kBuild.cache) await caches.delete(name);
  }
  await self.clients.claim();
})()));

// A page with nothing typed yet asks a waiting worker to take over at once.
self.addEventListener('message', (event) => {
  if (event.data === 'activate') self.skipWaiting();
});

self.addEventListener('fetch', (event) => {
  const name = siteFile(event.request);
  if (name === null) return;
  event.respondWith((async () => {
    const cache = await caches.open(kBuild.cache);
    return (await cache.match(fileUrl(name))) || fetch(event.request);
  })());
});
