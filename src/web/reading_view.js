// @ts-check
// The reading view: the screen's text reflowed to the page's width in
// letters large enough to read on a phone, in the screen's own colours,
// the answer line with its cursor as it is being edited. Its lines are the
// text copy's: rows of one wrapped line joined. Blinking and the cursor's
// blink are the style sheet's, which holds them still under reduced motion.

/**
 * The lines of a screen for the reading view: rows from the first to the
 * last that holds text or the cursor (and the bottom row when it holds
 * text), a row written to its last column joined with the next.
 * @param {Uint8Array} cells (code, attribute) pairs, row by row
 * @param {number} rows
 * @param {number} columns
 * @param {number} cursorRow 0-based, -1 when the cursor is hidden
 * @returns {{row: number, start: number, end: number}[][]} each line as its
 *   rows' cell ranges [start, end) of cell indexes, trailing blanks cut
 */
export function readingLines(cells, rows, columns, cursorRow) {
  const blank = (i) => cells[2 * i] === 32 || cells[2 * i] === 0;
  const lengthOf = (r) => {
    let n = columns;
    while (n > 0 && blank(r * columns + n - 1)) --n;
    return n;
  };
  const windowRows = rows - 1;
  let last = cursorRow < windowRows ? cursorRow : -1;
  for (let r = 0; r < windowRows; ++r) if (lengthOf(r) > 0) last = Math.max(last, r);
  /** @type {{row: number, start: number, end: number}[][]} */
  const lines = [];
  let open = false;
  const add = (r) => {
    const part = { row: r, start: r * columns, end: r * columns + lengthOf(r) };
    if (open) lines[lines.length - 1].push(part);
    else lines.push([part]);
    open = lengthOf(r) === columns;
  };
  for (let r = 0; r <= last; ++r) add(r);
  if (lengthOf(windowRows) > 0) {
    open = false;
    add(windowRows);
  }
  return lines;
}

// Keeps the reading view's lines, each a row of spans by colour; only the
// lines that changed are made again.
export class ReadingView {
  /**
   * @param {HTMLElement} lines the element that holds the lines
   * @param {string[]} palette CSS colours by PC colour
   * @param {number[]} glyphs the Unicode code point of each code page 437 code
   */
  constructor(lines, palette, glyphs) {
    this.lines = lines;
    this.palette = palette;
    this.glyphs = glyphs.map((code) => String.fromCodePoint(code));
    /** @type {string[]} what each shown line was made from */
    this.keys = [];
  }

  /**
   * Shows a frame.
   * @param {Uint8Array} cells
   * @param {number} rows
   * @param {number} columns
   * @param {number} cursorRow 0-based, -1 while hidden
   * @param {number} cursorColumn 0-based
   * @param {boolean} insert the cursor in its insert form
   */
  update(cells, rows, columns, cursorRow, cursorColumn, insert) {
    const lines = readingLines(cells, rows, columns, cursorRow);
    const cursor = cursorRow >= 0 ? cursorRow * columns + cursorColumn : -1;
    lines.forEach((parts, n) => {
      const runs = [];
      for (const { start, end, row } of parts) {
        const stop = row === cursorRow ? Math.max(end, cursor + 1) : end;
        for (let i = start; i < stop; ++i) {
          const attribute = cells[2 * i + 1];
          const mark = i === cursor ? (insert ? 'insert' : 'cursor') : '';
          const text = this.glyphs[cells[2 * i]];
          const previous = runs[runs.length - 1];
          if (previous && previous.attribute === attribute && !mark && !previous.mark) previous.text += text;
          else runs.push({ attribute, mark, text });
        }
      }
      const key = JSON.stringify(runs);
      if (this.keys[n] === key) return;
      this.keys[n] = key;
      const line = /** @type {HTMLElement} */ (this.lines.children[n] ?? this.lines.appendChild(document.createElement('div')));
      line.replaceChildren(...runs.map((run) => {
        const span = document.createElement('span');
        span.textContent = run.text;
        span.style.color = this.palette[run.attribute & 15];
        if (run.attribute & 0x70) span.style.backgroundColor = this.palette[(run.attribute >> 4) & 7];
        if (run.attribute & 0x80) span.className = 'blink';
        if (run.mark) span.classList.add(run.mark);
        return span;
      }));
    });
    while (this.lines.children.length > lines.length) this.lines.lastElementChild?.remove();
    this.keys.length = lines.length;
  }
}
