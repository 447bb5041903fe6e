/*
 * Edits the numbered text rows of one party: text_maintenance switches application, opens the
 * table and runs text_edit, which loads the rows into a deque, pages through it on screen and
 * writes to the table when key 9 calls text_save. The row functions all work on the table held in
 * g_handle, so text_handle has to open or set it first. They report through the framework's error
 * cell, which Ok turns into 1 or 0. Saving and deleting both rely on the sort order of the keys
 * that LineKey builds.
 */
#include "maintenance/text_maint.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/general_helpers.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/screen.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

// A message that any key acknowledges.
int Notice(const char* id, const char* arg) { return fw::fpopmsg(id, arg, nullptr); }

// -1 means that no table is held, and operation 1 of text_handle opens one only in that state.
int g_handle = -1;

int Ok() { return *fw::Geterrcode() >= 0 ? 1 : 0; }

// "%-8.8s%3d" of the party and the line number.
std::string LineKey(const char* party, int line) {
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%-8.8s%3d", party, line);
  return key;
}

bool SameParty(const char* row, const char* party) {
  char code[9];
  // Padded the way LineKey pads it, so "AB" does not match the rows of "ABC".
  std::snprintf(code, sizeof code, "%-8.8s", party);
  return std::strncmp(row, code, 8) == 0;
}

bool BlankLine(const std::string& line) {
  for (char c : line) {
    if (c != ' ' && c != '\0') return false;
  }
  return true;
}

// Erases the rows of `party` after the row `after` (0: all of them); false
// when an erase failed.
bool DeleteFrom(const char* party, int after) {
  for (;;) {
    std::string key = LineKey(party, after);
    // The bare eight-character code is a prefix of the party's line keys and sorts before them, so
    // the next row is the party's first.
    if (after == 0) key = LineKey(party, 0).substr(0, 8);
    char position[kMaxKeyLength + 1] = {};
    std::snprintf(position, sizeof position, "%s", key.c_str());
    text_position(position);
    char row[ptext::kRowLength] = {};
    std::memcpy(row, position, std::strlen(position));
    // The erase is given no key, so it depends on this locked read. The party test ends the loop
    // before a row of the next party is touched.
    if (!text_next(1, row) || !SameParty(row, party)) return true;
    if (!text_update(row, '3')) return false;  // a failed erase would repeat forever
  }
}

// The last index of the page array: the step between pages.
int PageStep() {
  int first = 1, last = 1;
  fw::arraylim("main", "text", &first, &last);
  return last > 1 ? last - 1 : 1;
}

// Declares fields "text" 1..t+1 from line `top`, adding empty lines where the
// list ends. Returns the number declared.
int TextFields(TextLines* lines, int top, int t, std::deque<std::string>* buffers) {
  // AccessScreen gets pointers into these strings, so they must stay in place while the fields are
  // in use. push_back on a deque does not move earlier elements.
  buffers->clear();
  int n = 0;
  for (int i = 0; i <= t; ++i) {
    const size_t at = static_cast<size_t>(top + i);
    while (lines->size() <= at) lines->push_back("");
    buffers->push_back((*lines)[at]);
    buffers->back().resize(71, '\0');
    ++n;
    fw::AccessScreen(fw::kAccessText, nullptr, "S70", n, "text", n, 70, buffers->back().data(),
                     0, 0);
  }
  int first = 1, last = 1;
  fw::arraylim("main", "text", &first, &last);
  // Blanks the elements beyond the declared ones, as on the last page, where text_edit asks for
  // one field fewer.
  for (int e = n + 1; e <= last; ++e) fw::putarray("main", "text", e, "");
  return n;
}

// Copies the edited buffers back into the lines.
void TakeFields(TextLines* lines, int top, const std::deque<std::string>& buffers) {
  // Going through c_str() cuts at the first NUL, so the padding added by TextFields does not reach
  // the lines.
  for (size_t i = 0; i < buffers.size(); ++i) {
    (*lines)[static_cast<size_t>(top) + i] = buffers[i].c_str();
  }
}

}  // namespace

int text_handle(int operation, int value) {
  // With a handle already held, operation 1 opens nothing and returns that handle.
  if (g_handle == -1 && operation == 1) {
    const bool sl = std::strcmp(fw::Get_module(), "sl") == 0;
    const std::string path =
        sl ? fw::evalpath(sl_files_dd(), "slctxt.m") : fw::evalpath(pl_files_dd(), "plstxt.m");
    AOpen(path.c_str(), nullptr, value, &g_handle, 1, 0);
    return g_handle;
  }
  switch (operation) {
    case 2:
      if (g_handle >= 0) *fw::Geterrcode() = fw::dbi_close(g_handle);
      g_handle = -1;
      break;
    case 4:
      g_handle = value;
      break;
    default:
      break;
  }
  return g_handle;
}

int text_position(char* key) {
  ARead(g_handle, fw::kReadDirect, key, 1, 0, nullptr, 0);
  return Ok();
}

int text_next(int lock, char* row) {
  char key[kMaxKeyLength + 1] = {};
  // The key part of `row` says where to go on from, so passing the same buffer again walks the
  // table in key order.
  std::memcpy(key, row, 12);
  ARead(g_handle, fw::kReadNext, key, 1, lock, row, ptext::kRowLength);
  return Ok();
}

int text_read(char* key, int lock, char* row) {
  ARead(g_handle, fw::kReadDirect, key, 1, lock, row, ptext::kRowLength);
  return Ok();
}

int text_update(char* row, char operation) {
  switch (operation) {
    case '1':
      AWrite(g_handle, row, ptext::kRowLength, 0);
      break;
    case '2':
      ARewrite(g_handle, row, ptext::kRowLength, 1);
      break;
    case '3':
      AErase(g_handle);
      break;
    default:
      break;
  }
  return Ok();
}

void text_delete_all(const char* party) {
  // The caller's handle is set aside, because text_handle opens only while g_handle is -1, and is
  // put back after the close.
  const int saved = g_handle;
  g_handle = -1;
  text_handle(1, 1);
  if (g_handle >= 0) DeleteFrom(party, 0);
  text_handle(2, 0);
  g_handle = saved;
}

// Index and number advance together, so the result is relative to the caller's base: text_edit
// passes top + field and field + 1, which skips the cursor's line and counts from the top of its
// page. An empty search matches the first line tried.
int text_find(const char* search, const TextLines& lines, int start, int number) {
  for (size_t i = static_cast<size_t>(start); i < lines.size(); ++i, ++number) {
    if (std::strstr(lines[i].c_str(), search) != nullptr) return number;
  }
  Notice("text_not_found", nullptr);
  return 0;
}

int text_search_prompt(char* search) {
  fw::openform("search");
  fw::fkeys(msg_join("1", "9", nullptr), nullptr);
  fw::allowkey(1, 9, 0);
  fw::WRecordSourceLocation("GETFIELD", __FILE__, __LINE__);
  const int key = fw::getfield("search", 1, 0, "string", search, "S40", nullptr);
  fw::allowkey(0);
  fw::closform("search");
  size_t n = std::strlen(search);
  while (n > 0 && search[n - 1] == ' ') search[--n] = '\0';
  return key == 9 ? 1 : 0;
}

int text_save(const TextLines& lines, const char* party, int statement, int maximum) {
  int count = static_cast<int>(lines.size());
  while (count > 0 && BlankLine(lines[static_cast<size_t>(count) - 1])) --count;
  if (count > maximum) count = maximum;
  for (int i = 1; i <= count; ++i) {
    char row[ptext::kRowLength] = {};
    std::string key = LineKey(party, i);
    char kbuf[kMaxKeyLength + 1] = {};
    std::snprintf(kbuf, sizeof kbuf, "%s", key.c_str());
    // Decides between rewrite and write, and asks for a lock on the row.
    const bool exists = text_read(kbuf, 1, row) != 0;
    // Clears the old content, so no rest of a longer text stays behind the new one.
    std::memset(row, 0, sizeof row);
    std::memcpy(row, key.data(), key.size());
    std::snprintf(row + ptext::kText, 71, "%.70s", lines[static_cast<size_t>(i) - 1].c_str());
    row[ptext::kStatement] = statement ? 'y' : 'n';
    int written = 0;
    if (exists) {
      written = text_update(row, '2');
      fw::dbi_unlock(g_handle);
    } else {
      written = text_update(row, '1');
    }
    if (!written) return 0;
  }
  // With 12 lines left of 20 this erases rows 13 to 20; with count 0 it erases the party's whole
  // text.
  return DeleteFrom(party, count) ? 1 : 0;
}

void text_edit(const char* party, int statement_mode) {
  const int step = PageStep();
  const int last_page = (ptext::kMaxLines + 1) / step;
  TextLines lines;
  int flag = 0;
  {
    char key[kMaxKeyLength + 1] = {};
    std::snprintf(key, sizeof key, "%-8.8s", party);
    text_position(key);
    char row[ptext::kRowLength] = {};
    std::memcpy(row, key, 8);
    while (text_next(0, row) && SameParty(row, party)) {
      // The first row's flag stands for the whole text, as text_save writes the same flag to each
      // row.
      if (lines.empty() && statement_mode) flag = row[ptext::kStatement] == 'y';
      lines.push_back(row + ptext::kText);
    }
    if (lines.empty()) lines.push_back("");
  }
  int page = 1;
  int pages = (static_cast<int>(lines.size()) - 1) / step + 1;
  // The 0-based index of the page's first line. It stays at (page - 1) * step, so page and top
  // must move together.
  int top = 0;
  int count = static_cast<int>(lines.size());
  int field = 1;
  char search[41] = {};
  std::deque<std::string> buffers;
  int key = 0;
  do {
    char page_text[16], pages_text[16];
    std::snprintf(page_text, sizeof page_text, "%3d", page);
    std::snprintf(pages_text, sizeof pages_text, "%3d", pages);
    const char* statement =
        statement_mode ? fw::fmsg(flag ? "include_text" : "exclude_text", nullptr) : "";
    fw::putfield("main", "page", page_text, "pages", pages_text, "statement", statement,
                 nullptr);
    std::string line1 = msg_join("f2_search", "f4_insert", "f5_delete",
                                 statement_mode ? "f11_include" : "", nullptr);
    std::string line2 = msg_join("1", "3", "6", "7", "9", nullptr);
    fw::fkeys(line1.c_str(), line2.c_str(), nullptr);
    fw::setkeys(1, 1, 0, 0, 2, 2, 0, 0, 3, 2, 0, 0, 4, 2, 0, 0, 5, 2, 0, 0, 6, 2, 0, 0, 7, 2, 0,
                0, 9, 2, 0, 0, 11, 2, 0, 0, 0);
    fw::useform("main");
    const int t = page == last_page ? step - 1 : step;
    const int declared = TextFields(&lines, top, t, &buffers);
    fw::WRecordSourceLocation("VALIDGET", __FILE__, __LINE__);
    key = fw::enewget(0, declared, field < 1 ? 1 : field, 0, 0);
    // Key 1 leaves without saving, so the fields are not copied back for it.
    if (key != 1) TakeFields(&lines, top, buffers);
    field = fw::Getfieldnum();
    if (field < 1) field = 1;
    switch (key) {
      case 2:
        if (text_search_prompt(search)) {
          const int n = text_find(search, lines, top + field, field + 1);
          if (n > step) {
            // With step 17 and top 0, a match numbered 41 moves on (41 - 1) / 17 = 2 pages to top
            // 34, and field 41 % 17 = 7 is index 40. A multiple such as 34 stays in field 17 of
            // its page.
            for (int k = 0; k < (n - 1) / step; ++k) {
              ++page;
              if (page > pages) pages = page;
              top += step;
            }
            field = n % step == 0 ? step : n % step;
          } else {
            field = n;
          }
        }
        *fw::Getfnkey() = 2;
        break;
      case 3:
        page = 1;
        top = 0;
        field = 1;
        break;
      case 4:
        if (count == ptext::kMaxLines) {
          Notice("too_many_lines", nullptr);
        } else {
          ++count;
          // TextFields has already extended the list to cover the page, so the cursor's index
          // exists.
          lines.insert(lines.begin() + top + field - 1, "");
        }
        break;
      case 5:
        if (count == ptext::kMaxLines && field == step) {
          Notice("unable_to_delete", nullptr);
        } else {
          --count;
          const size_t at = static_cast<size_t>(top + field - 1);
          if (at < lines.size()) lines.erase(lines.begin() + static_cast<long>(at));
          if (lines.empty()) lines.push_back("");
        }
        break;
      case 6:
        field = 1;
        if (page + 1 > last_page) {
          Notice("no_further_pages", nullptr);
        } else {
          ++page;
          if (page > pages) {
            ++pages;
            count += page == last_page ? step - 1 : step;
          }
          top += step;
        }
        break;
      case 7:
        field = 1;
        if (page == 1) {
          Notice("first_page", nullptr);
        } else {
          --page;
          top -= step;
        }
        *fw::Getfnkey() = 7;
        break;
      case 9:
        if (static_cast<int>(lines.size()) > ptext::kMaxLines) Notice("only_999_saved", nullptr);
        if (!text_save(lines, party, flag, ptext::kMaxLines)) {
          // The editor stays open with its lines: they can be saved again or left.
          Notice("text_not_written", nullptr);
          key = 0;
        }
        break;
      case 11:
        // Outside statement mode the flag stays 0, and saving writes 'n'.
        if (statement_mode) flag = !flag;
        break;
      default:
        break;
    }
  } while (key != 1 && key != 9);
  // The fields were bound to the editor's lines.
  fw::clear_declarations();
}

int text_maintenance(const char* ledger, const char* party, int statement_mode) {
  fw::saveapp();
  fw::setapp(ledger, "text_maintenance", 0);
  // Comes after setapp because text_handle chooses the file by the module current at the open.
  text_handle(1, 1);
  fw::openform("main");
  text_edit(party, statement_mode);
  fw::closform("main");
  fw::restapp();
  return text_handle(2, 0);
}

}  // namespace tp
