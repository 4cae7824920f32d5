// What the end-to-end tests share: texts for failure messages (an emulator's
// rows, raw bytes with their escapes spelt out), checks of rows and of how the
// child ended, files of a test's own, and a fixture that starts the game at
// its opening with checks of what an end puts back.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pty_session.h"
#include "vterm_screen.h"

namespace testterm {

// Palette indexes as the emulator reports them (ANSI order: bit 0 red,
// bit 2 blue), for the PC colours the game uses.
constexpr int kBlack = kAnsiOfPc[0];
constexpr int kLightGrey = kAnsiOfPc[7];
constexpr int kLightBlue = kAnsiOfPc[9];
constexpr int kLightGreen = kAnsiOfPc[10];
constexpr int kLightRed = kAnsiOfPc[12];
constexpr int kWhite = kAnsiOfPc[15];  // 31 blinks it

// Whether the game is built with AddressSanitizer, whose runtime needs stack
// and descriptors of its own before the game starts.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitizerBuild = true;
#else
inline constexpr bool kSanitizerBuild = false;
#endif
#else
inline constexpr bool kSanitizerBuild = false;
#endif

// Rows of the game's first screens, as the emulator reads them.
inline const std::string kTitle = std::string(25, ' ') + "VIRPELOKA 3";
inline const std::vector<std::string> kOpening = {
    kTitle,
    "Sinun on löydettävä Mr. Kvirbel keinolla millä hyvänsä!",
    "Olet jälleen kerran kotonasi",
    "Menetkö...",
    "1. Kauppaan 2. Pihalle",
};
inline const std::vector<std::string> kGrocery = {
    "Olet siis K-Kaupassa. Mitä teet?",
    // The 84-character choice line: 80 columns, then 4 on the next row.
    "1. Poimit hyllyltä vaivihkaa perunan (HUOM! se on laitonta!) 2. Lähdet Osuuspank",
    "kiin",
};
inline const std::string kReturnPrompt = "Hit any key to return to system";

// The emulator's rows, numbered and fenced, and its cursor.
inline std::string dump(const VtScreen& screen) {
  std::string text = "\n";
  for (int row = 1; row <= screen.rows(); ++row) {
    char number[16];
    std::snprintf(number, sizeof number, "%2d |", row);
    text += number + screen.row_text(row) + "\n";
  }
  text += "cursor at row " + std::to_string(screen.cursor_row()) + ", column " +
          std::to_string(screen.cursor_column()) +
          (screen.cursor_visible() ? ", shown\n" : ", hidden\n");
  return text;
}

// Bytes with ESC, CR, LF and the other control codes spelt out; a line feed
// also breaks the text's line.
inline std::string visible(std::string_view bytes) {
  std::string text;
  for (unsigned char byte : bytes) {
    if (byte == 0x1b) {
      text += "\\e";
    } else if (byte == '\r') {
      text += "\\r";
    } else if (byte == '\n') {
      text += "\\n\n";
    } else if (byte < 0x20) {
      text += "^" + std::string(1, static_cast<char>(byte + 0x40));
    } else {
      text += static_cast<char>(byte);
    }
  }
  return text;
}

// Whether rows `first_row` on read `rows` (trailing blanks removed) and every
// later row up to `last_row` is blank.
inline ::testing::AssertionResult rows_read(const VtScreen& screen, int first_row,
                                            const std::vector<std::string>& rows, int last_row) {
  for (int row = first_row; row <= last_row; ++row) {
    std::size_t index = static_cast<std::size_t>(row - first_row);
    std::string wanted = index < rows.size() ? rows[index] : "";
    if (screen.row_text(row) != wanted) {
      return ::testing::AssertionFailure() << "row " << row << " reads \"" << screen.row_text(row)
                                           << "\", wanted \"" << wanted << "\"" << dump(screen);
    }
  }
  return ::testing::AssertionSuccess();
}

// The function-key bar: ten fields of 8 columns, the key number at the start
// of each.
inline std::string key_bar_text() {
  std::string bar;
  for (int key = 1; key <= 10; ++key) {
    bar.resize(static_cast<std::size_t>(8 * key - 8), ' ');
    bar += std::to_string(key);
  }
  return bar;
}

// Whether the child ended by exit with this status.
inline ::testing::AssertionResult exited_with(const std::optional<ExitResult>& result,
                                              int status) {
  if (!result) return ::testing::AssertionFailure() << "the child did not end";
  if (!result->exited) {
    return ::testing::AssertionFailure() << "the child died of signal " << result->signal;
  }
  if (result->status != status) {
    return ::testing::AssertionFailure() << "exit status " << result->status << ", wanted "
                                         << status;
  }
  return ::testing::AssertionSuccess();
}

// Whether the child died of this signal.
inline ::testing::AssertionResult died_of(const std::optional<ExitResult>& result, int signal) {
  if (!result) return ::testing::AssertionFailure() << "the child did not end";
  if (result->exited) {
    return ::testing::AssertionFailure() << "the child exited with status " << result->status
                                         << ", wanted death by signal " << signal;
  }
  if (result->signal != signal) {
    return ::testing::AssertionFailure()
           << "the child died of signal " << result->signal << ", wanted " << signal;
  }
  return ::testing::AssertionSuccess();
}

// A directory of one test's own, removed with everything in it afterwards.
class TempDir {
 public:
  TempDir() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/virpeloka-e2e-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string file(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

inline void write_file(const std::string& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

// ---------------------------------------------------------------------------
// The game on a terminal, as the tests of pauses, signals and terminal modes
// drive it.

// From the opening through the meat counter, the bone and the hold to the
// press room.
inline constexpr std::u32string_view kToPressRoom = U"1\r1\r1\r3\r1\r1\r1\r";

// CSI sequences the game sends for the kitty keyboard protocol.
inline const std::string kKittyPush = "\x1b[>27u";  // CSI > 27 u
inline const std::string kKittyPop = "\x1b[<u";     // CSI < u
// Keys as the terminals send them.
inline const std::string kCtrlC = "\x03";
inline const std::string kHome = "\x1b[H";                 // CSI H
inline const std::string kKittyReleaseA = "\x1b[97;1:3u";  // the A key coming up

// The last `count` bytes of `output`, their escapes spelt out.
inline std::string tail_of(const std::string& output, std::size_t count = 240) {
  return visible(output.substr(output.size() - std::min(output.size(), count)));
}

// Text as a kitty terminal reports it with every key as an escape code and
// its text: a character as CSI code ; ; text u, Enter as CSI 13 u.
inline std::string kitty_typed(std::u32string_view text) {
  std::string keys;
  for (char32_t c : text) {
    char sequence[32];
    if (c == U'\r') {
      std::snprintf(sequence, sizeof sequence, "\x1b[13u");
    } else {
      std::snprintf(sequence, sizeof sequence, "\x1b[%u;;%uu", static_cast<unsigned>(c),
                    static_cast<unsigned>(c));
    }
    keys += sequence;
  }
  return keys;
}

// The rows with the answer prompt after them, and what is typed on it.
inline std::vector<std::string> with_prompt(std::vector<std::string> rows, const std::string& typed = "") {
  rows.push_back(typed.empty() ? "?" : "? " + typed);
  return rows;
}

// Whether the DEC private mode `mode` ("?25", "?7") stands set at the end of
// `output`: a set was sent after its last reset.
inline ::testing::AssertionResult mode_set_at_end(const std::string& output, const std::string& mode) {
  std::size_t last_set = output.rfind("\x1b[" + mode + "h");
  std::size_t last_reset = output.rfind("\x1b[" + mode + "l");
  if (last_set != std::string::npos && (last_reset == std::string::npos || last_set > last_reset)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "CSI " << mode << " h does not follow the last CSI "
                                       << mode << " l; the output ends with: " << tail_of(output);
}

// The glyphs `output` writes from `from` on, with every escape sequence and
// every control character left out.
inline std::string glyphs_from(std::string_view output, std::size_t from) {
  std::string glyphs;
  std::size_t at = from;
  while (at < output.size()) {
    const unsigned char byte = static_cast<unsigned char>(output[at]);
    if (byte == 0x1b && at + 1 < output.size()) {
      const char kind = output[at + 1];
      at += 2;
      if (kind == '[') {  // CSI: parameters and intermediates up to a final byte
        while (at < output.size() && (output[at] < 0x40 || output[at] > 0x7e)) ++at;
        ++at;
      } else if (kind == 'P' || kind == ']') {  // DCS, OSC: up to ST or BEL
        while (at < output.size() && output[at] != '\a' &&
               !(output[at] == 0x1b && at + 1 < output.size() && output[at + 1] == '\\')) {
          ++at;
        }
        at += at < output.size() && output[at] == '\a' ? 1 : 2;
      }
      continue;
    }
    if (byte >= 0x20 && byte != 0x7f) glyphs += static_cast<char>(byte);
    ++at;
  }
  return glyphs;
}

// Whether `reset` was sent after the last `set` (when `set` is given) and
// after the last glyph of the run's last frame.
inline ::testing::AssertionResult reset_after_last_frame(const std::string& output,
                                                  const std::string& reset,
                                                  const std::string& set = "") {
  const std::size_t last_reset = output.rfind(reset);
  if (last_reset == std::string::npos) {
    return ::testing::AssertionFailure()
           << visible(reset) << " was never sent; the output ends with: " << tail_of(output);
  }
  const std::size_t last_set = set.empty() ? std::string::npos : output.rfind(set);
  if (last_set != std::string::npos && last_set > last_reset) {
    return ::testing::AssertionFailure() << visible(set) << " follows the last " << visible(reset)
                                         << "; the output ends with: " << tail_of(output);
  }
  const std::string later = glyphs_from(output, last_reset);
  if (!later.empty()) {
    return ::testing::AssertionFailure()
           << "\"" << later << "\" is drawn after the last " << visible(reset)
           << "; the output ends with: " << tail_of(output);
  }
  return ::testing::AssertionSuccess();
}

// The last DECSCUSR (CSI Ps SP q) in `output`, whole, or "" when none.
inline std::string last_cursor_style(const std::string& output) {
  for (std::size_t end = output.rfind(" q"); end != std::string::npos;
       end = end > 0 ? output.rfind(" q", end - 1) : std::string::npos) {
    std::size_t start = end;
    while (start > 0 && output[start - 1] >= '0' && output[start - 1] <= '9') --start;
    if (start >= 2 && output.compare(start - 2, 2, "\x1b[") == 0) {
      return output.substr(start - 2, end + 2 - (start - 2));
    }
  }
  return "";
}

// Options of a terminal that answers the start-up questions with `replies`.
inline PtyOptions offering(std::vector<ExtraReply> replies) {
  PtyOptions options;
  options.extra_replies = std::move(replies);
  return options;
}

// The game run by each test in a pseudo-terminal, read through the emulator,
// with waits for what it shows and the checks of what its end puts back.
class SessionTest : public ::testing::Test {
 protected:
  // Starts the game and waits until the opening waits for its answer.
  // `before_output` is fed to the emulator before anything of the game. With
  // `drawn_mark` the game draws the cursor's mark into the cells (a block
  // after the prompt) and hides the terminal's cursor.
  void start_at_opening(const PtyOptions& options = {}, std::string_view before_output = {},
                        bool drawn_mark = false) {
    game_ = std::make_unique<PtySession>(options);
    if (!before_output.empty()) screen().feed(before_output);
    if (drawn_mark) {
      ASSERT_TRUE(game_->wait_until([&] {
        return rows_read(screen(), 1, with_prompt(kOpening), 25) && screen().cell(6, 3).background > 0 &&
               !screen().cursor_visible();
      })) << dump(screen());
      return;
    }
    ASSERT_TRUE(wait_for_screen(1, with_prompt(kOpening), 6, 3)) << dump(screen());
  }

  // Reads output until `rows` stand from `first_row` on and the cursor mark
  // shows at (cursor_row, cursor_column); false after the time limit.
  bool wait_for_screen(int first_row, const std::vector<std::string>& rows, int cursor_row,
                       int cursor_column, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    int last_row = first_row + static_cast<int>(rows.size()) - 1;
    return game_->wait_until(
        [&] {
          return screen().cursor_visible() && screen().cursor_row() == cursor_row &&
                 screen().cursor_column() == cursor_column &&
                 rows_read(screen(), first_row, rows, last_row);
        },
        limit);
  }

  // Reads output until `row` reads `text`.
  bool wait_for_row(int row, const std::string& text) {
    return game_->wait_until([&] { return screen().row_text(row) == text; });
  }

  // Once the return prompt stands, presses `key` until the game ends: keys
  // pressed within the prompt's short delay are thrown away.
  std::optional<ExitResult> answer_return_prompt(std::string_view key = "x") {
    if (!game_->wait_for_text(kReturnPrompt)) return std::nullopt;
    for (int press = 0; press < 50; ++press) {
      game_->send(key);
      if (auto result = game_->wait_exit(std::chrono::milliseconds(100))) return result;
    }
    return std::nullopt;
  }

  // The terminal as the game found it: its settings, the cursor shown in
  // its own colour (shown again where the game hid it), autowrap on (where
  // the game turned it off).
  void expect_terminal_put_back() {
    EXPECT_EQ(game_->terminal_settings(), game_->initial_terminal_settings());
    if (game_->output().find("\x1b[?25l") != std::string::npos) {
      EXPECT_TRUE(mode_set_at_end(game_->output(), "?25"));
    }
    if (game_->output().find("\x1b[?7l") != std::string::npos) {
      EXPECT_TRUE(mode_set_at_end(game_->output(), "?7"));
    }
    EXPECT_TRUE(screen().cursor_visible()) << dump(screen());
    EXPECT_EQ(screen().cursor_color(), std::nullopt)
        << "the cursor colour is left set; the output ends with: " << tail_of(game_->output());
  }

  VtScreen& screen() { return game_->screen(); }

  std::unique_ptr<PtySession> game_;
};

}  // namespace testterm
