#include "terminal/terminal_front_end.h"

#include "terminal/colour_name.h"
#include "terminal/control_sequences.h"

namespace terminal {

using console::DisplaySize;
using console::kDefaultHeight;
using console::kDefaultWidth;
using console::Key;
using console::KeyIntake;
using console::KeyKind;
using console::plain_key;
using console::RunDescription;
using console::Screen;
using console::take_key_event;

namespace {

// How long the first screen waits at most for the terminal's answers; the
// last of them (the device attributes) ends the wait at once. Long enough
// for a terminal 300 ms away (a link across an ocean), and the wait of a
// terminal that answers nothing.
constexpr std::int64_t kQueryTimeoutNs = 500'000'000;
// The most bytes of the transcript one write carries: what a pipe holds, so
// that a reader of a pipe takes each write whole.
constexpr std::size_t kTranscriptWriteLimit = 64 * 1024;
// The kitty keyboard protocol's enhancements the game asks for: disambiguate
// (1), report event types (2), report all keys as escape codes (8), report
// the associated text (16).
constexpr int kKittyFlags = 1 | 2 | 8 | 16;

// What the end sends to put the cursor style back: CSI Ps SP q with the style
// the terminal reported; else its description's reset (Se), but not in tmux,
// where CSI 0 SP q gives the pane its outer terminal's own style back; else
// CSI 0 SP q, the terminal's default.
std::string cursor_style_reset(std::optional<int> reported, const TerminalFacts& facts) {
  if (!reported && !facts.tmux && !facts.cursor_style_reset.empty()) return facts.cursor_style_reset;
  return sequences::cursor_style(reported.value_or(0));
}

// Whether the terminal that gave this XTVERSION answer takes OSC 112, the
// reset of the cursor colour, as these terminals' own documents say.
bool takes_cursor_color_reset(std::string_view version) {
  for (std::string_view name : {"XTerm(", "tmux ", "kitty(", "foot(", "WezTerm "}) {
    if (version.substr(0, name.size()) == name) return true;
  }
  return false;
}

// What the end sends to put the cursor colour back. Where the terminal
// takes the reset (its description's Cr, or OSC 112 where its version says
// it takes it), that reset: it gives back the colour the player configured,
// where a reported colour may be a stand-in (alacritty answers
// rgb:0000/0000/0000 for a cursor that takes its cell's colours). Else the
// colour the terminal reported, which is the colour in use (st). Empty:
// nothing can put it back, so the cursor colour is never changed. Every OSC
// string ends in BEL, which every terminal that reads OSC takes (some print
// the "\" of an ST after an OSC they do not know).
std::string cursor_color_reset(const std::optional<std::string>& reported,
                               std::string_view version, const TerminalFacts& facts) {
  if (!facts.cursor_color_reset.empty()) return facts.cursor_color_reset;
  if (takes_cursor_color_reset(version)) return std::string(sequences::kResetCursorColor);
  if (reported) return sequences::set_cursor_color(*reported);
  return {};
}

// `frame` without the cursor colours (OSC 12 ; … BEL) and, with `forms`, the
// cursor forms (DECSCUSR, CSI Ps SP q) that it sets: what the end's restore
// sets again right after it. A frame's bytes hold ESC only as the start of
// a sequence, so these are found by their starts alone.
std::string without_cursor_looks(std::string_view frame, bool colours, bool forms) {
  std::string kept;
  kept.reserve(frame.size());
  std::size_t i = 0;
  while (i < frame.size()) {
    const std::size_t escape = frame.find('\x1b', i);
    kept.append(frame.substr(i, escape - i));
    if (escape == std::string_view::npos) break;
    std::size_t end = escape + 1;
    if (colours && frame.compare(escape, 5, "\x1b]12;") == 0) {
      end = frame.find('\a', escape);
      end = end == std::string_view::npos ? frame.size() : end + 1;
    } else if (forms && frame.compare(escape, 2, "\x1b[") == 0) {
      std::size_t digits = escape + 2;
      while (digits < frame.size() && frame[digits] >= '0' && frame[digits] <= '9') ++digits;
      if (frame.compare(digits, 2, " q") == 0) {
        end = digits + 2;
      } else {
        kept += '\x1b';
      }
    } else {
      kept += '\x1b';
    }
    i = end;
  }
  return kept;
}

}  // namespace

TerminalFrontEnd::TerminalFrontEnd(Host& host, ProcessExit exit)
    : host_(host),
      exit_(exit),
      renderer_(kDefaultHeight, kDefaultWidth),
      // A terminal that hands over finished lines sends them as a stream
      // would: a line feed ends each.
      decoder_(host.input_is_terminal() && !host.keys_as_lines() ? InputSource::terminal
                                                                 : InputSource::stream) {}

std::optional<RunDescription> TerminalFrontEnd::start() {
  if (host_.take_terminal()) return std::nullopt;
  RunDescription run;
  run.keyboard = host_.input_is_terminal();
  run.typed_lines = run.keyboard && host_.keys_as_lines();
  run.screen = host_.has_screen();
  // The story is written as lines wherever standard output is not the
  // terminal the screen is drawn on.
  run.transcript = !(run.screen && host_.output_is_terminal());
  run.answers_echoed = run.typed_lines && run.transcript && host_.output_is_terminal();
  run.lines_on_display = run.screen && !run.transcript;
  if (run.screen) run.display = host_.terminal_size();
  renderer_.resize(run.display.rows, run.display.columns);
  adopt_character_set(run);
  TerminalCapabilities capabilities =
      host_.is_linux_console() ? kLinuxConsoleCapabilities : kXtermCapabilities;
  capabilities.background_color_erase = host_.terminal_facts().background_color_erase;
  capabilities.drawing = host_.terminal_facts().drawing;
  negotiate_terminal();
  if (capabilities.cursor_color) adopt_cursor_color(capabilities);
  if (capabilities.cursor_shape == CursorShapeControl::decscusr) adopt_cursor_style(capabilities);
  renderer_.set_capabilities(capabilities);
  return run;
}

void TerminalFrontEnd::adopt_character_set(const RunDescription& run) {
  const TerminalFacts facts = host_.terminal_facts();
  decoder_.set_character_set(facts.character_set);
  transcript_set_ = facts.character_set;
  line_feed_alone_ = run.transcript && host_.output_adds_carriage_return();
  if (!run.screen) return;
  const GlyphEncoder glyphs(facts.character_set, facts.alternate_characters);
  renderer_.set_glyphs(glyphs);
  // enacs makes the line-drawing set ready; rmacs at every end, so that a
  // frame cut off inside a glyph leaves the terminal in its own set.
  if (glyphs.uses_alternate()) {
    host_.add_terminal_mode(facts.alternate_characters.enable, facts.alternate_characters.exit);
  }
}

void TerminalFrontEnd::adopt_cursor_style(TerminalCapabilities& capabilities) {
  // DECSCUSR only where the description lists it (Ss) or the terminal
  // answered for its cursor style; elsewhere the terminal keeps its own form.
  if (!host_.has_screen() || (!answers_.cursor_style && !host_.terminal_facts().drawing.cursor_style)) {
    capabilities.cursor_shape = CursorShapeControl::none;
    return;
  }
  host_.add_terminal_mode("", cursor_style_reset(answers_.cursor_style, host_.terminal_facts()));
}

void TerminalFrontEnd::adopt_cursor_color(TerminalCapabilities& capabilities) {
  const std::string reset = host_.has_screen()
                                ? cursor_color_reset(answers_.cursor_color, answers_.version,
                                                     host_.terminal_facts())
                                : std::string();
  capabilities.cursor_color = !reset.empty();
  if (capabilities.cursor_color) {
    host_.add_terminal_mode("", reset);
    return;
  }
  // The terminal draws the cursor in its own colour: an underline shows
  // only when its default foreground is light. Where it is dark (a light
  // theme), the terminal's cursor may be as dark as the game's black: the
  // mark is drawn into the cells instead, where the cursor can be hidden.
  const bool light = answers_.foreground_color && is_light_colour(*answers_.foreground_color);
  const bool dark = answers_.foreground_color && !light && parse_colour_name(*answers_.foreground_color);
  capabilities.underline_cursor_shows = light;
  capabilities.drawn_mark = dark && host_.terminal_facts().drawing.hide_cursor;
}

void TerminalFrontEnd::negotiate_terminal() {
  if (!host_.input_is_terminal() || !host_.has_screen()) return;
  if (host_.is_linux_console()) {
    // The Linux console's own cursor back at the end.
    host_.add_terminal_mode("", sequences::linux_cursor_size(0));
    return;
  }
  // The kitty keyboard flags, xterm's modifyOtherKeys, whether
  // synchronized output is known, the cursor style, the cursor colour and
  // the default foreground, the terminal's name and version, and the
  // primary device attributes, which every terminal answers, last, so that
  // its answer ends the wait.
  std::string queries(sequences::kAskKittyKeyboard);
  queries += sequences::kAskModifyOtherKeys;
  queries += sequences::kAskSynchronizedOutput;
  device_attributes_due_ = 1;
  if (host_.terminal_facts().gnu_screen) {
    // GNU screen answers neither the cursor style nor for the terminal it
    // runs in, but passes the content of DCS ... ST on to it: the style
    // query goes out that way, its ST split over two such strings (screen
    // would end the first at it), and the outer terminal's device
    // attributes follow it as the fence of its answers.
    queries += sequences::kAskCursorStyleThroughScreen;
    device_attributes_due_ = 2;
  } else {
    queries += sequences::kAskCursorStyle;
  }
  queries += sequences::kAskCursorColor;
  queries += sequences::kAskForegroundColor;
  queries += sequences::kAskVersion;
  queries += sequences::kAskDeviceAttributes;
  send_unsent();
  host_.write_screen(queries);
  decoder_.expect_replies(true);
  answers_open_ = true;
  const std::int64_t deadline = host_.now_ns() + kQueryTimeoutNs;
  while (answers_open_ && !input_ended_ && host_.now_ns() < deadline) {
    wait_for_input(nullptr, deadline, true, early_keys_);
  }
  // What came by the wait's end is read, and a sequence under way then is
  // read to its end (at most one escape timeout more): an answer cut by the
  // end of the wait still counts.
  if (answers_open_) read_keys(early_keys_);
  const std::int64_t cut_off = deadline + kEscapeTimeoutMs * 1'000'000;
  while (answers_open_ && !input_ended_ && decoder_.deadline() && host_.now_ns() < cut_off) {
    wait_for_input(nullptr, cut_off, true, early_keys_);
  }
  // Answers that come later are not taken: they may as well be typed.
  answers_open_ = false;
  stop_expecting_if_silent();
  adopt_answers();
}

void TerminalFrontEnd::adopt_answers() {
  if (answers_.kitty_keyboard) {
    host_.add_terminal_mode(sequences::push_kitty_keyboard(kKittyFlags), sequences::kPopKittyKeyboard, true);
    decoder_.set_kitty_keyboard(true);
  } else if (answers_.modify_other_keys || host_.terminal_facts().tmux) {
    // xterm, which answered for the mode, sends Ctrl+Backspace as the byte
    // its Backspace does not send; what tmux passes on is not known so.
    decoder_.set_modify_other_keys(answers_.modify_other_keys, host_.terminal_facts().backspace);
    // tmux answers no query for it, yet passes such keys to a pane that
    // turns it on (with its extended-keys option on).
    host_.add_terminal_mode(sequences::kModifyOtherKeysOn, sequences::kModifyOtherKeysReset, true);
  }
  renderer_.set_synchronized_output(answers_.synchronized_output);
}

void TerminalFrontEnd::stop_expecting_if_silent() {
  // A terminal that has answered nothing by the wait's end answers nothing
  // at all: its keys are read without waiting for answers.
  if (!answers_open_ && !answered_ && !decoder_.pending()) decoder_.expect_replies(false);
}

void TerminalFrontEnd::take_report(const TerminalReport& report) {
  answered_ = true;
  // The device attributes are the last answer: no query is outstanding
  // after them.
  const bool last = report.kind == TerminalReport::Kind::device_attributes &&
                    (device_attributes_due_ <= 1 || --device_attributes_due_ <= 0);
  if (last) decoder_.expect_replies(false);
  // Only the answers up to the device attributes, within the start-up wait,
  // count; later ones may have been typed or pasted.
  if (!answers_open_) return;
  switch (report.kind) {
    case TerminalReport::Kind::device_attributes:
      if (last) answers_open_ = false;
      break;
    case TerminalReport::Kind::cursor_color: answers_.cursor_color = report.text; break;
    case TerminalReport::Kind::foreground_color: answers_.foreground_color = report.text; break;
    case TerminalReport::Kind::terminal_version: answers_.version = report.text; break;
    case TerminalReport::Kind::kitty_flags: answers_.kitty_keyboard = true; break;
    case TerminalReport::Kind::modify_other_keys: answers_.modify_other_keys = true; break;
    case TerminalReport::Kind::cursor_style: answers_.cursor_style = report.value; break;
    case TerminalReport::Kind::synchronized_output:
      // 1: set, 2: reset; 0 and 4 say the mode is unknown or fixed. An
      // answer that knows the mode is not undone by another.
      answers_.synchronized_output =
          answers_.synchronized_output || report.value == 1 || report.value == 2;
      break;
    case TerminalReport::Kind::other: break;
  }
}

void TerminalFrontEnd::show(const Screen* screen, bool bell, std::string_view transcript) {
  if (screen != nullptr && host_.has_screen()) {
    queue(Sink::screen, renderer_.frame(*screen));
    last_screen_ = screen;
    if (bell) queue(Sink::screen, std::string_view(&sequences::kBell, 1));
    shown_ = true;
  }
  if (transcript.empty()) return;
  if (transcript_set_ == CharacterSet::utf8 && !line_feed_alone_) {
    queue(Sink::transcript, transcript);
  } else {
    queue(Sink::transcript, transcript_bytes(transcript, transcript_set_, line_feed_alone_));
  }
}

void TerminalFrontEnd::queue(Sink sink, std::string_view bytes) {
  // One sink's bytes at a time: the other's go out first, so both streams
  // leave in the order they were written.
  if (sink != unsent_sink_) send_unsent();
  unsent_sink_ = sink;
  if (sink == Sink::screen) {
    unsent_ += bytes;
    return;
  }
  // The transcript leaves in writes of at most kTranscriptWriteLimit.
  while (!bytes.empty()) {
    if (unsent_.size() >= kTranscriptWriteLimit) send_unsent();
    const std::string_view part = bytes.substr(0, kTranscriptWriteLimit - unsent_.size());
    unsent_ += part;
    bytes.remove_prefix(part.size());
  }
}

void TerminalFrontEnd::send_unsent(std::optional<Sink> only) {
  if (unsent_.empty() || (only && *only != unsent_sink_)) return;
  if (unsent_sink_ == Sink::screen) {
    host_.write_screen(unsent_);
  } else {
    host_.write_output(unsent_);
  }
  unsent_.clear();
}

void TerminalFrontEnd::end(int status) {
  // A mark the renderer drew into the cells is taken away again.
  if (last_screen_ != nullptr && host_.has_screen()) queue(Sink::screen, renderer_.last_frame(*last_screen_));
  // The last frame goes out in the host's one write of the terminal put back,
  // less the cursor's looks that the restore sets again: the renderer sets
  // the cursor's colour and its DECSCUSR form only where the end puts them
  // back.
  if (unsent_sink_ == Sink::screen && !unsent_.empty()) {
    const TerminalCapabilities& can = renderer_.capabilities();
    const bool colours = can.cursor_color;
    const bool forms = can.cursor_shape == CursorShapeControl::decscusr;
    host_.write_before_restore(colours || forms ? without_cursor_looks(unsent_, colours, forms) : unsent_);
    unsent_.clear();
  }
  send_unsent();
  host_.restore();
  exit_(status);
}

KeyIntake TerminalFrontEnd::take_keys(std::deque<Key>& keys) {
  send_unsent(Sink::screen);
  move_early_keys(keys);
  const bool went_down = read_keys(keys);
  return KeyIntake{went_down, input_ended_};
}

void TerminalFrontEnd::move_early_keys(std::deque<Key>& keys) {
  while (!early_keys_.empty()) {
    keys.push_back(early_keys_.front());
    early_keys_.pop_front();
  }
}

bool TerminalFrontEnd::read_keys(std::deque<Key>& keys) {
  if (input_ended_) return false;
  ReadResult read = host_.read_input();
  if (read.error != 0) {
    send_unsent();
    host_.fail_read(read.error);
    read.ended = true;
  }
  if (!read.bytes.empty()) decoder_.feed(read.bytes, now_ms());
  if (read.ended) {
    input_ended_ = true;
    decoder_.finish();
  }
  return collect_keys(keys);
}

bool TerminalFrontEnd::collect_keys(std::deque<Key>& keys) {
  bool went_down = false;
  while (std::optional<Key> key = decoder_.next_key()) {
    if (take_key_event(*key, keys)) went_down = true;
  }
  while (std::optional<TerminalReport> report = decoder_.next_report()) take_report(*report);
  stop_expecting_if_silent();
  return went_down;
}

KeyIntake TerminalFrontEnd::wait(const Screen& screen, std::optional<std::int64_t> deadline_ns,
                                 bool watch_keys, std::deque<Key>& keys) {
  move_early_keys(keys);
  const bool went_down = wait_for_input(&screen, deadline_ns, watch_keys, keys);
  return KeyIntake{went_down, input_ended_};
}

bool TerminalFrontEnd::wait_for_input(const Screen* screen, std::optional<std::int64_t> deadline_ns,
                                      bool watch_input, std::deque<Key>& keys) {
  send_unsent();
  if (std::optional<std::int64_t> escape = decoder_.deadline()) {
    const std::int64_t escape_ns = *escape * 1'000'000;
    if (!deadline_ns || escape_ns < *deadline_ns) deadline_ns = escape_ns;
  }
  const WaitResult result = host_.wait(deadline_ns, watch_input);
  bool went_down = false;
  if (result.resized) {
    const DisplaySize size = host_.terminal_size();
    renderer_.resize(size.rows, size.columns);
  }
  if (result.continued) renderer_.invalidate();
  if ((result.resized || result.continued) && shown_ && screen != nullptr) show(screen, false, {});
  if (result.interrupted) {
    keys.push_back(plain_key(KeyKind::break_key));
    went_down = true;
  }
  if (result.input_ready && read_keys(keys)) went_down = true;
  if (result.timed_out) {
    decoder_.expire(now_ms());
    if (collect_keys(keys)) went_down = true;
  }
  return went_down;
}

void TerminalFrontEnd::discard_keys() {
  send_unsent(Sink::screen);
  if (host_.input_is_terminal()) {
    host_.discard_input();
    while (!input_ended_ && !host_.read_input().bytes.empty()) {
    }
  }
  decoder_.finish();
  while (decoder_.next_key()) {
  }
  std::deque<Key> dropped;
  collect_keys(dropped);
  early_keys_.clear();
}

std::int64_t TerminalFrontEnd::now_ms() { return host_.now_ns() / 1'000'000; }

}  // namespace terminal
