/*
 * Runs a libvterm emulator in memory and reads its cells, cursor, bells and replies back with rows
 * and columns counted from 1. Bytes enter through feed, which in the default_color mode first
 * passes them through DefaultColorErase, then hands them to the parser. Cells, cursor position and
 * size are asked from libvterm on demand, while cursor properties, cursor colour, bells and
 * replies arrive through static callbacks that write into Impl, their user pointer. Replies and
 * bells pile up there until the matching take call empties them.
 */
#include "vterm_screen.h"

#include <vterm.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace testterm {

namespace {

// Splits the code point into 6-bit groups, lowest last, behind a lead byte that tells the length.
// U+20AC, for example, takes the three-byte branch and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// A libvterm colour as a palette index, -1 for the default, -2 for RGB.
int palette_index(const VTermColor& color, bool foreground) {
  // The default mark is a flag beside the colour's type, so it is tested first; a default colour
  // would otherwise come out as an index or as RGB.
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color)) {
    return -1;
  }
  if (VTERM_COLOR_IS_INDEXED(&color)) return color.indexed.idx;
  return -2;
}

// Rewrites a byte stream so that libvterm, which always erases in the current
// background, shows it as a terminal without background-colour erase does:
// every control that blanks cells (ED, EL, ECH, ICH, DCH, IL, DL, SU, SD, and
// LF, VT, FF, IND, NEL and RI, which may scroll) runs in the default
// background, and the current background is set again after it. Sequences
// cut between two feeds wait for the rest.
class DefaultColorErase {
 public:
  std::string filter(std::string_view bytes) {
    std::string out;
    for (const char byte : bytes) step(byte, out);
    return out;
  }

 private:
  enum class State { ground, escape, csi, string, string_escape };

  void step(char byte, std::string& out) {
    const auto c = static_cast<unsigned char>(byte);
    switch (state_) {
      case State::ground:
        if (c == 0x1b) {
          sequence_.assign(1, byte);
          state_ = State::escape;
        } else if (c == '\n' || c == '\v' || c == '\f') {
          out += blanking(std::string(1, byte));
        } else {
          out += byte;
        }
        return;
      case State::escape:
        sequence_ += byte;
        if (c == '[') {
          state_ = State::csi;
        } else if (c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X') {
          // The string openers OSC, DCS, APC, PM and SOS. Their content is collected apart, so
          // that a line feed or a letter inside it is not taken for a control.
          state_ = State::string;
        } else if (c < 0x20 || c > 0x2f) {  // not an intermediate: the final byte
          if (c == 'c') background_ = "49";  // RIS: the default pen
          if (c == '7') saved_background_ = background_;  // DECSC saves the pen
          if (c == '8') background_ = saved_background_;  // DECRC restores it
          out += c == 'D' || c == 'E' || c == 'M' ? blanking(sequence_) : sequence_;
          state_ = State::ground;
        }
        return;
      case State::csi:
        sequence_ += byte;
        // Parameters and intermediates lie below 0x40; a byte from 0x40 to 0x7e ends the sequence.
        if (c < 0x40 || c > 0x7e) return;
        // SGR; CSI > 4 ; 2 m and the like are not.
        if (c == 'm' && sequence_.find_first_of("<=>?") == std::string::npos) {
          // Drops the leading ESC [ and the final m: the 7 bytes of ESC [1;44m leave "1;44".
          take_sgr(sequence_.substr(2, sequence_.size() - 3));
        }
        out += std::string_view("JKX@PLMST").find(byte) != std::string_view::npos ? blanking(sequence_)
                                                                                 : sequence_;
        state_ = State::ground;
        return;
      case State::string:
        sequence_ += byte;
        if (c == 0x07) {
          out += sequence_;
          state_ = State::ground;
        } else if (c == 0x1b) {
          state_ = State::string_escape;
        }
        return;
      case State::string_escape:
        sequence_ += byte;
        out += sequence_;
        state_ = State::ground;
        return;
    }
  }

  // Follows the background through the SGR parameters (`;`-separated).
  void take_sgr(const std::string& parameters) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t end; (end = parameters.find(';', start)) != std::string::npos; start = end + 1) {
      fields.push_back(parameters.substr(start, end - start));
    }
    // The last field has no separator after it. Empty parameters thus give one empty field, which
    // reads as 0, so a bare ESC [m resets the background.
    fields.push_back(parameters.substr(start));
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const int value = fields[i].empty() ? 0 : std::atoi(fields[i].c_str());
      if (value == 0 || value == 49) {
        background_ = "49";
      } else if ((value >= 40 && value <= 47) || (value >= 100 && value <= 107)) {
        background_ = fields[i];
      } else if (value == 38 || value == 48) {  // 38/48;5;n and 38/48;2;r;g;b
        // The colour's own numbers are consumed with it; otherwise the 44 in 38;5;44 would pass
        // for a blue background. For 48;5;196 two more fields are joined and the whole "48;5;196"
        // is kept. The bound on i stops a list that is cut short.
        const std::size_t more = i + 1 < fields.size() && fields[i + 1] == "2" ? 4 : 2;
        std::string colour = fields[i];
        for (std::size_t k = 1; k <= more && i + 1 < fields.size(); ++k) colour += ";" + fields[++i];
        if (value == 48) background_ = colour;
      }
    }
  }

  // With background "44" a line feed becomes ESC [49m, LF, ESC [44m. Just the background is
  // touched, so the other attributes of the pen stay as they were.
  std::string blanking(const std::string& control) const {
    return "\x1b[49m" + control + "\x1b[" + background_ + "m";
  }

  State state_ = State::ground;
  std::string sequence_;
  std::string background_ = "49";  // the SGR parameters of the current background
  std::string saved_background_ = "49";  // what DECSC saved
};

}  // namespace

// The emulator and what its callbacks have told: cursor props, bells, replies.
struct VtScreen::Impl {
  // Owned here and released by vterm_free; screen and state below belong to it and go with it.
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  VTermState* state = nullptr;
  std::string replies;
  int bells = 0;
  bool cursor_visible = true;
  bool cursor_blink = true;
  VtCursorShape cursor_shape = VtCursorShape::block;
  std::optional<std::string> cursor_color;
  std::optional<DefaultColorErase> default_color_erase;
  // libvterm keeps pointers to these two tables instead of copying them, so they must live as long
  // as the emulator.
  VTermScreenCallbacks callbacks{};
  VTermParserCallbacks fallbacks{};

  static int on_settermprop(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<Impl*>(user);
    switch (prop) {
      case VTERM_PROP_CURSORVISIBLE:
        self->cursor_visible = value->boolean != 0;
        break;
      case VTERM_PROP_CURSORBLINK:
        self->cursor_blink = value->boolean != 0;
        break;
      case VTERM_PROP_CURSORSHAPE:
        self->cursor_shape = value->number == VTERM_PROP_CURSORSHAPE_UNDERLINE ? VtCursorShape::underline
                             : value->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT
                                 ? VtCursorShape::bar
                                 : VtCursorShape::block;
        break;
      default:
        break;
    }
    // Nonzero: the screen layer goes on to act on the property too (the
    // alternate screen, reverse video).
    return 1;
  }

  static int on_bell(void* user) {
    ++static_cast<Impl*>(user)->bells;
    return 1;
  }

  // OSC strings libvterm leaves alone: OSC 12 ; colour (the cursor colour)
  // and OSC 112 (its reset) are kept; OSC 12 ; ? (the query) changes nothing.
  static int on_osc(const char* command, size_t length, void* user) {
    auto* self = static_cast<Impl*>(user);
    const std::string_view text(command, length);
    // "12;rgb:aa/aa/aa" is stored as "rgb:aa/aa/aa", the text after the first three characters.
    if (text.substr(0, 3) == "12;" && text != "12;?") self->cursor_color = std::string(text.substr(3));
    if (text == "112") self->cursor_color.reset();
    return 1;
  }

  static void on_output(const char* bytes, size_t length, void* user) {
    static_cast<Impl*>(user)->replies.append(bytes, length);
  }
};

VtScreen::VtScreen(int rows, int columns, VtErase erase) : impl_(std::make_unique<Impl>()) {
  if (erase == VtErase::default_color) impl_->default_color_erase.emplace();
  impl_->vt = vterm_new(rows, columns);
  // The destructor does not run when the constructor throws, and at this point there is no
  // emulator to free.
  if (impl_->vt == nullptr) throw std::runtime_error("vterm_new failed");
  vterm_set_utf8(impl_->vt, 1);
  vterm_output_set_callback(impl_->vt, &Impl::on_output, impl_.get());
  impl_->state = vterm_obtain_state(impl_->vt);
  impl_->screen = vterm_obtain_screen(impl_->vt);
  impl_->callbacks.settermprop = &Impl::on_settermprop;
  impl_->callbacks.bell = &Impl::on_bell;
  vterm_screen_set_callbacks(impl_->screen, &impl_->callbacks, impl_.get());
  impl_->fallbacks.osc = &Impl::on_osc;
  vterm_screen_set_unrecognised_fallbacks(impl_->screen, &impl_->fallbacks, impl_.get());
  // Without this libvterm ignores a program's switch to the alternate screen.
  vterm_screen_enable_altscreen(impl_->screen, 1);
  // Comes after the callbacks are set, so that the cursor properties which the reset reports reach
  // Impl.
  vterm_screen_reset(impl_->screen, 1);
}

// The emulator is freed before impl_ is destroyed, so the callback tables and the user pointer
// outlast it.
VtScreen::~VtScreen() { vterm_free(impl_->vt); }

void VtScreen::feed(std::string_view bytes) {
  std::string filtered;
  if (impl_->default_color_erase) {
    filtered = impl_->default_color_erase->filter(bytes);
    // The view now points into filtered, which is declared outside the block to stay alive until
    // the write below.
    bytes = filtered;
  }
  // Nothing may be left to write: the filter holds back a sequence until its last byte arrives.
  if (!bytes.empty()) vterm_input_write(impl_->vt, bytes.data(), bytes.size());
  vterm_screen_flush_damage(impl_->screen);
}

std::string VtScreen::take_replies() {
  std::string taken;
  taken.swap(impl_->replies);
  return taken;
}

void VtScreen::resize(int rows, int columns) { vterm_set_size(impl_->vt, rows, columns); }

VtCell VtScreen::cell(int row, int column) const {
  VTermScreenCell raw{};
  VtCell out;
  // A position outside the screen gives a default VtCell: a blank in the default colours.
  if (row < 1 || row > rows() || column < 1 || column > columns()) return out;
  vterm_screen_get_cell(impl_->screen, VTermPos{row - 1, column - 1}, &raw);
  // An empty cell holds 0 and reads as a blank. Combining characters after the first code point
  // are left out here; row_text includes them.
  out.glyph = raw.chars[0] == 0 ? U' ' : static_cast<char32_t>(raw.chars[0]);
  out.foreground = palette_index(raw.fg, true);
  out.background = palette_index(raw.bg, false);
  out.blink = raw.attrs.blink != 0;
  out.bold = raw.attrs.bold != 0;
  return out;
}

std::string VtScreen::row_text(int row, int first_column, int last_column) const {
  if (last_column <= 0 || last_column > columns()) last_column = columns();
  std::string text;
  for (int column = std::max(first_column, 1); column <= last_column;) {
    VTermScreenCell raw{};
    vterm_screen_get_cell(impl_->screen, VTermPos{row - 1, column - 1}, &raw);
    if (raw.chars[0] == 0) {
      text += ' ';
    } else {
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && raw.chars[i] != 0; ++i) {
        append_utf8(text, static_cast<char32_t>(raw.chars[i]));
      }
    }
    // A wide glyph also covers the next cell, so one of width 2 at column 5 continues at column 7
    // and is added once.
    column += raw.width > 1 ? raw.width : 1;
  }
  // For a row of blanks the search gives npos, and npos + 1 wraps to 0, so the whole text is
  // erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

int VtScreen::cursor_row() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(impl_->state, &pos);
  // libvterm counts from 0.
  return pos.row + 1;
}

int VtScreen::cursor_column() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(impl_->state, &pos);
  return pos.col + 1;
}

bool VtScreen::cursor_visible() const { return impl_->cursor_visible; }
bool VtScreen::cursor_blink() const { return impl_->cursor_blink; }
VtCursorShape VtScreen::cursor_shape() const { return impl_->cursor_shape; }
const std::optional<std::string>& VtScreen::cursor_color() const { return impl_->cursor_color; }

int VtScreen::take_bells() {
  const int bells = impl_->bells;
  impl_->bells = 0;
  return bells;
}

// Asked from libvterm each time, so the answer follows a resize without a second copy of the size.
int VtScreen::rows() const {
  int rows = 0;
  int columns = 0;
  vterm_get_size(impl_->vt, &rows, &columns);
  return rows;
}

int VtScreen::columns() const {
  int rows = 0;
  int columns = 0;
  vterm_get_size(impl_->vt, &rows, &columns);
  return columns;
}

}  // namespace testterm
