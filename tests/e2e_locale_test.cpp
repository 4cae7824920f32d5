// The game under the locale's character set: a walk in a Latin-1 terminal
// (ISO-8859-1, the locale built by localedef into a folder of the test's own
// and named by LOCPATH, the machine's locales untouched) writes Latin-1 and
// shows, read back in that set, what the same walk shows in UTF-8; typed
// Latin-1 letters are the letters; a set that cannot show the story is
// played in UTF-8 and named in one line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "pty_session.h"

namespace {

using testterm::exited_with;
using testterm::PtyOptions;
using testterm::PtySession;
using testterm::read_file;
using testterm::TempDir;
using testterm::visible;
using testterm::VtScreen;
using testterm::utf8_from_latin1;

// The keys of the walk: the grocery, the bank, then ä and ö typed at the
// bank's prompt without Enter, in each set's own bytes.
const std::vector<std::string> kLatin1Keys = {"1\r", "2\r", "\xe4\xf6 \xc4"};
const std::vector<std::string> kUtf8Keys = {"1\r", "2\r", "\xc3\xa4\xc3\xb6 \xc3\x84"};

class LocaleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    locales_ = new TempDir();
    // "fi_FI" alone names its set only in the locale's data: ISO-8859-1.
    const std::pair<const char*, const char*> locales[] = {
        {"ISO-8859-1", "fi_FI.ISO-8859-1"}, {"UTF-8", "fi_FI.UTF-8"}, {"ISO-8859-1", "fi_FI"}};
    // The locale's data in the game's byte order, which is not the machine's
    // own when the game runs under an emulator (s390x under qemu).
    const char* byte_order =
        __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? " --big-endian" : " --little-endian";
    for (const auto& [charmap, name] : locales) {
      const std::string command = std::string("localedef") + byte_order + " -i fi_FI -f " + charmap +
                                  " '" + locales_->file(name) + "' 2>&1";
      built_ = std::system(command.c_str()) == 0 && built_;
    }
  }
  static void TearDownTestSuite() {
    delete locales_;
    locales_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(built_) << "localedef could not build fi_FI (the locales package holds its source)";
  }

  static PtyOptions in_locale(const std::string& locale) {
    PtyOptions options;
    options.environment = {"LOCPATH=" + locales_->file(""), "LC_ALL=" + locale, "LANG=" + locale};
    return options;
  }

  // Plays the walk; each key's screen has come when `shown` stands on it.
  static void walk(PtySession& game, const std::vector<std::string>& keys) {
    for (const std::string& key : keys) {
      game.send(key);
      game.settle();
    }
  }

  static void transcript_is_the_fixture_in_latin1(const char* locale);

  static TempDir* locales_;
  static bool built_;
};

TempDir* LocaleTest::locales_ = nullptr;
bool LocaleTest::built_ = true;

TEST_F(LocaleTest, Latin1WalkShowsWhatUtf8Shows) {
  PtySession utf8(in_locale("fi_FI.UTF-8"));
  ASSERT_TRUE(utf8.wait_for_text("VIRPELOKA 3")) << testterm::dump(utf8.screen());
  utf8.settle();
  walk(utf8, kUtf8Keys);
  ASSERT_TRUE(utf8.screen().row_text(1).starts_with("Olet siis Osuuspankissa. Koska et pöllinyt"))
      << testterm::dump(utf8.screen());

  PtySession latin1(in_locale("fi_FI.ISO-8859-1"));
  ASSERT_TRUE(latin1.wait_for_text("VIRPELOKA 3")) << testterm::dump(latin1.screen());
  latin1.settle();
  walk(latin1, kLatin1Keys);
  const std::string& bytes = latin1.output();
  EXPECT_NE(bytes.find("p\xf6llinyt"), std::string::npos) << "ö as Latin-1";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    ASSERT_FALSE(byte >= 0x80 && byte < 0xA0) << "a C1 control or UTF-8 in " << visible(bytes);
  }
  VtScreen read_back(25, 80);
  read_back.feed(utf8_from_latin1(bytes));
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(read_back.row_text(row), utf8.screen().row_text(row)) << "row " << row;
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(read_back.cell(row, column).foreground, utf8.screen().cell(row, column).foreground)
          << row << ", " << column;
    }
  }
  EXPECT_EQ(read_back.cursor_row(), utf8.screen().cursor_row());
  EXPECT_EQ(read_back.cursor_column(), utf8.screen().cursor_column());
  EXPECT_EQ(read_back.row_text(4), "? äö Ä");
}

// The transcript of a redirected walk is the fixture's text in Latin-1,
// whether the locale's name or only its data gives the set.
TEST_F(LocaleTest, Latin1TranscriptIsTheFixtureInLatin1) {
  for (const char* locale : {"fi_FI.ISO-8859-1", "fi_FI"}) {
    SCOPED_TRACE(locale);
    transcript_is_the_fixture_in_latin1(locale);
  }
}

void LocaleTest::transcript_is_the_fixture_in_latin1(const char* locale) {
  TempDir dir;
  PtyOptions options = in_locale(locale);
  options.stdin_path = VIRPELOKA_FIXTURES_DIR "/redirected_walk.in";
  options.stdout_path = dir.file("out");
  options.stderr_path = dir.file("err");
  PtySession game(options);
  ASSERT_TRUE(exited_with(game.wait_exit(std::chrono::seconds(20)), 0));
  const std::string transcript = read_file(dir.file("out"));
  EXPECT_EQ(utf8_from_latin1(transcript), read_file(VIRPELOKA_FIXTURES_DIR "/redirected_walk.out"));
  EXPECT_EQ(read_file(dir.file("err")), "");
}

// Under the C locale (ASCII) the game plays in UTF-8 and says why in one
// line on standard error once it has put the terminal back.
TEST_F(LocaleTest, AsciiLocalePlaysInUtf8AndSaysSoInOneLine) {
  TempDir dir;
  PtyOptions options;
  options.environment = {"LC_ALL=C", "LANG=C"};
  options.stderr_path = dir.file("err");
  PtySession game(options);
  ASSERT_TRUE(game.wait_for_text("Sinun on löydettävä")) << testterm::dump(game.screen());
  game.settle();
  EXPECT_EQ(read_file(dir.file("err")), "") << "nothing before the end";
  game.send("\x03");  // Ctrl+C: the break, then any key ends the game
  game.settle(std::chrono::milliseconds(600));
  game.send("x");
  ASSERT_TRUE(exited_with(game.wait_exit(), 0));
  const std::string error = read_file(dir.file("err"));
  EXPECT_TRUE(error.starts_with("virpeloka: ") && error.find("ANSI_X3.4-1968") != std::string::npos &&
              error.find('\n') == error.size() - 1)
      << visible(error);
  EXPECT_EQ(game.terminal_settings(), game.initial_terminal_settings());
}

}  // namespace
