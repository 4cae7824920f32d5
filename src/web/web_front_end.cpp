#include "web/web_front_end.h"

#include <array>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <type_traits>

#include "console/cp437.h"
#include "console/key_rules.h"
#include "web/page.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

// The page script hands its hooks to the program as Module.page (see
// virpeloka.js); these calls are the whole of what the program asks of it.

EM_JS(void, page_start, (const char32_t* glyphs, const char* keys, const char* numbers), {
  Module["page"].start(HEAPU32.slice(glyphs >> 2, (glyphs >> 2) + 256), UTF8ToString(keys),
                       UTF8ToString(numbers));
});

EM_JS(void, page_show,
      (const void* cells, int rows, int columns, int cursor_row, int cursor_column,
       int cursor_form, int bell),
      {
        Module["page"].show(HEAPU8.subarray(cells, cells + rows * columns * 2), rows, columns,
                            cursor_row, cursor_column, cursor_form, bell != 0);
      });

EM_ASYNC_JS(void, page_wait, (double timeout_ms, int watch_keys), {
  await Module["page"].wait(timeout_ms, watch_keys != 0);
});

EM_JS(void, page_ended, (int status), { Module["page"].ended(status); });

// A promise that nothing resolves.
EM_ASYNC_JS(void, page_halt, (), { await new Promise(() => {}); });

double page_now_ms() { return emscripten_get_now(); }
#else
// Natively (the front end's tests) the key handler is an ordinary function.
#define EMSCRIPTEN_KEEPALIVE
#endif

EMSCRIPTEN_KEEPALIVE void virpeloka_key_event(std::uint32_t code, std::uint32_t modifiers,
                                              std::uint32_t event, std::uint32_t shifted) {
  console::WebFrontEnd* receiver = console::WebFrontEnd::receiver();
  if (receiver == nullptr || event > static_cast<std::uint32_t>(console::KeyEvent::release)) {
    return;
  }
  receiver->receive(console::PageKeyEvent{code, modifiers, static_cast<console::KeyEvent>(event),
                                          shifted});
}

namespace console {

namespace {

// The page reads the cells straight out of the Screen's memory.
static_assert(std::is_standard_layout_v<Cell> && sizeof(Cell) == 2 && offsetof(Cell, code) == 0 &&
              offsetof(Cell, attribute) == 1);

constexpr double kNanosecondsPerMillisecond = 1e6;

// The browser's names (KeyboardEvent.key) of the keys that type no text, and
// their key codes; a modifier pressed on the right (KeyboardEvent.location 2)
// is named with ".right". F1 to F12 follow from kKeyF1.
struct PageKeyName {
  const char* name;
  char32_t code;
};
constexpr PageKeyName kPageKeyNames[] = {
    {"Tab", kKeyTab}, {"Enter", kKeyEnter}, {"Escape", kKeyEscape}, {"Backspace", kKeyBackspace},
    {"Insert", kKeyInsert}, {"Delete", kKeyDelete}, {"ArrowLeft", kKeyLeft},
    {"ArrowRight", kKeyRight}, {"ArrowUp", kKeyUp}, {"ArrowDown", kKeyDown},
    {"PageUp", kKeyPageUp}, {"PageDown", kKeyPageDown}, {"Home", kKeyHome}, {"End", kKeyEnd},
    {"CapsLock", kKeyCapsLock}, {"ScrollLock", kKeyScrollLock}, {"NumLock", kKeyNumLock},
    {"PrintScreen", kKeyPrintScreen},
    // Ctrl+Break: X11 reports Pause with Ctrl held, other systems Cancel.
    {"Pause", kKeyPause}, {"Cancel", kKeyPause}, {"ContextMenu", kKeyMenu},
    {"Shift", kKeyLeftShift}, {"Shift.right", kKeyRightShift},
    {"Control", kKeyLeftControl}, {"Control.right", kKeyRightControl},
    {"Alt", kKeyLeftAlt}, {"Alt.right", kKeyRightAlt},
    {"AltGraph", kKeyRightAlt}, {"AltGraph.right", kKeyRightAlt},
};
constexpr int kFunctionKeys = 12;

void append_number(std::string& list, const char* name, unsigned long value) {
  if (!list.empty()) list += ' ';
  list.append(name).append("=").append(std::to_string(value));
}

// What page_start() hands the page: the key names, then the numbers.
std::string page_key_names() {
  std::string names;
  for (const PageKeyName& key : kPageKeyNames) append_number(names, key.name, key.code);
  for (int n = 1; n <= kFunctionKeys; ++n) {
    append_number(names, ("F" + std::to_string(n)).c_str(), kKeyF1 + static_cast<char32_t>(n - 1));
  }
  return names;
}

std::string page_numbers() {
  std::string numbers;
  append_number(numbers, "shift", kShift);
  append_number(numbers, "alt", kAlt);
  append_number(numbers, "ctrl", kCtrl);
  append_number(numbers, "press", static_cast<unsigned long>(KeyEvent::press));
  append_number(numbers, "repeat", static_cast<unsigned long>(KeyEvent::repeat));
  append_number(numbers, "release", static_cast<unsigned long>(KeyEvent::release));
  return numbers;
}

std::array<char32_t, 256> glyph_table() {
  std::array<char32_t, 256> glyphs{};
  for (int code = 0; code < 256; ++code) glyphs[code] = cp437_glyph(static_cast<std::uint8_t>(code));
  return glyphs;
}

}  // namespace

WebFrontEnd* WebFrontEnd::receiver_ = nullptr;

WebFrontEnd::~WebFrontEnd() {
  if (receiver_ == this) receiver_ = nullptr;
}

std::optional<RunDescription> WebFrontEnd::start() {
  static const std::array<char32_t, 256> glyphs = glyph_table();
  static const std::string key_names = page_key_names();
  static const std::string numbers = page_numbers();
  receiver_ = this;
  page_start(glyphs.data(), key_names.c_str(), numbers.c_str());
  // The page is an 80 x 25 screen with a keyboard, and nothing else.
  return RunDescription{};
}

std::int64_t WebFrontEnd::now_ns() {
  return static_cast<std::int64_t>(page_now_ms() * kNanosecondsPerMillisecond);
}

void WebFrontEnd::show(const Screen* screen, bool bell, std::string_view transcript) {
  (void)transcript;  // a run on the page writes none
  if (screen == nullptr) return;
  page_show(screen->cells().data(), screen->height, screen->width, screen->cursor_row,
            screen->cursor_column, static_cast<int>(screen->cursor_form), bell ? 1 : 0);
}

KeyIntake WebFrontEnd::take_keys(std::deque<Key>& keys) {
  bool went_down = false;
  for (const PageKeyEvent& event : events_) {
    Key key = key_for(event.code, event.modifiers, event.shifted);
    key.event = event.event;
    if (take_key_event(key, keys)) went_down = true;
  }
  events_.clear();
  return KeyIntake{went_down, false};
}

KeyIntake WebFrontEnd::wait(const Screen& screen, std::optional<std::int64_t> deadline_ns,
                       bool watch_keys, std::deque<Key>& keys) {
  (void)screen;  // the page keeps what it shows by itself
  if (!(watch_keys && !events_.empty())) {
    double timeout_ms = -1;
    if (deadline_ns) {
      const double left = static_cast<double>(*deadline_ns - now_ns()) / kNanosecondsPerMillisecond;
      timeout_ms = left > 0 ? left : 0;
    }
    page_wait(timeout_ms, watch_keys ? 1 : 0);
  }
  return take_keys(keys);
}

void WebFrontEnd::end(int status) {
  receiver_ = nullptr;
  page_ended(status);
  page_halt();
  std::abort();  // page_halt never returns
}

}  // namespace console
