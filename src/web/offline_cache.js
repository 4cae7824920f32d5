// @ts-check
// Keeps the site playable offline: registers the service worker, which keeps
// every file of its build, and brings a newer build in only while the page
// is idle (nothing typed into its run), by reloading into it; a run in
// progress keeps its build, and the newer one takes over at the next load.
// Service workers need a secure context: https, or http from 127.0.0.1 or
// localhost. Elsewhere the page plays from the network alone.

/** Registers the worker; `idle` says whether the page may reload now.
 * @param {() => boolean} idle
 * @returns {Promise<ServiceWorkerRegistration|null>} */
export async function startOfflineCache(idle) {
  const workers = navigator.serviceWorker;
  if (!workers || !window.isSecureContext) return null;
  // A page that a worker serves: a change of worker means a newer build.
  // Without one (a first visit) the first worker to take over has this
  // build; any after it, a newer one.
  let controlled = workers.controller !== null;
  let reloading = false;
  workers.addEventListener('controllerchange', () => {
    if (!controlled) {
      controlled = true;
      return;
    }
    if (reloading) return;
    reloading = true;
    window.location.reload();
  });
  let registration;
  try {
    registration = await workers.register('service-worker.js');
  } catch (error) {
    return null;  // no offline play here: the page still plays
  }
  const takeOver = (worker) => {
    if (worker && idle()) worker.postMessage('activate');
  };
  takeOver(registration.waiting);
  registration.addEventListener('updatefound', () => {
    const worker = registration.installing;
    worker?.addEventListener('statechange', () => {
      if (worker.state === 'installed') takeOver(worker);
    });
  });
  return registration;
}
