// @ts-check
// Reads the binaries that the page carries inline (the program's
// WebAssembly module and the font), as src/web/make_site_page.py writes
// them: raw-text blocks in form "hex" (two digits a byte), "bytes" (each
// byte its own character, the escape '~' before NUL, CR, '<' and '~'
// written 0x40 above) or "base64"; decoded natively where the browser can
// (Uint8Array.fromHex, fromBase64).

const kEscape = 0x7e;
const kShift = 0x40;

/** The bytes a block's text carries in `form`.
 * @param {string} text
 * @param {string} form "hex", "bytes" or "base64"
 * @returns {Uint8Array<ArrayBuffer>} */
export function decodeInline(text, form) {
  const native = /** @type {any} */ (Uint8Array);
  if (form === 'hex') {
    if (native.fromHex) return native.fromHex(text);
    if (text.length % 2 || /[^0-9a-fA-F]/.test(text)) throw new Error('not hex digits');
    const bytes = new Uint8Array(text.length / 2);
    for (let i = 0; i < bytes.length; ++i) bytes[i] = parseInt(text.substr(2 * i, 2), 16);
    return bytes;
  }
  if (form === 'base64') {
    if (native.fromBase64) return native.fromBase64(text);
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }
  if (form !== 'bytes') throw new Error(`no such form: ${form}`);
  const bytes = new Uint8Array(text.length);
  let length = 0;
  for (let i = 0; i < text.length; ++i) {
    let code = text.charCodeAt(i);
    if (code === kEscape) code = text.charCodeAt(++i) - kShift;
    if (!(code >= 0 && code <= 255)) throw new Error(`not a byte at ${i}`);
    bytes[length++] = code;
  }
  return bytes.subarray(0, length);
}

/** The bytes of the page's block `id`; rejects with an Error naming it.
 * @param {Document} document
 * @param {string} id
 * @returns {Uint8Array<ArrayBuffer>} */
export function inlineBytes(document, id) {
  const block = /** @type {HTMLElement|null} */ (document.getElementById(id));
  if (!block) throw new Error(`${id}: not in the page`);
  try {
    return decodeInline(block.textContent || '', block.dataset.form || 'hex');
  } catch (error) {
    throw new Error(`${id}: ${error.message || error}`);
  }
}

/** Compiles the module in the page's block `id`; rejects with an Error that
 * names it and the reason (bytes that are no module, a policy that forbids
 * compiling).
 * @param {Document} document
 * @param {string} id
 * @param {typeof WebAssembly} [wasm] a stand-in for tests
 * @returns {Promise<WebAssembly.Module>} */
export async function compileInline(document, id, wasm = WebAssembly) {
  const bytes = inlineBytes(document, id);
  try {
    return await wasm.compile(bytes);
  } catch (error) {
    throw new Error(`${id}: ${error.message || error}`);
  }
}
