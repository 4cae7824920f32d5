// A real terminal emulator (libvterm) fed with bytes, read back as cells:
// what a terminal shows after the program's output.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace testterm {

// One cell as the emulator shows it. Colours are palette indexes 0 to 15 as
// the emulator reports them (SGR 30-37 -> 0-7, 90-97 -> 8-15), or -1 for the
// terminal's default colour (-2 for a direct RGB colour). A cell never
// written or erased shows the glyph U' '.
struct VtCell {
  char32_t glyph = U' ';
  int foreground = -1;
  int background = -1;
  bool blink = false;
  bool bold = false;
};

// The palette index that shows each PC colour (PC 1 blue is ANSI 4, PC 4
// red is ANSI 1, PC 6 brown is ANSI 3).
constexpr std::array<int, 16> kAnsiOfPc = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// Cursor form as the emulator reports it.
enum class VtCursorShape { block, underline, bar };

// How the terminal fills the cells that erasing and scrolling blank.
enum class VtErase {
  background_color,  // in the current SGR background (bce), as libvterm does
  default_color,     // in the terminal's default background, as GNU screen does
};

// A libvterm terminal of `rows` x `columns`. Rows and columns count from 1.
class VtScreen {
 public:
  VtScreen(int rows, int columns, VtErase erase = VtErase::background_color);
  ~VtScreen();
  VtScreen(const VtScreen&) = delete;
  VtScreen& operator=(const VtScreen&) = delete;

  // Feeds output of the program.
  void feed(std::string_view bytes);
  // Bytes the emulator wants to send back (answers to queries), taken once.
  std::string take_replies();
  void resize(int rows, int columns);

  VtCell cell(int row, int column) const;
  // The glyphs of a row as UTF-8, from `first_column` to `last_column`
  // (0: the last column), trailing blanks removed.
  std::string row_text(int row, int first_column = 1, int last_column = 0) const;
  int cursor_row() const;
  int cursor_column() const;
  bool cursor_visible() const;
  bool cursor_blink() const;
  VtCursorShape cursor_shape() const;
  // The cursor colour last set by OSC 12 (its text, e.g. "rgb:aa/aa/aa");
  // none before any or after OSC 112, which resets it.
  const std::optional<std::string>& cursor_color() const;
  // Times the bell was rung since the last call.
  int take_bells();
  int rows() const;
  int columns() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Latin-1 bytes as UTF-8, as a Latin-1 terminal reads them: what libvterm,
// which reads UTF-8, is fed for such a terminal.
inline std::string utf8_from_latin1(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return out;
}

}  // namespace testterm
