// @ts-check
// The row of keys that a phone's keyboard lacks, for touch screens: each
// button sends its key as a press and a release and leaves the focus (and so
// the soft keyboard) where it was.

/**
 * The keys of the row: a label, what a screen reader calls it (beginning
 * with the label, so that a voice-control user can say what they see), and
 * the key: a key's role (the program names the browser's key for it) or a
 * character, with Ctrl or not.
 * @param {import('./words.js').Words} words
 * @returns {{label: string, name: string, key: string, ctrl?: boolean}[]}
 */
export function touchKeys(words) {
  return [
    { label: 'Esc', name: 'Esc (Escape)', key: 'escape' },
    { label: 'Tab', name: 'Tab', key: 'tab' },
    { label: 'Ins', name: 'Ins (Insert)', key: 'insert' },
    { label: 'Del', name: 'Del (Delete)', key: 'delete' },
    { label: 'Home', name: 'Home', key: 'home' },
    { label: 'End', name: 'End', key: 'end' },
    { label: '\u2190', name: words.left, key: 'left' },
    { label: '\u2192', name: words.right, key: 'right' },
    { label: words.keyBar, name: words.keyBarName, key: 't', ctrl: true },
    { label: 'Break', name: words.breakName, key: 'c', ctrl: true },
  ];
}

/** The name the layout places a touch key by.
 * @param {{key: string}} touchKey @returns {string} */
export const touchKeyName = (touchKey) => `touch-${touchKey.key}`;

/**
 * Fills `row` with the touch keys.
 * @param {HTMLElement} row
 * @param {import('./words.js').Words} words
 * @param {import('./keyboard.js').Keyboard} keyboard
 * @param {() => void} refocus puts the focus back where it was
 * @returns {Map<string, HTMLButtonElement>} the buttons by name for the layout
 */
export function makeTouchKeys(row, words, keyboard, refocus) {
  row.replaceChildren();
  const buttons = new Map();
  for (const touchKey of touchKeys(words)) {
    const button = row.appendChild(document.createElement('button'));
    button.type = 'button';
    button.textContent = touchKey.label;
    if (touchKey.name !== touchKey.label) button.setAttribute('aria-label', touchKey.name);
    button.dataset.key = keyboard.rules.named.get(touchKey.key) ?? touchKey.key;
    // Keeps the focus where it is, so that the soft keyboard stays up or down.
    button.addEventListener('pointerdown', (event) => event.preventDefault());
    button.addEventListener('click', () => {
      pressTouchKey(keyboard, touchKey);
      refocus();
    });
    buttons.set(touchKeyName(touchKey), button);
  }
  return buttons;
}

/**
 * Sends one touch key, pressed and let go.
 * @param {import('./keyboard.js').Keyboard} keyboard
 * @param {{key: string, ctrl?: boolean}} touchKey
 */
export function pressTouchKey(keyboard, touchKey) {
  const ctrl = touchKey.ctrl ? keyboard.rules.ctrl : 0;
  if ([...touchKey.key].length === 1) {
    keyboard.send(touchKey.key.codePointAt(0) ?? 0, ctrl, keyboard.rules.press, 0);
    keyboard.send(touchKey.key.codePointAt(0) ?? 0, ctrl, keyboard.rules.release, 0);
  } else {
    keyboard.pressRole(touchKey.key, ctrl);
  }
}
