// @ts-check
// The row of keys that a phone's keyboard lacks, for touch screens: each
// button sends its key as a press and a release and leaves the focus (and so
// the soft keyboard) where it was.

/**
 * The keys of the row: a label, what a screen reader calls it, and the key:
 * a key name of the key rules or a character, with Ctrl or not.
 * @type {{label: string, name: string, key: string, ctrl?: boolean}[]}
 */
export const kTouchKeys = [
  { label: 'Esc', name: 'Escape', key: 'Escape' },
  { label: 'Tab', name: 'Tab', key: 'Tab' },
  { label: 'Ins', name: 'Insert', key: 'Insert' },
  { label: 'Del', name: 'Delete', key: 'Delete' },
  { label: 'Home', name: 'Home', key: 'Home' },
  { label: 'End', name: 'End', key: 'End' },
  { label: '\u2190', name: 'Left', key: 'ArrowLeft' },
  { label: '\u2192', name: 'Right', key: 'ArrowRight' },
  { label: 'F-keys', name: 'Function key bar (Ctrl+T)', key: 't', ctrl: true },
  { label: 'Break', name: 'Break (Ctrl+C)', key: 'c', ctrl: true },
];

/**
 * Fills `row` with the touch keys.
 * @param {HTMLElement} row
 * @param {import('./keyboard.js').Keyboard} keyboard
 * @param {() => void} refocus puts the focus back on the game's input
 */
export function makeTouchKeys(row, keyboard, refocus) {
  row.replaceChildren();
  for (const touchKey of kTouchKeys) {
    const button = row.appendChild(document.createElement('button'));
    button.type = 'button';
    button.textContent = touchKey.label;
    button.setAttribute('aria-label', touchKey.name);
    button.dataset.key = touchKey.key;
    // Keeps the focus on the game's input, so that the soft keyboard stays.
    button.addEventListener('pointerdown', (event) => event.preventDefault());
    button.addEventListener('click', () => {
      const ctrl = touchKey.ctrl ? keyboard.rules.ctrl : 0;
      if ([...touchKey.key].length === 1) {
        keyboard.send(touchKey.key.codePointAt(0), ctrl, keyboard.rules.press, 0);
        keyboard.send(touchKey.key.codePointAt(0), ctrl, keyboard.rules.release, 0);
      } else {
        keyboard.pressName(touchKey.key, ctrl);
      }
      refocus();
    });
  }
}
