#include "web/web_front_end.h"

#include <cstddef>
#include <cstdlib>
#include <string>
#include <type_traits>

#include "console/cp437.h"
#include "console/key_rules.h"
#include "console/palette.h"
#include "web/page.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

// The page script hands its hooks to the program as Module.page (see
// page.js); these calls are the whole of what the program asks of it.

// Gives the page, as one JSON object, what it needs to know of the program
// before the first frame: the screen's size, the palette, the cursor marks,
// the glyph of every code page 437 code (for its text copy) and the key
// rules' numbers it sends key events in, and the names of the keys the page
// sends by role (see page_start_facts()).
EM_JS(void, page_start, (const char* facts), {
  Module["page"].start(JSON.parse(UTF8ToString(facts)));
});

// Hands the page a frame: rows x columns cells of two bytes (code, attribute)
// at `cells`, the cursor and its form (a number of the start's cursor marks),
// whether the key bar is shown and whether to sound the bell. The page paints
// only the cells that changed.
EM_JS(void, page_show,
      (const void* cells, int rows, int columns, int cursor_row, int cursor_column,
       int cursor_form, int key_bar, int bell),
      {
        Module["page"].show(HEAPU8.subarray(cells, cells + rows * columns * 2), rows, columns,
                            cursor_row, cursor_column, cursor_form, key_bar != 0, bell != 0);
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
  web::WebFrontEnd* receiver = web::WebFrontEnd::receiver();
  if (receiver == nullptr || event > static_cast<std::uint32_t>(console::KeyEvent::release)) {
    return;
  }
  receiver->receive(web::PageKeyEvent{code, modifiers, static_cast<console::KeyEvent>(event),
                                          shifted});
}

namespace web {

using console::Cell;
using console::cp437_glyph;
using console::CursorForm;
using console::DisplaySize;
using console::kAlt;
using console::kCtrl;
using console::Key;
using console::key_for;
using console::KeyEvent;
using console::KeyIntake;
using console::kKeyBackspace;
using console::kKeyCapsLock;
using console::kKeyDelete;
using console::kKeyDown;
using console::kKeyEnd;
using console::kKeyEnter;
using console::kKeyEscape;
using console::kKeyF1;
using console::kKeyHome;
using console::kKeyInsert;
using console::kKeyLeft;
using console::kKeyLeftAlt;
using console::kKeyLeftControl;
using console::kKeyLeftShift;
using console::kKeyMenu;
using console::kKeyNumLock;
using console::kKeyPageDown;
using console::kKeyPageUp;
using console::kKeyPause;
using console::kKeyPrintScreen;
using console::kKeyRight;
using console::kKeyRightAlt;
using console::kKeyRightControl;
using console::kKeyRightShift;
using console::kKeyScrollLock;
using console::kKeyTab;
using console::kKeyUp;
using console::kPcPalette;
using console::kShift;
using console::Rgb;
using console::RunDescription;
using console::Screen;
using console::take_key_event;

namespace {

// The page reads the cells straight out of the Screen's memory.
static_assert(std::is_standard_layout_v<Cell> && sizeof(Cell) == 2 && offsetof(Cell, code) == 0 &&
              offsetof(Cell, attribute) == 1);

constexpr double kNanosecondsPerMillisecond = 1e6;

// The browser's names (KeyboardEvent.key) of the keys that type no text, and
// their key codes; a modifier pressed on the right (KeyboardEvent.location 2)
// is named with ".right". F1 to F12 follow from kKeyF1. The page's own keys
// (the answer pad, the touch keys, the soft keyboard's edits) name the keys
// they send by `role`, so that the browser's names stand here alone.
struct PageKeyName {
  const char* name;
  char32_t code;
  const char* role = nullptr;
};
constexpr PageKeyName kPageKeyNames[] = {
    {"Tab", kKeyTab, "tab"}, {"Enter", kKeyEnter, "enter"}, {"Escape", kKeyEscape, "escape"},
    {"Backspace", kKeyBackspace, "backspace"}, {"Insert", kKeyInsert, "insert"},
    {"Delete", kKeyDelete, "delete"}, {"ArrowLeft", kKeyLeft, "left"},
    {"ArrowRight", kKeyRight, "right"}, {"ArrowUp", kKeyUp}, {"ArrowDown", kKeyDown},
    {"PageUp", kKeyPageUp}, {"PageDown", kKeyPageDown}, {"Home", kKeyHome, "home"},
    {"End", kKeyEnd, "end"},
    {"CapsLock", kKeyCapsLock}, {"ScrollLock", kKeyScrollLock}, {"NumLock", kKeyNumLock},
    {"PrintScreen", kKeyPrintScreen},
    // Ctrl+Break: X11 reports Pause with Ctrl held, other systems Cancel.
    {"Pause", kKeyPause}, {"Cancel", kKeyPause}, {"ContextMenu", kKeyMenu},
    {"Shift", kKeyLeftShift, "shift"}, {"Shift.right", kKeyRightShift},
    {"Control", kKeyLeftControl}, {"Control.right", kKeyRightControl},
    {"Alt", kKeyLeftAlt}, {"Alt.right", kKeyRightAlt},
    {"AltGraph", kKeyRightAlt}, {"AltGraph.right", kKeyRightAlt},
};
constexpr int kFunctionKeys = 12;

// The cursor marks the page draws over a cell, by cursor form: the share of
// the cell's height that the mark covers from the bottom (normal: the last
// eighth, as the PC's underline; insert: the lower half).
struct CursorMark {
  CursorForm form;
  const char* height;
};
constexpr CursorMark kCursorMarks[] = {{CursorForm::normal, "0.125"}, {CursorForm::insert, "0.5"}};

// A JSON object written field by field; names and texts are plain ASCII.
class JsonObject {
 public:
  JsonObject& field(const char* name, const std::string& json) {
    text_ += text_.empty() ? '{' : ',';
    text_.append("\"").append(name).append("\":").append(json);
    return *this;
  }
  JsonObject& field(const char* name, unsigned long value) {
    return field(name, std::to_string(value));
  }
  std::string json() const { return text_.empty() ? "{}" : text_ + '}'; }

 private:
  std::string text_;
};

// The browser's names of the keys, with their key codes.
std::string page_key_names() {
  JsonObject names;
  for (const PageKeyName& key : kPageKeyNames) names.field(key.name, key.code);
  for (int n = 1; n <= kFunctionKeys; ++n) {
    names.field(("F" + std::to_string(n)).c_str(), kKeyF1 + static_cast<char32_t>(n - 1));
  }
  return names.json();
}

// The browser's names of the keys the page sends by role, by role.
std::string page_key_roles() {
  std::string roles;
  for (const PageKeyName& key : kPageKeyNames) {
    if (key.role == nullptr) continue;
    roles += roles.empty() ? '{' : ',';
    roles.append("\"").append(key.role).append("\":\"").append(key.name).append("\"");
  }
  return roles + '}';
}

// The palette as CSS writes it: "#rrggbb" by PC colour.
std::string page_palette() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string list;
  for (const Rgb& rgb : kPcPalette) {
    list += list.empty() ? "[\"#" : ",\"#";
    for (const std::uint8_t channel : {rgb.red, rgb.green, rgb.blue}) {
      list += kHex[channel >> 4];
      list += kHex[channel & 15];
    }
    list += '"';
  }
  return list + ']';
}

std::string page_cursor_marks() {
  JsonObject marks;
  for (const CursorMark& mark : kCursorMarks) {
    marks.field(std::to_string(static_cast<int>(mark.form)).c_str(), mark.height);
  }
  return JsonObject()
      .field("hidden", static_cast<unsigned long>(CursorForm::hidden))
      .field("heights", marks.json())
      .json();
}

std::string page_glyphs() {
  std::string list;
  for (int code = 0; code < 256; ++code) {
    list += list.empty() ? '[' : ',';
    list += std::to_string(static_cast<unsigned long>(cp437_glyph(static_cast<std::uint8_t>(code))));
  }
  return list + ']';
}

// What page_start() hands the page.
std::string page_start_facts() {
  const DisplaySize size;
  return JsonObject()
      .field("rows", static_cast<unsigned long>(size.rows))
      .field("columns", static_cast<unsigned long>(size.columns))
      .field("palette", page_palette())
      .field("cursor", page_cursor_marks())
      .field("glyphs", page_glyphs())
      .field("keys", page_key_names())
      .field("roles", page_key_roles())
      .field("modifiers", JsonObject().field("shift", kShift).field("alt", kAlt).field("ctrl", kCtrl).json())
      .field("events", JsonObject()
                           .field("press", static_cast<unsigned long>(KeyEvent::press))
                           .field("repeat", static_cast<unsigned long>(KeyEvent::repeat))
                           .field("release", static_cast<unsigned long>(KeyEvent::release))
                           .json())
      .json();
}

}  // namespace

WebFrontEnd* WebFrontEnd::receiver_ = nullptr;

WebFrontEnd::~WebFrontEnd() {
  if (receiver_ == this) receiver_ = nullptr;
}

std::optional<RunDescription> WebFrontEnd::start() {
  static const std::string facts = page_start_facts();
  receiver_ = this;
  page_start(facts.c_str());
  // The page is a screen of the default size with a keyboard, and nothing else.
  return RunDescription{};
}

std::int64_t WebFrontEnd::now_ns() {
  return static_cast<std::int64_t>(page_now_ms() * kNanosecondsPerMillisecond);
}

void WebFrontEnd::show(const Screen* screen, bool bell, std::string_view transcript) {
  (void)transcript;  // a run on the page writes none
  if (screen == nullptr) return;
  page_show(screen->cells().data(), screen->height, screen->width, screen->cursor_row,
            screen->cursor_column, static_cast<int>(screen->cursor_form),
            screen->key_bar_shown ? 1 : 0, bell ? 1 : 0);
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

}  // namespace web
