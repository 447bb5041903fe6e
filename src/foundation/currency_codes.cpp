/*
 * Looks up, validates and offers for choice currency codes and currency types, and supplies
 * currency-related ledger settings and table handles. Lookups and pick lists branch on Newer():
 * the older path reads combined rows through the caller's handle, the newer one reads separate
 * tables and converts the result to the older row layout, so callers handle one shape. The base
 * currency, the table handles and the temporary list are module state. For a multiple choice,
 * ce_curr_temp_fill builds the list, ce_curr_select marks the chosen rows in it, and
 * ce_curr_temp_drop removes it.
 */
#include "foundation/currency_codes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/base_helpers.h"
#include "foundation/features.h"
#include "foundation/fixed_format.h"
#include "foundation/systemkeys.h"
#include "framework/browse.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/screen.h"
#include "framework/syskeys.h"
#include "framework/text.h"
#include "table/catalogue.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

// Function key F9 accepts.
constexpr int kKeyF9 = 9;

constexpr int kReadSlot = 1;
// Equals the size of the code column in cecucod_row, three characters plus the NUL;
// kCecutypKeyLength matches the type column in the same way.
constexpr int kCecucodKeyLength = 4;
constexpr int kCecutypKeyLength = 3;

// The text at `p` up to its NUL, at most `width` bytes, trailing blanks
// removed.
std::string Field(const char* p, size_t width) {
  // strnlen stops at the NUL or at the column width, so a column filled to its last byte without a
  // NUL is still read within its bounds.
  std::string s(p, strnlen(p, width));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Cuts or blank-fills to exactly `width` characters. The composed keys rely on this to keep their
// column positions: "US" at width 3 becomes "US ".
std::string Pad(const std::string& text, size_t width) {
  std::string s = text.substr(0, std::min(text.size(), width));
  s.resize(width, ' ');
  return s;
}

// `size` counts the NUL and must be at least 1. The whole buffer is zeroed first, so the result is
// terminated and no old bytes remain in a row or key; "EURO" put into 4 bytes is stored as "EUR".
void Put(char* dest, size_t size, const std::string& text) {
  std::memset(dest, 0, size);
  std::memcpy(dest, text.data(), std::min(text.size(), size - 1));
}

bool Newer() { return using_da0848() != 0; }

// Gives 5 + 3 + 2 = 10 characters, which with the NUL fills cencur_row::key. The code sits at
// offset 5, where a pair row keeps its from currency; the to currency, year and type columns stay
// blank.
std::string CurrencyRowKey(const std::string& code) { return "     " + Pad(code, 3) + "  "; }
std::string TypeRowKey(const std::string& type) { return "        " + Pad(type, 2); }

// Base currency, read once per run.
bool g_base_read = false;
char g_base[kCurrKeyValueSize];

// The unit's run state is forgotten when the run ends.
void ResetAtEnd() { fw::onfinish(1, currency_codes_reset); }

// Reads BASECURR on first use and keeps it until currency_codes_reset, so a change of the key in
// between is not seen. The returned pointer refers to the module buffer.
const char* BaseCurrency() {
  if (!g_base_read) {
    ResetAtEnd();
    ff::Copy(g_base, sizeof g_base, syskey_val("BASECURR", "11"));
    g_base_read = true;
  }
  return g_base;
}

// Handle holders.
int g_cencur_handle = -1;
int g_cerate_handle = -1;

// Manages one held handle and returns its value after the operation. Op 1 opens the table, closing
// a handle already held; op 2 closes; op 4 adopts the caller's handle in `value`, replacing the
// cell without closing what it held. With any other op it only reports the handle.
int HoldHandle(int* cell, const char* table, int op, int value) {
  switch (op) {
    case 1: {
      if (*cell >= 0) {
        fw::dbi_close(*cell, 0);
        *cell = -1;
      }
      const std::string path = fw::evalpath(syskey_val("CEFILESDD", "11"), table);
      AOpen(path.c_str(), nullptr, value, cell, 1, 0);
      // Any negative open result is brought to -1, because op 2 tests for exactly -1 to decide
      // whether there is something to close.
      if (*cell < 0) {
        *cell = -1;
      } else {
        handle_watch_close(cell, nullptr);
      }
      break;
    }
    case 2:
      if (*cell != -1) {
        fw::dbi_close(*cell, 0);
        *cell = -1;
      }
      break;
    case 4:
      *cell = value;
      if (value >= 0) handle_watch_close(cell, nullptr);
      break;
    default:
      break;
  }
  return *cell;
}

// The older-layout type row of a "cecutyp.m" row.
void TypeRowOf(const cecutyp_row& n, cencur_row* row) {
  *row = cencur_row{};
  const std::string type = Field(n.type, sizeof n.type);
  // Only the key, type description and basis are filled; the operator stays empty and the decimals
  // 0, since a type has neither.
  Put(row->key, sizeof row->key, TypeRowKey(type));
  Put(row->type_desc, sizeof row->type_desc, Field(n.desc, sizeof n.desc));
  Put(row->basis, sizeof row->basis, Field(n.basis, sizeof n.basis));
}

// Reads a system key through `handle` into `buffer`; true when found.
bool ReadKeyRow(int handle, const char* name, char* buffer) {
  char key[kSysdirNameLength + 1];
  ff::CopyPad(key, sizeof key, name, 12);
  char row[kSysdirRowLength] = {};
  // A missing key leaves `buffer` untouched, so a caller that wants an empty text must clear it
  // beforehand, as pl_curr_keys_read does.
  if (ARead(handle, fw::kReadDirect, key, 1, 0, row, sizeof row) < 0) return false;
  Put(buffer, kCurrKeyValueSize, Field(row + kSysdirValueOffset, kSysdirValueLength));
  return true;
}

// The browse columns' buffer for the older pick lists: a whole cencur.m row.
char g_browse_row[sizeof(cencur_row)];

// Row filters of the older pick lists: rows without a currency code
// (currency types) or without a type (currencies) are not offered.
int WithCode(const char* row) { return Field(row + 5, 3).empty() ? 0 : 1; }
// Pair rows pass this filter as well as type rows, because both carry a type at offset 8; the
// BrNodupl call in the browse reduces them to one line per type.
int WithType(const char* row) { return Field(row + 8, 2).empty() ? 0 : 1; }

// The rate-basis filter of the type pick list.
std::string g_basis_filter;
char g_type_pick_row[sizeof(cecutyp_row)];
int TypeFilter(const char* row) {
  const cecutyp_row* t = reinterpret_cast<const cecutyp_row*>(row);
  // The filter is a set of basis letters: "SP" admits types with basis S or P. Once a filter is
  // set, a type with an empty basis is refused.
  return g_basis_filter.empty() ||
         (t->basis[0] != '\0' && g_basis_filter.find(t->basis[0]) != std::string::npos);
}

// The temporary list.
int g_temp_handle = -1;
// A non-empty path means that a list file exists, even if opening it failed; ce_curr_temp relies
// on this to know what to drop.
std::string g_temp_path;

}  // namespace

// `code` is both input and output: an empty code is replaced by the base currency, so the buffer
// must hold kCurrCodeSize bytes. `handle` is used in the older scheme only.
int ce_curr_read(int handle, char* code, cencur_row* row) {
  if (fw::clplen(code) == 0) Put(code, kCurrCodeSize, BaseCurrency());
  const std::string c = Field(code, 3);
  *row = cencur_row{};
  if (Newer()) {
    cecucod_row n{};
    char key[kMaxKeyLength + 1];
    ff::Copy(key, sizeof key, c.c_str());
    // The code can still be empty here when BASECURR itself is empty; that counts as not found.
    if (c.empty() || file_read(kCecucodTable, kReadSlot, 'D', 1, key, 0, &n, 0) != 1) {
      *fw::Geterrcode() = fw::kStatusMissing;
      return 0;
    }
    cur_code_display(&n, row);
    // The operator: of the first pair, in key order, converting into this
    // currency.
    std::string op = cur_first_op_into(c.c_str());
    // cur_code_display leaves the operator empty, and a currency without a suitable pair has none
    // to find, so "*" is supplied.
    if (op.empty()) op = '*';
    Put(row->op, sizeof row->op, op);
    *fw::Geterrcode() = 0;
    return 1;
  }
  char key[kMaxKeyLength + 1];
  // Index 2 holds the code followed by the whole row key. For "USD" the key is "USD" plus "
  // USD  ", 13 characters, which selects the currency's own row and not one of its pair rows.
  ff::Copy(key, sizeof key, (Pad(c, 3) + CurrencyRowKey(c)).c_str());
  if (c.empty() || ARead(handle, fw::kReadDirect, key, 2, 0, row, sizeof *row) < 0) {
    *row = cencur_row{};
    return 0;
  }
  return 1;
}

int ce_currtype_read(int handle, const char* type, cencur_row* row) {
  *row = cencur_row{};
  // A null or blank type is answered with 0 and a cleared row before any read, so the error cell
  // keeps its earlier value.
  const std::string t = type != nullptr ? Field(type, 2) : std::string();
  if (t.empty()) return 0;
  char key[kMaxKeyLength + 1];
  if (Newer()) {
    cecutyp_row n{};
    ff::Copy(key, sizeof key, t.c_str());
    if (file_read(kCecutypTable, kReadSlot, 'D', 1, key, 0, &n, 0) != 1) {
      *fw::Geterrcode() = fw::kStatusMissing;
      return 0;
    }
    TypeRowOf(n, row);
    *fw::Geterrcode() = 0;
    return 1;
  }
  // Index 3 is built like index 2 but starts with the two-character type: type "S1" gives "S1"
  // followed by eight blanks and "S1".
  ff::Copy(key, sizeof key, (Pad(t, 2) + TypeRowKey(t)).c_str());
  if (ARead(handle, fw::kReadDirect, key, 3, 0, row, sizeof *row) < 0) {
    *row = cencur_row{};
    return 0;
  }
  return 1;
}

int ce_curr_decimals(int handle, const char* code) {
  if (Newer()) return curr_decimals(code);
  // An empty code must be caught here, because ce_curr_read would replace it with the base
  // currency and return that currency's decimals instead of LOCALDEC.
  if (code == nullptr || fw::clplen(code) == 0) return syskey_int("LOCALDEC", "00");
  char c[kCurrCodeSize];
  Put(c, sizeof c, Field(code, 3));
  cencur_row row{};
  if (!ce_curr_read(handle, c, &row)) return syskey_int("LOCALDEC", "00");
  return row.decimals;
}

int ce_curr_decimals_h(int handle, const char*, const char* code) {
  return ce_curr_decimals(handle, code);
}

// Returns a static buffer that the next call overwrites. An empty or null code gives the operator
// of the base currency, and an unknown currency gives "*".
const char* ce_curr_op(int handle, const char* code) {
  static char op[3];
  char c[kCurrCodeSize];
  Put(c, sizeof c, code != nullptr ? Field(code, 3) : "");
  cencur_row row{};
  if (ce_curr_read(handle, c, &row)) {
    Put(op, sizeof op, Field(row.op, sizeof row.op));
  } else {
    Put(op, sizeof op, "*");
  }
  return op;
}

// Success is -1, not 1, so test the result for non-zero. The type check below answers the same
// way.
int ce_curr_valid(const char* code) { return cur_curr_row(code, nullptr) ? -1 : 0; }

int ce_currtype_valid(const char* type) { return cur_type_row(type, nullptr) ? -1 : 0; }

int ce_cencur_handle(int op, int value) {
  // The newer scheme does not use "cencur.m", so no op opens, closes or adopts anything here.
  if (Newer()) return g_cencur_handle;
  return HoldHandle(&g_cencur_handle, "cencur.m", op, value);
}

// Has no scheme test because the rates are in "cerate.m" under both schemes.
int ce_cerate_handle(int op, int value) {
  return HoldHandle(&g_cerate_handle, "cerate.m", op, value);
}

namespace {
void LedgerCurrKeys(int handle, const char* year_key, const char* type_key, char* year, char* type,
                    char* base) {
  fw::t_rdsys(handle, year_key, year, 0, 1);
  fw::t_rdsys(handle, type_key, type, 0, 1);
  fw::t_rdsys(handle, "BASECURR", base, 0, 1);
  // Only the type and the base currency are checked; the year is passed on as read. Both checks go
  // through the cached lookups and do not use `handle`.
  if (!ce_currtype_valid(type)) fw::aborterr(fw::fmsg("curr_type_invalid", type, nullptr));
  if (!ce_curr_valid(base)) fw::aborterr(fw::fmsg("base_curr_invalid", base, nullptr));
}
}  // namespace

void pl_curr_keys(int handle, char* year, char* type, char* base) {
  LedgerCurrKeys(handle, "PLYEAR", "PLCURRTYPE", year, type, base);
}

void sl_curr_keys(int handle, char* year, char* type, char* base) {
  base[0] = '\0';
  LedgerCurrKeys(handle, "SLYEAR", "SLCURRTYPE", year, type, base);
}

void pl_curr_keys_read(int handle, char* year, char* type, char* base, char* period) {
  // The two arrays run in parallel, so their order must match. Unlike pl_curr_keys, nothing is
  // validated: a missing key simply yields an empty text. Each buffer must hold kCurrKeyValueSize
  // bytes, since that many are cleared.
  char* buffers[] = {year, type, base, period};
  const char* names[] = {"PLYEAR", "PLCURRTYPE", "BASECURR", "PLPERIOD"};
  for (int i = 0; i < 4; ++i) {
    std::memset(buffers[i], 0, kCurrKeyValueSize);
    ReadKeyRow(handle, names[i], buffers[i]);
  }
}

// ---------------------------------------------------------------------------
// Pick lists

int ce_curr_browse(int handle, char* code, cencur_row* row) {
  if (Newer()) {
    cecucod_row chosen{};
    if (!ce_curr_pick(code, &chosen)) {
      *row = cencur_row{};
      *fw::Getfnkey() = 0;
      return 0;
    }
    // The operator stays empty on this path; a caller that needs it must use ce_curr_read or
    // ce_curr_op.
    cur_code_display(&chosen, row);
    return 1;
  }
  std::memset(g_browse_row, 0, sizeof g_browse_row);
  char key[kMaxKeyLength + 1];
  ff::Copy(key, sizeof key, Pad(Field(code, 3), 3).c_str());
  fw::BrFormat(1, fw::fmsg("currency_code", nullptr), 'S', 3, 0, g_browse_row + 5);
  fw::BrFormat(2, fw::fmsg("description", nullptr), 'S', 31, 0, g_browse_row + 11);
  fw::BrNodupl(3);  // each currency once: the key begins with the code
  fw::BrSelrec(WithCode);
  const int k = fw::browse(2, handle, key, 3 + 11, 2, g_browse_row, sizeof g_browse_row);
  // Any key but F9 counts as no choice: the row is cleared and `code` keeps the value it came in
  // with.
  if (k != kKeyF9) {
    *row = cencur_row{};
    *fw::Getfnkey() = 0;
    return 0;
  }
  std::memcpy(row, g_browse_row, sizeof *row);
  Put(code, kCurrCodeSize, Field(g_browse_row + 5, 3));
  return 1;
}

int ce_currtype_browse(int handle, char* type, cencur_row* row) {
  if (Newer()) return ce_currtype_pick_row(type, row, "");
  std::memset(g_browse_row, 0, sizeof g_browse_row);
  char key[kMaxKeyLength + 1];
  ff::Copy(key, sizeof key, Pad(Field(type, 2), 2).c_str());
  fw::BrFormat(1, fw::fmsg("currency_type", nullptr), 'S', 2, 0, g_browse_row + 8);
  // Offset 45 is type_desc: 11 bytes of key, 32 of description and 2 of operator come before it.
  fw::BrFormat(2, fw::fmsg("description", nullptr), 'S', 31, 0, g_browse_row + 45);
  fw::BrNodupl(2);  // each type once: the key begins with the type
  fw::BrSelrec(WithType);
  const int k = fw::browse(2, handle, key, 2 + 11, 3, g_browse_row, sizeof g_browse_row);
  if (k != kKeyF9) {
    *row = cencur_row{};
    *fw::Getfnkey() = 0;
    return 0;
  }
  std::memcpy(row, g_browse_row, sizeof *row);
  Put(type, 3, Field(g_browse_row + 8, 2));
  return 1;
}

int ce_currtype_pick_row(char* type, cencur_row* row, const char* basis_filter) {
  cecutyp_row chosen{};
  if (!ce_currtype_pick(type, &chosen, basis_filter)) {
    *row = cencur_row{};
    *fw::Getfnkey() = 0;
    return 0;
  }
  TypeRowOf(chosen, row);
  return 1;
}

int ce_curr_pick(char* code, cecucod_row* row) {
  static char browse_row[sizeof(cecucod_row)];
  std::memset(browse_row, 0, sizeof browse_row);
  char key[kMaxKeyLength + 1];
  ff::Copy(key, sizeof key, Field(code, 3).c_str());
  fw::BrFormat(1, col_caption("currency_code"), 'S', 3, 0, browse_row);
  fw::BrFormat(2, col_caption("description"), 'S', 31, 0, browse_row + 4);
  int columns = 2;
  if (using_da0659()) {
    // Offset 69 is the obsolete column of cecucod_row: 4 + 32 + 4 + 4 + 17 + 8 bytes precede it.
    fw::BrFormat(3, col_caption("obsolete_indicator"), 'S', 1, 0, browse_row + 69);
    columns = 3;
  }
  const int k = fw::browse(columns, file_handle(kCecucodTable, kReadSlot), key, kCecucodKeyLength,
                           1, browse_row, sizeof browse_row);
  if (k != kKeyF9) return 0;
  ff::Copy(key, sizeof key, Field(browse_row, 3).c_str());
  // The chosen row is read again by its code to fill the caller's record. If that read fails, both
  // key cells are set to 1 and the pick ends as not chosen, with `code` unchanged.
  if (file_read(kCecucodTable, kReadSlot, 'D', 1, key, 0, row, 0) != 1) {
    *fw::Getfnkey() = 1;
    *fw::Getgotkey() = 1;
    return 0;
  }
  Put(code, kCurrCodeSize, Field(row->code, 3));
  return 1;
}

int ce_currtype_pick(char* type, cecutyp_row* row, const char* basis_filter) {
  std::memset(g_type_pick_row, 0, sizeof g_type_pick_row);
  char key[kMaxKeyLength + 1];
  ff::Copy(key, sizeof key, Field(type, 2).c_str());
  fw::BrFormat(1, col_caption("currency_type"), 'S', 2, 0, g_type_pick_row);
  fw::BrFormat(2, col_caption("description"), 'S', 31, 0, g_type_pick_row + 3);
  fw::BrFormat(3, col_caption("frequency"), 'S', 1, 0, g_type_pick_row + 35);
  // Trailing blanks are trimmed, so a filter of blanks only is the same as none and every type is
  // offered.
  g_basis_filter = basis_filter != nullptr ? Field(basis_filter, std::strlen(basis_filter)) : "";
  if (!g_basis_filter.empty()) fw::BrSelrec(TypeFilter);
  const int k = fw::browse(3, file_handle(kCecutypTable, kReadSlot), key, kCecutypKeyLength, 1,
                           g_type_pick_row, sizeof g_type_pick_row);
  // The filter is a module variable because the row filter receives nothing but the row; it is
  // emptied right after the browse so that it cannot affect a later one.
  g_basis_filter.clear();
  if (k != kKeyF9) return 0;
  ff::Copy(key, sizeof key, Field(g_type_pick_row, 2).c_str());
  if (file_read(kCecutypTable, kReadSlot, 'D', 1, key, 0, row, 0) != 1) {
    *fw::Getfnkey() = 1;
    *fw::Getgotkey() = 1;
    return 0;
  }
  Put(type, 3, Field(row->type, 2));
  return 1;
}

int ce_currtype_pick_any(char* type, cecutyp_row* row) { return ce_currtype_pick(type, row, ""); }

// ---------------------------------------------------------------------------
// Temporary list

int ce_curr_temp(char op) {
  // Whatever `op` is, an existing list is closed and dropped first, so at most one exists and
  // handles from earlier calls become invalid. Only 'C' goes on to create a new one; any other
  // value returns -1.
  if (!g_temp_path.empty()) {
    if (g_temp_handle >= 0) fw::dbi_close(g_temp_handle, 0);
    fw::dbi_drop(g_temp_path.c_str(), 0);
    g_temp_handle = -1;
    g_temp_path.clear();
  }
  if (op != 'C') return g_temp_handle;
  ResetAtEnd();
  char name[32];
  std::snprintf(name, sizeof name, "cu%d.t", fw::uniqueno());
  g_temp_path = fw::evalpath(syskey_val("WORKDD", "00"), name);
  if (fw::dbi_create(g_temp_path.c_str(), 0, kCurrTempRowLength, -1, 1, 0, 3, 0, 0) < 0) {
    // Without a created file the path must be empty again, or the next call would try to drop a
    // file that is not there.
    g_temp_path.clear();
    return g_temp_handle;
  }
  g_temp_handle = fw::dbi_open(g_temp_path.c_str(), fw::kOpenUpdate);
  // The path is kept when only the open fails, so that the next call still removes the created
  // file.
  if (g_temp_handle < 0) g_temp_handle = -1;
  return g_temp_handle;
}

int ce_curr_temp_fill(int* handle, int notice) {
  // Only a `notice` of -1 shows the message; the same test before popdown keeps the two calls
  // paired.
  if (notice == -1) fw::popup(fw::fmsg("creating_temp", nullptr), nullptr);
  *handle = ce_curr_temp('C');
  int written = 0;
  if (*handle >= 0) {
    const bool newer = Newer();
    const int table = newer ? kCecucodTable : kCencurTable;
    // Index 2 orders the older table by currency code, which brings a currency's own row and its
    // pair rows together; the duplicate test below compares neighbours only and depends on that.
    const int key_index = newer ? 1 : 2;
    char key[kMaxKeyLength + 1] = "";
    std::string previous;
    // Sized for the older row of 112 bytes, which also has room for the 75-byte newer one.
    char row[sizeof(cencur_row)] = {};
    for (char mode = 'F'; file_read(table, kReadSlot, mode, key_index, key, 0, row, 0) == 1;
         mode = 'N') {
      const std::string code = newer ? Field(row, 3) : Field(row + 5, 3);
      const std::string desc = newer ? Field(row + 4, 32) : Field(row + 11, 32);
      // Blank codes are currency-type rows. Within one code the currency's own row comes first, as
      // its key continues with blanks where a pair row has a currency code, so the description
      // kept is the currency's.
      if (code.empty() || code == previous) continue;
      previous = code;
      char out[kCurrTempRowLength] = {};
      Put(out, 4, code);
      Put(out + 4, 32, desc);
      // Bytes 36 and 37 are still zero when the row is written; ce_curr_select later puts its "Y"
      // there. Only successful writes are counted.
      if (AWrite(*handle, out, sizeof out, 0) >= 0) ++written;
    }
  }
  if (notice == -1) fw::popdown();
  return written;
}

void ce_curr_temp_drop() { ce_curr_temp('D'); }

int ce_curr_select(int handle, int maximum, char* code) {
  code[0] = '\0';
  if (maximum == 0) return 0;
  static char browse_row[kCurrTempRowLength];
  std::memset(browse_row, 0, sizeof browse_row);
  fw::BrFormat(1, col_caption("currency_code"), 'S', 3, 0, browse_row);
  fw::BrFormat(2, col_caption("description"), 'S', 31, 0, browse_row + 4);
  fw::BrSelect(0, maximum, 0, 0);
  char key[kMaxKeyLength + 1] = "";
  fw::browse(2, handle, key, 3, 1, browse_row, sizeof browse_row);
  // Leaving the list with this key marks nothing and returns 0, with `code` already empty.
  if (*fw::Getgotkey() == 1) return 0;
  int count = 0;
  std::string last;
  for (int n = 1; n <= maximum; ++n) {
    const std::string chosen = fw::brselkey(n);
    if (chosen.empty()) break;
    char k[kMaxKeyLength + 1];
    ff::Copy(k, sizeof k, chosen.c_str());
    char row[kCurrTempRowLength] = {};
    // A chosen row that can no longer be read is skipped and not counted, so the result may be
    // lower than the number of choices.
    if (ARead(handle, fw::kReadDirect, k, 1, 1, row, sizeof row) < 0) continue;
    Put(row + 36, 2, "Y");
    ARewrite(handle, row, sizeof row, 0);
    last = Field(row, 3);
    ++count;
  }
  // `code` is filled only when exactly one row was marked. For two or more it stays empty, and the
  // caller has to find the choices by the "Y" marks in the list.
  if (count == 1) Put(code, kCurrCodeSize, last);
  return count;
}

// Forgets the state without closing or dropping the temporary list, so ce_curr_temp_drop has to
// run earlier if the file is to be removed. The held table handles are not touched. The next base
// currency read or list creation registers this reset again.
void currency_codes_reset() {
  g_base_read = false;
  g_base[0] = '\0';
  g_temp_handle = -1;
  g_temp_path.clear();
}

}  // namespace tp
