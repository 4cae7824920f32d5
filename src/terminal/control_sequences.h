// Every control sequence the program sends to a terminal or asks it, by
// name: the drawing, the modes, the start-up questions, the end and the
// host's own. Each constant or function names its sequence where it is
// defined; code elsewhere uses these names, so that each sequence stands in
// one place. ESC is \x1b, CSI is ESC [, OSC is ESC ], DCS is ESC P, ST is
// ESC \.
#pragma once

#include <string>
#include <string_view>

namespace terminal::sequences {

// ---- C0 controls -----------------------------------------------------------

constexpr char kBell = '\a';            // BEL: the terminal bell; also ends an OSC string
constexpr char kCarriageReturn = '\r';  // CR: to column 1
constexpr char kLineFeed = '\n';        // LF: a row down; scrolls at the region's bottom
constexpr char kBackspace = '\b';       // BS: a column left, never past column 1

// ---- Building blocks -------------------------------------------------------

// CSI parameters final: a control sequence.
inline std::string csi(std::string_view parameters, char final_byte) {
  std::string s = "\x1b[";
  s += parameters;
  s += final_byte;
  return s;
}

// CSI n final, for a sequence whose one parameter defaults to 1, which is
// then left out.
inline std::string csi_count(int count, char final_byte) {
  return csi(count == 1 ? std::string() : std::to_string(count), final_byte);
}

// ---- Cursor motion ---------------------------------------------------------

// CUP, CSI r ; c H: the cursor to row r, column c, with the 1s left out.
inline std::string cursor_position(int row, int column) {
  std::string parameters = row > 1 ? std::to_string(row) : std::string();
  if (column > 1) parameters.append(";").append(std::to_string(column));
  return csi(parameters, 'H');
}
// CHA, CSI n G: the cursor to column n of its row.
inline std::string cursor_to_column(int column) { return csi_count(column, 'G'); }
// VPA, CSI n d: the cursor to row n, in its column.
inline std::string cursor_to_row(int row) { return csi_count(row, 'd'); }
// CUF, CSI n C: the cursor n columns right.
inline std::string cursor_forward(int count) { return csi_count(count, 'C'); }
// CUB, CSI n D: the cursor n columns left.
inline std::string cursor_backward(int count) { return csi_count(count, 'D'); }
// CUD, CSI n B: the cursor n rows down, never past the bottom.
inline std::string cursor_down_rows(int count) { return csi_count(count, 'B'); }
// CUU, CSI n A: the cursor n rows up, never past the top.
inline std::string cursor_up_rows(int count) { return csi_count(count, 'A'); }
// RI, ESC M: the cursor a row up (scrolls down at the region's top).
constexpr std::string_view kReverseIndex = "\x1bM";
// DECSC, ESC 7: save the cursor's place, its pen and pending wrap.
constexpr std::string_view kSaveCursor = "\x1b" "7";
// DECRC, ESC 8: restore what DECSC saved.
constexpr std::string_view kRestoreCursor = "\x1b" "8";

// ---- Erasing and scrolling -------------------------------------------------

// ED 2, CSI 2 J: erase the whole terminal in the pen's background (bce).
constexpr std::string_view kEraseDisplay = "\x1b[2J";
// ED 0, CSI J: erase from the cursor to the end of the terminal.
constexpr std::string_view kEraseBelow = "\x1b[J";
// EL 0, CSI K: erase from the cursor to the end of its row.
constexpr std::string_view kEraseToLineEnd = "\x1b[K";
// ICH, CSI n @: insert n blank cells at the cursor, moving the rest of the
// row right; the cursor stays.
inline std::string insert_characters(int count) { return csi_count(count, '@'); }
// ECH, CSI n X: erase n cells from the cursor on; the cursor stays.
inline std::string erase_characters(int count) { return csi_count(count, 'X'); }
// SU, CSI n S: scroll the scroll region up n rows.
inline std::string scroll_up(int count) { return csi_count(count, 'S'); }
// DECSTBM, CSI t ; b r: the scroll region from row t to row b (a top of 1 and
// a bottom of the terminal's last row left out); homes the cursor.
inline std::string scroll_region(int top, int bottom, int terminal_rows) {
  std::string parameters = top > 1 ? std::to_string(top) : std::string();
  if (bottom < terminal_rows) parameters.append(";").append(std::to_string(bottom));
  return csi(parameters, 'r');
}
// DECSTBM with no parameters, CSI r: the whole terminal scrolls again; homes
// the cursor.
constexpr std::string_view kWholeScrollRegion = "\x1b[r";

// ---- The pen (SGR, CSI ... m) ----------------------------------------------

// SGR with these parameters; an empty first parameter is SGR 0, the reset.
inline std::string select_graphic_rendition(std::string_view parameters) { return csi(parameters, 'm'); }
constexpr std::string_view kBold = "1";       // SGR 1: bold (bright on a terminal of 8 colours)
constexpr std::string_view kBlinkOn = "5";    // SGR 5: blink
// SGR 30-37, 90-97 (ANSI colour 0-15), 39 (the terminal's default, -1): the
// foreground.
inline std::string foreground_parameter(int colour) {
  if (colour < 0) return "39";
  return std::to_string(colour < 8 ? 30 + colour : 90 + colour - 8);
}
// SGR 40-47 (ANSI colour 0-7), 49 (the terminal's default, -1): the
// background.
inline std::string background_parameter(int colour) { return colour < 0 ? "49" : std::to_string(40 + colour); }
// SGR 0, CSI 0 m: the pen's default colours and no attributes, as the host
// leaves the terminal at the end.
constexpr std::string_view kResetPen = "\x1b[0m";

// ---- The cursor's look -----------------------------------------------------

// CSI ? 25 l (DECTCEM off): hide the cursor.
constexpr std::string_view kHideCursor = "\x1b[?25l";
// CSI ? 25 h (DECTCEM on): show the cursor.
constexpr std::string_view kShowCursor = "\x1b[?25h";
// DECSCUSR, CSI n SP q: the cursor's style (0 the terminal's default, 1
// blinking block, 2 steady block, 3 blinking underline, ...).
inline std::string cursor_style(int style) { return csi(std::to_string(style) + " ", 'q'); }
// CSI ? n c: the Linux console's cursor size (0 its default, 2 underline, 4
// lower half).
inline std::string linux_cursor_size(int size) { return csi("?" + std::to_string(size), 'c'); }
// OSC 12 ; name BEL: the cursor's colour, an X colour name (BEL, not ST: some
// terminals print the backslash of an ST they do not take).
inline std::string set_cursor_color(std::string_view name) {
  std::string s = "\x1b]12;";
  s += name;
  s += kBell;
  return s;
}
// OSC 112 BEL: the terminal's own cursor colour again.
constexpr std::string_view kResetCursorColor = "\x1b]112\a";

// ---- Modes -----------------------------------------------------------------

// CSI ? 2026 h: hold the display until CSI ? 2026 l (synchronized output).
constexpr std::string_view kBeginSynchronizedUpdate = "\x1b[?2026h";
// CSI ? 2026 l: show what was held.
constexpr std::string_view kEndSynchronizedUpdate = "\x1b[?2026l";
// CSI ? 7 l (DECAWM off): no wrap at the right edge, so the terminal never
// wraps or scrolls by itself.
constexpr std::string_view kAutowrapOff = "\x1b[?7l";
// CSI ? 7 h (DECAWM on): wrap at the right edge again.
constexpr std::string_view kAutowrapOn = "\x1b[?7h";
// CSI > flags u: push the kitty keyboard protocol's enhancements `flags`.
inline std::string push_kitty_keyboard(int flags) { return "\x1b[>" + std::to_string(flags) + "u"; }
// CSI < u: pop the kitty keyboard enhancements pushed last.
constexpr std::string_view kPopKittyKeyboard = "\x1b[<u";
// CSI > 4 ; 2 m: xterm's modifyOtherKeys at level 2.
constexpr std::string_view kModifyOtherKeysOn = "\x1b[>4;2m";
// CSI > 4 m: modifyOtherKeys back to the terminal's default.
constexpr std::string_view kModifyOtherKeysReset = "\x1b[>4m";

// ---- Questions asked at start ----------------------------------------------

// CSI ? u: the kitty keyboard protocol's flags, if it has one.
constexpr std::string_view kAskKittyKeyboard = "\x1b[?u";
// CSI ? 4 m: xterm's modifyOtherKeys level.
constexpr std::string_view kAskModifyOtherKeys = "\x1b[?4m";
// CSI ? 2026 $ p (DECRQM): whether synchronized output is known.
constexpr std::string_view kAskSynchronizedOutput = "\x1b[?2026$p";
// DCS $ q SP q ST (DECRQSS for DECSCUSR): the cursor's style.
constexpr std::string_view kAskCursorStyle = "\x1bP$q q\x1b\\";
// The same question through GNU screen, which passes a DCS string's content
// on to the terminal it runs in: DCS (DCS $ q SP q ESC) ST DCS (\) ST, the
// inner ST split over two strings (screen would end the first at it), then
// DCS (CSI c) ST, the outer terminal's device attributes as the fence of its
// answers.
constexpr std::string_view kAskCursorStyleThroughScreen =
    "\x1bP\x1bP$q q\x1b\x1b\\\x1bP\\\x1b\\\x1bP\x1b[c\x1b\\";
// OSC 12 ; ? BEL: the cursor's colour.
constexpr std::string_view kAskCursorColor = "\x1b]12;?\a";
// OSC 10 ; ? BEL: the default foreground colour.
constexpr std::string_view kAskForegroundColor = "\x1b]10;?\a";
// CSI > 0 q (XTVERSION): the terminal's name and version.
constexpr std::string_view kAskVersion = "\x1b[>0q";
// CSI c (DA1): the primary device attributes, which every terminal answers.
constexpr std::string_view kAskDeviceAttributes = "\x1b[c";

}  // namespace terminal::sequences
