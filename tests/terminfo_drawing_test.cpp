// The renderer on terminals as their terminfo entries describe them: every
// drawing sequence of a long walk of screens is one the entry lists, and
// after every frame two emulators (libvterm and the strict reader) show the
// Screen as that terminal can show it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <glob.h>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "console/screen.h"
#include "screen_edits.h"
#include "strict_terminal.h"
#include "terminal/renderer.h"
#include "unix/terminfo.h"
#include "vterm_screen.h"

// Last: term.h defines a macro for every capability's long name.
#include <term.h>
#undef lines
#undef columns
#undef cursor_visible
#undef clear_screen

namespace {

using console::CursorForm;
using console::Screen;
using terminal::Renderer;
using terminal::TerminalCapabilities;
using terminal::TerminalFacts;

constexpr int kRows = 25;
constexpr int kColumns = 80;

using testterm::kAnsiOfPc;

// An entry of the test's own: an ANSI terminal without hpa, vpa, ech, rep,
// el, indn, bce or bright colours.
constexpr const char* kPrivateEntry =
    "virpeloka-sparse|an ANSI terminal that lists few drawing sequences,\n"
    "\tam, xenl, colors#8, cols#80, lines#25, pairs#64,\n"
    "\tbel=^G, blink=\\E[5m, bold=\\E[1m, civis=\\E[?25l, clear=\\E[H\\E[J, cnorm=\\E[?25h,\n"
    "\tcr=\\r, csr=\\E[%i%p1%d;%p2%dr, cub=\\E[%p1%dD, cub1=^H, cud=\\E[%p1%dB,\n"
    "\tcud1=\\n, cuf=\\E[%p1%dC, cuf1=\\E[C, cup=\\E[%i%p1%d;%p2%dH, cuu=\\E[%p1%dA,\n"
    "\tcuu1=\\E[A, ed=\\E[J, home=\\E[H, ind=\\n, op=\\E[39;49m, rc=\\E8, ri=\\EM, sc=\\E7,\n"
    "\tsetab=\\E[4%p1%dm, setaf=\\E[3%p1%dm, sgr0=\\E[m,\n";

// A folder of compiled entries for the test: the private one and Emacs's
// eterm-color (from the source Emacs installs), set as TERMINFO, which
// terminfo searches before the system's entries.
class EntryFolder {
 public:
  EntryFolder() {
    char name[] = "/tmp/virpeloka-terminfo-XXXXXX";
    if (mkdtemp(name) == nullptr) return;
    path_ = name;
    const std::string source = path_ + "/sparse.ti";
    std::ofstream(source) << kPrivateEntry;
    compile(source);
    glob_t found{};
    if (glob("/usr/share/emacs/*/etc/e/eterm-color.ti", 0, nullptr, &found) == 0 && found.gl_pathc > 0) {
      compile(found.gl_pathv[found.gl_pathc - 1]);
    }
    globfree(&found);
    setenv("TERMINFO", path_.c_str(), 1);
  }
  ~EntryFolder() {
    unsetenv("TERMINFO");
    std::error_code error;
    if (!path_.empty()) std::filesystem::remove_all(path_, error);
  }
  EntryFolder(const EntryFolder&) = delete;
  EntryFolder& operator=(const EntryFolder&) = delete;

 private:
  void compile(const std::string& source) {
    const std::string command = "tic -x -o '" + path_ + "' '" + source + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "tic could not compile " << source;
  }
  std::string path_;
};

// A control sequence as its function: CSI's private marker, intermediates
// and final byte with every parameter's value (an empty or missing one as
// its default), or ESC and its byte, or a control byte. SGR gives one token a
// parameter, since its parameters combine freely.
std::vector<std::string> tokens(const std::string& bytes, int rows) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7e)) ++end;
      if (end >= bytes.size()) {
        out.push_back("cut CSI");
        break;
      }
      std::string body = bytes.substr(i + 2, end - i - 2);
      const char final_byte = bytes[end];
      std::string marker;
      if (!body.empty() && (body[0] == '?' || body[0] == '>' || body[0] == '<')) {
        marker = body.substr(0, 1);
        body.erase(0, 1);
      }
      std::string intermediates;
      while (!body.empty() && (body.back() == ' ' || body.back() == '$')) {
        intermediates.insert(intermediates.begin(), body.back());
        body.pop_back();
      }
      std::vector<std::string> parameters;
      std::size_t start = 0;
      while (true) {
        const std::size_t semicolon = body.find(';', start);
        parameters.push_back(body.substr(start, semicolon == std::string::npos ? std::string::npos : semicolon - start));
        if (semicolon == std::string::npos) break;
        start = semicolon + 1;
      }
      const std::string name = "CSI " + marker + intermediates + final_byte;
      if (final_byte == 'm' && marker.empty()) {
        for (const std::string& p : parameters) out.push_back("SGR " + (p.empty() ? std::string("0") : std::to_string(std::stoi(p))));
      } else {
        // The defaults: 1 for a count or a place, 0 for a mode of erasing;
        // DECSTBM's bottom is the last row.
        const bool erasing = final_byte == 'J' || final_byte == 'K';
        const std::size_t wanted = final_byte == 'H' || final_byte == 'r' ? 2 : 1;
        while (parameters.size() < wanted) parameters.emplace_back();
        std::string token = name;
        for (std::size_t k = 0; k < parameters.size(); ++k) {
          std::string value = parameters[k];
          if (value.empty()) value = erasing ? "0" : (final_byte == 'r' && k == 1) ? std::to_string(rows) : "1";
          token += " " + std::to_string(std::stoi(value));
        }
        out.push_back(token);
      }
      i = end + 1;
    } else if (c == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == ']') {
      const std::size_t end = bytes.find('\a', i);
      out.push_back("OSC");
      i = end == std::string::npos ? bytes.size() : end + 1;
    } else if (c == 0x1b && i + 1 < bytes.size()) {
      out.push_back(std::string("ESC ") + bytes[i + 1]);
      i += 2;
    } else if (c < 0x20 || c == 0x7f) {
      out.push_back("C0 " + std::to_string(c));
      ++i;
    } else {
      ++i;  // text
    }
  }
  return out;
}

// Every token that the entry's drawing capabilities give, over every
// parameter a terminal of kRows x kColumns can take. Padding ($<n>) is no
// sequence and is left out.
std::set<std::string> listed_tokens(const char* term) {
  std::set<std::string> listed;
  int error = 0;
  if (setupterm(term, -1, &error) != 0) {  // 0: OK
    ADD_FAILURE() << "no terminfo entry " << term;
    return listed;
  }
  auto add = [&listed](const char* expanded) {
    if (expanded == nullptr) return;
    std::string bytes;
    for (const char* c = expanded; *c != '\0'; ++c) {
      if (c[0] == '$' && c[1] == '<' && std::strchr(c, '>') != nullptr) {
        c = std::strchr(c, '>');
        continue;
      }
      bytes += *c;
    }
    for (const std::string& token : tokens(bytes, kRows)) listed.insert(token);
  };
  auto string_of = [](const char* name) -> const char* {
    const char* value = tigetstr(name);
    return value == reinterpret_cast<char*>(-1) ? nullptr : value;
  };
  for (const char* name : {"cr", "cub1", "cud1", "cuf1", "cuu1", "ind", "ri", "sc", "rc", "el", "el1", "ed", "clear",
                           "home", "op", "sgr0", "bold", "blink", "civis", "cnorm", "cvvis"}) {
    add(string_of(name));
  }
  for (int n = 0; n <= kColumns; ++n) {
    for (const char* name : {"hpa", "vpa", "cuf", "cub", "cuu", "cud", "ech", "ich", "indn", "rin", "setaf", "setab"}) {
      if (const char* value = string_of(name); value != nullptr && (n < 16 || std::strcmp(name, "setaf") != 0)) {
        add(tiparm(value, n));
      }
    }
  }
  if (const char* cup = string_of("cup")) {
    for (int row = 0; row < kRows; ++row) {
      for (int column = 0; column < kColumns; ++column) add(tiparm(cup, row, column));
    }
  }
  if (const char* csr = string_of("csr")) {
    for (int top = 0; top < kRows; ++top) {
      for (int bottom = top; bottom < kRows; ++bottom) add(tiparm(csr, top, bottom));
    }
  }
  del_curterm(cur_term);
  return listed;
}

// Whether the reader shows the Screen as this terminal can: the glyph of
// every cell, the background where it has colours, the foreground of a
// non-blank cell (a bright one as bold and dark where it has only 8), blink
// where it lists it, and the cursor on its cell where it can hide it (else
// wherever it is shown).
template <typename Reader>
::testing::AssertionResult shows_as_it_can(const Reader& reader, const Screen& screen,
                                           const terminal::DrawingCapabilities& can) {
  const bool bright_by_bold = can.colors && !can.bright_colors && can.bold;
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      const testterm::VtCell got = reader.cell(row, column);
      const console::Cell want = screen.cell(row, column);
      const char32_t glyph = console::cp437_glyph(want.code);
      int foreground = can.colors ? kAnsiOfPc[want.attribute & 15] : -1;
      const bool bold = bright_by_bold && foreground >= 8;
      if (bold) foreground -= 8;
      const int background = can.colors ? kAnsiOfPc[(want.attribute >> 4) & 7] : -1;
      const bool blink = can.blink && (want.attribute & 0x80) != 0;
      const bool blank = glyph == U' ';
      if (got.glyph != glyph || got.background != background ||
          (!blank && (got.foreground != foreground || got.bold != bold || got.blink != blink))) {
        return ::testing::AssertionFailure()
               << "row " << row << ", column " << column << ": glyph U+" << std::hex
               << static_cast<unsigned>(got.glyph) << " (wanted U+" << static_cast<unsigned>(glyph) << std::dec
               << ") fg " << got.foreground << " (" << foreground << ") bg " << got.background << " ("
               << background << ") bold " << got.bold << " blink " << got.blink;
      }
    }
  }
  const bool visible = screen.cursor_form != CursorForm::hidden;
  if (can.hide_cursor && reader.cursor_visible() != visible) {
    return ::testing::AssertionFailure() << "cursor visible " << reader.cursor_visible();
  }
  const int column = std::min(screen.cursor_column, screen.width);
  if (visible && (reader.cursor_row() != screen.cursor_row || reader.cursor_column() != column)) {
    return ::testing::AssertionFailure() << "cursor at " << reader.cursor_row() << "," << reader.cursor_column()
                                         << ", wanted " << screen.cursor_row << "," << column;
  }
  return ::testing::AssertionSuccess();
}

class TerminfoDrawingTest : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() { folder_ = new EntryFolder(); }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  static EntryFolder* folder_;
};

EntryFolder* TerminfoDrawingTest::folder_ = nullptr;

// The entries compiled for the term.el reader's test.
class TermElTest : public ::testing::Test {
 protected:
  EntryFolder folder_;
};

TEST_P(TerminfoDrawingTest, EverySequenceIsListedAndEveryFrameShowsTheScreen) {
  const char* term = GetParam();
  const TerminalFacts facts = unix_host::read_terminal_facts(term, nullptr);
  const std::set<std::string> listed = listed_tokens(term);
  ASSERT_FALSE(listed.empty()) << term;
  TerminalCapabilities capabilities;
  capabilities.background_color_erase = facts.background_color_erase;
  capabilities.drawing = facts.drawing;
  capabilities.cursor_color = false;
  Renderer renderer(kRows, kColumns);
  renderer.set_capabilities(capabilities);
  const auto erase = facts.background_color_erase ? testterm::VtErase::background_color
                                                  : testterm::VtErase::default_color;
  testterm::VtScreen vt(kRows, kColumns, erase);
  testterm::StrictTerminal strict(kRows, kColumns, erase, !facts.drawing.wraps_late);
  Screen screen;
  std::mt19937 random(20270102u);
  for (int frame = 1; frame <= 400; ++frame) {
    if (frame > 1) testterm::random_edits(screen, random);
    const std::string bytes = renderer.frame(screen);
    for (const std::string& token : tokens(bytes, kRows)) {
      // The cursor's form is the front end's to allow (Ss, or the
      // terminal's answer), not the entry's drawing.
      if (token.rfind("CSI  q", 0) == 0) continue;
      ASSERT_EQ(listed.count(token), 1u) << term << ", frame " << frame << ": " << token << " is not listed";
    }
    vt.feed(bytes);
    strict.feed(bytes);
    ASSERT_TRUE(shows_as_it_can(vt, screen, facts.drawing)) << term << ", libvterm, frame " << frame;
    ASSERT_TRUE(shows_as_it_can(strict, screen, facts.drawing)) << term << ", strict reader, frame " << frame;
    ASSERT_EQ(strict.error(), "") << term << ", frame " << frame;
  }
}

// Each entry with what it lacks: eterm-color (Emacs's M-x term) no hpa, vpa,
// ech, indn, bce, civis or colours 8-15; vt100 no colours and no ech; linux
// no indn; screen no bce; ansi no csr, ri, sc or rc; the private one no hpa,
// vpa, ech, rep, el, indn or bce.
INSTANTIATE_TEST_SUITE_P(Entries, TerminfoDrawingTest,
                         ::testing::Values("eterm-color", "vt100", "linux", "screen", "ansi", "xterm-256color",
                                           "virpeloka-sparse"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });


// Emacs's own terminal emulator, term.el (M-x term, TERM=eterm-color), as
// a second reader: it takes a file of frames parted by NUL (no frame holds
// one) and writes the rows of its screen after each, then a form feed.
constexpr const char* kTermElReader = R"elisp((require 'term)
(setq locale-coding-system 'utf-8)
(let* ((frames-file (nth 0 command-line-args-left))
       (out-file (nth 1 command-line-args-left))
       (rows (string-to-number (nth 2 command-line-args-left)))
       (cols (string-to-number (nth 3 command-line-args-left)))
       (data (with-temp-buffer
               (set-buffer-multibyte nil)
               (insert-file-contents-literally frames-file)
               (buffer-string)))
       (frames (split-string data "\0"))
       (buf (get-buffer-create "*term-reader*"))
       (out nil)
       proc)
  (with-current-buffer buf
    (term-mode)
    (setq term-width cols term-height rows)
    (setq proc (make-pipe-process :name "reader" :buffer buf :noquery t))
    (set-process-filter proc #'ignore)
    (term-char-mode)
    (term--reset-scroll-region)
    (dolist (frame frames)
      (term-emulate-terminal proc frame)
      (save-excursion
        (goto-char term-home-marker)
        (let ((past-end nil))
          (dotimes (_ rows)
            (push (if past-end ""
                    (string-trim-right
                     (buffer-substring-no-properties (line-beginning-position) (line-end-position))))
                  out)
            (unless (and (= (forward-line 1) 0) (bolp)) (setq past-end t)))))
      (push "\f" out)))
  (with-temp-file out-file
    (set-buffer-file-coding-system 'utf-8-unix)
    (dolist (line (nreverse out)) (insert line "\n"))))
)elisp";

// The text of every row as a reader shows it, trailing blanks removed.
std::string rows_of(const testterm::VtScreen& vt) {
  std::string text;
  for (int row = 1; row <= kRows; ++row) text += vt.row_text(row) + "\n";
  return text;
}

TEST_F(TermElTest, EmacsTermShowsTheSameScreensAsLibvterm) {
  const std::string emacs = EMACS_BINARY;
  ASSERT_FALSE(emacs.empty()) << "emacs (Debian's emacs-nox) is needed for this test";
  const TerminalFacts facts = unix_host::read_terminal_facts("eterm-color", nullptr);
  ASSERT_FALSE(facts.drawing.column_moves) << "eterm-color was not found";
  TerminalCapabilities capabilities;
  capabilities.background_color_erase = facts.background_color_erase;
  capabilities.drawing = facts.drawing;
  capabilities.cursor_color = false;
  Renderer renderer(kRows, kColumns);
  renderer.set_capabilities(capabilities);
  testterm::VtScreen vt(kRows, kColumns, testterm::VtErase::default_color);
  Screen screen;
  std::mt19937 random(20270103u);
  std::string frames;
  std::vector<std::string> expected;
  for (int frame = 1; frame <= 150; ++frame) {
    if (frame > 1) testterm::random_edits(screen, random);
    const std::string bytes = renderer.frame(screen);
    ASSERT_EQ(bytes.find('\0'), std::string::npos);
    if (frame > 1) frames += '\0';
    frames += bytes;
    vt.feed(bytes);
    expected.push_back(rows_of(vt));
  }
  char folder[] = "/tmp/virpeloka-term-el-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string base = folder;
  std::ofstream(base + "/reader.el") << kTermElReader;
  std::ofstream(base + "/frames", std::ios::binary) << frames;
  const std::string command = "'" + emacs + "' --batch -Q -l '" + base + "/reader.el' '" + base + "/frames' '" +
                              base + "/rows' " + std::to_string(kRows) + " " + std::to_string(kColumns) +
                              " >'" + base + "/log' 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream rows_file(base + "/rows", std::ios::binary);
  const std::string rows((std::istreambuf_iterator<char>(rows_file)), std::istreambuf_iterator<char>());
  std::ifstream log_file(base + "/log");
  const std::string log((std::istreambuf_iterator<char>(log_file)), std::istreambuf_iterator<char>());
  std::error_code error;
  std::filesystem::remove_all(base, error);
  ASSERT_EQ(status, 0) << log;
  std::size_t start = 0;
  for (std::size_t frame = 0; frame < expected.size(); ++frame) {
    const std::size_t end = rows.find("\f\n", start);
    ASSERT_NE(end, std::string::npos) << "term.el gave " << frame << " screens of " << expected.size();
    ASSERT_EQ(rows.substr(start, end - start), expected[frame]) << "frame " << frame + 1;
    start = end + 2;
  }
}

}  // namespace
