// The nominal journal page: a journal is a run of page rows in "nljrn.m",
// one row per page, keyed by the journal number (10 characters) and the page
// part (four blanks for the first page, "/001" to "/999" after it).
//
// A page row has two forms with the same fields in the same order: the
// in-memory form (kNljrnRowLength bytes, 31 line slots), which is also the
// stored row on the native layout, and the SQL form (kNljrnSqlLength bytes,
// 10 line slots), stored on the SQL layout. The 98-byte header is the same in
// both. A page holds 30 lines in slots 1-30 on the native layout and 10 lines
// in slots 0-9 on the SQL layout; a line's number (the key of its analysis,
// error and project rows) is page x 30 + slot, or page x 10 + slot + 1.
#ifndef TP_NOMINAL_NL_JOURNAL_H_
#define TP_NOMINAL_NL_JOURNAL_H_

#include <optional>
#include <string>

namespace tp {

inline constexpr int kNljrnTable = 205;
inline constexpr int kNljrnRowLength = 3487;
inline constexpr int kNljrnSqlLength = 1303;
inline constexpr int kNljrnMemSlots = 31;
inline constexpr int kNljrnSqlSlots = 10;
inline constexpr int kNljrnMaxPage = 999;

// Header fields (both forms).
inline constexpr int kJrKey = 0;            // 14 and NUL
inline constexpr int kJrKeyLength = 14;
inline constexpr int kJrDate = 15;          // 9 and NUL
inline constexpr int kJrDesc = 25;          // 21 and NUL
inline constexpr int kJrStatus = 47;        // 1 and NUL (hold indicator)
inline constexpr int kJrAction = 49;        // 3 and NUL
inline constexpr int kJrPeriod = 53;        // 3 and NUL
inline constexpr int kJrCreatePeriod = 57;  // 3 and NUL
inline constexpr int kJrExpiry = 61;        // 9 and NUL
inline constexpr int kJrDebitTotal = 72;    // double
inline constexpr int kJrCreditTotal = 80;   // double
inline constexpr int kJrTotalLines = 88;    // "%3d" and NUL
inline constexpr int kJrLineCount = 92;     // 5 and NUL
inline constexpr int kJrHeaderLength = 98;

// Where each field of a page lies for a form with `slots` line slots. A
// per-line field holds `slots` values of its width one after the other.
struct NlJournalLayout {
  int nl_code;       // 18 per line
  int base_amount;   // double per line
  int vat_code;      // 4 per line
  int vat_amount;    // double per line
  int line_desc;     // 22 per line
  int year_ind;      // 4
  int posting_date;  // 10
  int origin;        // 2 x 26
  int rept_curr;     // 4 per line
  int curr_code;     // 4 per line
  int curr_type;     // 4 per line
  int rate_status;   // 2 per line
  int further_flag;  // 2 per line
  int rate_op;       // 2 per line
  int rate_kind;     // 2 per line
  int references;    // 3 x 12
  int trans_amount;  // double per line
  int rep_amount;    // double per line
  int rate;          // double per line
  int ic_flag;       // 2
  int group_no;      // 11
  int new_group;     // 2
  int further_no;    // int
  int end;           // first byte after the fields (unused bytes follow)
};

// The layout of the in-memory form (31 slots) or the SQL form (10 slots).
const NlJournalLayout& nl_journal_layout(bool sql_form);

// Converts the in-memory page `mem` (kNljrnRowLength bytes) into the SQL form
// `sql` (kNljrnSqlLength bytes; slots 0-9) and back (slots 10-30 cleared).
void nljrn_to_sql(const char* mem, char* sql);
void nljrn_from_sql(const char* sql, char* mem);

// The page key of page `page` (0 the first, up to kNljrnMaxPage) of journal
// `journal` into `key` (kJrKeyLength + 1 bytes): "%-10.10s" and four blanks,
// or "/" and the page number "%03d". False for a page outside 0-999 (a
// journal never wraps onto an existing page).
bool nljrn_page_key(const char* journal, int page, char* key);

// The line slots of a page on the company's layout (fw::Ansisql): the first
// slot (1 native, 0 SQL) and the number of lines a page holds (30 or 10).
int nljrn_first_slot();
int nljrn_lines_per_page();

// The number of the line in `slot` of page `page` (0 the first page).
int nljrn_line_number(int page, int slot);

// The same three answers taken once, for a walk over a journal's lines (each
// call above asks the layout setting again).
struct NljrnSlots {
  int first = 0;     // nljrn_first_slot()
  int per_page = 0;  // nljrn_lines_per_page()
  // nljrn_line_number(page, slot)
  int line(int page, int slot) const { return page * per_page + slot - first + 1; }
};
NljrnSlots nljrn_slots();

// Where line `line` (from 1) of a journal goes: its page and slot. False
// when it would need a page beyond kNljrnMaxPage.
bool nljrn_line_place(int line, int* page, int* slot);

// Reads a page of "nljrn.m" through `handle` by `key` (key 1; `key` is
// kJrKeyLength + 1 bytes and receives the key read) into the in-memory
// form `page`, converting the SQL form on the SQL layout. `mode` is a read
// mode of fw::dbi_read. 1 when read, else 0 (status in the error cell).
int nljrn_read(int handle, int mode, char* key, int lock, char* page);
// Writes the in-memory page `page` as a new row; 1 or 0.
int nljrn_write(int handle, const char* page);
// Rewrites the page last read with lock; 1 or 0.
int nljrn_rewrite(int handle, const char* page);

// The extension record of a page (the columns of every extension table of
// "nljrn.m", extensions/fx_layout.h places them; kNljrnExtLength bytes).
inline constexpr int kNljrnExtLength = 2522;

// The same on an "nljrn.m" handle with the page's extension record `x`
// (every active extension table). nljrn_erase_page deletes the page last read
// with lock through `handle` and its extension rows (key `key`). 1 or 0.
int nljrn_readx(int handle, int mode, char* key, int lock, char* page, char* x);
int nljrn_writex(int handle, const char* page, const char* x);
int nljrn_rewritex(int handle, const char* page, const char* x);
int nljrn_erase_page(int handle, const char* key);

// ---------------------------------------------------------------------------
// Journal posting work tables: pages in the in-memory form ("nlj<n>.t",
// kNljrnRowLength bytes) and their extension records ("nljx<n>.t", the page
// key in 16 bytes and the record), both in the work directory (WORKDD) and
// keyed by the page key (its first kJrKeyLength bytes, unique). They live in
// the caller's transaction: a rollback takes them away with the rest.

inline constexpr int kNljWorkExtLength = 16 + kNljrnExtLength;  // 2538

// The names and handles of one pair of work tables.
struct NljWorkfiles {
  std::string page_path, ext_path;
  int page = -1, ext = -1;
  std::optional<std::string> rewound_key;  // where the next read starts
};

// Names both tables with a unique number each, creates and opens them.
// 1, or 0 (nothing is left behind then).
int nlj_workfiles_open(NljWorkfiles* w);
// Opens both tables again under the remembered names. 1 or 0.
int nlj_workfiles_reopen(NljWorkfiles* w);
// Writes in-memory page `page` and, keyed by its key, its extension record
// `x` (kNljrnExtLength bytes). 1, or 0 (a duplicate key or a failed write).
int nlj_workfiles_write(NljWorkfiles* w, const char* page, const char* x);
// Positions both tables before the page of `key` ("" or null: the start).
void nlj_workfiles_rewind(NljWorkfiles* w, const char* key);
// Reads the next page in key order into `page` and its extension record
// into `x` (cleared when it has none). 1 when read, 0 at the end.
int nlj_workfiles_next(NljWorkfiles* w, char* page, char* x);
// Closes both tables (handles back to -1); drops both tables by the
// remembered names (the names are forgotten).
void nlj_workfiles_close(NljWorkfiles* w);
void nlj_workfiles_drop(NljWorkfiles* w);

}  // namespace tp

#endif  // TP_NOMINAL_NL_JOURNAL_H_
