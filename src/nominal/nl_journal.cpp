/*
 * Stores and reads journal pages, hiding whether the company's rows use the SQL or the native
 * layout. Callers always hold a page in the in-memory form; reads convert it from the stored row
 * and writes convert it back. Page keys, slots and line numbers are translated here too, so that
 * all users count alike. A second group of functions keeps a pair of temporary tables for journal
 * posting, one with pages and one with their extension data, joined by the page key.
 */
#include "nominal/nl_journal.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "table/extension_rows.h"
#include "table/layout_converters.h"
#include "table/rowops.h"

namespace tp {

namespace {

// Adds up field widths to get offsets, so the order of the take calls is the layout itself:
// moving, adding or resizing one shifts every field after it. With n = 10 nl_code starts right
// after the header, base_amount 180 bytes later and vat_code 80 bytes after that.
NlJournalLayout Layout(int n) {
  NlJournalLayout l{};
  int at = kJrHeaderLength;
  auto take = [&at](int size) {
    int here = at;
    at += size;
    return here;
  };
  l.nl_code = take(18 * n);
  l.base_amount = take(8 * n);
  l.vat_code = take(4 * n);
  l.vat_amount = take(8 * n);
  l.line_desc = take(22 * n);
  l.year_ind = take(4);
  l.posting_date = take(10);
  l.origin = take(52);
  l.rept_curr = take(4 * n);
  l.curr_code = take(4 * n);
  l.curr_type = take(4 * n);
  l.rate_status = take(2 * n);
  l.further_flag = take(2 * n);
  l.rate_op = take(2 * n);
  l.rate_kind = take(2 * n);
  l.references = take(36);
  l.trans_amount = take(8 * n);
  l.rep_amount = take(8 * n);
  l.rate = take(8 * n);
  l.ic_flag = take(2);
  l.group_no = take(11);
  l.new_group = take(2);
  l.further_no = take(4);
  l.end = at;
  return l;
}

const NlJournalLayout kMem = Layout(kNljrnMemSlots);
const NlJournalLayout kSql = Layout(kNljrnSqlSlots);
}  // namespace


const NlJournalLayout& nl_journal_layout(bool sql_form) { return sql_form ? kSql : kMem; }

// The first argument gives the direction, 1 towards SQL and 0 back. The SQL row is always the
// second argument and the page the third, so the source changes place and needs the const_cast.
void nljrn_to_sql(const char* mem, char* sql) { nljrn_conv(1, sql, const_cast<char*>(mem)); }

void nljrn_from_sql(const char* sql, char* mem) { nljrn_conv(0, const_cast<char*>(sql), mem); }

// Builds a 14-character key: the number padded to 10, then four spaces for page 0 or a slash and
// three digits, such as "/012", for page 12. A space sorts before a slash, so a journal's pages
// read in order with the first page in front. `key` needs room for the NUL as well, and is left
// untouched when the page is out of range.
bool nljrn_page_key(const char* journal, int page, char* key) {
  if (page < 0 || page > kNljrnMaxPage) return false;
  if (page == 0) {
    std::snprintf(key, kJrKeyLength + 1, "%-10.10s    ", journal ? journal : "");
  } else {
    std::snprintf(key, kJrKeyLength + 1, "%-10.10s/%03d", journal ? journal : "", page);
  }
  return true;
}

// The native layout leaves slot 0 unused and fills 1 to 30; the SQL layout fills 0 to 9. Loops
// over lines must start here and not at 0.
int nljrn_first_slot() { return fw::Ansisql() ? 0 : 1; }
int nljrn_lines_per_page() { return fw::Ansisql() ? kNljrnSqlSlots : kNljrnMemSlots - 1; }

int nljrn_line_number(int page, int slot) {
  return fw::Ansisql() ? page * kNljrnSqlSlots + slot + 1 : page * (kNljrnMemSlots - 1) + slot;
}

NljrnSlots nljrn_slots() {
  const bool sql = fw::Ansisql();
  NljrnSlots slots;
  slots.first = sql ? 0 : 1;
  slots.per_page = sql ? kNljrnSqlSlots : kNljrnMemSlots - 1;
  return slots;
}

namespace {

// A read hands back the whole key reached, which is wider than the page key
// the callers hold (14 characters and NUL): the read gets room for any key and
// the caller its page key.
struct KeyBuffer {
  char text[kMaxKeyLength + 1] = {};
  explicit KeyBuffer(const char* key) {
    // A null key leaves the buffer empty, and give_back then writes nothing.
    if (key != nullptr) std::snprintf(text, sizeof text, "%.*s", kJrKeyLength, key);
  }
  void give_back(char* key) const {
    if (key != nullptr) std::snprintf(key, kJrKeyLength + 1, "%.*s", kJrKeyLength, text);
  }
};

}  // namespace

bool nljrn_line_place(int line, int* page, int* slot) {
  const NljrnSlots slots = nljrn_slots();
  const int per_page = slots.per_page;
  *page = (line - 1) / per_page;
  *slot = (line - 1) % per_page + slots.first;
  return line >= 1 && *page <= kNljrnMaxPage;
}

int nljrn_read(int handle, int mode, char* key, int lock, char* page) {
  std::vector<char> row(kNljrnRowLength);
  KeyBuffer k(key);
  // On a miss both the caller's key and page stay as they were, because the read goes into local
  // buffers.
  if (!fw::dbi_read(handle, mode, k.text, 1, lock, row.data(), kNljrnRowLength)) return 0;
  k.give_back(key);
  if (fw::Ansisql()) {
    nljrn_from_sql(row.data(), page);
  } else {
    std::memcpy(page, row.data(), kNljrnRowLength);
  }
  return 1;
}

int nljrn_write(int handle, const char* page) {
  std::vector<char> row(kNljrnRowLength, '\0');
  if (fw::Ansisql()) {
    nljrn_to_sql(page, row.data());
  } else {
    std::memcpy(row.data(), page, kNljrnRowLength);
  }
  return fw::dbi_write(handle, row.data(), kNljrnRowLength);
}

int nljrn_rewrite(int handle, const char* page) {
  std::vector<char> row(kNljrnRowLength, '\0');
  if (fw::Ansisql()) {
    nljrn_to_sql(page, row.data());
  } else {
    std::memcpy(row.data(), page, kNljrnRowLength);
  }
  return fw::dbi_rewrt(handle, row.data(), kNljrnRowLength);
}

namespace {

char ModeLetter(int mode) {
  // Entry 0 is only a filler so that modes 1 to 5 can index directly; mode 2 gives 'N'. Any other
  // mode is treated as a direct read.
  static const char kLetters[] = "DDNPFL";
  return mode >= 1 && mode <= 5 ? kLetters[mode] : 'D';
}

// The stored row of the in-memory page `page` on the company's layout.
std::vector<char> Stored(const char* page) {
  std::vector<char> row(kNljrnRowLength, '\0');
  if (fw::Ansisql()) {
    nljrn_to_sql(page, row.data());
  } else {
    std::memcpy(row.data(), page, kNljrnRowLength);
  }
  return row;
}

}  // namespace

int nljrn_readx(int handle, int mode, char* key, int lock, char* page, char* x) {
  std::vector<char> row(kNljrnRowLength);
  file_select_ext(kNljrnTable, -1, 0);
  KeyBuffer k(key);
  if (!file_readx(kNljrnTable, -1, handle, ModeLetter(mode), 1, k.text, lock, row.data(), x, 0,
                  kNljrnRowLength, 0)) {
    return 0;
  }
  k.give_back(key);
  if (fw::Ansisql()) {
    nljrn_from_sql(row.data(), page);
  } else {
    std::memcpy(page, row.data(), kNljrnRowLength);
  }
  return 1;
}

int nljrn_writex(int handle, const char* page, const char* x) {
  std::vector<char> row = Stored(page);
  file_select_ext(kNljrnTable, -1, 0);
  return file_writex(kNljrnTable, -1, handle, row.data(), x, 1, kNljrnRowLength, 0);
}

int nljrn_rewritex(int handle, const char* page, const char* x) {
  std::vector<char> row = Stored(page);
  file_select_ext(kNljrnTable, -1, 0);
  return file_rewritex(kNljrnTable, -1, handle, row.data(), x, nullptr, kNljrnRowLength, 0);
}

int nljrn_erase_page(int handle, const char* key) {
  return file_erasex(kNljrnTable, -1, handle, key, 1);
}

// ---------------------------------------------------------------------------
// Journal posting work tables

int nlj_workfiles_open(NljWorkfiles* w) {
  // Both paths are set before anything is created, so the clean-up can find them after a failure
  // halfway. The struct must come in with handles that are negative or really open, because
  // reopening first closes whatever is not negative.
  const std::string dir = work_dd();
  w->page_path = dir + "nlj" + std::to_string(fw::uniqueno()) + ".t";
  w->ext_path = dir + "nljx" + std::to_string(fw::uniqueno()) + ".t";
  if (fw::dbi_create(w->page_path.c_str(), 0, kNljrnRowLength, -1, 1, 0, kJrKeyLength, 0, 0) < 0 ||
      fw::dbi_create(w->ext_path.c_str(), 0, kNljWorkExtLength, -1, 1, 0, kJrKeyLength, 0, 0) < 0 ||
      !nlj_workfiles_reopen(w)) {
    nlj_workfiles_drop(w);
    return 0;
  }
  return 1;
}

int nlj_workfiles_reopen(NljWorkfiles* w) {
  // Closing first means the old handles are not lost when the files are still open. After a drop
  // the paths are empty and the call returns 0.
  nlj_workfiles_close(w);
  if (w->page_path.empty() || w->ext_path.empty()) return 0;
  w->page = fw::dbi_open(w->page_path.c_str(), fw::kOpenExclusive);
  w->ext = fw::dbi_open(w->ext_path.c_str(), fw::kOpenExclusive);
  if (w->page < 0 || w->ext < 0) {
    nlj_workfiles_close(w);
    return 0;
  }
  return 1;
}

int nlj_workfiles_write(NljWorkfiles* w, const char* page, const char* x) {
  if (w->page < 0 || w->ext < 0) return 0;
  std::vector<char> ext(kNljWorkExtLength, '\0');
  // The extension row starts with the page's key, and its data begins at byte 16;
  // nlj_workfiles_next relies on the same offset. The page itself is stored in the in-memory form
  // without conversion.
  std::memcpy(ext.data(), page, kJrKeyLength);
  std::memcpy(ext.data() + 16, x, kNljrnExtLength);
  if (fw::dbi_write(w->page, page, kNljrnRowLength) != 1) return 0;
  return fw::dbi_write(w->ext, ext.data(), kNljWorkExtLength) == 1 ? 1 : 0;
}

// Nothing is read here: the key is only remembered until the next nlj_workfiles_next. A null key
// means starting from the first page.
void nlj_workfiles_rewind(NljWorkfiles* w, const char* key) {
  char at[kJrKeyLength + 1] = {};
  if (key) std::snprintf(at, sizeof at, "%s", key);
  // The next read starts at the key.
  w->rewound_key = at;
}

int nlj_workfiles_next(NljWorkfiles* w, char* page, char* x) {
  if (w->page < 0 || w->ext < 0) return 0;
  char key[kJrKeyLength + 1] = {};
  int read = 0;
  if (w->rewound_key.has_value()) {
    // The first read after a rewind: the page at the key itself, else (the
    // direct read positions when it finds nothing; the empty key lies before
    // every row) the first one after it.
    std::snprintf(key, sizeof key, "%s", w->rewound_key->c_str());
    w->rewound_key.reset();
    read = fw::dbi_read(w->page, fw::kReadDirect, key, 1, 0, page, kNljrnRowLength);
  }
  // Serves two cases: going on from the current position, and a rewind whose key has no page of
  // its own.
  if (!read && fw::dbi_read(w->page, fw::kReadNext, key, 1, 0, page, kNljrnRowLength) != 1) {
    return 0;
  }
  std::vector<char> ext(kNljWorkExtLength, '\0');
  char ext_key[kJrKeyLength + 1] = {};
  std::memcpy(ext_key, page, kJrKeyLength);
  // The extension is looked up by the key of the page just read, through its own handle, so the
  // position in the page table is not disturbed. A page without an extension row gets zeros and no
  // leftovers from the page before.
  if (fw::dbi_read(w->ext, fw::kReadDirect, ext_key, 1, 0, ext.data(), kNljWorkExtLength) == 1) {
    std::memcpy(x, ext.data() + 16, kNljrnExtLength);
  } else {
    std::memset(x, 0, kNljrnExtLength);
  }
  return 1;
}

void nlj_workfiles_close(NljWorkfiles* w) {
  if (w->page >= 0) fw::dbi_close(w->page);
  if (w->ext >= 0) fw::dbi_close(w->ext);
  w->page = w->ext = -1;
}

// Closes before dropping and then forgets the paths, so a repeated call has nothing left to drop.
void nlj_workfiles_drop(NljWorkfiles* w) {
  nlj_workfiles_close(w);
  if (!w->page_path.empty()) fw::dbi_drop(w->page_path.c_str(), 0);
  if (!w->ext_path.empty()) fw::dbi_drop(w->ext_path.c_str(), 0);
  w->page_path.clear();
  w->ext_path.clear();
}

}  // namespace tp
