#include "vterm_screen.h"

#include <vterm.h>

#include <algorithm>
#include <stdexcept>

namespace testterm {

namespace {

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
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color)) {
    return -1;
  }
  if (VTERM_COLOR_IS_INDEXED(&color)) return color.indexed.idx;
  return -2;
}

}  // namespace

// The emulator and what its callbacks have told: cursor props, bells, replies.
struct VtScreen::Impl {
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  VTermState* state = nullptr;
  std::string replies;
  int bells = 0;
  bool cursor_visible = true;
  bool cursor_blink = true;
  VtCursorShape cursor_shape = VtCursorShape::block;
  VTermScreenCallbacks callbacks{};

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

  static void on_output(const char* bytes, size_t length, void* user) {
    static_cast<Impl*>(user)->replies.append(bytes, length);
  }
};

VtScreen::VtScreen(int rows, int columns) : impl_(std::make_unique<Impl>()) {
  impl_->vt = vterm_new(rows, columns);
  if (impl_->vt == nullptr) throw std::runtime_error("vterm_new failed");
  vterm_set_utf8(impl_->vt, 1);
  vterm_output_set_callback(impl_->vt, &Impl::on_output, impl_.get());
  impl_->state = vterm_obtain_state(impl_->vt);
  impl_->screen = vterm_obtain_screen(impl_->vt);
  impl_->callbacks.settermprop = &Impl::on_settermprop;
  impl_->callbacks.bell = &Impl::on_bell;
  vterm_screen_set_callbacks(impl_->screen, &impl_->callbacks, impl_.get());
  vterm_screen_enable_altscreen(impl_->screen, 1);
  vterm_screen_reset(impl_->screen, 1);
}

VtScreen::~VtScreen() { vterm_free(impl_->vt); }

void VtScreen::feed(std::string_view bytes) {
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
  if (row < 1 || row > rows() || column < 1 || column > columns()) return out;
  vterm_screen_get_cell(impl_->screen, VTermPos{row - 1, column - 1}, &raw);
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
    column += raw.width > 1 ? raw.width : 1;
  }
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

int VtScreen::cursor_row() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(impl_->state, &pos);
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

int VtScreen::take_bells() {
  const int bells = impl_->bells;
  impl_->bells = 0;
  return bells;
}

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
