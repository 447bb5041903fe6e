/*
 * Keeps three analysis codes for each line of a document, in one table per ledger letter (n, s or
 * p), and lets the user enter, check and browse them. anal_table picks the current ledger and
 * opens its table; the row functions then work on that ledger's handle, so it has to be set up
 * before them. For the entry screen, rows are loaded a page at a time into an AnalList, copied to
 * a screen array, edited there, copied back on acceptance, and reach the table only in
 * anal_list_save. Purchase-order lines use the same list, but their codes are loaded from and
 * stored in the extension part of the order line.
 */
#include "foundation/analysis_codes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/closeall.h"
#include "foundation/company_dirs.h"
#include "foundation/features.h"
#include "foundation/fixed_format.h"
#include "foundation/general_helpers.h"
#include "foundation/narratives.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/screen.h"
#include "framework/syskeys.h"
#include "nominal/nl_services.h"
#include "table/catalogue.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr int kLedgers = 3;
constexpr int kScreenLines = 10;
constexpr int kCodesPerLine = 3;
constexpr int kKeyAbandon = 1;
constexpr int kKeyBrowse = 2;
constexpr int kKeyAccept = 9;

// Indexed by code number from 0, so the loops below can treat the three codes of a row alike.
const int kCodeOffsets[kCodesPerLine] = {kAnalCode1Offset, kAnalCode2Offset, kAnalCode3Offset};

// The ledger tables: the path built on first use and the handle (-1 closed).
struct LedgerTable {
  // Empty means not yet built, which is what BuildPath tests.
  std::string path;
  int handle;
};

// The current ledger. It changes only when anal_table is given a letter, and goes back to "n" in
// ResetTables.
char g_letter[2] = "n";
LedgerTable g_tables[kLedgers] = {{"", -1}, {"", -1}, {"", -1}};

// Forgets paths and handles without closing anything. Running it more than once gives the same
// result, which matters because BuildPath registers it for each path it builds.
void ResetTables() {
  std::snprintf(g_letter, sizeof g_letter, "n");
  for (LedgerTable& t : g_tables) {
    t.path.clear();
    t.handle = -1;
  }
}

// The result indexes g_tables and also the column names in anal_delete_doc, so these orders must
// agree: n is 0, s is 1 and any other letter 2.
int LedgerIndex(char letter) { return letter == 'n' ? 0 : letter == 's' ? 1 : 2; }

int CurrentIndex() { return LedgerIndex(g_letter[0]); }

// Builds the path of ledger index `index` when it has none yet.
void BuildPath(int index, char letter) {
  // A path that has been built is kept until ResetTables, so a directory that changes in between
  // has no effect on it.
  LedgerTable& t = g_tables[index];
  if (!t.path.empty()) return;
  fw::onfinish(1, ResetTables);
  if (letter == 's') {
    t.path = std::string(sl_files_dd()) + "slanal.m";
  } else if (letter == 'p') {
    t.path = std::string(pl_files_dd()) + "planal.m";
  } else {
    t.path = std::string(anal_nl_dir()) + "nlanal.m";
  }
}

// Opens the table of ledger index `index` with `mode`: by its dictionary
// description, else as a work table of analysis rows.
int OpenTable(int index, int mode) {
  LedgerTable& t = g_tables[index];
  int handle = AOpen(t.path.c_str(), nullptr, mode, nullptr, 0, 0);
  if (handle < 0) {
    // The second AOpen differs from the first in its fifth argument, 1 instead of 0, and comes
    // after the row and key lengths have been given here.
    fw::dbi_create(t.path.c_str(), 0, kAnalRowLength, -1, 1, 0, kAnalKeyLength, 0, 0);
    handle = AOpen(t.path.c_str(), nullptr, mode, nullptr, 1, 0);
  }
  // Any failure is stored as -1, so a test for a negative handle is enough elsewhere. The watch
  // receives the address of the entry in g_tables, which is static and so stays valid for the
  // whole run.
  t.handle = handle < 0 ? -1 : handle;
  if (t.handle >= 0) handle_watch_close(&t.handle, nullptr);
  return t.handle;
}

int CurrentHandle() { return g_tables[CurrentIndex()].handle; }

// Null, the empty text and a text of spaces only all count as blank.
bool IsBlank(const char* text) {
  for (const char* p = text ? text : ""; *p; ++p) {
    if (*p != ' ') return false;
  }
  return true;
}

// The destination needs room for kAnalCodeSize bytes; a null source gives an empty code.
void CopyCode(char* dest, const char* source) {
  ff::CopyMax(dest, kAnalCodeSize, source ? source : "", kAnalCodeWidth);
}

// Puts the three codes into an analysis row.
void PutCodes(char* row, const char* code1, const char* code2, const char* code3) {
  // The sources must not point into the same row, because each field is cleared before its code is
  // copied. The clearing keeps the tail of a longer earlier code from staying in the row.
  const char* codes[kCodesPerLine] = {code1, code2, code3};
  for (int i = 0; i < kCodesPerLine; ++i) {
    std::memset(row + kCodeOffsets[i], 0, kAnalCodeSize);
    CopyCode(row + kCodeOffsets[i], codes[i]);
  }
}

// Starts a row with the key text `key`.
void StartRow(char* row, const char* key) {
  std::memset(row, 0, kAnalRowLength);
  // The key is padded with blanks or cut to kAnalKeyLength. The terminating zero falls on the byte
  // just after the key, which the memset has already cleared.
  std::snprintf(row, kAnalKeyLength + 1, "%-*.*s", kAnalKeyLength, kAnalKeyLength, key);
}

// Ends the program with the message of a failed SQL statement.
[[noreturn]] void StopOnStatus(int status, bool with_lock) {
  // A locked row gets its own message only when the caller passes with_lock; otherwise it ends as
  // unknown_error, like any status not named here.
  const char* id = "unknown_error";
  if (status == fw::kStatusDuplicate) {
    id = "integrity_violation";
  } else if (status == -2) {
    id = "syntax_error";
  } else if (with_lock && status == fw::kStatusRowLocked) {
    id = "lock_encountered";
  }
  fw::aborterr(fw::fmsg(id, nullptr));
}

// The applying flag of each nominal code: the first flag with a non-zero
// context, else the second.
void ApplyingFlags(int context, int flags[kCodesPerLine]) {
  // With flags first = 1 and second = 0 for letter A, a context of 1 makes code 1 apply and a
  // context of 0 leaves it out. The third flag is read but plays no part.
  static const char* const kLetters[kCodesPerLine] = {"A", "B", "C"};
  for (int i = 0; i < kCodesPerLine; ++i) {
    int first = 0, second = 0, third = 0;
    anal_nl_flags(kLetters[i], &first, &second, &third);
    flags[i] = context ? first : second;
  }
}

// Each list is in the order of the codes on the screen, so the position of a code selects the type
// it is checked and browsed under.
constexpr const char* kNominalTypes[kCodesPerLine] = {"082", "083", "084"};
constexpr const char* kSalesTypes[kCodesPerLine] = {"011", "012", "013"};
constexpr const char* kSixTypes[6] = {"052", "053", "054", "055", "056", "057"};

bool IsMarker(const char* code) { return std::strcmp(code, kAnalNoAnalysisMarker) == 0; }

bool PoAnalysis(const char* module) {
  return using_plabcanal() != 0 &&
         (std::strcmp(module, "pl") == 0 || std::strcmp(module, "po") == 0);
}

}  // namespace

int anal_table(const char* letter, int operation, int argument) {
  // A letter switches the current ledger for this call and for all later calls that give none;
  // null or empty keeps the one in force.
  if (letter != nullptr && letter[0] != '\0') {
    g_letter[0] = letter[0];
    BuildPath(LedgerIndex(letter[0]), letter[0]);
  }
  int index = CurrentIndex();
  // Needed for a first call without a letter, when the default ledger has no path yet.
  BuildPath(index, g_letter[0]);
  LedgerTable& t = g_tables[index];
  switch (operation) {
    case kAnalOpen:
      return OpenTable(index, argument);
    case kAnalClose:
      // The status of the close goes to the error cell, since the result of this operation is -1
      // in either case.
      if (t.handle >= 0) *fw::Geterrcode() = fw::dbi_close(t.handle);
      t.handle = -1;
      return -1;
    case kAnalSet:
      // Takes over a handle opened elsewhere. Unlike OpenTable it sets no watch on it, and a
      // handle already in the entry is not closed first.
      t.handle = argument;
      return t.handle;
    case kAnalIndex:
      return index;
    default:
      // Any other operation just reports the handle, -1 when the table is closed; it never opens
      // it.
      return t.handle;
  }
}

// Returns the text of a static string that the next call overwrites, so the caller has to copy it,
// as BuildPath does. A target company takes precedence over the system directory entry.
const char* anal_nl_dir() {
  // A target company's whole directory path, of any length.
  static std::string dir;
  dir.clear();
  char company[kNlTargetCompanyLength + 1] = "";
  if (nl_target_company(company, 3)) {
    if (co_table_path(company, "NLFILESDD", &dir) && dir.back() != '/') dir += '/';
    return dir.c_str();
  }
  // Stays empty when the system directory cannot be opened, and then the table name is used
  // without a directory.
  char value[kSysdirValueLength + 1] = "";
  int handle = sysdir_handle(1, fw::kOpenRead);
  if (handle >= 0) fw::t_rdsys(handle, "NLFILESDD", value, 1);
  sysdir_handle(2, 0);
  dir = value;
  return dir.c_str();
}

// Builds the key as two parts of kAnalPartWidth and the line number in 4 places. The result is a
// static buffer overwritten by the next call, so it must be used at once or copied, as the callers
// that keep it do.
const char* anal_key(const char* part1, const char* part2, int line) {
  static char key[kAnalKeyLength + 8];
  std::string text;
  text.reserve(sizeof key);
  ff::Text(&text, part1 ? part1 : "", kAnalPartWidth);
  ff::Text(&text, part2 ? part2 : "", kAnalPartWidth);
  ff::Int(&text, line, 4);
  ff::CopyOut(key, sizeof key, text);
  return key;
}

int anal_get_codes(const char* key, char* code1, char* code2, char* code3) {
  char row[kAnalRowLength] = {};
  bool found = anal_read(key, 0, row) == 1;
  char* codes[kCodesPerLine] = {code1, code2, code3};
  // When there is no row the three outputs become empty texts, so the caller never sees old
  // contents.
  for (int i = 0; i < kCodesPerLine; ++i) CopyCode(codes[i], found ? row + kCodeOffsets[i] : "");
  return found ? 1 : 0;
}

int anal_put_codes(const char* key, const char* code1, const char* code2, const char* code3,
                   const char* operation) {
  int handle = CurrentHandle();
  char row[kAnalRowLength] = {};
  char read_key[kMaxKeyLength + 1];
  ff::Copy(read_key, sizeof read_key, key);
  // Read with a lock because the row may be rewritten or erased next. The row read also supplies
  // the bytes outside the codes, which a rewrite keeps.
  int status = ARead(handle, fw::kReadDirect, read_key, 1, 1, row, kAnalRowLength);
  bool found = status >= 0;
  // Operation 2 rewrites the row or writes a new one when none was found; operation 3 erases it,
  // and returns 0 when there was nothing to erase, since the failed read's status is still in
  // force.
  if (operation != nullptr && operation[0] == '2') {
    if (!found) StartRow(row, key);
    PutCodes(row, code1, code2, code3);
    status =
        found ? ARewrite(handle, row, kAnalRowLength, 0) : AWrite(handle, row, kAnalRowLength, 0);
    // Unlocking can change the error cell, so the status of the write is put back afterwards for
    // the caller.
    int kept = status;
    fw::dbi_unlock(handle);
    *fw::Geterrcode() = kept;
  } else if (operation != nullptr && operation[0] == '3') {
    if (found) status = AErase(handle);
  }
  return status >= 0 ? 1 : 0;
}

// Any negative status gives 0, so the result alone does not tell a missing row from another
// failure.
int anal_read(const char* key, int lock, char* row) {
  char read_key[kMaxKeyLength + 1];
  ff::Copy(read_key, sizeof read_key, key);
  return ARead(CurrentHandle(), fw::kReadDirect, read_key, 1, lock, row, kAnalRowLength) >= 0 ? 1
                                                                                              : 0;
}

// Operations 1, 2 and 3 write, rewrite and erase. The erase takes neither row nor key: it acts on
// the row the handle stands on, so that row must have been read first. Any other operation does
// nothing and returns 0.
int anal_write(const char* row, const char* operation) {
  int handle = CurrentHandle();
  int status = -1;
  switch (operation ? operation[0] : '\0') {
    case '1':
      status = AWrite(handle, row, kAnalRowLength, 0);
      break;
    case '2':
      status = ARewrite(handle, row, kAnalRowLength, 0);
      break;
    case '3':
      status = AErase(handle);
      break;
    default:
      break;
  }
  return status >= 0 ? 1 : 0;
}

// Splits the system key value at spaces and commas and looks only at the first character of each
// token. "V,N,C" gives 1, 0, 1; "00" is a single token that is neither V nor C and leaves all
// three at 0. The result is -1 whatever was found.
int anal_nl_flags(const char* letter, int* first, int* second, int* third) {
  std::string name = std::string("NLANALCO") + (letter ? letter : "");
  char value[32];
  ff::CopyMax(value, sizeof value, syskey_val(name.c_str(), "00"), 31);
  *first = *second = *third = 0;
  int position = 0;
  for (const char* p = value; *p;) {
    while (*p == ' ' || *p == ',') ++p;
    if (!*p) break;
    char token = *p;
    while (*p && *p != ' ' && *p != ',') ++p;
    // The position wraps after three tokens, so a fourth one sets the first flag again: "V,N,C,X"
    // ends with the first flag 0.
    switch (position % 3) {
      case 0:
        *first = token == 'V';
        break;
      case 1:
        *second = token == 'V';
        break;
      default:
        *third = token == 'C';
        break;
    }
    ++position;
  }
  return -1;
}

// Stops at the first applying code that nacode_check refuses and reports its field. Codes that do
// not apply are passed over unchecked, and the field is written only on failure.
int anal_nl_validate(int field1, int field2, int field3, char* code1, char* code2, char* code3,
                     int* field, int context) {
  int flags[kCodesPerLine];
  ApplyingFlags(context, flags);
  const int fields[kCodesPerLine] = {field1, field2, field3};
  char* codes[kCodesPerLine] = {code1, code2, code3};
  for (int i = 0; i < kCodesPerLine; ++i) {
    if (flags[i] && nacode_check(kNominalTypes[i], codes[i], 1, 1) == 0) {
      *field = fields[i];
      return 0;
    }
  }
  return 1;
}

int anal_nl_browse(int field1, int field2, int field3, char* code1, char* code2, char* code3,
                   int* field, int context) {
  const int fields[kCodesPerLine] = {field1, field2, field3};
  char* codes[kCodesPerLine] = {code1, code2, code3};
  int current = fw::Getfieldnum();
  for (int i = 0; i < kCodesPerLine; ++i) {
    if (current != fields[i]) continue;
    int flags[kCodesPerLine];
    ApplyingFlags(context, flags);
    // The result is 1 even if the code under the cursor does not apply and only a message was
    // shown; 0 means that the cursor is on none of the three fields.
    if (flags[i]) {
      nacode_select(kNominalTypes[i], codes[i], nullptr);
    } else {
      fw::fpopmsg("no_browse_specd", nullptr);
    }
    *field = fields[i];
    return 1;
  }
  return 0;
}

// A result of 0 has two meanings: a code was refused and its field reported, or the feature is off
// and the field was not written.
int anal_validate_6(const int fields[6], char codes[6][kAnalCodeSize], int* field) {
  if (!using_plabcanal()) return 0;
  for (int i = 0; i < 6; ++i) {
    // A field of -1 marks a code to be skipped. The others keep their positions, so each is still
    // checked under its own type.
    if (fields[i] == -1) continue;
    if (nacode_check(kSixTypes[i], codes[i], 1, 1) == 0) {
      *field = fields[i];
      return 0;
    }
  }
  return 1;
}

int anal_browse_6(const int fields[6], char codes[6][kAnalCodeSize], int* field) {
  if (!using_plabcanal()) return 0;
  int current = fw::Getfieldnum();
  for (int i = 0; i < 6; ++i) {
    if (fields[i] == -1 || fields[i] != current) continue;
    nacode_select(kSixTypes[i], codes[i], nullptr);
    *field = fields[i];
    return 1;
  }
  return 0;
}

// Deletes the lines of one document from the current ledger's table, with a single SQL statement
// where the handle permits it, otherwise row by row. A failed delete ends the program.
void anal_delete_doc(const char* part1, const char* part2) {
  int handle = CurrentHandle();
  char prefix[2 * kAnalPartWidth + 1];
  std::snprintf(prefix, sizeof prefix, "%-*.*s%-*.*s", kAnalPartWidth, kAnalPartWidth,
                part1 ? part1 : "", kAnalPartWidth, kAnalPartWidth, part2 ? part2 : "");
  if (handle_sql_unaudited(handle)) {
    // One entry per ledger in the order of LedgerIndex, giving the columns that hold the two key
    // parts and the width to which each part is prepared for SQL.
    static const struct {
      const char* first;
      const char* second;
      int first_width;
      int second_width;
    } kColumns[kLedgers] = {{"journal", "page_no", 10, 4},
                            {"customer", "invoice", 8, 10},
                            {"supplier", "invoice", 8, 10}};
    const auto& c = kColumns[CurrentIndex()];
    std::string condition =
        std::string(c.first) + " = '" + fw::DBStringToSQL(part1 ? part1 : "", c.first_width) +
        "' and " + c.second + " = '" + fw::DBStringToSQL(part2 ? part2 : "", c.second_width) + "'";
    int status = fw::DBDelete(handle, condition.c_str());
    if (status < 0) StopOnStatus(status, true);
    return;
  }
  char key[kMaxKeyLength + 1];
  ff::Copy(key, sizeof key, prefix);
  char row[kAnalRowLength];
  for (;;) {
    ARead(handle, fw::kReadDirect, key, 1, 0, nullptr, 0);
    if (ARead(handle, fw::kReadNext, key, 1, 0, row, kAnalRowLength) < 0) break;
    if (std::strncmp(row, prefix, 2 * kAnalPartWidth) != 0) break;
    // The row was found without a lock, so it is read again by its full key with one before it is
    // erased.
    char lock_key[kMaxKeyLength + 1];
    std::snprintf(lock_key, sizeof lock_key, "%.*s", kAnalKeyLength, row);
    if (ARead(handle, fw::kReadDirect, lock_key, 1, 1, row, kAnalRowLength) < 0) {
      StopOnStatus(*fw::Geterrcode(), true);
    }
    if (AErase(handle) < 0) StopOnStatus(*fw::Geterrcode(), true);
    std::snprintf(key, sizeof key, "%.*s", kAnalKeyLength, row);
  }
}

// Deletes the sales analysis rows for which the item table has no row with the same customer and
// an item equal to the invoice. It works on the s table without changing the current ledger, and
// leaves the table open if it had to open it.
void anal_delete_orphans(int item_handle) {
  int index = LedgerIndex('s');
  BuildPath(index, 's');
  int anal_handle = g_tables[index].handle;
  if (anal_handle < 0) anal_handle = OpenTable(index, fw::kOpenUpdate);
  std::string item = fw::DBTableNamefd(item_handle);
  std::string anal = anal_handle >= 0 ? fw::DBTableNamefd(anal_handle) : "";
  // The condition names both tables, so without either name no usable statement can be built.
  if (item.empty() || anal.empty()) fw::aborterr(fw::fmsg("unknown_error", nullptr));
  char condition[1024];
  std::snprintf(condition, sizeof condition,
                "not exists( select * from %s where \t\t\t%s.customer = %s.customer and "
                "\t\t\t%s.invoice = %s.item )",
                item.c_str(), anal.c_str(), item.c_str(), anal.c_str(), item.c_str());
  int status = fw::DBDelete(anal_handle, condition);
  if (status < 0) StopOnStatus(status, false);
}

// ---------------------------------------------------------------------------
// The entry screen and its edit list

int anal_lines_per_page(const char* module) {
  return using_plabcanal() && std::strcmp(module ? module : "", "po") == 0 ? 8 : 10;
}

void anal_page_nodes(AnalList* list, const char* part1, const char* part2, int first_line) {
  for (int line = first_line; line < first_line + kScreenLines; ++line) {
    std::string key = anal_key(part1, part2, line);
    // A line already in the list keeps its node, so edits survive paging away and back.
    if (list->nodes.count(key)) continue;
    anal_node node;
    // Clearing the node as raw bytes requires anal_node to stay a plain structure without members
    // that have constructors.
    std::memset(&node, 0, sizeof node);
    StartRow(node.edit_row, key.c_str());
    // With both rows equal, a line without a stored row counts as unchanged until codes are
    // entered.
    std::memcpy(node.read_row, node.edit_row, kAnalRowLength);
    char row[kAnalRowLength] = {};
    if (anal_read(key.c_str(), 1, row)) {
      std::memcpy(node.read_row, row, kAnalRowLength);
      std::memcpy(node.edit_row, row, kAnalRowLength);
      node.existed = true;
    }
    list->nodes.emplace(key, node);
  }
}

anal_node* anal_node_find(AnalList* list, const char* key) {
  auto it = list->nodes.find(key ? key : "");
  return it == list->nodes.end() ? nullptr : &it->second;
}

// Blanks the codes of loaded lines from count up to the tenth: with count 3, lines first_line + 3
// to first_line + 9. Only the edit rows change; anal_list_save later erases the stored rows.
void anal_clear_tail(AnalList* list, const char* part1, const char* part2, int first_line,
                     int count) {
  for (int i = count < 0 ? 0 : count; i < kScreenLines; ++i) {
    if (anal_node* node = anal_node_find(list, anal_key(part1, part2, first_line + i))) {
      PutCodes(node->edit_row, "", "", "");
    }
  }
}

int anal_codes_blank(const anal_node& node) {
  for (int offset : kCodeOffsets) {
    if (!IsBlank(node.edit_row + offset)) return 0;
  }
  return 1;
}

// Compares what was read with what was edited, so it is only as good as the read_row set by the
// loading functions.
int anal_codes_changed(const anal_node& node) {
  for (int offset : kCodeOffsets) {
    if (std::strncmp(node.edit_row + offset, node.read_row + offset, kAnalCodeSize) != 0) return 1;
  }
  return 0;
}

// Compares each node with its state at loading: a stored row is erased when its codes are now
// blank and rewritten when they differ, and a new row is written only if it has a code. The list
// is empty afterwards.
void anal_list_save(AnalList* list) {
  int handle = CurrentHandle();
  for (auto& [key, node] : list->nodes) {
    if (node.existed) {
      // The contents read here are not used. The read puts the handle on the row and locks it for
      // the erase or rewrite that follows, and a row that has vanished since loading ends the
      // program.
      char row[kAnalRowLength];
      if (!anal_read(key.c_str(), 1, row)) fw::aborterr(fw::fmsg("cannot_find_anal", nullptr));
      if (anal_codes_blank(node)) {
        AErase(handle);
      } else if (anal_codes_changed(node)) {
        ARewrite(handle, node.edit_row, kAnalRowLength, 0);
      }
    } else if (!anal_codes_blank(node)) {
      AWrite(handle, node.edit_row, kAnalRowLength, 0);
    }
  }
  anal_list_free(list);
}

void anal_list_free(AnalList* list) {
  list->nodes.clear();
  // Releases the locks that anal_page_nodes took while reading, so this is also the way to drop a
  // list without saving it.
  int handle = CurrentHandle();
  if (handle >= 0) fw::dbi_unlock(handle);
}

int anal_codes_entry(AnalList* list, const char* part1, const char* part2, int lines_shown,
                     int page, int display_only) {
  // Copied before the application state is saved and the form opened, so the later choices rest on
  // the caller's module.
  std::string module = fw::Get_module();
  fw::saveapp();
  const char* form_module = using_plabcanal() && module == "po" ? "po" : "ce";
  open_main_form(form_module, "analysis_codes", 1, "1.29");
  int first_line = (page - 1) * anal_lines_per_page(module.c_str());
  anal_page_nodes(list, part1, part2, first_line);
  char screen[kScreenLines][kCodesPerLine][kAnalCodeSize] = {};
  for (int line = 0; line < kScreenLines; ++line) {
    // Cannot be null, because anal_page_nodes has just made sure that all ten lines have a node.
    anal_node* node = anal_node_find(list, anal_key(part1, part2, first_line + line));
    for (int c = 0; c < kCodesPerLine; ++c)
      CopyCode(screen[line][c], node->edit_row + kCodeOffsets[c]);
  }
  int accepted = anal_form_driver(screen, lines_shown, display_only, module.c_str());
  if (accepted) {
    // All ten lines are copied back; those past lines_shown were not open for entry and return as
    // they were loaded. After an abandoned entry the nodes stay untouched.
    for (int line = 0; line < kScreenLines; ++line) {
      anal_node* node = anal_node_find(list, anal_key(part1, part2, first_line + line));
      PutCodes(node->edit_row, screen[line][0], screen[line][1], screen[line][2]);
    }
  }
  fw::restapp();
  return accepted;
}

// Shows the screen array and lets its codes be edited in place. Returns 1 only when the accept key
// was pressed and the codes passed the check for the module; the caller has to ignore the array
// after a 0.
int anal_form_driver(char screen[10][3][kAnalCodeSize], int lines_shown, int display_only,
                     const char* module) {
  static const char* const kFields[kCodesPerLine] = {"analysis1", "analysis2", "analysis3"};
  std::string caller = module ? module : "";
  bool sales = caller == "sl";
  bool purchase = PoAnalysis(caller.c_str());
  if (lines_shown > kScreenLines) lines_shown = kScreenLines;
  if (lines_shown < 0) lines_shown = 0;
  if (display_only) {
    fw::fkeys(msg_join("1", nullptr), nullptr);
  } else if (sales || purchase) {
    fw::fkeys(msg_join("1", "2", "9", nullptr), nullptr);
  } else {
    fw::fkeys(msg_join("1", "9", nullptr), nullptr);
  }
  for (int line = 0; line < kScreenLines; ++line) {
    for (int c = 0; c < kCodesPerLine; ++c) {
      // Lines past lines_shown appear empty, but their codes stay in the array.
      fw::putarray("main", kFields[c], line + 1, line < lines_shown ? screen[line][c] : "");
    }
  }
  if (display_only) {
    fw::WRecordSourceLocation("GETKEY", __FILE__, __LINE__);
    fw::allowkey(0);
    fw::getkey(0);
    fw::closform("main");
    return 0;
  }
  // Fields are numbered from 1, three to a line. The code below relies on this to turn a field
  // number into line and code: field 5 gives (5 - 1) / 3 = 1 and (5 - 1) % 3 = 1, the second code
  // of the second line.
  int count = 0;
  for (int line = 0; line < lines_shown; ++line) {
    bool marker = purchase && caller == "po" && IsMarker(screen[line][0]);
    for (int c = 0; c < kCodesPerLine; ++c) {
      fw::usefield(++count, kFields[c], line + 1, screen[line][c], marker ? "-S1" : "S10");
    }
  }
  if (sales || purchase) {
    fw::allowkey(kKeyAbandon, kKeyBrowse, kKeyAccept, 0);
  } else {
    fw::allowkey(kKeyAbandon, kKeyAccept, 0);
  }
  int start = 1;
  int accepted = 0;
  for (;;) {
    fw::WRecordSourceLocation("GET", __FILE__, __LINE__);
    int key = fw::get(count, start, 0);
    if (key == kKeyAbandon) break;
    int current = fw::Getfieldnum();
    // The next round resumes at the field the cursor was on, for instance after a browse.
    start = current > 0 ? current : 1;
    if (key == kKeyBrowse && (sales || purchase) && current > 0) {
      int line = (current - 1) / kCodesPerLine;
      int code = (current - 1) % kCodesPerLine;
      if (sales) {
        nacode_select(kSalesTypes[code], screen[line][code], nullptr);
      } else {
        anal_po_browse(screen, caller.c_str());
      }
      continue;
    }
    if (key != kKeyAccept) continue;
    int bad_line = 0, bad_code = 0;
    bool valid = true;
    if (sales) {
      valid = anal_sl_validate(screen, lines_shown, &bad_line, &bad_code) != 0;
    } else if (purchase) {
      valid = anal_po_validate(screen, lines_shown, caller.c_str(), &bad_line, &bad_code) != 0;
    }
    if (valid) {
      accepted = 1;
      break;
    }
    start = (bad_line - 1) * kCodesPerLine + bad_code;
  }
  fw::allowkey(0);
  fw::closform("main");
  return accepted;
}

int anal_sl_validate(char screen[10][3][kAnalCodeSize], int lines_shown, int* line, int* code) {
  for (int l = 0; l < lines_shown && l < kScreenLines; ++l) {
    for (int c = 0; c < kCodesPerLine; ++c) {
      if (nacode_check(kSalesTypes[c], screen[l][c], 1, 1) == 0) {
        *line = l + 1;
        *code = c + 1;
        return 0;
      }
    }
  }
  return 1;
}

const char* anal_po_type(const char* module, int code) {
  static const char* const kTypes[kCodesPerLine] = {"052", "053", "054"};
  if (code < 1 || code > kCodesPerLine) return "";
  // In module "po" the code just after the department level has a type of its own: with level 1,
  // code 2 gives "009" while codes 1 and 3 keep "052" and "054".
  if (std::strcmp(module ? module : "", "po") == 0 && po_dept_level() + 1 == code) return "009";
  return kTypes[code - 1];
}

int anal_po_validate(char screen[10][3][kAnalCodeSize], int lines_shown, const char* module,
                     int* line, int* code) {
  for (int l = 0; l < lines_shown && l < kScreenLines; ++l) {
    // A marker in the first code exempts the whole line, since it stands for no analysis and is
    // not a code to look up.
    if (IsMarker(screen[l][0])) continue;
    for (int c = 0; c < kCodesPerLine; ++c) {
      if (nacode_check(anal_po_type(module, c + 1), screen[l][c], 1, 1) == 0) {
        *line = l + 1;
        *code = c + 1;
        return 0;
      }
    }
  }
  return 1;
}

int anal_po_browse(char screen[10][3][kAnalCodeSize], const char* module) {
  int current = fw::Getfieldnum();
  // Field numbers outside 1 to 30 are refused, as they would index past the screen array.
  if (current < 1 || current > kScreenLines * kCodesPerLine) return 0;
  int line = (current - 1) / kCodesPerLine;
  int code = (current - 1) % kCodesPerLine;
  return nacode_select(anal_po_type(module, code + 1), screen[line][code], nullptr);
}

// ---------------------------------------------------------------------------
// Purchase-order lines

namespace {

// Loading and defaults read through slot 1, while anal_po_store locks, rewrites and unlocks
// through slot 2. Those three steps must stay on the same slot.
constexpr int kPoReadSlot = 1;
constexpr int kPoUpdateSlot = 2;
constexpr int kPoLockWaitSeconds = 1;

// True when the three codes of 11 bytes each from `codes` are blank.
bool CodesBlank(const char* codes) {
  for (int i = 0; i < kCodesPerLine; ++i) {
    char code[kAnalCodeSize];
    CopyCode(code, codes + i * kAnalCodeSize);
    if (!IsBlank(code)) return false;
  }
  return true;
}

// Puts the three codes of 11 bytes each from `codes` into an analysis row.
void PutCodeBlock(char* row, const char* codes) {
  // In the source block the codes lie back to back, kAnalCodeSize apart, whereas in an analysis
  // row they lie at kCodeOffsets.
  PutCodes(row, codes, codes + kAnalCodeSize, codes + 2 * kAnalCodeSize);
}

// The node of line `index` of the page, created empty when missing.
anal_node* PoNode(AnalList* list, const char* part1, const char* part2, int page, int index) {
  // Must give the same first line as anal_codes_entry for the page, or the screen would not find
  // these nodes.
  const int first_line = (page - 1) * anal_lines_per_page(fw::Get_module());
  std::string key = anal_key(part1, part2, first_line + index);
  auto it = list->nodes.find(key);
  if (it == list->nodes.end()) {
    anal_node node;
    std::memset(&node, 0, sizeof node);
    StartRow(node.edit_row, key.c_str());
    std::memcpy(node.read_row, node.edit_row, kAnalRowLength);
    it = list->nodes.emplace(key, node).first;
  }
  return &it->second;
}

// A buffer for the x struct of "poinvd.m": the definition's size, at least
// up to the analysis codes.
std::vector<char> PoinvdX() {
  // Without a context the size counts as 0, and the buffer still reaches the end of the codes that
  // are read from it.
  const FxContext* context = file_fx(kPoinvdTable);
  int size = context != nullptr ? context->x_size : 0;
  return std::vector<char>(static_cast<size_t>(std::max(size, kPoinvdXAnalysisEnd)), '\0');
}

// Reads order line `key` with its "poinvdx1.m" row through `handle` (-1:
// catalogue slot `slot`). 1 when read, else 0 (status in the error cell).
int ReadOrderLine(int slot, int handle, const char* key, int lock, char* row, char* x) {
  char read_key[kMaxKeyLength + 1];
  ff::Copy(read_key, sizeof read_key, key ? key : "");
  file_select_ext(kPoinvdTable, kPoinvdx1Table, 0);
  return file_readx(kPoinvdTable, slot, handle, 'D', 1, read_key, lock, row, x, 0, 0, 0);
}

}  // namespace

// Fills only lines whose codes are still blank. A closed line gets the marker; otherwise the first
// non-blank set wins, from the order line's extension, then from the line row, and failing both
// the defaults are taken as they are. The caller's x buffer is overwritten for each line and must
// reach past the analysis codes.
void anal_po_defaults(AnalList* list, const char* part1, const char* part2, int page, int count,
                      int line_handle, const char* const* line_keys, const char* const* order_keys,
                      const char* defaults, char* x) {
  if (!using_plabcanal()) return;
  std::vector<char> line_row(kPoLineRowLength);
  std::vector<char> order_row(kPoinvdRowLength);
  for (int i = 0; i < count; ++i) {
    anal_node* node = PoNode(list, part1, part2, page, i);
    if (!anal_codes_blank(*node)) continue;
    std::fill(line_row.begin(), line_row.end(), '\0');
    char key[kMaxKeyLength + 1];
    ff::Copy(key, sizeof key, line_keys[i] ? line_keys[i] : "");
    if (ARead(line_handle, fw::kReadDirect, key, 1, 0, line_row.data(), kPoLineRowLength) < 0) {
      // After a failed read the zeroed row counts as neither closed nor coded, so the choice falls
      // to the order line or the defaults.
      std::fill(line_row.begin(), line_row.end(), '\0');
    }
    if (line_row[kPoLineClosedOffset] == 'C') {
      PutCodes(node->edit_row, kAnalNoAnalysisMarker, "", "");
      continue;
    }
    const char* codes = nullptr;
    if (ReadOrderLine(kPoReadSlot, -1, order_keys[i], 0, order_row.data(), x) &&
        !CodesBlank(x + kPoinvdXAnalysisOffset)) {
      codes = x + kPoinvdXAnalysisOffset;
    } else if (!CodesBlank(line_row.data() + kPoLineAnalysisOffset)) {
      codes = line_row.data() + kPoLineAnalysisOffset;
    } else {
      codes = defaults + kPoDefaultsAnalysisOffset;
    }
    PutCodeBlock(node->edit_row, codes);
  }
}

void anal_po_load(AnalList* list, const char* part1, const char* part2, int page, int count,
                  int order_handle, const char* const* order_keys) {
  if (!using_plabcanal()) return;
  std::vector<char> row(kPoinvdRowLength);
  std::vector<char> x = PoinvdX();
  for (int i = 0; i < count; ++i) {
    anal_node* node = PoNode(list, part1, part2, page, i);
    if (!ReadOrderLine(kPoReadSlot, order_handle, order_keys[i], 0, row.data(), x.data())) continue;
    // Both rows get the same codes, so the line counts as unchanged until it is edited. Codes
    // already in the node are replaced; a line that cannot be read keeps what it has.
    PutCodeBlock(node->read_row, x.data() + kPoinvdXAnalysisOffset);
    PutCodeBlock(node->edit_row, x.data() + kPoinvdXAnalysisOffset);
  }
}

void anal_po_store(AnalList* list, const char* part1, const char* part2, int page, int count,
                   int order_handle, const char* const* order_keys) {
  if (!using_plabcanal()) return;
  std::vector<char> row(kPoinvdRowLength);
  std::vector<char> x = PoinvdX();
  const int first_line = (page - 1) * anal_lines_per_page(fw::Get_module());
  for (int i = 0; i < count; ++i) {
    // Unlike loading, this creates no node: a line that is not in the list leaves its order line
    // untouched.
    const anal_node* node = anal_node_find(list, anal_key(part1, part2, first_line + i));
    if (node == nullptr) continue;
    // A row locked by another user is waited for; any other failure passes
    // the line over.
    bool read = false;
    for (;;) {
      if (ReadOrderLine(kPoUpdateSlot, order_handle, order_keys[i], 1, row.data(), x.data())) {
        read = true;
        break;
      }
      if (*fw::Geterrcode() != fw::kStatusRowLocked) break;
      sleep_seconds(kPoLockWaitSeconds);
    }
    if (!read) continue;
    char* codes = x.data() + kPoinvdXAnalysisOffset;
    // Cleared before the marker test, so a marker line is stored with three empty codes and the
    // marker text never reaches the order line.
    std::memset(codes, 0, 3 * kAnalCodeSize);
    if (!IsMarker(node->edit_row + kAnalCode1Offset)) {
      for (int c = 0; c < kCodesPerLine; ++c) {
        CopyCode(codes + c * kAnalCodeSize, node->edit_row + kCodeOffsets[c]);
      }
    }
    file_select_ext(kPoinvdTable, kPoinvdx1Table, 0);
    // Writes back the row and x struct just read under the lock, with only the codes changed.
    file_rewritex(kPoinvdTable, kPoUpdateSlot, order_handle, row.data(), x.data(), nullptr, 0, 0);
    // The rewrite's status is saved across the unlock, which may change the error cell. The lock
    // is released the way it was taken, through the slot for -1 or else through the caller's
    // handle.
    const int kept = *fw::Geterrcode();
    if (order_handle == -1) {
      file_unlock(kPoinvdTable, kPoUpdateSlot);
    } else {
      fw::dbi_unlock(order_handle);
    }
    *fw::Geterrcode() = kept;
  }
}

}  // namespace tp
