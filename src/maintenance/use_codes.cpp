/*
 * Handles the keys of the type, code, matrix and tax form tables and the work built on them:
 * picking a row in a browse, checking that a code exists, finding the code for an item and account
 * type pair, and fetching descriptions. Keys are fixed-width fields run together, so builders and
 * splitters must agree on widths and offsets. Shared helpers do the work, and the use and excise
 * functions differ mainly in the table, widths and headings they pass. Column texts, the browse's
 * filter class and cached descriptions live in static storage, so a later call can overwrite a
 * returned text.
 */
#include "maintenance/use_codes.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/narratives.h"
#include "framework/browse.h"
#include "framework/messages.h"
#include "framework/screen.h"
#include "table/rowops.h"

namespace tp {

using namespace usecode;

namespace {

// Null, empty and all-space texts count as blank alike.
bool IsBlank(const char* text) {
  if (!text) return true;
  for (; *text; ++text) {
    if (*text != ' ') return false;
  }
  return true;
}

// Copies `width` characters of `from` into `out` and removes trailing blanks.
void Part(char* out, const char* from, int width) {
  // A null `out` skips the part, so a caller can leave out one it does not need. Otherwise `out`
  // must hold width + 1 bytes.
  if (!out) return;
  std::snprintf(out, static_cast<size_t>(width) + 1, "%.*s", width, from);
  for (size_t n = std::strlen(out); n > 0 && out[n - 1] == ' '; --n) out[n - 1] = '\0';
}

const char* TypeCodeColumn(const char* row) {
  static char text[12];
  // The static buffer outlives the call, as the browse needs the returned pointer, but the next
  // row overwrites it.
  std::snprintf(text, sizeof text, "%.10s", row + kTypeCode);
  return text;
}

const char* MatrixTypesColumn(const char* row) {
  static char text[24];
  // 10 + 3 + 10 characters make the 23 that MatrixBrowse gives this column; a change of one needs
  // the other.
  std::snprintf(text, sizeof text, "%-*.*s%-*.*s%-*.*s", 10, 10, row, 3, 3, " / ", 10, 10,
                row + 10);
  return text;
}

const char* FormNameColumn(const char* row) {
  static char text[12];
  // No minus sign in the format, so a name that ends early is right-aligned in its ten places.
  std::snprintf(text, sizeof text, "%*.*s", 10, 10, row + 1);
  return text;
}
const char* FormLedgerColumn(const char* row) {
  static char text[2];
  std::snprintf(text, sizeof text, "%.1s", row);
  return text;
}
const char* FormIssueColumn(const char* row) {
  static char text[2];
  std::snprintf(text, sizeof text, "%.1s", row + 11);
  return text;
}

// The filter callback receives nothing but the row, so the wanted class reaches it through this
// variable, which TypeBrowse sets before it browses.
char g_filter_class = 'I';
int ClassFilter(const char* row) { return row[0] == g_filter_class ? 1 : 0; }

// Browse of a type table: rows of class 'A' for 'A', else of class 'I'.
int TypeBrowse(int handle, char* code, char class_letter, const char* heading) {
  char row[kTypeRowLength] = {};
  g_filter_class = class_letter == 'A' ? 'A' : 'I';
  // `row` starts as the search key, is what the columns point into, and receives the chosen row.
  // It must therefore stay alive until the browse returns.
  use_type_key(row, g_filter_class, code);
  const std::string h1 = fw::fmsg(heading, nullptr);
  const std::string h2 = fw::fmsg("description", nullptr);
  fw::BrFormat(1, h1.c_str(), 'S', 11, 0, row + kTypeCode);
  fw::brfmtfld(1, TypeCodeColumn);
  fw::BrFormat(2, h2.c_str(), 'S', 30, 0, row + kTypeDesc);
  fw::BrSelrec(ClassFilter);
  // 12 is the key length with its NUL: class letter, ten characters of code, terminator.
  const int key = fw::browse(2, handle, row, 12, 1, row, kTypeRowLength);
  // Leaving with another key than 9 keeps the caller's code as it was.
  if (key != 9) return 0;
  Part(code, row + kTypeCode, 10);
  return 1;
}

int MatrixBrowse(int handle, char* item_type, char* account_type, int rowlen, const char* heading,
                 const char* code_heading, int code_width) {
  // Serves both matrices, so the `rowlen` passed in must not exceed kUseMatrixRowLength.
  char row[kUseMatrixRowLength] = {};
  use_matrix_key(row, item_type, account_type);
  const std::string h1 = fw::fmsg(heading, nullptr);
  const std::string h2 = fw::fmsg(code_heading, nullptr);
  const std::string h3 = fw::fmsg("description", nullptr);
  fw::BrFormat(1, h1.c_str(), 'S', 23, 0, row);
  fw::brfmtfld(1, MatrixTypesColumn);
  fw::BrFormat(2, h2.c_str(), 'S', code_width, 0, row + kMatrixCode);
  fw::BrFormat(3, h3.c_str(), 'S', 30, 0, row + kMatrixDesc);
  // The key length 21 is two types of ten characters and a NUL.
  const int key = fw::browse(3, handle, row, 21, 1, row, rowlen);
  if (key != 9) return 0;
  use_matrix_key_split(row, item_type, account_type);
  return 1;
}

int CodeBrowse(int handle, char* code, int rowlen, int keylen, const char* heading, int width,
               int desc_offset, int desc_width) {
  char row[kExciseRowLength] = {};
  // `keylen` counts the NUL, so 4 keeps three characters of an excise code and 11 keeps ten of a
  // use code.
  std::snprintf(row, static_cast<size_t>(keylen), "%s", code);
  const std::string h1 = fw::fmsg(heading, nullptr);
  const std::string h2 = fw::fmsg("description", nullptr);
  fw::BrFormat(1, h1.c_str(), 'S', width, 0, row);
  fw::BrFormat(2, h2.c_str(), 'S', desc_width, 0, row + desc_offset);
  const int key = fw::browse(2, handle, row, keylen, 1, row, rowlen);
  if (key != 9) return 0;
  Part(code, row, width);
  return 1;
}

// A blank code: -1 when allowed; else 0, with "file_row_key_blank" when
// reporting. -2 when the code is not blank.
int BlankCode(int table, const char* code, int report, int blank_allowed) {
  if (!IsBlank(code)) return -2;
  if (blank_allowed != 0) return -1;
  if (report != 0) file_row_message(table, "", "file_row_key_blank", 3);
  return 0;
}

int TypeCheck(int table, char class_letter, const char* code, int report, int blank_allowed) {
  // -2 is the one answer that lets the check go on; 0 and -1 are passed straight to the caller.
  const int blank = BlankCode(table, code, report, blank_allowed);
  if (blank != -2) return blank;
  char key[16] = {};
  use_type_key(key, class_letter, code);
  char row[kTypeRowLength] = {};
  if (file_read(table, 1, 'D', 1, key, 0, row, 0) != 0) return 1;
  // The message gets the full key, class letter included.
  if (report != 0) file_row_message(table, key, "file_row_missing", 3);
  return 0;
}

int CodeCheck(int table, const char* code, char* row, int width, int report, int blank_allowed) {
  const int blank = BlankCode(table, code, report, blank_allowed);
  // A blank code returns before any read, so `row` is left as the caller passed it, which also
  // holds for excise_code_fetch.
  if (blank != -2) return blank;
  char key[16] = {};
  std::snprintf(key, sizeof key, "%.*s", width, code);
  // Reporting is left to file_read_report here, while TypeCheck sends its own message. The result
  // is reduced to 1 or 0, so that -1 keeps its meaning of an allowed blank.
  return file_read_report(table, 1, key, row, nullptr, report != 0 ? -1 : 0, 0) != 0 ? 1 : 0;
}

int MatrixLookup(int table, int rowlen, char* result, const char* key, int width) {
  char k[24] = {};
  std::snprintf(k, sizeof k, "%.20s", key);
  char row[kUseMatrixRowLength] = {};
  // On a miss `result` is not written, so callers must look at the return value first.
  if (file_read(table, 1, 'D', 1, k, 0, row, 0) == 0) return 0;
  (void)rowlen;
  // Copied without trimming, unlike Part, so blanks that pad the stored code stay in `result`. It
  // needs width + 1 bytes.
  std::snprintf(result, static_cast<size_t>(width) + 1, "%.*s", width, row + kMatrixCode);
  return 1;
}

// Remembers one code and its description. `asked` tells a fresh entry from one that holds the
// empty code, as both have an empty `code`.
struct DescCache {
  std::string code;
  bool asked = false;
  char desc[64] = {};
};
DescCache g_excise_desc;
DescCache g_use_desc;
char g_narrative[61];

const char* CachedDesc(DescCache* cache, int table, const char* code, int width, int rowlen,
                       int desc_offset, int desc_width) {
  // Cut to the key width before comparing, so with width 3 "ABCD" and "ABC" share an entry. Null
  // is treated as the empty code.
  const std::string c = code ? std::string(code).substr(0, static_cast<size_t>(width)) : "";
  if (!cache->asked || c != cache->code) {
    cache->asked = true;
    cache->code = c;
    // Emptied before the read, so a missing row is remembered as an empty description and not read
    // again until another code is asked for or use_codes_reset runs.
    cache->desc[0] = '\0';
    char key[16] = {};
    std::snprintf(key, sizeof key, "%s", c.c_str());
    char row[kExciseRowLength] = {};
    if (file_read(table, 1, 'D', 1, key, 0, row, 0) != 0) {
      std::snprintf(cache->desc, static_cast<size_t>(desc_width) + 1, "%.*s", desc_width,
                    row + desc_offset);
    }
    (void)rowlen;
  }
  return cache->desc;
}

}  // namespace

// ---------------------------------------------------------------------------
// Keys

char* use_type_key(char* out, char class_letter, const char* code) {
  // `code` is cut at ten characters but not padded: 'I' and "STD" give "ISTD". `out` needs 12
  // bytes and must not overlap `code`.
  std::sprintf(out, "%c%.*s", class_letter, 10, code ? code : "");
  return out;
}
char* excise_type_key(char* out, char class_letter, const char* code) {
  return use_type_key(out, class_letter, code);
}
char* use_matrix_key(char* out, const char* item_type, const char* account_type) {
  // The item type is padded so that the account type starts at offset 10: "STD" and "UK" give
  // "STD", seven blanks, "UK". `out` needs 21 bytes.
  std::sprintf(out, "%-*.*s%.*s", 10, 10, item_type ? item_type : "", 10,
               account_type ? account_type : "");
  return out;
}
char* excise_matrix_key(char* out, const char* item_type, const char* account_type) {
  return use_matrix_key(out, item_type, account_type);
}
char* tax_form_key(char* out, const char* ledger, const char* form, const char* issue) {
  // Each field is padded, the last too, so the key is 12 characters long even for null parts;
  // `out` needs 13 bytes.
  std::sprintf(out, "%-*.*s%-*.*s%-*.*s", 1, 1, ledger ? ledger : "", 10, 10, form ? form : "", 1,
               1, issue ? issue : "");
  return out;
}
char* form_group_key(char* out, const char* a, const char* b, const char* c, const char* d) {
  // Widths 1, 3, 10 and 1 put the fields at offsets 0, 1, 4 and 14, which form_group_key_split
  // repeats. `out` needs 16 bytes.
  std::sprintf(out, "%-*.*s%-*.*s%-*.*s%-*.*s", 1, 1, a ? a : "", 3, 3, b ? b : "", 10, 10,
               c ? c : "", 1, 1, d ? d : "");
  return out;
}
char* letter_key(char* out, char letter, const char* a, const char* b, const char* c,
                 const char* d) {
  // A letter and fields of 10, 8, 10 and 1 characters make 30, so `out` needs 31 bytes.
  std::sprintf(out, "%c%-*.*s%-*.*s%-*.*s%-*.*s", letter, 10, 10, a ? a : "", 8, 8, b ? b : "", 10,
               10, c ? c : "", 1, 1, d ? d : "");
  return out;
}

void use_type_key_split(const char* key, char* class_letter, char* code) {
  Part(class_letter, key, 1);
  // An empty key has nothing behind its NUL, so the code is then taken from the NUL itself and
  // comes out empty.
  Part(code, std::strlen(key) > 0 ? key + 1 : key, 10);
}
void excise_type_key_split(const char* key, char* class_letter, char* code) {
  use_type_key_split(key, class_letter, code);
}
void use_matrix_key_split(const char* key, char* item_type, char* account_type) {
  Part(item_type, key, 10);
  // use_matrix_key does not pad the account type, so a key may end at or before offset 10; that
  // gives an empty account type.
  Part(account_type, std::strlen(key) > 10 ? key + 10 : "", 10);
}
void excise_matrix_key_split(const char* key, char* item_type, char* account_type) {
  use_matrix_key_split(key, item_type, account_type);
}

namespace {
// The part of `key` from position `from` (0-based) or "" past its end.
const char* From(const char* key, size_t from) { return std::strlen(key) > from ? key + from : ""; }
}  // namespace

void tax_form_key_split(const char* key, char* ledger, char* form, char* issue) {
  Part(ledger, key, 1);
  Part(form, From(key, 1), 10);
  Part(issue, From(key, 11), 1);
}
void form_group_key_split(const char* key, char* a, char* b, char* c, char* d) {
  Part(a, key, 1);
  Part(b, From(key, 1), 3);
  Part(c, From(key, 4), 10);
  Part(d, From(key, 14), 1);
}
void letter_key_split(const char* key, char* a, char* b, char* c, char* d) {
  // The leading letter is not handed back. The offsets follow from the widths in letter_key: 1, 1
  // + 10 = 11, 11 + 8 = 19, 19 + 10 = 29.
  Part(a, From(key, 1), 10);
  Part(b, From(key, 11), 8);
  Part(c, From(key, 19), 10);
  Part(d, From(key, 29), 1);
}

// ---------------------------------------------------------------------------
// Browses

int use_type_browse(int handle, char* code, char class_letter) {
  return TypeBrowse(handle, code, class_letter,
                    class_letter == 'A' ? "cust_supp_ut_prompt" : "stock_serv_ut_prompt");
}
int excise_type_browse(int handle, char* code, char class_letter) {
  return TypeBrowse(handle, code, class_letter, "cust_supp_et_prompt");
}
int use_code_browse(int handle, char* code) {
  return CodeBrowse(handle, code, kUseCodeRowLength, 11, "use_code", 10, kUseCodeDesc, 30);
}
int excise_code_browse(int handle, char* code) {
  return CodeBrowse(handle, code, kExciseRowLength, 4, "excise_code", 3, kExciseDesc, 20);
}
int use_matrix_browse(int handle, char* item_type, char* account_type) {
  return MatrixBrowse(handle, item_type, account_type, kUseMatrixRowLength, "item_acc_use_matrix",
                      "use_code", 10);
}
int excise_matrix_browse(int handle, char* item_type, char* account_type) {
  return MatrixBrowse(handle, item_type, account_type, kExciseMatrixRowLength,
                      "item_acc_exc_matrix", "excise_code", 3);
}

int tax_form_browse(int handle, char* ledger, char* form, char* issue) {
  char row[kTaxFormRowLength] = {};
  tax_form_key(row, ledger, form, issue);
  const std::string h1 = fw::fmsg("tax_form_name", nullptr);
  const std::string h2 = fw::fmsg("tax_ledger_indicator", nullptr);
  const std::string h3 = fw::fmsg("issue_collect_ind", nullptr);
  const std::string h4 = fw::fmsg("description", nullptr);
  fw::BrFormat(1, h1.c_str(), 'S', 12, 0, row + 1);
  fw::brfmtfld(1, FormNameColumn);
  fw::BrFormat(2, h2.c_str(), 'S', 12, 0, row);
  fw::brfmtfld(2, FormLedgerColumn);
  fw::BrFormat(3, h3.c_str(), 'S', 12, 0, row + 11);
  fw::brfmtfld(3, FormIssueColumn);
  fw::BrFormat(4, h4.c_str(), 'S', 30, 0, row + kTaxFormDesc);
  // 13 is the 12-character key of tax_form_key and its NUL.
  const int key = fw::browse(4, handle, row, 13, 1, row, kTaxFormRowLength);
  if (key != 9) return 0;
  tax_form_key_split(row, ledger, form, issue);
  return 1;
}

// ---------------------------------------------------------------------------
// Existence checks

int use_type_check(char class_letter, const char* code, int report, int blank_allowed) {
  // The class letter goes into the key as given, whereas the browse turns anything but 'A' into
  // 'I'.
  return TypeCheck(kUseTypeTable, class_letter, code, report, blank_allowed);
}
int excise_type_check(char class_letter, const char* code, int report, int blank_allowed) {
  return TypeCheck(kExciseTypeTable, class_letter, code, report, blank_allowed);
}
int use_code_check(const char* code, int report, int blank_allowed) {
  char row[kUseCodeRowLength] = {};
  return CodeCheck(kUseCodeTable, code, row, 10, report, blank_allowed);
}
int excise_code_check(const char* code, int report, int blank_allowed) {
  char row[kExciseRowLength] = {};
  return CodeCheck(kExciseCodeTable, code, row, 3, report, blank_allowed);
}
int excise_code_fetch(const char* code, char* row, int report, int blank_allowed) {
  return CodeCheck(kExciseCodeTable, code, row, 3, report, blank_allowed);
}
int tax_form_check(const char* ledger, const char* form, const char* issue, int message_mode,
                   int blank_mode) {
  char key[16] = {};
  tax_form_key(key, ledger, form, issue);
  char row[kTaxFormRowLength] = {};
  // Blank handling is left to file_read_report through `blank_mode`, and its result is returned
  // unchanged, not reduced to 1 or 0 as in CodeCheck.
  return file_read_report(kTaxFormTable, 1, key, row, nullptr, message_mode, blank_mode);
}

// ---------------------------------------------------------------------------
// Lookups and descriptions

int use_matrix_lookup(char* result, const char* key) {
  return MatrixLookup(kUseMatrixTable, kUseMatrixRowLength, result, key, 10);
}
int excise_matrix_lookup(char* result, const char* key) {
  return MatrixLookup(kExciseMatrixTable, kExciseMatrixRowLength, result, key, 3);
}
int use_code_for(char* result, const char* account_type, const char* item_type) {
  char key[24] = {};
  // The account type comes first in this function's parameters but second in the key, so the two
  // are swapped here; excise_code_for does the same.
  use_matrix_key(key, item_type, account_type);
  return use_matrix_lookup(result, key);
}
int excise_code_for(char* result, const char* account_type, const char* item_type) {
  char key[24] = {};
  excise_matrix_key(key, item_type, account_type);
  return excise_matrix_lookup(result, key);
}

const char* excise_code_desc(const char* code) {
  // Has a cache apart from that of use_code_desc, so alternating calls to the two do not push out
  // each other's entry.
  return CachedDesc(&g_excise_desc, kExciseCodeTable, code, 3, kExciseRowLength, kExciseDesc, 20);
}
const char* use_code_desc(const char* code) {
  return CachedDesc(&g_use_desc, kUseCodeTable, code, 10, kUseCodeRowLength, kUseCodeDesc, 30);
}

const char* narrative_019_text(const char* code) {
  g_narrative[0] = '\0';
  if (IsBlank(code)) return g_narrative;
  // Copied into the module's own buffer and cut at 60 characters; the next call overwrites it.
  std::snprintf(g_narrative, sizeof g_narrative, "%s", nacode_desc("019", code));
  return g_narrative;
}

void use_codes_reset() {
  // A fresh entry has `asked` false, so the next request reads the table again. Pointers returned
  // earlier now show an empty text.
  g_excise_desc = DescCache{};
  g_use_desc = DescCache{};
  g_narrative[0] = '\0';
}

}  // namespace tp
