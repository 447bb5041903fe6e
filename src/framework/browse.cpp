/*
 * Runs a pick list over the rows of a BrowseSource. The setter functions gather a caller's choices
 * in g_settings; browse_source takes a copy, hands it to a Browser and wipes the original when the
 * run ends, so the choices must be made anew before each browse. Browser keeps one page of rows
 * and the highlighted line and turns keys into moves, while its Cursor decides which source rows
 * are visible. The caller's row buffer is shared working space: filters, formatters and column
 * fields read rows from there, so a row has to be loaded before it is tested or drawn.
 */
#include "framework/browse.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "framework/globals.h"
#include "framework/screen.h"
#include "framework/screen_driver.h"

namespace fw {

namespace {

struct Column {
  std::string heading;
  char type = 'S';
  int width = 0;
  int decimals = 0;
  // Points into the caller's row buffer, not into a copy, so its value is that of whichever row
  // Cursor::load put there last.
  const char* field = nullptr;
  BrFormatter formatter = nullptr;
};

// What the caller set for the next browse.
struct Settings {
  std::map<int, Column> columns;
  std::string title;
  std::string low, high;
  int nodupl = 0;
  std::string search_prefix;
  int select_max = 0;
  BrRowFilter filter = nullptr;
  BrKeyRoutine empty = nullptr;
  std::map<int, BrKeyRoutine> routines;
  std::string messages[3];
};

Settings g_settings;
std::vector<std::string> g_marked;  // keys marked in the last browse
BrowseSourceFactory g_factory;

struct Entry {
  std::string key;
  std::string row;
};

// Walks the visible rows of a source: in range, accepted by the filter and,
// with BrNodupl, the first such row of each key prefix.
class Cursor {
 public:
  Cursor(BrowseSource* source, const Settings& settings, char* row, int rowlen)
      : src_(source), st_(settings), rowbuf_(row), rowlen_(rowlen) {}

  const Entry& current() const { return cur_; }

  // Copies `r` into the caller's row buffer (zero-filled past its end).
  void load(const std::string& r) const {
    if (!rowbuf_ || rowlen_ <= 0) return;
    size_t n = std::min<size_t>(r.size(), rowlen_);
    std::memcpy(rowbuf_, r.data(), n);
    std::memset(rowbuf_ + n, 0, rowlen_ - n);
  }

  // Positions on the first visible row at or after `key`, else on the last
  // visible row. False when no row is visible.
  bool start(const std::string& key) {
    std::string from = std::max(key, st_.low);
    // When nothing visible lies at or after the key, the search turns round from the last row, so
    // a key past the end shows the tail of the list.
    if (src_->seek(from) && settle_forward()) return true;
    return src_->last() && settle_backward();
  }

  bool top() {
    bool ok = st_.low.empty() ? src_->first() : src_->seek(st_.low);
    return ok && settle_forward();
  }

  // The next visible row after the current one. False (cursor kept) at the end.
  bool next() {
    Entry here = cur_;
    // With BrNodupl off the prefix is empty and the test below is skipped; with a length of 2, a
    // current key AB1 makes the loop pass over AB2 and AB3 and stop at AC1.
    std::string seen = prefix(cur_.key);
    while (src_->next()) {
      std::string k = src_->key();
      if (above_high(k)) break;
      if (below_low(k)) continue;
      if (st_.nodupl > 0 && prefix(k) == seen) continue;
      if (passes()) {
        take();
        return true;
      }
    }
    // The failed walk has moved the source, so it is put back where current() says it stands.
    locate(here);
    return false;
  }

  // The previous visible row. False (cursor kept) at the start.
  bool previous() {
    Entry here = cur_;
    if (src_->previous() && settle_backward()) return true;
    locate(here);
    return false;
  }

  // Puts the source back on `e` (its key, then the same bytes among equal keys).
  void locate(const Entry& e) {
    cur_ = e;
    if (!src_->seek(e.key)) return;
    // Rows may share a key, and the seek stops at the first of them; the bytes tell them apart.
    while (src_->key() == e.key && src_->row() != e.row && src_->next()) {
    }
  }

 private:
  std::string prefix(const std::string& k) const {
    return st_.nodupl > 0 ? k.substr(0, st_.nodupl) : std::string();
  }
  bool below_low(const std::string& k) const {
    return !st_.low.empty() && k.compare(0, st_.low.size(), st_.low) < 0;
  }
  bool above_high(const std::string& k) const {
    // Compares only as many bytes as the bound has: with a high bound of 10, key 1099 is in range
    // and 11 is not.
    return !st_.high.empty() && k.compare(0, st_.high.size(), st_.high) > 0;
  }
  bool passes() const {
    if (!st_.filter) return true;
    // The filter reads the caller's buffer, so testing a row overwrites what was there.
    load(src_->row());
    return st_.filter(rowbuf_) != 0;
  }
  void take() { cur_ = Entry{src_->key(), src_->row()}; }

  // From the current source row: the first visible row at or after it. With
  // BrNodupl an earlier passing row of the same key prefix stands for it.
  bool settle_forward() {
    // Looks back through the rows sharing the prefix for the earliest one that passes. With length
    // 2 and keys AA9, AB1, AB2, AB3, starting on AB3, three steps back end on AA9 with head at 2
    // (AB1); three steps forward return to AB3 and two back reach AB1.
    if (st_.nodupl > 0) {
      std::string p = prefix(src_->key());
      int back = 0;
      std::optional<int> head;
      while (src_->previous()) {
        ++back;
        std::string k = src_->key();
        if (prefix(k) != p || below_low(k)) break;
        if (passes()) head = back;
      }
      for (int i = 0; i < back; ++i) src_->next();
      if (head) {
        for (int i = 0; i < *head; ++i) src_->previous();
        take();
        return true;
      }
    }
    do {
      std::string k = src_->key();
      if (above_high(k)) return false;
      if (!below_low(k) && passes()) {
        take();
        return true;
      }
    } while (src_->next());
    return false;
  }

  // From the current source row: the last visible row at or before it (with
  // BrNodupl the first passing row of the last prefix that has one).
  bool settle_backward() {
    bool found = false;
    std::string group;
    int steps = 0, best = 0;
    do {
      std::string k = src_->key();
      if (below_low(k)) break;
      if (above_high(k)) continue;
      // The first passing row is enough without BrNodupl; with it the walk goes on through the
      // group, since an earlier passing row must stand for it.
      if (found && (st_.nodupl == 0 || prefix(k) != group)) break;
      if (passes()) {
        found = true;
        best = steps;
        group = prefix(k);
      }
    } while (src_->previous() && ++steps);
    if (!found) return false;
    // `steps` is where the walk stopped and `best` where the wanted row was. Stopping at 3 with
    // best at 2 needs one step forward.
    for (int i = 0; i < steps - best; ++i) src_->next();
    take();
    return true;
  }

  BrowseSource* src_;
  const Settings& st_;
  char* rowbuf_;
  int rowlen_;
  Entry cur_;
};

std::string clean(std::string s) {
  for (char& c : s) {
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  }
  return s;
}

// Builds the text from a formatter if there is one, else from the field. Either reads the row
// buffer, so the row must have been loaded. An unset field gives empty text.
std::string column_text(const Column& c, const char* row) {
  if (c.formatter) {
    const char* t = c.formatter(row);
    return clean(t ? t : "");
  }
  if (!c.field) return "";
  char buf[64];
  switch (std::toupper(static_cast<unsigned char>(c.type))) {
    case 'L': {
      std::int32_t v;
      // Copied bytewise because a field inside a row may not be aligned for its type.
      std::memcpy(&v, c.field, sizeof v);
      std::snprintf(buf, sizeof buf, "%*d", c.width, static_cast<int>(v));
      return buf;
    }
    case 'H': {
      std::int16_t v;
      std::memcpy(&v, c.field, sizeof v);
      std::snprintf(buf, sizeof buf, "%*d", c.width, static_cast<int>(v));
      return buf;
    }
    case 'N': {
      double v;
      std::memcpy(&v, c.field, sizeof v);
      // The width is a minimum: 1234.5 with width 8 and 2 decimals gives one leading blank and
      // 1234.50, and a longer number is cut later by line_text.
      std::snprintf(buf, sizeof buf, "%*.*f", c.width, std::max(0, c.decimals), v);
      return buf;
    }
    default:
      return clean(std::string(c.field, strnlen(c.field, std::max(0, c.width))));
  }
}

// One run of the browse.
class Browser {
 public:
  Browser(const Settings& settings, BrowseSource* source, int columns, char* row, int rowlen)
      : st_(settings), cursor_(source, settings, row, rowlen), row_(row) {
    for (const auto& [n, c] : settings.columns) {
      if (n <= columns) columns_.push_back(c);
    }
  }

  int run(char* key, int keylen, ScreenDriver* driver) {
    std::string start_key = key && keylen > 0 ? std::string(key, strnlen(key, keylen)) : "";
    // Leaves the cursor on the last row of the page, where down and next_page expect it.
    if (cursor_.start(start_key)) fill_around();
    if (page_.empty() && st_.empty != nullptr && st_.empty()) return kKeyAbandon;
    for (;;) {
      InputRequest req;
      req.kind = InputRequest::kKey;
      req.what = "browse";
      if (!page_.empty()) {
        req.what += " line " + std::to_string(line_ + 1) + ": " + line_text(page_[line_]);
      } else {
        req.what += " (no rows)";
      }
      InputEvent ev = read_input(draw(), req);
      set_message_line("");
      if (ev.exhausted) return kKeyAbandon;
      // Typed text is taken as a search before bound routines are looked up, so a routine on
      // Return runs only when no typed text comes with the key.
      if (ev.typed && ev.key == kKeyReturn && !ev.text.empty()) {
        search(st_.search_prefix + ev.text);
        continue;
      }
      int k = ev.key;
      if (auto it = st_.routines.find(k); it != st_.routines.end() && it->second) {
        // Drawing may have left another row in the buffer; the routine expects the highlighted
        // one.
        if (!page_.empty()) cursor_.load(page_[line_].row);
        if (it->second()) return page_.empty() ? k : finish(k, key, keylen);
        refresh();
        continue;
      }
      switch (k) {
        case kKeyAbandon:
          return kKeyAbandon;
        case kKeyReturn:
          if (st_.select_max > 0) {
            toggle_mark(driver);
            break;
          }
          [[fallthrough]];
        case kKeyAccept:
          if (page_.empty()) {
            driver->bell();
            break;
          }
          // Choosing without marking counts the highlighted row as the one marked, so brselkey(1)
          // has an answer.
          if (st_.select_max > 0 && g_marked.empty()) g_marked.push_back(page_[line_].key);
          return finish(kKeyAccept, key, keylen);
        case kKeyDown:
          down(driver);
          break;
        case kKeyUp:
          up(driver);
          break;
        case 6:
        case kKeyPageDown:
          next_page(driver);
          break;
        case 7:
        case kKeyPageUp:
          previous_page(driver);
          break;
        case 3:
          line_ = 0;
          if (cursor_.top()) fill();
          break;
        default:
          refuse(driver,
                 ui_text("scr_key_not_here", "Key not available here:") + " " + key_name(k));
      }
    }
  }

  // True when the browse ended leaving a row in the buffers.
  bool left_row() const { return left_row_; }

 private:
  // Hands the highlighted row and its key to the caller; the page must not be empty. With keylen 6
  // a key AB12 gets a NUL after it, while a six-byte key fills the buffer without one.
  int finish(int k, char* key, int keylen) {
    left_row_ = true;
    const Entry& e = page_[line_];
    cursor_.load(e.row);
    if (key && keylen > 0) {
      size_t n = std::min<size_t>(e.key.size(), keylen);
      std::memcpy(key, e.key.data(), n);
      if (static_cast<int>(n) < keylen) key[n] = '\0';
    }
    return k;
  }

  void refuse(ScreenDriver* driver, const std::string& text) {
    set_message_line(text);
    driver->note(text);
    driver->bell();
  }

  // Fills the page forward from the cursor's row; the cursor ends on the last.
  void fill() {
    page_.assign(1, cursor_.current());
    // A next() that fails keeps the cursor in place, so it stands on the page's last row however
    // the loop ends.
    while (static_cast<int>(page_.size()) < kBrowsePageRows && cursor_.next()) {
      page_.push_back(cursor_.current());
    }
    // Keeps the highlight on the same line where possible, which refresh depends on, and pulls it
    // in when the page got shorter.
    line_ = std::min(line_, static_cast<int>(page_.size()) - 1);
    if (line_ < 0) line_ = 0;
  }

  // Fills the page from the cursor's row and, near the end, with the rows
  // before it; the cursor's row is highlighted.
  void fill_around() {
    line_ = 0;
    fill();
    if (static_cast<int>(page_.size()) >= kBrowsePageRows) return;
    cursor_.locate(page_.front());
    int added = 0;
    while (static_cast<int>(page_.size()) < kBrowsePageRows && cursor_.previous()) {
      page_.insert(page_.begin(), cursor_.current());
      ++added;
    }
    // If three rows remain from the start row on, eleven are put in front and the highlight moves
    // to index 11, still the start row.
    line_ = added;
    cursor_.locate(page_.back());
  }

  void refresh() {
    if (page_.empty()) {
      if (cursor_.top()) fill();
      return;
    }
    Entry front = page_.front();
    if (cursor_.start(front.key)) fill();
  }

  void search(const std::string& text) {
    page_.clear();
    line_ = 0;
    if (cursor_.start(text)) fill_around();
  }

  void down(ScreenDriver* driver) {
    if (page_.empty()) return driver->bell();
    if (line_ + 1 < static_cast<int>(page_.size())) {
      ++line_;
      return;
    }
    if (cursor_.next()) {
      page_.push_back(cursor_.current());
      if (static_cast<int>(page_.size()) > kBrowsePageRows) page_.erase(page_.begin());
      line_ = static_cast<int>(page_.size()) - 1;
      return;
    }
    refuse(driver, ui_text("end_of_file", "End of the list"));
  }

  void up(ScreenDriver* driver) {
    if (page_.empty()) return driver->bell();
    if (line_ > 0) {
      --line_;
      return;
    }
    cursor_.locate(page_.front());
    if (cursor_.previous()) {
      page_.insert(page_.begin(), cursor_.current());
      if (static_cast<int>(page_.size()) > kBrowsePageRows) page_.pop_back();
      line_ = 0;
    } else {
      refuse(driver, ui_text("file_start", "Start of the list"));
    }
    // Back to the bottom row, where the other moves expect the cursor.
    cursor_.locate(page_.back());
  }

  void next_page(ScreenDriver* driver) {
    // The cursor is on the last row shown, so the new page starts with the row after it and
    // repeats none.
    if (!page_.empty() && cursor_.next()) {
      fill();
      line_ = 0;
      return;
    }
    refuse(driver, ui_text("end_of_file", "End of the list"));
  }

  void previous_page(ScreenDriver* driver) {
    if (page_.empty()) return driver->bell();
    cursor_.locate(page_.front());
    int moved = 0;
    while (moved < kBrowsePageRows && cursor_.previous()) ++moved;
    if (moved == 0) {
      cursor_.locate(page_.back());
      refuse(driver, ui_text("file_start", "Start of the list"));
      return;
    }
    // Near the start fewer rows are behind: from a page topped by the sixth row, five steps back
    // give rows 1 to 14, overlapping the old page.
    fill();
    line_ = 0;
  }

  void toggle_mark(ScreenDriver* driver) {
    if (page_.empty()) return driver->bell();
    const std::string& k = page_[line_].key;
    // Marks are kept by key, so rows with an equal key are marked and unmarked together.
    auto it = std::find(g_marked.begin(), g_marked.end(), k);
    if (it != g_marked.end()) {
      g_marked.erase(it);
    } else if (static_cast<int>(g_marked.size()) < st_.select_max) {
      g_marked.push_back(k);
    } else {
      refuse(driver, ui_text("scr_select_full", "No more rows can be marked"));
    }
  }

  int display_width(const Column& c) const {
    return std::max(c.width, static_cast<int>(c.heading.size()));
  }

  std::string line_text(const Entry& e) {
    cursor_.load(e.row);
    if (columns_.empty()) return clean(e.key);
    std::string text;
    for (const Column& c : columns_) {
      std::string t = column_text(c, row_);
      // Pads or cuts to the display width so that the columns line up under the headings, which
      // draw sizes the same way.
      t.resize(display_width(c), ' ');
      if (!text.empty()) text += ' ';
      text += t;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }

  ScreenImage draw() {
    ScreenImage im = render_screen();
    constexpr int kTop = 2;
    // Rows 2 to 20 are the browse's: title on 2, headings on 3, fourteen page rows on 4 to 17,
    // messages on 18 to 20. A larger kBrowsePageRows would run into the messages.
    clear_rect(&im, kTop, 0, 19, kScreenCols);
    put_text(&im, kTop, 2, st_.title);
    std::string heads;
    for (const Column& c : columns_) {
      std::string h = c.heading;
      h.resize(display_width(c), ' ');
      if (!heads.empty()) heads += ' ';
      heads += h;
    }
    put_text(&im, kTop + 1, 2, heads);
    for (size_t i = 0; i < page_.size(); ++i) {
      int r = kTop + 2 + static_cast<int>(i);
      bool marked = std::find(g_marked.begin(), g_marked.end(), page_[i].key) != g_marked.end();
      put_text(&im, r, 0,
               std::string(static_cast<int>(i) == line_ ? ">" : " ") + (marked ? "*" : " ") +
                   line_text(page_[i]));
      if (static_cast<int>(i) == line_) {
        im.marks.push_back({r, 2, kScreenCols - 2, ScreenMark::kHighlight});
      }
    }
    if (page_.empty()) put_text(&im, kTop + 2, 2, ui_text("scr_no_rows", "(no rows)"));
    for (int i = 0; i < 3; ++i) put_text(&im, kTop + 16 + i, 2, st_.messages[i]);
    clear_rect(&im, 22, 0, 2, kScreenCols);
    put_text(&im, 22, 0,
             ui_text("scr_browse_keys", "F1 leave  F9 choose  Up/Down  F6/F7 page  F3 first"));
    put_text(&im, 23, 0,
             st_.select_max > 0
                 ? ui_text("scr_browse_marks", "Return marks a row  type a key to move to it")
                 : ui_text("scr_browse_search", "Type a key to move to it"));
    return im;
  }

  const Settings& st_;
  Cursor cursor_;
  char* row_;
  std::vector<Column> columns_;
  std::vector<Entry> page_;
  int line_ = 0;
  bool left_row_ = false;
};

// Common exit of a browse, also when it could not start: stores the key and resets the settings.
// g_marked is left alone so that brselkey can read it afterwards.
int end_browse(int key) {
  *Getfnkey() = key;
  *Getgotkey() = key;
  g_settings = Settings{};
  return key;
}

}  // namespace

BrowseSourceFactory set_browse_source_factory(BrowseSourceFactory factory) {
  BrowseSourceFactory old = std::move(g_factory);
  g_factory = std::move(factory);
  return old;
}

int BrFormat(int column, const char* heading, char type, int width, int decimals,
             const char* field) {
  if (column < 1) return -1;
  Column c;
  c.heading = heading ? heading : "";
  c.type = type ? type : 'S';
  c.width = std::max(0, width);
  c.decimals = decimals;
  c.field = field;
  // Replaces the whole column, including a formatter set earlier, so brfmtfld has to follow the
  // declaration.
  g_settings.columns[column] = c;
  return 0;
}

int brformat(const char* heading, const char* type, const char* field, int width) {
  int column = g_settings.columns.empty() ? 1 : g_settings.columns.rbegin()->first + 1;
  BrFormat(column, heading, type && *type ? type[0] : 'S', width, 0, field);
  return column;
}

int brfmtfld(int column, BrFormatter formatter) {
  auto it = g_settings.columns.find(column);
  if (it == g_settings.columns.end()) return -1;
  it->second.formatter = formatter;
  return 0;
}

void BrTitle(const char* title) { g_settings.title = title ? title : ""; }

void brrange(const char* low, const char* high) {
  g_settings.low = low ? low : "";
  g_settings.high = high ? high : "";
}

void BrNodupl(int length) { g_settings.nodupl = std::max(0, length); }

void BrSearchPrefix(const char* prefix) { g_settings.search_prefix = prefix ? prefix : ""; }

void BrSelect(int, int count, int, int) { g_settings.select_max = std::max(0, count); }

const char* brselkey(int n) {
  if (n < 1 || n > static_cast<int>(g_marked.size())) return "";
  // The pointer is into g_marked and stays good until the marks change, at the latest when the
  // next browse clears them.
  return g_marked[n - 1].c_str();
}

void BrSelrec(BrRowFilter filter) { g_settings.filter = filter; }

void BrEmpty(BrKeyRoutine routine) { g_settings.empty = routine; }

void brfunc(int key, BrKeyRoutine routine) {
  if (routine) {
    g_settings.routines[key] = routine;
  } else {
    g_settings.routines.erase(key);
  }
}

int brexit() { return 1; }

void brmsg(int line, const char* text) {
  if (line >= 1 && line <= 3) g_settings.messages[line - 1] = text ? text : "";
}

int browse_source(int columns, BrowseSource* source, char* key, int keylen, char* row, int rowlen) {
  g_marked.clear();
  ScreenDriver* driver = active_driver();
  take_source_location();
  if (!driver || !source) {
    if (!driver) no_driver_abandon("a browse");
    return end_browse(kKeyAbandon);
  }
  // Filtering and drawing overwrite `row`; this copy puts it back when the browse ends without
  // leaving a row.
  std::vector<char> saved_row;
  if (row && rowlen > 0) saved_row.assign(row, row + rowlen);
  // A copy, so that setters called from a bound routine do not change the running browse.
  Settings settings = g_settings;
  Browser browser(settings, source, columns, row, rowlen);
  int k = browser.run(key, keylen, driver);
  if (!browser.left_row() && !saved_row.empty()) std::memcpy(row, saved_row.data(), rowlen);
  set_message_line("");
  return end_browse(k);
}

int browse(int columns, int handle, char* key, int keylen, int keyno, char* row, int rowlen) {
  std::unique_ptr<BrowseSource> source;
  if (active_driver()) {
    if (g_factory) source = g_factory(handle, keyno, keylen, rowlen);
    if (!source) {
      std::fprintf(stderr, "tallyport: no rows to browse for table handle %d\n", handle);
      *Geterrcode() = kStatusError;
    }
  }
  // A null source is passed on so that the settings are still cleared and the ending key is
  // stored.
  return browse_source(columns, source.get(), key, keylen, row, rowlen);
}

}  // namespace fw
