// Fuzzes the key decoder with any bytes, cut into any feeds at any times,
// with expire() and finish() calls between them, from a terminal or a stream,
// with replies expected or not and the kitty protocol pushed or not (both
// switched only where nothing is pending, after a finish()).
//
// Checked after every call: each key is a valid Key (a character key carries
// a code 1 to 255, any other key the code 0); deadline() is the time of the
// last feed plus the decoder's timeout (the escape timeout, longer while
// answers are expected) while bytes wait and nothing otherwise;
// a terminal's finish() has nothing to settle when there is no deadline; a
// stream never waits and no expire() settles its bytes, which wait for more
// input or finish(); expire() settles at the deadline and not a millisecond
// before; after
// finish() nothing waits and a letter comes through as itself; while no
// replies are expected, no string is taken for a report. And the keys
// and reports of the whole run equal those of the same bytes fed in one chunk
// per stretch between the points where the run settled (a timeout ran out, or
// finish()), with finish() at those points: a cut between feeds that come in
// time changes nothing, and a timeout is the same as the end of the input.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "terminal/key_decoder.h"
#include "fuzz_input.h"

namespace {

using terminal::InputSource;
using console::Key;
using terminal::KeyDecoder;
using console::KeyEvent;
using console::KeyKind;
using terminal::TerminalReport;
using fuzz::escaped;
using fuzz::fail;

// A key or keys, for messages.
std::string describe(const Key& key) {
  return "Key{kind " + std::to_string(static_cast<int>(key.kind)) + ", code " +
         std::to_string(key.code) + ", event " + std::to_string(static_cast<int>(key.event)) + "}";
}

std::string describe(const std::vector<Key>& keys) {
  std::string out = "[";
  for (const Key& key : keys) out += describe(key) + " ";
  return out + "]";
}

// Everything the decoder gave out so far, in order.
struct Output {
  std::vector<Key> keys;
  std::vector<TerminalReport> reports;
};

// How the decoder is set up for the stretch being fed.
struct Setup {
  InputSource source;
  bool expect_replies;
  bool kitty_keyboard;
  // The locale's set, the same for the whole input, as for a whole game.
  terminal::CharacterSet character_set;
};

void apply(KeyDecoder& decoder, const Setup& setup) {
  decoder.expect_replies(setup.expect_replies);
  decoder.set_kitty_keyboard(setup.kitty_keyboard);
  decoder.set_character_set(setup.character_set);
}

// Takes the decoder's new keys and reports into `out`, checking each key.
void drain(KeyDecoder& decoder, const Setup& setup, Output& out) {
  const InputSource source = setup.source;
  while (const std::optional<Key> key = decoder.next_key()) {
    if (static_cast<int>(key->kind) > static_cast<int>(KeyKind::modifier) ||
        static_cast<int>(key->event) > static_cast<int>(KeyEvent::release)) {
      fail("key out of its enumerations: " + describe(*key));
    }
    if (key->kind == KeyKind::character ? key->code == 0 : key->code != 0) {
      fail("key code does not fit its kind: " + describe(*key));
    }
    if (source == InputSource::stream &&
        (key->event != KeyEvent::press || key->kind == KeyKind::modifier)) {
      fail("a stream byte gave a key no byte stands for: " + describe(*key));
    }
    out.keys.push_back(*key);
  }
  while (const std::optional<TerminalReport> report = decoder.next_report()) {
    if (source == InputSource::stream) fail("a stream gave a terminal report");
    const bool from_string = report->kind == TerminalReport::Kind::cursor_style ||
                             report->kind == TerminalReport::Kind::other ||
                             report->kind == TerminalReport::Kind::cursor_color ||
                             report->kind == TerminalReport::Kind::foreground_color ||
                             report->kind == TerminalReport::Kind::terminal_version;
    if (from_string && !setup.expect_replies) fail("a string was a report with no query out");
    // The text goes back to the terminal as it came: printable, short.
    if (report->text.size() > 64) fail("a report's text is too long");
    for (char c : report->text) {
      if (c < 0x20 || c > 0x7E) fail("a report's text holds a control code");
    }
    out.reports.push_back(*report);
  }
}

// The milliseconds between two calls: mostly within the escape timeout, else
// anything up to half a second.
std::int64_t time_step(fuzz::FuzzInput& input) {
  const int choice = input.byte();
  if (choice < 200) return choice * terminal::kEscapeTimeoutMs / 200;
  return (choice - 200) * 10;
}

// The deadline's promises at this point: when it is there it counts from the
// last feed and expire() keeps to it; when it is not, a terminal's decoder
// holds nothing, and a stream's is settled by no time.
void check_deadline(const KeyDecoder& decoder, InputSource source, std::int64_t last_feed_ms) {
  const std::optional<std::int64_t> deadline = decoder.deadline();
  if (!deadline && source == InputSource::stream) {
    KeyDecoder later = decoder;
    later.expire(last_feed_ms + 1'000'000);
    if (later.has_key() || later.has_report()) fail("expire() settled a stream's bytes");
    return;
  }
  if (!deadline) {
    KeyDecoder settled = decoder;
    settled.finish();
    if (settled.has_key() || settled.has_report()) {
      fail("no deadline, yet finish() settled bytes that were still pending");
    }
    return;
  }
  if (source == InputSource::stream) fail("a stream gave a deadline");
  if (*deadline != last_feed_ms + decoder.timeout_ms()) {
    fail("deadline " + std::to_string(*deadline) + " does not count from the last feed at " +
         std::to_string(last_feed_ms));
  }
  KeyDecoder early = decoder;
  early.expire(*deadline - 1);
  if (early.has_key() || early.has_report() || early.deadline() != deadline) {
    fail("expire() settled before the deadline");
  }
  KeyDecoder due = decoder;
  due.expire(*deadline);
  if (due.deadline()) fail("expire() at the deadline left bytes pending");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  const int flags = input.byte();
  const InputSource source = (flags & 1) ? InputSource::stream : InputSource::terminal;
  Setup setup{source, (flags & 2) != 0, (flags & 4) != 0,
              (flags & 8) != 0 ? terminal::CharacterSet::latin1 : terminal::CharacterSet::utf8};

  KeyDecoder decoder(source);
  apply(decoder, setup);
  Output out;
  std::int64_t now_ms = 1000;
  std::int64_t last_feed_ms = 0;
  std::size_t bytes_fed = 0;

  // The same bytes in one chunk per stretch between settling points.
  KeyDecoder whole(source);
  apply(whole, setup);
  Output whole_out;
  std::string stretch;
  std::string all_bytes;
  auto settle_stretch = [&]() {
    whole.feed(stretch, 0);
    whole.finish();
    drain(whole, setup, whole_out);
    stretch.clear();
  };

  while (!input.empty()) {
    const int op = input.byte();
    const std::optional<std::int64_t> deadline = decoder.deadline();
    switch (op & 3) {
      case 0:
      case 1:
      case 2: {
        const std::string_view chunk = input.bytes(static_cast<std::size_t>(op >> 2) & 31);
        now_ms += time_step(input);
        if (!chunk.empty() && deadline && now_ms >= *deadline) settle_stretch();
        decoder.feed(chunk, now_ms);
        if (!chunk.empty()) last_feed_ms = now_ms;
        stretch += chunk;
        all_bytes += chunk;
        bytes_fed += chunk.size();
        break;
      }
      default: {
        std::int64_t at = now_ms + time_step(input);
        switch ((op >> 2) & 3) {
          case 1:
            if (deadline) at = std::max(now_ms, *deadline);
            break;
          case 2:
            if (deadline) at = std::max(now_ms, *deadline - 1);
            break;
          default:
            break;
        }
        now_ms = at;
        if ((op >> 2) % 8 == 7) {
          decoder.finish();
          drain(decoder, setup, out);
          settle_stretch();
          if (decoder.deadline()) fail("bytes pending after finish()");
          // Nothing pends: the start-up queries may go out or be answered,
          // the kitty protocol be pushed or popped.
          const int switches = input.byte();
          if (switches & 1) setup.expect_replies = !setup.expect_replies;
          if (switches & 2) setup.kitty_keyboard = !setup.kitty_keyboard;
          apply(decoder, setup);
          apply(whole, setup);
        } else {
          if (deadline && now_ms >= *deadline) settle_stretch();
          decoder.expire(now_ms);
        }
        break;
      }
    }
    drain(decoder, setup, out);
    check_deadline(decoder, source, last_feed_ms);
  }

  decoder.finish();
  drain(decoder, setup, out);
  settle_stretch();
  if (decoder.deadline()) fail("bytes pending after finish()");
  if (source == InputSource::stream && out.keys.size() > bytes_fed) {
    fail("a stream gave more keys than bytes");
  }
  if (out.keys != whole_out.keys) {
    fail("keys depend on how the bytes were cut: " + escaped(all_bytes) + "\n  cut: " +
         describe(out.keys) + "\n  whole: " + describe(whole_out.keys));
  }
  if (out.reports != whole_out.reports) fail("reports depend on how the bytes were cut: " + escaped(all_bytes));

  // Nothing of the run is left to eat a key typed after its end.
  decoder.feed("z", now_ms + 1);
  Output after;
  drain(decoder, setup, after);
  if (after.keys != std::vector<Key>{console::character_key('z')} || !after.reports.empty()) {
    fail("a letter after finish() did not come through as itself: " + describe(after.keys));
  }
  return 0;
}
