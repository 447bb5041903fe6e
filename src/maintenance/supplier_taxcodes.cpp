// The supplier's sales-tax and withholding-tax codes, the rule that binds a
// foreign currency to them, the payment days, and the currencies a supplier
// may be paid in (edited in a work table, stored in "plsuppap.m").
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "extensions/fx_layout.h"
#include "foundation/currency.h"
#include "foundation/currency_codes.h"
#include "foundation/general_helpers.h"
#include "foundation/systemkeys.h"
#include "framework/browse.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/screen.h"
#include "maintenance/plsupp.h"
#include "maintenance/supplier_maint.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

// Checks and edits supplier codes that depend on other tables, and keeps the edits apart until
// they are accepted. The tax-code form works on a 24-byte copy of six codes and puts them into the
// extension record only after taxcode_check passes. currency_tax_check keeps foreign currencies
// and tax codes from meeting, whichever is entered first. Allowed currencies pass through a work
// table shared by the apcs functions: apcs_open, then apcs_load, then editing through apcs_list,
// then apcs_store if saved, and apcs_close_drop last.
constexpr int kTaxRow = 87;
// Row length of the withholding-tax table, as the constant above is for the sales-tax table. In
// both, the code takes the first 4 bytes and the description starts at byte 4.
constexpr int kWtaxRow = 223;
constexpr int kApcsTable = 998;

// Indexes 0 to 2 are tax codes and 3 to 5 withholding-tax codes. The last one starts at byte 20
// and ends with the 24-byte record.
char* Code(char* work, int i) { return work + 4 * i; }

bool Empty(const char* text) {
  for (; *text; ++text) {
    if (*text != ' ') return false;
  }
  return true;
}

// Opens for reading only. The caller closes the handle and has to expect a negative one.
int OpenCe(const char* name) {
  const std::string path = fw::evalpath(syskey_val("CEFILESDD", "00"), name);
  return AOpen(path.c_str(), nullptr, fw::kOpenRead, nullptr, 0, 0);
}

// Reads `code` in `handle`; the description when found, "" when not.
bool ReadCode(int handle, const char* code, char* row, int length) {
  // Without an open table each code counts as not found. The result is only a yes or no; callers
  // take the description from row + 4.
  if (handle < 0) return false;
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%.3s", code);
  fw::dbi_read(handle, fw::kReadDirect, key, 1, 0, row, length);
  return *fw::Geterrcode() >= 0;
}

void PutDesc(const char* field, int occurrence, const char* text) {
  fw::putarray("taxcode_form", field, occurrence, text);
}

// code_row must be length bytes long, since the whole row is copied in and, on a choice, back out.
// Result 9 is the only one that changes it. The browse starts at the code already entered.
int Browse(const char* table, int width, char* code_row, int length) {
  const int h = OpenCe(table);
  if (h < 0) return 0;
  std::string row(static_cast<size_t>(length), '\0');
  std::memcpy(row.data(), code_row, static_cast<size_t>(length));
  // The columns point into the row buffer, so the buffer must not be resized before the browse has
  // ended.
  fw::BrFormat(1, "tbl_taxcode", 'S', 3, 0, row.data());
  fw::BrFormat(2, "description", 'S', width, 0, row.data() + 4);
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%.3s", code_row);
  const int result = fw::browse(2, h, key, 4, 1, row.data(), length);
  if (result == 9) std::memcpy(code_row, row.data(), static_cast<size_t>(length));
  fw::dbi_close(h);
  return result == 9 ? 1 : 0;
}

// Checks three codes from `first` against `handle`; 0 or the failing field.
int CheckThree(char* work, int first, int handle, int length, const char* desc_field) {
  std::string row(static_cast<size_t>(length), '\0');
  for (int i = 0; i < 3; ++i) {
    char* code = Code(work, first + i);
    // A blank code is allowed in any of the three places; its old description is wiped from the
    // screen.
    if (Empty(code)) {
      PutDesc(desc_field, i + 1, "");
      continue;
    }
    // Each code is compared with its predecessor and the third also with the first, which covers
    // all pairs.
    const bool dup = (i == 2 && std::strcmp(code, Code(work, first)) == 0) ||
                     (i > 0 && std::strcmp(code, Code(work, first + i - 1)) == 0);
    if (dup) {
      supplier_msg("duplicate_taxcodes", nullptr);
      // The result is the field number on the form. For the second withholding code, first = 3 and
      // i = 1 give 5.
      return first + i + 1;
    }
    if (!ReadCode(handle, code, row.data(), length)) {
      supplier_msg("invalid_taxcode", nullptr);
      PutDesc(desc_field, i + 1, "");
      return first + i + 1;
    }
    PutDesc(desc_field, i + 1, row.data() + 4);
  }
  return 0;
}

// The work table of allowed currencies.
std::string g_apcs_path;
// A negative handle means that there is no work table. The count follows the rows as they are
// loaded, added and removed, and apcs_list uses it to know when the table is empty.
int g_apcs_handle = -1;
int g_apcs_count = 0;

int CountApcs() {
  int n = 0;
  char key[kMaxKeyLength + 1] = "";
  char row[4] = {};
  // The direct read with an empty key only sets the position, and its result is ignored. The loop
  // then steps through the rows until a read fails.
  fw::dbi_read(g_apcs_handle, fw::kReadDirect, key, 1, 0, nullptr, 0);
  while (fw::dbi_read(g_apcs_handle, fw::kReadNext, key, 1, 0, row, 4) >= 0 &&
         *fw::Geterrcode() >= 0) {
    ++n;
  }
  return n;
}

}  // namespace

char* supplier_x_field(void* x, const char* name) {
  const int offset = fx_x_offset(plsupp::kTable, name);
  return offset < 0 ? nullptr : static_cast<char*>(x) + offset;
}

void taxcode_show_descs(const char* work_in) {
  // Works on a copy because Code takes a pointer that is not const.
  char work[24];
  std::memcpy(work, work_in, sizeof work);
  const int tax = OpenCe("cestax.m");
  const int wtax = OpenCe("cewtax.m");
  // The longer of the two row lengths, so one buffer serves both tables.
  std::string row(kWtaxRow, '\0');
  for (int i = 0; i < 3; ++i) {
    const char* code = Code(work, i);
    PutDesc("taxcode_desc", i + 1,
            !Empty(code) && ReadCode(tax, code, row.data(), kTaxRow) ? row.data() + 4 : "");
    code = Code(work, 3 + i);
    PutDesc("wtaxcode_desc", i + 1,
            !Empty(code) && ReadCode(wtax, code, row.data(), kWtaxRow) ? row.data() + 4 : "");
  }
  if (tax >= 0) fw::dbi_close(tax);
  if (wtax >= 0) fw::dbi_close(wtax);
}

// Returns 1 when all codes are good. The withholding codes are looked at only if the tax codes
// passed, and field changes only on failure, when it names the field to go back to.
int taxcode_check(char* work, int* field) {
  const int tax = OpenCe("cestax.m");
  const int wtax = OpenCe("cewtax.m");
  int bad = CheckThree(work, 0, tax, kTaxRow, "taxcode_desc");
  if (bad == 0) bad = CheckThree(work, 3, wtax, kWtaxRow, "wtaxcode_desc");
  if (tax >= 0) fw::dbi_close(tax);
  if (wtax >= 0) fw::dbi_close(wtax);
  if (bad != 0) *field = bad;
  return bad == 0 ? 1 : 0;
}

int taxcode_browse(char* code_row) { return Browse("cestax.m", 30, code_row, kTaxRow); }

int wtaxcode_browse(char* code_row) { return Browse("cewtax.m", 31, code_row, kWtaxRow); }

// Returns 1 only if codes were accepted with key 9. They then stand in x alone; storing them is
// left to the rewrite of the supplier. With view set the form is only shown.
int taxcode_form_edit(char* /*row*/, void* x, int view) {
  fw::openform("taxcode_form");
  fw::useform("taxcode_form");
  fw::putfield("taxcode_form", "taxcode_form_hdg1", fw::fmsg("taxcode_form_hdg1", nullptr),
               "taxcode_form_hdg2", fw::fmsg("taxcode_form_hdg2", nullptr), "taxcode_prompt_1",
               fw::fmsg("taxcode_prompt_1", nullptr), "taxcode_prompt_2",
               fw::fmsg("taxcode_prompt_2", nullptr), "taxcode_prompt_3",
               fw::fmsg("taxcode_prompt_3", nullptr), nullptr);
  char work[24] = {};
  char* stax = supplier_x_field(x, "stax_code");
  char* wtax = supplier_x_field(x, "wtax_code");
  for (int i = 0; i < 3; ++i) {
    // If a column is not defined its codes stay empty, and the matching test at the end keeps them
    // from being written back.
    if (stax) std::snprintf(Code(work, i), 4, "%.3s", stax + 4 * i);
    if (wtax) std::snprintf(Code(work, 3 + i), 4, "%.3s", wtax + 4 * i);
  }
  taxcode_show_descs(work);
  // Ties the fields to the working copy, numbered 1 to 3 and 4 to 6. taxcode_check returns these
  // same numbers, so the order must not be changed on one side alone.
  auto declare = [&] {
    for (int i = 0; i < 3; ++i) {
      fw::AccessScreen(fw::kAccessText, nullptr, "S3", i + 1, "taxcode", i + 1, 3, Code(work, i),
                       0, 0);
      fw::AccessScreen(fw::kAccessText, nullptr, "S3", i + 4, "wtaxcode", i + 1, 3,
                       Code(work, 3 + i), 0, 0);
    }
  };
  if (view) {
    fw::fkeys(fw::fmsg("press_label", fw::getlabel(31), nullptr), nullptr);
    fw::allowkey(31, 0);
    declare();
    fw::newput(6);
    fw::WRecordSourceLocation("GETKEY", __FILE__, __LINE__);
    fw::getkey(0);
    fw::allowkey(0);
    fw::closform("taxcode_form");
    fw::clear_declarations();
    return 0;
  }
  int field = 1;
  int key = 0;
  do {
    fw::setkeys(1, 1, 0, 0, 2, 2, 0, 0, 9, 2, 0, 0, 0);
    fw::fkeys(msg_join("1", "2", "9", nullptr), nullptr);
    declare();
    fw::WRecordSourceLocation("VALIDGET", __FILE__, __LINE__);
    key = fw::enewget(0, 6, field, 0, 0);
    field = fw::Getfieldnum();
    if (key == 2) {
      if (field >= 1 && field <= 3) {
        char code_row[kTaxRow] = {};
        std::snprintf(code_row, 4, "%s", Code(work, field - 1));
        if (taxcode_browse(code_row)) {
          std::snprintf(Code(work, field - 1), 4, "%.3s", code_row);
          PutDesc("taxcode_desc", field, code_row + 4);
        }
      } else if (field >= 4 && field <= 6) {
        std::string code_row(kWtaxRow, '\0');
        std::snprintf(code_row.data(), 4, "%s", Code(work, field - 1));
        if (wtaxcode_browse(code_row.data())) {
          std::snprintf(Code(work, field - 1), 4, "%.3s", code_row.data());
          // Fields count from 1 to 6 but occurrences from 1 to 3 in each group, so field 5 is
          // withholding description 2.
          PutDesc("wtaxcode_desc", field - 3, code_row.data() + 4);
        }
      }
      *fw::Getfnkey() = 0;
      key = 0;
    } else if (key == 9) {
      // The check has moved field to the failing code, where the next round places the cursor.
      if (!taxcode_check(work, &field)) {
        key = 0;
        *fw::Getfnkey() = 0;
      } else {
        // Blank codes are copied as well, which is how a code is removed.
        for (int i = 0; i < 3; ++i) {
          if (stax) std::snprintf(stax + 4 * i, 4, "%.3s", Code(work, i));
          if (wtax) std::snprintf(wtax + 4 * i, 4, "%.3s", Code(work, 3 + i));
        }
      }
    }
  } while (key != 1 && key != 9);
  fw::allowkey(0);
  fw::closform("taxcode_form");
  fw::clear_declarations();
  return key == 9 ? 1 : 0;
}

// Returns 1 when the combination is allowed. Mode 'T' is asked before tax codes are edited, mode
// 'C' when the currency is the thing being checked against codes already entered.
int currency_tax_check(char mode, char* currency, void* x) {
  const std::string valid = syskey_val("VALIDCURR", "10");
  const std::string base = syskey_val("BASECURR", "10");
  char cur[8] = {};
  std::snprintf(cur, sizeof cur, "%.3s", currency);
  // Foreign means neither blank nor equal to one of the two system keys. If these hold GBP and
  // EUR, then USD is foreign and GBP is not.
  const bool foreign = !Empty(cur) && base != cur && valid != cur;
  if (!foreign) return 1;
  if (mode == 'T') {
    supplier_msg("taxes_not_allowed", nullptr);
    return 0;
  }
  if (mode == 'C') {
    const char* stax = supplier_x_field(x, "stax_code");
    const char* wtax = supplier_x_field(x, "wtax_code");
    bool any = false;
    for (int i = 0; i < 3; ++i) {
      if (stax && !Empty(stax + 4 * i)) any = true;
      if (wtax && !Empty(wtax + 4 * i)) any = true;
    }
    if (any) {
      supplier_msg("currency_chg_error", nullptr);
      // Wipes the refused currency in the caller's own buffer, not in the local copy.
      currency[0] = '\0';
      return 0;
    }
  }
  return 1;
}

// Returns 0 when the days are good, otherwise the place of the first wrong one, 1 to 3; this is
// the reverse of taxcode_check. So 5, 20, F passes, 5, blank, 20 gives 3, and F, 10 gives 2.
int payday_check(const char* /*row*/, const void* x) {
  const char* days = supplier_x_field(const_cast<void*>(x), "paydays");
  if (days == nullptr) return 0;
  auto day = [&](int i) {
    // Each day has 3 bytes, of which at most 2 are read, so the text need not be terminated after
    // two characters.
    std::string d(days + 3 * i, strnlen(days + 3 * i, 2));
    return d;
  };
  auto empty = [](const std::string& d) { return Empty(d.c_str()); };
  if (empty(day(0)) && empty(day(1)) && empty(day(2))) return 0;
  bool blank_seen = false, end_seen = false;
  int previous = 0;
  for (int i = 0; i < 3; ++i) {
    const std::string d = day(i);
    if (empty(d)) {
      blank_seen = true;
      continue;
    }
    if (blank_seen) {
      supplier_msg("invalid_after_space", nullptr);
      return i + 1;
    }
    if (end_seen) {
      supplier_msg("invalid_after_end", nullptr);
      return i + 1;
    }
    // F may stand in any place but has to be the last entry. It skips the range and order tests.
    if (d == "F " || d == "F") {
      end_seen = true;
      continue;
    }
    const int n = std::atoi(d.c_str());
    // Text that is not a number becomes 0 in atoi and is refused here too. Day 28 is the last one
    // that exists in every month.
    if (n < 1 || n > 28) {
      supplier_msg("invalid_payday", nullptr);
      return i + 1;
    }
    // previous starts at 0, so the first day passes, and an equal day is refused like a smaller
    // one.
    if (n <= previous) {
      supplier_msg("must_ascend", nullptr);
      return i + 1;
    }
    previous = n;
  }
  return 0;
}

// --- allowed currencies

bool apcs_active() { return g_apcs_handle >= 0; }

// The unique number in the name keeps the work tables of different runs apart. An earlier table
// has to be dropped first, because its path and handle are overwritten here.
int apcs_open(const char* work_dir) {
  char name[64];
  std::snprintf(name, sizeof name, "pl%d.t", fw::uniqueno());
  g_apcs_path = fw::evalpath(work_dir, name);
  fw::dbi_create(g_apcs_path.c_str(), 0, 4, -1, 1, 0, 3, 0, 0);
  // AOpen gets the address of the handle, so it is reset before the call.
  g_apcs_handle = -1;
  AOpen(g_apcs_path.c_str(), nullptr, fw::kOpenUpdate, &g_apcs_handle, 1, 0);
  g_apcs_count = 0;
  return g_apcs_handle;
}

// Closes before dropping. Both steps are guarded and the state is reset, so a second call does
// nothing.
void apcs_close_drop() {
  if (g_apcs_handle >= 0) fw::dbi_close(g_apcs_handle);
  g_apcs_handle = -1;
  if (!g_apcs_path.empty()) fw::dbi_drop(g_apcs_path.c_str(), 0);
  g_apcs_path.clear();
  g_apcs_count = 0;
}

// Steps through one supplier's rows. The caller sets first to 1 to start; it is cleared after
// positioning. The row receives 12 bytes: 8 of supplier code, 3 of currency and a terminator.
// Loading uses slot 1 and deleting slot 2.
int apcs_next_row(const char* code, char* row, int* first, int slot) {
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%-8.8s", code);
  if (*first) {
    file_findkey(kApcsTable, slot, 'D', 1, key);
    *first = 0;
  }
  char read[16] = {};
  if (!file_read(kApcsTable, slot, 'N', 1, key, 0, read, 0) || *fw::Geterrcode() < 0) return 0;
  char supplier[9];
  // Filled with blanks to 8 characters, so that AB1 does not match the rows of AB12. The first row
  // of another supplier ends the walk.
  std::snprintf(supplier, sizeof supplier, "%-8.8s", code);
  if (std::strncmp(read, supplier, 8) != 0) return 0;
  std::memcpy(row, read, 12);
  return 1;
}

// Needs the work table from apcs_open, which also set the count to 0.
void apcs_load(const char* code) {
  int first = 1;
  char row[16] = {};
  while (apcs_next_row(code, row, &first, 1)) {
    char currency[4] = {};
    std::snprintf(currency, sizeof currency, "%.3s", row + 8);
    AWrite(g_apcs_handle, currency, 4, 1);
    ++g_apcs_count;
  }
}

void apcs_delete(const char* code) {
  for (;;) {
    // Starts again at the supplier's first row after each delete, so it does not depend on the
    // position a delete leaves behind. The row is read again by its full 12-byte key before it is
    // deleted.
    int first = 1;
    char row[16] = {};
    if (!apcs_next_row(code, row, &first, 2)) break;
    char key[kMaxKeyLength + 1] = {};
    std::memcpy(key, row, 12);
    if (!file_read(kApcsTable, 2, 'D', 1, key, 1, row, 0)) break;
    // A delete that fails would find the same row again for ever.
    if (!file_delete(kApcsTable, 2) || *fw::Geterrcode() < 0) break;
  }
}

int apcs_store(const char* code) {
  // The old rows go first, so currencies removed in the work table disappear from the stored ones
  // too. The work table must still be open at this point.
  apcs_delete(code);
  char key[kMaxKeyLength + 1] = "";
  char row[4] = {};
  fw::dbi_read(g_apcs_handle, fw::kReadDirect, key, 1, 0, nullptr, 0);
  while (fw::dbi_read(g_apcs_handle, fw::kReadNext, key, 1, 0, row, 4) >= 0 &&
         *fw::Geterrcode() >= 0) {
    char out[16] = {};
    // AB1 with EUR becomes AB1, five blanks and EUR: 11 characters, in the layout that
    // apcs_next_row takes apart.
    std::snprintf(out, sizeof out, "%-8.8s%-3.3s", code, row);
    if (!file_write(kApcsTable, 2, out, 0)) return 0;
  }
  return 1;
}

// Returns 0 both when nothing was chosen and when the write failed; the count rises only after a
// successful write. code needs room for 4 bytes.
int apcs_add(char* code) {
  char chosen[16] = {};
  cencur_row cur{};
  if (!ce_curr_browse(ce_cencur_handle(3, 0), chosen, &cur)) return 0;
  char row[4] = {};
  std::snprintf(row, sizeof row, "%.3s", chosen);
  AWrite(g_apcs_handle, row, 4, 0);
  if (*fw::Geterrcode() < 0) return 0;
  ++g_apcs_count;
  std::snprintf(code, 4, "%s", row);
  return 1;
}

int apcs_remove(const char* code, char* removed) {
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%.3s", code);
  char row[4] = {};
  // Reads the row first, because AErase is given only the handle and no key.
  fw::dbi_read(g_apcs_handle, fw::kReadDirect, key, 1, 1, row, 4);
  if (*fw::Geterrcode() < 0) return 0;
  AErase(g_apcs_handle);
  --g_apcs_count;
  std::snprintf(removed, 4, "%s", row);
  return 1;
}

namespace {
// The browse column is tied to this buffer, and after key 5 it names the currency to remove.
char g_apcs_row[4];
}  // namespace

// Keys 4 and 5 leave the browse to add or remove a currency. A result of 1 makes apcs_list show
// the list again; leaving the browse otherwise, or an add that brings nothing, gives 0 and ends
// it.
int apcs_browse(char* code) {
  std::memset(g_apcs_row, 0, sizeof g_apcs_row);
  fw::BrFormat(1, "currency_code", 'S', 3, 0, g_apcs_row);
  fw::brfunc(4, fw::brexit);
  fw::brfunc(5, fw::brexit);
  fw::BrTitle(fw::fmsg("allowed_currencies", nullptr));
  fw::brmsg(1, fw::fmsg("fkeys_apcs", nullptr));
  char key[kMaxKeyLength + 1] = "";
  const int result = fw::browse(1, g_apcs_handle, key, 4, 1, g_apcs_row, 4);
  if (result == 4) return apcs_add(code);
  if (result == 5) {
    char removed[4] = {};
    apcs_remove(g_apcs_row, removed);
    std::snprintf(code, 4, "%s", removed);
    return 1;
  }
  return 0;
}

void apcs_list() {
  g_apcs_count = CountApcs();
  char code[8] = {};
  // An empty list goes straight to choosing a currency. If none is chosen the count stays 0 and
  // the loop does not start. Changes stay in the work table until apcs_store.
  if (g_apcs_count == 0) apcs_add(code);
  while (g_apcs_count != 0 && apcs_browse(code)) {
  }
}

}  // namespace tp
