// @ts-check
// The answer pad for touch screens: the digits the story asks for, Enter
// and Backspace as large keys, and a key that brings the soft keyboard up
// for any other answer. Its keys never take the focus, so the soft keyboard
// stays down unless the player asks for it.

/**
 * The pad's keys: a name for the layout, the label, the spoken name where
 * the label alone would not do, and what it sends: a character, a key name
 * role, or nothing (the keyboard key).
 * @param {import('./words.js').Words} words
 * @returns {{name: string, label: string, spoken?: string, text?: string, key?: string}[]}
 */
export function padKeys(words) {
  return [
    { name: 'pad-1', label: '1', text: '1' },
    { name: 'pad-2', label: '2', text: '2' },
    { name: 'pad-3', label: '3', text: '3' },
    { name: 'pad-4', label: '4', text: '4' },
    { name: 'pad-backspace', label: '\u232B', spoken: words.backspace, key: 'backspace' },
    { name: 'pad-enter', label: '\u21B5', spoken: words.enter, key: 'enter' },
    { name: 'pad-keyboard', label: '\u2328', spoken: words.keyboard },
  ];
}

/**
 * Fills `group` with the pad's keys.
 * @param {HTMLElement} group
 * @param {import('./words.js').Words} words
 * @param {import('./keyboard.js').Keyboard} keyboard
 * @param {() => void} openKeyboard brings the soft keyboard up
 * @returns {Map<string, HTMLButtonElement>} the buttons by name
 */
export function makeAnswerPad(group, words, keyboard, openKeyboard) {
  group.replaceChildren();
  const buttons = new Map();
  for (const padKey of padKeys(words)) {
    const button = group.appendChild(document.createElement('button'));
    button.type = 'button';
    button.textContent = padKey.label;
    if (padKey.spoken) button.setAttribute('aria-label', padKey.spoken);
    button.dataset.pad = padKey.name;
    button.addEventListener('pointerdown', (event) => event.preventDefault());
    button.addEventListener('click', () => {
      if (padKey.text) keyboard.pressText(padKey.text);
      else if (padKey.key) keyboard.pressRole(padKey.key);
      else openKeyboard();
    });
    buttons.set(padKey.name, button);
  }
  return buttons;
}
