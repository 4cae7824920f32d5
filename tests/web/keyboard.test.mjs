// The keyboard without a browser: key events, soft keyboards' edits,
// compositions and keyCode 229 keys, sent to a fake document and a fake
// hidden input, and the program's key events they make, in order.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { Keyboard, keyRules } from '../../src/web/keyboard.js';

// An event target that keeps its listeners and hands events to them.
class FakeTarget {
  constructor() {
    this.listeners = new Map();
  }

  addEventListener(type, listener) {
    if (!this.listeners.has(type)) this.listeners.set(type, []);
    this.listeners.get(type).push(listener);
  }

  dispatch(type, fields = {}) {
    const event = { type, defaultPrevented: false, preventDefault() { this.defaultPrevented = true; }, ...fields };
    for (const listener of this.listeners.get(type) ?? []) listener(event);
    return event;
  }
}

// The hidden input: its value and selection, as the keyboard keeps them.
class FakeInput extends FakeTarget {
  constructor() {
    super();
    this.value = '';
    this.selectionStart = 0;
    this.selectionEnd = 0;
  }

  setSelectionRange(start, end) {
    this.selectionStart = start;
    this.selectionEnd = end;
  }
}

const kCodes = { Enter: 13, Backspace: 8, Delete: 83, Escape: 27, Shift: 300, ArrowLeft: 75 };
const rules = keyRules({
  keys: kCodes,
  roles: { enter: 'Enter', backspace: 'Backspace', delete: 'Delete', escape: 'Escape', shift: 'Shift', left: 'ArrowLeft' },
  modifiers: { shift: 1, alt: 2, ctrl: 4 },
  events: { press: 0, repeat: 1, release: 2 },
});
const names = Object.fromEntries(Object.entries(kCodes).map(([name, code]) => [code, name]));

// A keyboard on fakes, and the key presses it sent as text: a character, or
// a key's name in brackets.
function rig() {
  const document = new FakeTarget();
  const input = new FakeInput();
  const sent = [];
  const keyboard = new Keyboard(document, input, rules, (code, modifiers, event) => {
    if (event === rules.press) sent.push(names[code] ? `[${names[code]}]` : String.fromCodePoint(code));
    return true;
  });
  const key = (type, key, more = {}) => document.dispatch(type, {
    key, keyCode: 0, location: 0, repeat: false, isComposing: false, shiftKey: false, altKey: false, ctrlKey: false,
    metaKey: false, getModifierState: () => false, ...more,
  });
  return { document, input, sent, keyboard, key };
}

test('soft keyboards\' edits, compositions and keyCode 229 keys become the keys typed, each once', () => {
  const edit = (inputType, data = null) => ['beforeinput', { inputType, data, isComposing: false }];
  const k229 = (type, name) => ['key', type, name, { keyCode: 229 }];
  const cases = [
    // [steps, keys sent]
    [[edit('insertText', 'ab')], 'ab'],
    [[edit('insertLineBreak')], '[Enter]'],
    [[edit('deleteContentBackward'), edit('deleteContentForward')], '[Backspace][Delete]'],
    [[edit('insertFromPaste', '1\n2')], '1[Enter]2'],
    // A composition sends its differences; its end sends nothing again.
    [[['compositionstart', {}], ['compositionupdate', { data: 'k' }], ['compositionupdate', { data: 'ki' }],
      ['compositionupdate', { data: 'kisa' }], ['compositionupdate', { data: 'kissa' }], ['compositionend', { data: 'kissa' }]],
    'kisa[Backspace]sa'],
    // Composition edits and keys while composing are the composition's.
    [[['compositionstart', {}], ['beforeinput', { inputType: 'insertCompositionText', data: 'x', isComposing: true }],
      ['key', 'keydown', 'x', { isComposing: true }], ['compositionend', { data: 'x' }]], 'x'],
    // A keyCode 229 Backspace with its edit: once; without an edit, its keyup sends it.
    [[k229('keydown', 'Backspace'), edit('deleteContentBackward'), k229('keyup', 'Backspace')], '[Backspace]'],
    [[k229('keydown', 'Backspace'), k229('keyup', 'Backspace')], '[Backspace]'],
    [[k229('keydown', 'Enter'), edit('insertLineBreak'), k229('keyup', 'Enter')], '[Enter]'],
    // One that names no key is the edit's alone.
    [[k229('keydown', 'Unidentified'), edit('insertText', '2'), k229('keyup', 'Unidentified')], '2'],
    // Key events of a physical keyboard.
    [[['key', 'keydown', 'a', {}], ['key', 'keyup', 'a', {}], ['key', 'keydown', 'Escape', {}]], 'a[Escape]'],
    [[['key', 'keydown', 'Shift', { shiftKey: true }], ['key', 'keydown', 'A', { shiftKey: true }]], '[Shift]a'],
  ];
  for (const [steps, expected] of cases) {
    const { input, sent, key } = rig();
    for (const [type, ...rest] of steps) {
      if (type === 'key') key(...rest);
      else input.dispatch(type, rest[0]);
    }
    assert.equal(sent.join(''), expected, JSON.stringify(steps));
    assert.equal(input.value, ' ', 'the input is back at rest');
  }
});

test('the browser keeps its own keys; the game\'s are taken from it', () => {
  const { key } = rig();
  assert.equal(key('keydown', 'F6').defaultPrevented, false);
  assert.equal(key('keydown', '+', { ctrlKey: true }).defaultPrevented, false);
  assert.equal(key('keydown', 'Enter').defaultPrevented, true);
  assert.equal(key('keydown', 'a').defaultPrevented, true);
});

test('keys sent by role, and a role the program does not name', () => {
  const { keyboard, sent } = rig();
  assert.equal(keyboard.pressRole('left'), true);
  assert.equal(keyboard.pressRole('backspace'), true);
  assert.equal(keyboard.pressRole('home'), false);
  assert.deepEqual(sent, ['[ArrowLeft]', '[Backspace]']);
});
