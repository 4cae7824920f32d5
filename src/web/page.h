// The page's side of the web front end: the calls the program makes to the
// page script (page.js). On the web they are the page's own hooks
// (web_front_end.cpp); a native test of the front end defines them itself.
#pragma once

#include <cstdint>

extern "C" {

// Gives the page, as one JSON object, what it needs to know of the program
// before the first frame: the screen's size, the palette, the cursor marks,
// the glyph of every code page 437 code (for its text copy) and the key
// rules' numbers it sends key events in.
void page_start(const char* facts);
// Hands the page a frame: rows x columns cells of two bytes (code, attribute)
// at `cells`, the cursor and its form (a number of the start's cursor marks),
// whether the key bar is shown and whether to sound the bell. The page paints
// only the cells that changed.
void page_show(const void* cells, int rows, int columns, int cursor_row, int cursor_column,
               int cursor_form, int key_bar, int bell);
// Suspends the program until the page reports a key (when `watch_keys`) or
// `timeout_ms` has passed (below 0: no limit). The page resolves the wait from
// its key handler or from one timer; it never polls.
void page_wait(double timeout_ms, int watch_keys);
// Tells the page the run has ended with the exit status `status`.
void page_ended(int status);
// Suspends the program for good.
void page_halt();
// The page's clock: milliseconds of a monotonic clock.
double page_now_ms();

// The page's key handler calls this for every key event it takes.
void virpeloka_key_event(std::uint32_t code, std::uint32_t modifiers, std::uint32_t event,
                         std::uint32_t shifted);
}
