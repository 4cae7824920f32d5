// @ts-check
// The page's keys: key events and what the hidden input receives (dead keys,
// input methods, soft keyboards) turned into the program's key events, and
// the keys left to the browser.

/**
 * The key rules' numbers as the program hands them over at start.
 * @typedef {object} KeyRules
 * @property {Map<string, number>} keys key codes by the browser's names of
 *   the keys that type no text (a modifier on the right with ".right")
 * @property {Map<string, string>} named the browser's names of the keys that
 *   the page's own keys send, by role (backspace, enter, delete, escape, tab,
 *   insert, home, end, left, right, shift)
 * @property {number} shift
 * @property {number} alt
 * @property {number} ctrl
 * @property {number} press
 * @property {number} repeat
 * @property {number} release
 */

/**
 * One key for the program.
 * @typedef {{code: number, modifiers: number, shifted: number}} Key
 */

/**
 * The key rules from the program's start facts.
 * @param {{keys: Object<string, number>, roles?: Object<string, string>, modifiers: Object<string, number>, events: Object<string, number>}} facts
 * @returns {KeyRules}
 */
export function keyRules(facts) {
  return /** @type {KeyRules} */ ({
    keys: new Map(Object.entries(facts.keys)), named: new Map(Object.entries(facts.roles ?? {})),
    ...facts.modifiers, ...facts.events,
  });
}

/**
 * Whether a key event belongs to the browser, not the game: zoom
 * (Ctrl with plus, minus or 0), full screen (F11), the developer tools (F12,
 * Ctrl+Shift+I or J) and F6, which moves the focus out of the page. F6, F11
 * and F12 alone do nothing in the game (with a modifier they beep, and stay
 * with it); Ctrl+minus would beep and Ctrl+Shift+I and J are twins of Tab
 * and Ctrl+J, which zoom and the developer tools are worth more than.
 * @param {{key: string, code?: string, ctrlKey: boolean, shiftKey: boolean, altKey: boolean, metaKey: boolean}} event
 * @returns {boolean}
 */
export function isBrowserKey(event) {
  const { key } = event;
  const plain = !event.ctrlKey && !event.altKey && !event.shiftKey && !event.metaKey;
  if (key === 'F6' || key === 'F11' || key === 'F12') return plain;
  if (!event.ctrlKey || event.altKey) return false;
  if (['+', '-', '=', '0', '_'].includes(key) || ['NumpadAdd', 'NumpadSubtract', 'Numpad0'].includes(event.code)) return true;
  return event.shiftKey && (key === 'I' || key === 'J' || key === 'i' || key === 'j');
}

/**
 * The key of a key event, or null for a key the game does not take from the
 * event: dead keys and input methods (their text comes through the hidden
 * input), keys the PC keyboard has not, and anything with the system's own
 * modifier (Meta, Command) held.
 * @param {{key: string, location: number, shiftKey: boolean, altKey: boolean, ctrlKey: boolean, metaKey: boolean, getModifierState(name: string): boolean}} event
 * @param {KeyRules} rules
 * @returns {Key|null}
 */
export function keyOf(event, rules) {
  if (event.metaKey) return null;
  let modifiers = (event.shiftKey ? rules.shift : 0) | (event.altKey ? rules.alt : 0) |
    (event.ctrlKey ? rules.ctrl : 0);
  const key = event.key;
  const right = `${key}.right`;
  const name = event.location === 2 && rules.keys.has(right) ? right : key;
  if (rules.keys.has(name)) return { code: rules.keys.get(name), modifiers, shifted: 0 };
  if ([...key].length !== 1) return null;
  // AltGr is Ctrl+Alt on some systems; what it types is a plain character.
  if (event.getModifierState('AltGraph')) modifiers &= ~(rules.ctrl | rules.alt);
  const typed = key.codePointAt(0);
  const lower = key.toLowerCase();
  const unshifted = modifiers & rules.shift && [...lower].length === 1 ? lower.codePointAt(0) : typed;
  return { code: unshifted, modifiers, shifted: modifiers & rules.shift ? typed : 0 };
}

/**
 * What a changed composition sends: the characters of `before` that `after`
 * no longer has (as Backspaces), then the new characters of `after`.
 * @param {string} before
 * @param {string} after
 * @returns {{backspaces: number, text: string}}
 */
export function compositionDifference(before, after) {
  const old = [...before];
  const now = [...after];
  let same = 0;
  while (same < old.length && same < now.length && old[same] === now[same]) ++same;
  return { backspaces: old.length - same, text: now.slice(same).join('') };
}

/**
 * The keys (single characters, or by role: enter, backspace, delete) that an
 * edit of the hidden input stands for, outside a composition; null for an
 * edit the page leaves alone (composition text comes by its own events).
 * @param {string} inputType
 * @param {string|null} data
 * @returns {string[]|null}
 */
export function inputKeys(inputType, data) {
  switch (inputType) {
    case 'insertText':
    case 'insertReplacementText':
    case 'insertFromPaste':
    case 'insertFromDrop':
      return [...(data ?? '')].map((c) => (c === '\n' || c === '\r' ? 'enter' : c));
    case 'insertLineBreak':
    case 'insertParagraph':
      return ['enter'];
    default:
      if (inputType.startsWith('delete') && !inputType.includes('Composition')) {
        return [inputType.endsWith('Forward') ? 'delete' : 'backspace'];
      }
      return null;
  }
}

// What the hidden input holds between edits, all of it selected: a selection
// shows no caret, so a focused input wakes no caret blink while the game
// waits, and a soft keyboard's Backspace always has something to delete.
const kRestingText = ' ';

// The keys, by role, that a soft keyboard's keydown with keyCode 229 may
// name: the edit that follows it (if one does) stands for that key.
const kHeldRoles = ['backspace', 'delete', 'enter'];

// Takes the page's key events and the hidden input's edits and sends them to
// the program as key events, in order, each once. Invariant: `composed` is
// what of the current composition has been sent (only characters the screen
// can show); outside a composition the input holds kRestingText, selected.
export class Keyboard {
  /**
   * @param {EventTarget} target what key events come to (the document)
   * @param {HTMLInputElement} input the hidden input
   * @param {KeyRules} rules
   * @param {(code: number, modifiers: number, event: number, shifted: number) => boolean} send
   *   hands one key event to the program; false when no run takes it
   */
  constructor(target, input, rules, send) {
    this.input = input;
    this.rules = rules;
    this.send = send;
    /** @type {Map<string, string>} the role of each held key, by the browser's name */
    this.heldRoles = new Map(kHeldRoles.filter((role) => rules.named.has(role))
      .map((role) => [/** @type {string} */ (rules.named.get(role)), role]));
    /** @type {(character: string) => boolean} */
    this.canShow = () => true;
    this.composing = false;
    this.composed = '';
    /** @type {string|null} a keyCode 229 key down whose edit has not come */
    this.heldKey = null;
    target.addEventListener('keydown', (event) => this.onKey(/** @type {KeyboardEvent} */ (event)));
    target.addEventListener('keyup', (event) => this.onKey(/** @type {KeyboardEvent} */ (event)));
    input.addEventListener('beforeinput', (event) => this.onBeforeInput(/** @type {InputEvent} */ (event)));
    input.addEventListener('compositionstart', () => {
      this.composing = true;
      this.composed = '';
    });
    input.addEventListener('compositionupdate', (event) => this.compose(/** @type {CompositionEvent} */ (event).data ?? ''));
    input.addEventListener('compositionend', (event) => {
      this.compose(/** @type {CompositionEvent} */ (event).data ?? '');
      this.composing = false;
      this.composed = '';
      this.rest();
    });
    // Anything that still reached the input's value (a browser without
    // cancellable edits) is taken as typed text.
    input.addEventListener('input', () => {
      if (this.composing || input.value === kRestingText) return;
      const text = input.value;
      this.rest();
      for (const character of text) this.pressText(character);
    });
    input.addEventListener('focus', () => this.rest());
    input.addEventListener('selectionchange', () => this.rest());
    input.addEventListener('pointerup', () => this.rest());
    this.rest();
  }

  // Puts the input back at rest, outside a composition.
  rest() {
    const input = this.input;
    if (this.composing) return;
    if (input.value !== kRestingText) input.value = kRestingText;
    if (input.selectionStart !== 0 || input.selectionEnd !== kRestingText.length) {
      input.setSelectionRange(0, kRestingText.length);
    }
  }

  /** @param {KeyboardEvent} event */
  onKey(event) {
    if (isBrowserKey(event)) return;
    if (event.isComposing || this.composing) return;
    if (event.keyCode === 229) {
      // A soft keyboard's key: its text comes by beforeinput. A key it names
      // is held from its keydown; the edit that comes before its keyup is
      // that key, else the keyup sends it.
      if (!this.heldRoles.has(event.key)) return;
      if (event.type === 'keydown') this.heldKey = event.key;
      else if (this.heldKey === event.key) {
        this.heldKey = null;
        this.pressName(event.key);
      }
      return;
    }
    const key = keyOf(event, this.rules);
    if (!key) return;
    const kind = event.type === 'keyup' ? this.rules.release : event.repeat ? this.rules.repeat : this.rules.press;
    if (this.send(key.code, key.modifiers, kind, key.shifted)) event.preventDefault();
  }

  /** @param {InputEvent} event */
  onBeforeInput(event) {
    if (event.isComposing || this.composing) return;
    const keys = inputKeys(event.inputType, event.data ?? event.dataTransfer?.getData('text/plain') ?? null);
    if (keys === null) return;
    event.preventDefault();
    for (const key of keys) {
      if (this.heldKey !== null && key === this.heldRoles.get(this.heldKey)) this.heldKey = null;
      if ([...key].length === 1) this.pressText(key);
      else this.pressRole(key);
    }
  }

  /** Sends the difference from what was composed to `text`. @param {string} text */
  compose(text) {
    const shown = [...text].filter((c) => this.canShow(c)).join('');
    const { backspaces, text: added } = compositionDifference(this.composed, shown);
    for (let i = 0; i < backspaces; ++i) this.pressName('Backspace');
    for (const character of added) this.pressText(character);
    this.composed = shown;
  }

  /** @param {string} character @returns {boolean} */
  pressText(character) {
    return this.send(character.codePointAt(0) ?? 0, 0, this.rules.press, 0);
  }

  /**
   * A key that types no text, by its role, pressed and let go.
   * @param {string} role
   * @param {number} [modifiers]
   * @returns {boolean}
   */
  pressRole(role, modifiers = 0) {
    const name = this.rules.named.get(role);
    return name !== undefined && this.pressName(name, modifiers);
  }

  /**
   * A key that types no text, pressed and let go, with `modifiers` held.
   * @param {string} name
   * @param {number} [modifiers]
   * @returns {boolean}
   */
  pressName(name, modifiers = 0) {
    const code = this.rules.keys.get(name);
    if (code === undefined) return false;
    const taken = this.send(code, modifiers, this.rules.press, 0);
    this.send(code, modifiers, this.rules.release, 0);
    return taken;
  }
}
