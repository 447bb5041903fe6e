// The terminal driver on ncurses: draws the screen image, edits fields in
// place and maps the terminal's keys to the framework's key codes.
#include <curses.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "framework/screen_driver.h"

namespace fw {

namespace {

constexpr int kEscape = 27;

// The framework key code of a curses key, 0 for a key that edits or is unknown.
int map_key(int ch) {
  if (ch >= KEY_F(1) && ch <= KEY_F(16)) return ch - KEY_F(0);
  switch (ch) {
    case '\n':
    case '\r':
    case KEY_ENTER:
      return kKeyReturn;
    case '\t':
      return kKeyTab;
    case KEY_BTAB:
      return kKeyBackTab;
    case KEY_UP:
      return kKeyUp;
    case KEY_DOWN:
      return kKeyDown;
    case KEY_NPAGE:
      return kKeyPageDown;
    case KEY_PPAGE:
      return kKeyPageUp;
    case kEscape:
      return kKeyAbandon;
  }
  return 0;
}

bool printable(int ch) { return ch >= 32 && ch < 127; }

class TermDriver : public ScreenDriver {
 public:
  TermDriver() {
    initscr();
    cbreak();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    set_escdelay(25);
  }

  ~TermDriver() override { close(); }

  InputEvent read(const ScreenImage& image, const InputRequest& request) override {
    draw(image);
    if (request.kind == InputRequest::kKey) return read_key();
    return edit(request);
  }

  void show(const ScreenImage& image) override {
    draw(image);
    curs_set(0);
    refresh();
  }

  void note(const std::string&) override {}  // the message line shows it

  void bell() override { beep(); }

  // Ending curses gives the terminal back its own screen, so the last screen
  // (the counts of the run) is written out again below what was there, with
  // the closing lines, and stays readable after the program ends. A last
  // screen that is blank (the program closed its forms) gives way to the
  // last one shown.
  void finish(const ScreenImage& image) override {
    close();
    const std::vector<std::string>& lines = blank(image) ? last_.lines : image.lines;
    size_t used = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].find_first_not_of(' ') != std::string::npos) used = i + 1;
    }
    for (size_t i = 0; i < used; ++i) {
      const size_t end = lines[i].find_last_not_of(' ');
      std::fputs((end == std::string::npos ? "" : lines[i].substr(0, end + 1)).c_str(), stdout);
      std::fputc('\n', stdout);
    }
    for (const std::string& line : image.closing) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }

 private:
  void close() {
    if (open_) {
      endwin();
      open_ = false;
    }
  }

  static bool blank(const ScreenImage& image) {
    for (const std::string& line : image.lines) {
      if (line.find_first_not_of(' ') != std::string::npos) return false;
    }
    return true;
  }

  void draw(const ScreenImage& image) {
    last_ = image;
    erase();
    for (int r = 0; r < static_cast<int>(image.lines.size()) && r < LINES; ++r) {
      mvaddnstr(r, 0, image.lines[r].c_str(), COLS < kScreenCols ? COLS : kScreenCols);
    }
    for (const ScreenMark& m : image.marks) {
      attr_t a = m.attr == ScreenMark::kHighlight ? A_REVERSE : A_UNDERLINE;
      mvchgat(m.row, m.col, m.width, a, 0, nullptr);
    }
  }

  // One key; printable characters start a text entered on the message line.
  InputEvent read_key() {
    curs_set(0);
    refresh();
    InputEvent ev;
    for (;;) {
      int ch = getch();
      if (printable(ch)) {
        InputRequest line;
        line.kind = InputRequest::kField;
        line.row = kScreenRows - 3;
        line.col = 0;
        line.width = kScreenCols - 1;
        mvaddstr(line.row, 0, std::string(kScreenCols, ' ').c_str());
        return edit(line, std::string(1, static_cast<char>(ch)));
      }
      if (int key = map_key(ch)) {
        ev.key = key;
        return ev;
      }
    }
  }

  // Edits a field; the first printable key replaces the text unless the
  // cursor was moved first. `typed` starts the edit with that text.
  InputEvent edit(const InputRequest& request, const std::string& typed = "") {
    bool secret = request.kind == InputRequest::kPassword;
    std::string text = secret ? "" : request.value;
    bool fresh = typed.empty();
    size_t pos = 0;
    bool changed = false;
    if (!typed.empty()) {
      text = typed;
      pos = text.size();
      changed = true;
    }
    size_t width = request.width > 0 ? request.width : 1;
    curs_set(1);
    for (;;) {
      std::string shown = secret ? "" : text;
      shown.resize(width, ' ');
      mvaddstr(request.row, request.col, shown.c_str());
      if (!secret) mvchgat(request.row, request.col, width, A_UNDERLINE, 0, nullptr);
      move(request.row, request.col + static_cast<int>(secret ? 0 : pos));
      refresh();
      int ch = getch();
      if (printable(ch)) {
        if (fresh) {
          text.clear();
          pos = 0;
          fresh = false;
        }
        if (text.size() < width) {
          text.insert(pos++, 1, static_cast<char>(ch));
          changed = true;
        } else {
          beep();
        }
        continue;
      }
      switch (ch) {
        case KEY_BACKSPACE:
        case 127:
        case 8:
          if (pos > 0) text.erase(--pos, 1), changed = true;
          fresh = false;
          continue;
        case KEY_DC:
          if (pos < text.size()) text.erase(pos, 1), changed = true;
          fresh = false;
          continue;
        case KEY_LEFT:
          if (pos > 0) --pos;
          fresh = false;
          continue;
        case KEY_RIGHT:
          if (pos < text.size()) ++pos;
          fresh = false;
          continue;
        case KEY_HOME:
          pos = 0;
          fresh = false;
          continue;
        case KEY_END:
          pos = text.size();
          fresh = false;
          continue;
      }
      if (int key = map_key(ch)) {
        InputEvent ev;
        ev.typed = changed || (secret && key == kKeyReturn);
        ev.text = text;
        ev.key = key;
        return ev;
      }
    }
  }

  bool open_ = true;
  ScreenImage last_;  // the last screen drawn
};

}  // namespace

std::unique_ptr<ScreenDriver> make_terminal_driver() { return std::make_unique<TermDriver>(); }

}  // namespace fw
