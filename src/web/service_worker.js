// @ts-check
// The site's service worker: at its install it keeps every file of its build
// in a cache named for the build and the worker's scope, and from then on
// serves the page from it, with or without a network. kBuild, written in
// when the site is built, names the build and lists each file with its
// SHA-256 digest.
// Invariants: the cache that serves holds the files of one build, each
// checked against its digest; a worker of another build leaves it alone
// until it takes over, and then deletes it; caches of other scopes (another
// copy of the site on the same origin) are never touched.
'use strict';

/** @type {{cache: string, files: Object<string, string>}} */
// @ts-ignore: the build writes the value in
const kBuild = null;  // the build's cache and files

const sw = /** @type {ServiceWorkerGlobalScope} */ (/** @type {unknown} */ (self));
const kCachePrefix = 'virpeloka-';
const scopePath = new URL(sw.registration.scope).pathname;
// "virpeloka-VERSION-HASH SCOPE": the scope after the first space.
const cacheName = `${kBuild.cache} ${scopePath}`;
const scopeOf = (name) => name.slice(name.indexOf(' ') + 1);

const fileUrl = (name) => new URL(name, sw.registration.scope).href;
// The page is asked for by its scope's own address, as a visit opens it, so
// that the browser's HTTP cache already holds it.
const fetchUrl = (name) => (name === 'index.html' ? sw.registration.scope : fileUrl(name));

const hex = (buffer) => [...new Uint8Array(buffer)].map((byte) => byte.toString(16).padStart(2, '0')).join('');

// The bytes of one file of the build: what the HTTP cache holds from the
// page's own load (a first visit sends nothing twice), else, or when that
// is of another build, from the network; null when neither has this build's.
async function buildFile(name, digest) {
  for (const cache of /** @type {RequestCache[]} */ (['force-cache', 'no-store'])) {
    const response = await fetch(fetchUrl(name), { cache });
    if (!response.ok) throw new Error(`${name}: ${response.status}`);
    const bytes = await response.arrayBuffer();
    if (hex(await crypto.subtle.digest('SHA-256', bytes)) === digest) return { response, bytes };
  }
  return null;
}

// Keeps every file of the build, or fails (and keeps nothing) when one is
// missing or of another build: then the worker that serves now goes on
// serving.
async function fill() {
  const cache = await caches.open(cacheName);
  try {
    await Promise.all(Object.entries(kBuild.files).map(async ([name, digest]) => {
      const file = await buildFile(name, digest);
      if (!file) throw new Error(`${name} is not of the build ${kBuild.cache}`);
      // The bytes are decoded: a Content-Encoding or Content-Length of the
      // wire would misdescribe them.
      const headers = new Headers(file.response.headers);
      headers.delete('Content-Encoding');
      headers.delete('Content-Length');
      await cache.put(fileUrl(name), new Response(file.bytes, { headers }));
    }));
  } catch (error) {
    await caches.delete(cacheName);
    throw error;
  }
}

// The name of the site's file that `request` asks for, or null for anything
// else (another origin, a file the build does not have, a write).
function siteFile(request) {
  if (request.method !== 'GET') return null;
  const url = new URL(request.url);
  if (url.origin !== sw.location.origin || !url.pathname.startsWith(scopePath)) return null;
  let name = decodeURIComponent(url.pathname.slice(scopePath.length));
  if (name === '' && request.mode === 'navigate') name = 'index.html';
  return Object.prototype.hasOwnProperty.call(kBuild.files, name) ? name : null;
}

sw.addEventListener('install', (event) => event.waitUntil(fill()));

// Taking over: the caches of this scope's other builds go, and the open
// pages come under this worker (a first visit's page among them).
sw.addEventListener('activate', (event) => event.waitUntil((async () => {
  for (const name of await caches.keys()) {
    if (name.startsWith(kCachePrefix) && scopeOf(name) === scopePath && name !== cacheName) {
      await caches.delete(name);
    }
  }
  await sw.clients.claim();
})()));

// A page with nothing typed yet asks a waiting worker to take over at once.
sw.addEventListener('message', (event) => {
  if (event.data === 'activate') sw.skipWaiting();
});

sw.addEventListener('fetch', (event) => {
  const name = siteFile(event.request);
  if (name === null) return;
  event.respondWith((async () => {
    const cache = await caches.open(cacheName);
    return (await cache.match(fileUrl(name))) || fetch(event.request);
  })());
});
