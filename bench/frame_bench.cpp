// The renderer alone on the Screens of the scripted walks: a digest of the
// bytes of every frame under each kind of terminal the renderer knows (so
// that a change meant to keep its output can be checked to keep it), and the
// time it takes per frame beside ncurses drawing the same Screens.
//
// Prints "ROW|measure|ours|reference" lines for the summary table, then the
// time and bytes on each terminal as Markdown. With
// --digests, one "digest" line per walk and terminal instead; with --frames,
// also one line per frame.
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "recording_host.h"
#include "reference_drawer.h"
#include "terminal/renderer.h"
#include "walks.h"

namespace {

using terminal::CursorShapeControl;
using terminal::TerminalCapabilities;

// A terminal the renderer draws on: its size, what it understands, and
// whether frames may be wrapped in synchronized output.
struct Variant {
  const char* name;
  int rows;
  int columns;
  TerminalCapabilities capabilities;
  bool synchronized_output;
};

// Like xterm, but erasing fills in the terminal's default background (GNU
// screen, tmux without bce).
constexpr TerminalCapabilities kNoBceCapabilities = [] {
  TerminalCapabilities capabilities;
  capabilities.background_color_erase = false;
  return capabilities;
}();

const std::vector<Variant>& variants() {
  static const std::vector<Variant> all = {
      {"xterm 25x80", 25, 80, terminal::kXtermCapabilities, false},
      {"xterm 25x80 sync", 25, 80, terminal::kXtermCapabilities, true},
      {"xterm 30x100", 30, 100, terminal::kXtermCapabilities, false},
      {"xterm 24x80", 24, 80, terminal::kXtermCapabilities, false},
      {"xterm 24x80 sync", 24, 80, terminal::kXtermCapabilities, true},
      {"xterm 20x60", 20, 60, terminal::kXtermCapabilities, false},
      {"linux 25x80", 25, 80, terminal::kLinuxConsoleCapabilities, false},
      {"linux 30x100", 30, 100, terminal::kLinuxConsoleCapabilities, false},
      {"linux 30x100 sync", 30, 100, terminal::kLinuxConsoleCapabilities, true},
      {"no-bce 25x80", 25, 80, kNoBceCapabilities, false},
      {"no-bce 30x100", 30, 100, kNoBceCapabilities, false},
      {"no-bce 30x100 sync", 30, 100, kNoBceCapabilities, true},
      {"no-bce 20x60", 20, 60, kNoBceCapabilities, false},
  };
  return all;
}

// FNV-1a, 64 bits: enough to tell two streams of frames apart.
struct Digest {
  std::uint64_t value = 14695981039346656037ULL;
  void add(const std::string& bytes) {
    for (unsigned char c : bytes) value = (value ^ c) * 1099511628211ULL;
    // The frame's end, so that bytes moved between frames change the digest.
    value = (value ^ 0x100) * 1099511628211ULL;
  }
};

// The Screens of one walk, one per frame the game drew.
std::vector<console::Screen> screens_of(const bench::Walk& walk) {
  bench::RecordingHost host(walk.keys);
  bench::play(host);
  std::vector<console::Screen> screens;
  for (const bench::RecordedFrame& frame : host.frames()) screens.push_back(frame.screen);
  return screens;
}

// Draws `screens` on a fresh renderer for `variant`; returns the bytes sent.
std::size_t replay(const std::vector<console::Screen>& screens, const Variant& variant, Digest* digest,
                   std::vector<std::uint64_t>* frame_digests) {
  terminal::Renderer renderer(variant.rows, variant.columns);
  renderer.set_capabilities(variant.capabilities);
  renderer.set_synchronized_output(variant.synchronized_output);
  std::size_t bytes = 0;
  for (const console::Screen& screen : screens) {
    const std::string frame = renderer.frame(screen);
    bytes += frame.size();
    if (digest) digest->add(frame);
    if (frame_digests) {
      Digest one;
      one.add(frame);
      frame_digests->push_back(one.value);
    }
  }
  return bytes;
}

// The fastest of several timed runs of `run`, each repeated until it lasts
// at least a tenth of a second, in nanoseconds per call of `run`.
template <typename Run>
double best_ns_per_run(Run run) {
  using Clock = std::chrono::steady_clock;
  double best = 1e300;
  for (int attempt = 0; attempt < 5; ++attempt) {
    int runs = 0;
    const Clock::time_point start = Clock::now();
    Clock::duration spent{};
    do {
      run();
      ++runs;
      spent = Clock::now() - start;
    } while (spent < std::chrono::milliseconds(100));
    best = std::min(best, std::chrono::duration<double, std::nano>(spent).count() / runs);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const bool per_frame = argc > 1 && std::strcmp(argv[1], "--frames") == 0;
  const bool digests = per_frame || (argc > 1 && std::strcmp(argv[1], "--digests") == 0);
  if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) {
    std::fprintf(stderr, "frame_bench: the C.UTF-8 locale is missing\n");
    return 1;
  }
  std::vector<std::pair<std::string, std::vector<console::Screen>>> walks;
  std::size_t frames = 0;
  for (const bench::Walk& walk : bench::all_walks()) {
    walks.emplace_back(walk.name, screens_of(walk));
    frames += walks.back().second.size();
  }

  if (digests) {
    for (const auto& [name, screens] : walks) {
      for (const Variant& variant : variants()) {
        Digest digest;
        std::vector<std::uint64_t> frame_digests;
        const std::size_t bytes = replay(screens, variant, &digest, per_frame ? &frame_digests : nullptr);
        std::printf("digest %s, %s: %zu frames, %zu bytes, %016llx\n", name.c_str(), variant.name,
                    screens.size(), bytes, static_cast<unsigned long long>(digest.value));
        for (std::size_t i = 0; i < frame_digests.size(); ++i) {
          std::printf("  frame %zu: %016llx\n", i + 1, static_cast<unsigned long long>(frame_digests[i]));
        }
      }
    }
    return 0;
  }

  // Every walk on each terminal; xterm of the grid's size, the game's usual
  // terminal, first and beside ncurses.
  volatile std::size_t sink = 0;
  auto per_frame_us = [frames](double ns) { return ns / 1000.0 / static_cast<double>(frames); };
  std::vector<double> ours_us;
  for (const Variant& variant : variants()) {
    ours_us.push_back(per_frame_us(best_ns_per_run([&] {
      for (const auto& walk : walks) sink = sink + replay(walk.second, variant, nullptr, nullptr);
    })));
  }
  const Variant& usual = variants().front();
  const double reference_us = per_frame_us(best_ns_per_run([&] {
    for (const auto& walk : walks) {
      bench::ReferenceDrawer drawer(usual.rows, usual.columns);
      drawer.setup();
      for (const console::Screen& screen : walk.second) sink = sink + drawer.draw(screen).bytes.size();
    }
  }));
  std::printf("ROW|Renderer time per frame, the %zu walks' %zu Screens on xterm 25 x 80|%.1f µs|"
              "ncurses %.1f µs (newterm and doupdate, the same Screens)\n",
              walks.size(), frames, ours_us.front(), reference_us);

  std::printf("The renderer alone on the %zu Screens of the %zu walks, drawn on a fresh renderer for each "
              "terminal; the fastest of five runs of at least 0.1 s. ncurses drew the same Screens on "
              "xterm-256color of 25 x 80 in %.1f µs a frame.\n\n",
              frames, walks.size(), reference_us);
  std::printf("| terminal | µs per frame | bytes of the walks |\n|---|---:|---:|\n");
  for (std::size_t i = 0; i < variants().size(); ++i) {
    std::size_t bytes = 0;
    for (const auto& walk : walks) bytes += replay(walk.second, variants()[i], nullptr, nullptr);
    std::printf("| %s | %.1f | %zu |\n", variants()[i].name, ours_us[i], bytes);
  }
  return 0;
}
