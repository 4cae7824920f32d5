// What the end-to-end tests share: texts for failure messages (an emulator's
// rows, raw bytes with their escapes spelt out), checks of rows and of how the
// child ended, and files of a test's own.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pty_session.h"
#include "vterm_screen.h"

namespace testterm {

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

}  // namespace testterm
