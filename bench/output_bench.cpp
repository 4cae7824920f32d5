// Output cost: the bytes and write calls the game sends to the terminal on
// scripted walks, against ncurses drawing the same cells at the same moments
// and against a lower bound of what any renderer must send (output_bound.h).
// Both streams are read back by a terminal emulator (libvterm) and checked
// against the Screen of each frame, so that the two draw the same thing.
//
// Prints "ROW|measure|ours|reference" lines for the summary table and the
// details as Markdown. With --dump, every frame's bytes are shown too.
#include <clocale>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "console/game_console.h"
#include "terminal/terminal_front_end.h"
#include "output_bound.h"
#include "recording_host.h"
#include "reference_drawer.h"
#include "story/runner.h"
#include "vterm_screen.h"
#include "walks.h"

namespace {

using bench::RecordedFrame;

// Both emulators and the ncurses drawer are made in this size, and mismatch() walks these rows and
// columns, counted from 1.
constexpr int kRows = 25;
constexpr int kColumns = 80;

// PC colour bits to the ANSI palette's order: bits 0 and 2 swap.
int ansi_colour(int pc_colour) {
  // Bits 1 and 3 (green and intensity) stay under the mask 0b1010, and anything above bit 3 is
  // dropped. PC blue 1 becomes 4, and PC yellow 14 (1110) becomes 11 (1011).
  return (pc_colour & 0b1010) | ((pc_colour & 1) << 2) | ((pc_colour >> 2) & 1);
}

// The first place where the emulator does not show `screen`, as text; empty
// when it shows every cell (glyph, background; foreground and blink of
// non-blank cells) and the cursor (visibility; place when shown).
std::string mismatch(const testterm::VtScreen& shown, const console::Screen& screen) {
  // Cells are compared before the cursor, row by row, so a wrong cell hides a wrong cursor in the
  // report.
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      const console::Cell want = screen.cell(row, column);
      const testterm::VtCell have = shown.cell(row, column);
      const char32_t glyph = console::cp437_glyph(want.code);
      // Judged by glyph, not by code: a space shows neither foreground nor blink, so a renderer
      // may leave them as they were and still match. The background must be right even here.
      const bool blank = glyph == U' ';
      // The attribute holds the foreground in bits 0 to 3, the background in bits 4 to 6 and blink
      // in bit 7. With 0x1E the emulator must show foreground 11 on background 4 without blink.
      const bool same = have.glyph == glyph && have.background == ansi_colour((want.attribute >> 4) & 7) &&
                        (blank || (have.foreground == ansi_colour(want.attribute & 15) &&
                                   have.blink == ((want.attribute & 0x80) != 0)));
      if (!same) {
        char text[96];
        // The wanted attribute is printed in PC bits but the shown colours in ANSI order, so a
        // correct 1E would read as fg 11 bg 4. snprintf cuts the text at the buffer's end.
        std::snprintf(text, sizeof text, "cell %d,%d: code %d attribute %02X, shown U+%04X fg %d bg %d%s",
                      row, column, want.code, want.attribute, static_cast<unsigned>(have.glyph),
                      have.foreground, have.background, have.blink ? " blink" : "");
        return text;
      }
    }
  }
  // Visibility is compared, but not the cursor's shape: all forms other than hidden count as
  // shown.
  const bool visible = screen.cursor_form != console::CursorForm::hidden;
  if (shown.cursor_visible() != visible) return visible ? "cursor not shown" : "cursor shown";
  // The Screen's cursor may stand one past the last column after a full row, while a terminal's
  // stays on the last one. With a width of 80, column 81 is expected at 80.
  const int column = std::min(screen.cursor_column, screen.width);
  if (visible && (shown.cursor_row() != screen.cursor_row || shown.cursor_column() != column)) {
    return "cursor at " + std::to_string(shown.cursor_row()) + "," +
           std::to_string(shown.cursor_column()) + ", not " + std::to_string(screen.cursor_row) + "," +
           std::to_string(column);
  }
  return {};
}

// Control bytes as \e, \r, \xNN; the rest as it is.
std::string escaped(const std::string& bytes) {
  std::string out;
  // Read as unsigned, so that the bytes of UTF-8 glyphs (0x80 and up) do not fall under the c < 32
  // test and pass through whole; Backspace comes out as \x08.
  for (unsigned char c : bytes) {
    if (c == 0x1b) {
      out += "\\e";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 32 || c == 127) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The bells (BEL) in a frame's bytes, leaving out those that end an OSC
// string (ESC ] ... BEL).
int bells_in(const std::string& bytes) {
  int bells = 0;
  // The state starts afresh with each call, so an OSC string has to begin and end within the same
  // frame's bytes to be recognised.
  bool in_osc = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (in_osc) {
      // An OSC string may end with BEL or with ESC \, and a BEL that ends it is used up here. ESC
      // ] 0 ; x BEL BEL therefore counts one bell.
      if (bytes[i] == '\a' || (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '\\')) in_osc = false;
    } else if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == ']') {
      in_osc = true;
    } else if (bytes[i] == '\a') {
      ++bells;
    }
  }
  return bells;
}

// Sums over a set of frames.
struct Tally {
  int frames = 0;
  std::size_t bound_bytes = 0;
  std::size_t ours_bytes = 0;
  int ours_writes = 0;
  int ours_most_writes = 0;
  std::size_t reference_bytes = 0;
  int reference_writes = 0;
  int reference_most_writes = 0;
  int ours_larger = 0;          // frames where ours sent more bytes
  std::size_t most_excess = 0;  // the largest such difference

  // Adds one frame drawn by both sides. run_walk() calls it twice with the same arguments, for the
  // walk's total and for the frame's label, so the labels' sums add up to the total.
  void add(const RecordedFrame& frame, const bench::DrawCost& reference, std::size_t bound) {
    ++frames;
    bound_bytes += bound;
    ours_bytes += frame.bytes.size();
    ours_writes += frame.writes;
    ours_most_writes = std::max(ours_most_writes, frame.writes);
    reference_bytes += reference.bytes.size();
    reference_writes += reference.writes;
    reference_most_writes = std::max(reference_most_writes, reference.writes);
    // The sizes are unsigned: without this test, a frame where ours is smaller would wrap to a
    // huge excess.
    if (frame.bytes.size() > reference.bytes.size()) {
      ++ours_larger;
      most_excess = std::max(most_excess, frame.bytes.size() - reference.bytes.size());
    }
  }
};

// The first argument is the numerator, whichever stream it comes from: 1500 and 1000 give "1.500".
// A zero divisor gives "-".
std::string ratio(std::size_t ours, std::size_t reference) {
  if (reference == 0) return "-";
  char text[16];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(ours) / static_cast<double>(reference));
  return text;
}

// run_walk() initialises this by position, so a member added or moved here must be matched in its
// initialiser there.
struct WalkResult {
  bench::Walk walk;
  std::string end;  // how the run ended
  std::size_t setup_bytes = 0;
  int setup_writes = 0;
  bench::DrawCost reference_setup;
  Tally total;
  std::vector<std::pair<std::string, Tally>> by_label;
  std::vector<std::string> larger_frames;  // descriptions of frames where ours is larger
  int pauses = 0;
  double paused_seconds = 0;
  std::string check;  // empty: every frame checked out on both sides
};

// Finds the label's tally or appends an empty one, which keeps the table in the order the labels
// first came up. The reference holds until the next new label, whose emplace_back may move the
// entries.
Tally& label_tally(WalkResult& result, const std::string& label) {
  for (auto& entry : result.by_label) {
    if (entry.first == label) return entry.second;
  }
  result.by_label.emplace_back(label, Tally{});
  return result.by_label.back().second;
}

// Works in two passes: the game is first played to its end against a recording host, then the
// recorded frames are drawn again by ncurses, bounded, and checked in both emulators. Drawing the
// reference thus cannot disturb the game's run.
WalkResult run_walk(const bench::Walk& walk, bool dump) {
  WalkResult result{walk, {}, 0, 0, {}, {}, {}, {}, 0, 0, {}};
  bench::RecordingHost host(walk.keys);
  {
    // The inner block destroys the console and the front end before the host's records are read
    // below.
    console::TerminalFrontEnd front_end(host, &bench::RecordingHost::end_run);
    console::GameConsole console(front_end);
    try {
      console.start_console();
      // Called between the console's start and the story, so that the start-up output is counted
      // as setup and not as part of the first frame.
      host.begin_frames(console.screen());
      story::run_story(console);
      console.end_program();
    } catch (const bench::RunEnded& ended) {
      result.end = "ended with status " + std::to_string(ended.status);
    } catch (const bench::ScriptEnded&) {
      // The script ran out while the game was still going, so the frame in progress is closed
      // before frames() is read.
      host.close_frame();
      result.end = "keys used up";
    }
  }
  result.setup_bytes = host.setup_bytes().size();
  result.setup_writes = host.setup_writes();
  result.pauses = host.pauses();
  result.paused_seconds = static_cast<double>(host.paused_ns()) / 1e9;

  bench::ReferenceDrawer drawer(kRows, kColumns);
  bench::OutputBound bound;
  testterm::VtScreen ours(kRows, kColumns);
  testterm::VtScreen reference(kRows, kColumns);
  // Both emulators must take their side's setup before the first frame, since the frames' bytes
  // build on the modes it sets.
  result.reference_setup = drawer.setup();
  ours.feed(host.setup_bytes());
  reference.feed(result.reference_setup.bytes);

  int index = 0;
  for (const RecordedFrame& frame : host.frames()) {
    ++index;
    // The drawer, the bound and both emulators carry state from frame to frame, so they must see
    // the frames in order and without gaps, even after a check has failed.
    const bench::DrawCost cost = drawer.draw(frame.screen);
    const bench::FrameBound frame_bound = bound.frame(frame.screen, bells_in(frame.bytes));
    ours.feed(frame.bytes);
    reference.feed(cost.bytes);
    // Keeps the first mismatch of the walk, as later ones may just follow from it. Ours is looked
    // at first; ncurses is compared when ours is right.
    if (result.check.empty()) {
      if (std::string diff = mismatch(ours, frame.screen); !diff.empty()) {
        result.check = "frame " + std::to_string(index) + ", ours: " + diff;
      } else if (std::string rdiff = mismatch(reference, frame.screen); !rdiff.empty()) {
        result.check = "frame " + std::to_string(index) + ", ncurses: " + rdiff;
      }
    }
    result.total.add(frame, cost, frame_bound.total());
    label_tally(result, frame.label).add(frame, cost, frame_bound.total());
    // The same strict comparison as in Tally::add(), so this list is as long as total.ours_larger.
    if (frame.bytes.size() > cost.bytes.size()) {
      result.larger_frames.push_back("frame " + std::to_string(index) + " (" + frame.label + "): " +
                                     std::to_string(frame.bytes.size()) + " vs " +
                                     std::to_string(cost.bytes.size()) + " bytes");
    }
    // Each side is shown as bytes/writes. These lines come out while the walks run, ahead of the
    // ROW lines.
    if (dump) {
      const bench::FrameBound& b = frame_bound;
      std::printf("%s frame %d (%s)\n  ours    %zu/%d: %s\n  ncurses %zu/%d: %s\n"
                  "  bound   %zu: glyphs %zu, jumps %zu, blanks %zu, colours %zu, cursor %zu, scroll %zu (%d "
                  "lines), clear %zu, bells %zu\n",
                  walk.name.c_str(), index, frame.label.c_str(), frame.bytes.size(), frame.writes,
                  escaped(frame.bytes).c_str(), cost.bytes.size(), cost.writes, escaped(cost.bytes).c_str(),
                  b.total(), b.glyphs, b.jumps, b.blanks, b.colours, b.cursor, b.scroll, b.scrolled_lines,
                  b.clear, b.bells);
    }
  }
  return result;
}

// Needs at least one walk, because the start-up row reads results.front().
void print_results(const std::vector<WalkResult>& results) {
  Tally all;
  for (const WalkResult& r : results) {
    const Tally& t = r.total;
    std::printf("ROW|Output bytes, walk %s (%s; %d frames): ours, bound, ours / bound|%zu; bound %zu; %s|"
                "ncurses %zu; %s the bound\n",
                r.walk.name.c_str(), r.walk.description.c_str(), t.frames, t.ours_bytes, t.bound_bytes,
                ratio(t.ours_bytes, t.bound_bytes).c_str(), t.reference_bytes,
                ratio(t.reference_bytes, t.bound_bytes).c_str());
    // Bytes are summed before dividing, so long walks weigh more: 100 of 100 and 900 of 300 give
    // 1000 / 400 = 2.500, not the mean 2.000. The write and excess fields of this tally stay zero
    // and are not printed.
    all.frames += t.frames;
    all.ours_bytes += t.ours_bytes;
    all.bound_bytes += t.bound_bytes;
    all.reference_bytes += t.reference_bytes;
  }
  std::printf("ROW|Output bytes, the %zu walks (%d frames): ours, bound, ours / bound|%zu; bound %zu; %s|"
              "ncurses %zu; %s the bound\n",
              results.size(), all.frames, all.ours_bytes, all.bound_bytes,
              ratio(all.ours_bytes, all.bound_bytes).c_str(), all.reference_bytes,
              ratio(all.reference_bytes, all.bound_bytes).c_str());
  for (const WalkResult& r : results) {
    const Tally& t = r.total;
    std::printf("ROW|Write calls, walk %s|%d (at most %d a frame)|ncurses %d (at most %d a frame)\n",
                r.walk.name.c_str(), t.ours_writes, t.ours_most_writes, t.reference_writes,
                t.reference_most_writes);
  }
  // The start-up row is taken from the first walk alone.
  const WalkResult& first = results.front();
  std::printf("ROW|Start-up bytes before the first frame (queries and modes)|%zu in %d writes|"
              "ncurses %zu in %d writes (its start strings and clear)\n",
              first.setup_bytes, first.setup_writes, first.reference_setup.bytes.size(),
              first.reference_setup.writes);

  std::printf("\n### Output cost by kind of frame\n\n");
  std::printf("Frames are counted as what made the console draw. Bytes and write calls of the frames; "
              "ncurses drew the same Screens with one doupdate() a frame (curs_set() flushes on its own).\n\n");
  for (const WalkResult& r : results) {
    std::printf("Walk %s: %s; %s; %d pauses on the fake clock (%.3f s); screens checked: %s.\n\n",
                r.walk.name.c_str(), r.walk.description.c_str(), r.end.c_str(), r.pauses, r.paused_seconds,
                r.check.empty() ? "both sides show every frame's Screen" : r.check.c_str());
    std::printf("| kind of frame | frames | ours bytes | ours writes | bound | ours / bound | ncurses bytes | "
                "ncurses writes | ours / ncurses | frames where ours is larger than ncurses |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---|\n");
    for (const auto& [label, t] : r.by_label) {
      // The row is left open here, so that the largest excess can join its last cell before the
      // closing bar.
      std::printf("| %s | %d | %zu | %d | %zu | %s | %zu | %d | %s | %d", label.c_str(), t.frames, t.ours_bytes,
                  t.ours_writes, t.bound_bytes, ratio(t.ours_bytes, t.bound_bytes).c_str(), t.reference_bytes,
                  t.reference_writes, ratio(t.ours_bytes, t.reference_bytes).c_str(), t.ours_larger);
      if (t.ours_larger > 0) std::printf(" (by up to %zu bytes)", t.most_excess);
      std::printf(" |\n");
    }
    std::printf("\n");
    if (!r.larger_frames.empty()) {
      std::printf("Frames where ours is larger:");
      // Lists at most eight frames and counts the rest: of 11, eight are named and "and 3 more"
      // follows.
      for (std::size_t i = 0; i < r.larger_frames.size() && i < 8; ++i) {
        std::printf("%s %s", i == 0 ? "" : ";", r.larger_frames[i].c_str());
      }
      if (r.larger_frames.size() > 8) std::printf("; and %zu more", r.larger_frames.size() - 8);
      std::printf(".\n\n");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool dump = argc > 1 && std::strcmp(argv[1], "--dump") == 0;
  // Set before any walk runs, because ncurses takes its output encoding from the locale; without
  // UTF-8 its glyphs would not match the Screens.
  if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) {
    std::fprintf(stderr, "output_bench: the C.UTF-8 locale is missing\n");
    return 1;
  }
  std::vector<WalkResult> results;
  for (const bench::Walk& walk : bench::all_walks()) results.push_back(run_walk(walk, dump));
  print_results(results);
  // The results are printed before this verdict, so a failed run still shows its figures, and each
  // failing walk is named on stderr.
  bool ok = true;
  for (const WalkResult& r : results) {
    if (!r.check.empty()) {
      std::fprintf(stderr, "output_bench: walk %s: %s\n", r.walk.name.c_str(), r.check.c_str());
      ok = false;
    }
    // Compares with the very text run_walk() builds for status 0, so the two must change together.
    // A walk whose keys ran out, or whose story returned without ending the run, fails here if it
    // should reach the credits.
    if (r.walk.reaches_credits && r.end != "ended with status 0") {
      std::fprintf(stderr, "output_bench: walk %s did not reach the credits (%s)\n", r.walk.name.c_str(),
                   r.end.c_str());
      ok = false;
    }
  }
  return ok ? 0 : 1;
}
