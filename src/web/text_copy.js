// @ts-check
// The screen as text for screen readers: a copy of every row, and a polite
// live region that announces the story's new lines whole.

// What the live region says for the function-key bar instead of its numbers.
export const kKeyBarShown = 'Function key bar shown';
export const kKeyBarHidden = 'Function key bar hidden';

/**
 * The lines that changed rows make: a row written up to its last column runs
 * on into the next row when that changed too (the screen breaks long lines
 * there, even mid-word), so their texts are joined.
 * @param {{row: number, text: string, open?: boolean}[]} rows in row order,
 *   each text as wide as the screen (or a line held from before, `open`)
 * @param {number} columns
 * @returns {{text: string, lastRow: number, open: boolean}[]} each line with
 *   trailing blanks cut, its last row, and whether that row is full (the
 *   line may go on below)
 */
export function joinRows(rows, columns) {
  const lines = [];
  let line = null;
  for (const { row, text, open } of rows) {
    const full = open ?? (text.length >= columns && text[columns - 1] !== ' ');
    if (line && line.open && row === line.lastRow + 1) {
      line.text += text;
      line.lastRow = row;
      line.open = full;
    } else {
      if (line) lines.push(line);
      line = { text, lastRow: row, open: full };
    }
  }
  if (line) lines.push(line);
  for (const l of lines) l.text = l.text.replace(/ +$/, '');
  return lines;
}

/**
 * How many rows the text window scrolled up between two frames: the least
 * k >= 1 for which every row that stayed reads as the row k below it did,
 * and one of them is not blank; 0 when it did not scroll.
 * @param {string[]} before the window's rows before, blanks cut
 * @param {string[]} after the same rows now
 * @returns {number}
 */
export function scrolledBy(before, after) {
  const rows = Math.min(before.length, after.length);
  for (let k = 1; k < rows; ++k) {
    let text = false;
    let same = true;
    for (let r = 0; r + k < rows && same; ++r) {
      same = after[r] === before[r + k];
      if (after[r] !== '') text = true;
    }
    if (same && text) return k;
  }
  return 0;
}

// Keeps the copy of the rows and announces what frames bring: lines the
// story writes, not the row under edit while the cursor shows there, and the
// key bar as a phrase. A full last row is held back until the frame that
// brings the row it runs on into, or the next that does not.
export class TextCopy {
  /**
   * @param {HTMLElement} container
   * @param {HTMLElement} announcer
   */
  constructor(container, announcer) {
    this.container = container;
    this.announcer = announcer;
    this.rows = [];
    /** @type {string[]|null} the character of each code page 437 code */
    this.glyphs = null;
    this.columns = 0;
    this.keyBarShown = false;
    this.held = null;
  }

  /**
   * Starts a run's copy, blank.
   * @param {number[]} glyphs the Unicode code point of each code page 437 code
   * @param {number} rows
   * @param {number} columns
   */
  reset(glyphs, rows, columns) {
    this.glyphs = glyphs.map((code) => String.fromCodePoint(code));
    this.columns = columns;
    this.keyBarShown = false;
    this.held = null;
    this.container.replaceChildren();
    this.rows = [];
    for (let r = 0; r < rows; ++r) this.rows.push(this.container.appendChild(document.createElement('div')));
    this.announcer.replaceChildren();
  }

  /**
   * Copies the `changedRows` (0-based) of `cells` and announces them.
   * @param {Uint8Array} cells
   * @param {Set<number>} changedRows
   * @param {number} editRow the cursor's row (0-based), -1 when it is hidden
   * @param {boolean} keyBarShown
   */
  update(cells, changedRows, editRow, keyBarShown) {
    const barRow = this.rows.length - 1;
    const before = this.rows.slice(0, barRow).map((row) => row.textContent);
    const rowText = (r) => {
      const characters = new Array(this.columns);
      for (let c = 0; c < this.columns; ++c) characters[c] = this.glyphs[cells[2 * (r * this.columns + c)]];
      return characters.join('');
    };
    const announced = (r, trimmed) =>
      !(r === barRow && (keyBarShown || this.keyBarShown)) && r !== editRow && trimmed !== '';
    let changed = [];
    const moved = [];
    for (const r of [...changedRows].sort((a, b) => a - b)) {
      const text = rowText(r);
      const trimmed = text.replace(/ +$/, '');
      if (trimmed === this.rows[r].textContent) continue;
      this.rows[r].textContent = trimmed;
      moved.push(r);
      if (announced(r, trimmed)) changed.push({ row: r, text });
    }
    // After a scroll of the text window the rows it brought are new, even
    // those that read as the row there did; the rows it moved up were
    // announced where they stood. A scroll counts when a row that it moved
    // reads differently (a screen that repeats itself shows none).
    const scroll = moved.length > 0 ? scrolledBy(before, this.rows.slice(0, barRow).map((row) => row.textContent)) : 0;
    if (scroll > 0 && moved[0] < barRow - scroll) {
      changed = [];
      for (let r = barRow - scroll; r < barRow; ++r) {
        const text = rowText(r);
        if (announced(r, text.replace(/ +$/, ''))) changed.push({ row: r, text });
      }
    }
    const said = [];
    if (this.held) {
      if (changed.length > 0 && changed[0].row === this.held.row + 1) changed.unshift(this.held);
      else said.push(this.held.text);
      this.held = null;
    }
    const lines = joinRows(changed, this.columns);
    const last = lines[lines.length - 1];
    if (last && last.open && last.lastRow < barRow - 1) {
      lines.pop();
      this.held = { row: last.lastRow, text: last.text, open: true };
    }
    for (const line of lines) said.push(line.text);
    if (keyBarShown !== this.keyBarShown) {
      this.keyBarShown = keyBarShown;
      said.push(keyBarShown ? kKeyBarShown : kKeyBarHidden);
    }
    for (const text of said) this.announcer.appendChild(document.createElement('p')).textContent = text;
    while (this.announcer.childElementCount > this.rows.length) this.announcer.firstElementChild.remove();
  }
}
