// Loads the program's WebAssembly module: compiled while it streams in when
// the server names it application/wasm, otherwise (a server that sends
// application/octet-stream or no type at all) fetched whole as bytes and
// compiled from them, so that the site needs no special headers.

/** Whether streaming compilation surely takes the response: its Content-Type
 * is application/wasm exactly, with no parameters (some engines also refuse
 * other letter cases).
 * @param {Response} response
 * @returns {boolean} */
export function streamable(response) {
  return (response.headers.get('Content-Type') || '').trim() === 'application/wasm';
}

/** Fetches and compiles the module at `url`; rejects with an Error that
 * names the file and the reason (an HTTP status, a network fault, bytes
 * that are no module).
 * @param {string} url
 * @param {{fetch?: typeof fetch, wasm?: typeof WebAssembly}} [using] stand-ins for tests
 * @returns {Promise<WebAssembly.Module>} */
export async function compileModule(url, using = {}) {
  const get = using.fetch || ((...args) => fetch(...args));
  const wasm = using.wasm || WebAssembly;
  let response;
  try {
    response = await get(url);
  } catch (error) {
    throw new Error(`${url}: ${error.message || error}`);
  }
  if (!response.ok) throw new Error(`${url}: ${response.status} ${response.statusText}`.trimEnd());
  try {
    if (wasm.compileStreaming && streamable(response)) {
      return await wasm.compileStreaming(response);
    }
    return await wasm.compile(await response.arrayBuffer());
  } catch (error) {
    throw new Error(`${url}: ${error.message || error}`);
  }
}

/** Runs the classic script at `url` once more (after a failed load of the
 * page's own tag for it); rejects with an Error that names it.
 * @param {string} url
 * @returns {Promise<void>} */
export function loadScript(url) {
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = url;
    script.onload = () => resolve();
    script.onerror = () => {
      script.remove();
      reject(new Error(`${url} could not be loaded`));
    };
    document.head.appendChild(script);
  });
}
