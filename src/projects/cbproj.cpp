/*
 * Edits one analysis line of a cash-book batch row and keeps its project and expense codes in a
 * separate project analysis row. cbproj_detail_entry loads that row into g_state, runs the detail
 * screen and, unless the entry ended with F5, writes the lines worked on back under a lock. The
 * screen fields edit g_state and the caller's batch row in place; the amount alone goes through
 * its own variable. F1 on the detail screen opens the list, which either resumes the detail screen
 * on the line picked or ends the entry. cbproj_posting_write stands apart: it builds a posting
 * record from the rows passed to it and does not use g_state.
 */
#include "projects/cbproj.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cashbook/cb_entry_display.h"
#include "cashbook/project_postings.h"
#include "foundation/code_browses.h"
#include "foundation/features.h"
#include "foundation/general_helpers.h"
#include "foundation/nl_validation.h"
#include "foundation/project_validation.h"
#include "foundation/systemkeys.h"
#include "foundation/vat_codes.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/screen.h"
#include "framework/user.h"
#include "nominal/account_filters.h"
#include "nominal/desc_show.h"
#include "projects/app_scope.h"
#include "projects/com_rows.h"
#include "projects/pr_browse.h"
#include "table/accessors.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

using comrow::Blank;
using comrow::GetD;
using comrow::GetT;
using comrow::PutD;
using comrow::Trim;

constexpr int kLines = cbrow::kLines;
constexpr int kCevatTable = 3;
// The project and expense/revenue code tables (read with their extension
// columns by their selecting accessors).
constexpr int kPrpjTable = 339;
constexpr int kPrerTable = 335;
// Passed with __LINE__ to WRecordSourceLocation just before each wait for a key.
constexpr const char* kSource = "cbproj.cpp";

// The working state of the entry: the codes and descriptions of the ten
// lines, the lines worked on, and the amounts' decimals.
struct WorkingState {
  // Codes are 20 characters and a NUL, the same 21-byte step as in the analysis row, so line i
  // sits at kProject + 21 * i there and at index i here.
  char project[kLines][21];
  char expense[kLines][21];
  char project_desc[kLines][41];
  char expense_desc[kLines][41];
  // Decides what SaveAnalysis writes: a line not marked here keeps the codes found on file.
  bool touched[kLines];
  int decimals;
};
// A single instance serves every entry, so two entries cannot be open at once;
// cbproj_analysis_load refills it at the start of each.
WorkingState g_state;

char* NlCode(char* batch, int i) { return batch + cbrow::kNlCode + 18 * i; }
char* Narrative(char* batch, int i) { return batch + cbrow::kNarrative + 22 * i; }
char* Vat(char* batch, int i) { return batch + cbrow::kVat + 4 * i; }
char* Gorv(char* batch, int i) { return batch + cbrow::kGorv + 2 * i; }
double Amount(const char* batch, int i) { return GetD(batch, cbrow::kAmount + 8 * i); }

// `text` into the field of `size` bytes at `out`, cut to size - 1 and
// NUL-terminated.
void Copy(char* out, int size, const std::string& text) {
  // `size` must be at least 1, since size - 1 is converted to an unsigned type. With size 21, a
  // text of 25 characters is cut to 20 and the NUL goes to index 20; bytes after the NUL keep
  // their old content.
  const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  text.copy(out, n);
  out[n] = '\0';
}

// The key of the batch row's project analysis row.
std::string AnalysisKey(const char* batch) {
  // Each part is padded with blanks and cut to its width, so the key is 8 + 10 + 8 + 6 = 32
  // characters, exactly kKeyLength, whatever the parts hold. The same text is used to read the row
  // and to fill the start of a new one, so the two must not drift apart.
  char key[prcbrow::kKeyLength + 1];
  std::snprintf(key, sizeof key, "%-8.8s%-10.10s%-8.8s%-6.6s", GetT(batch, cbrow::kBank, 8).c_str(),
                GetT(batch, cbrow::kBatch, 10).c_str(), GetT(batch, cbrow::kDate, 8).c_str(),
                GetT(batch, cbrow::kSequence, 6).c_str());
  return key;
}

// Reads the project analysis row of `batch` through slot 2 into `row`.
int ReadAnalysis(const char* batch, char* row, int lock) {
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", AnalysisKey(batch).c_str());
  return prcb_read(row, lock, 2, 'D', 1, key);
}

// The description of a project or expense code; empty when blank, not on
// file or not for this user.
std::string ProjectDesc(const char* code) {
  if (Blank(code)) return "";
  // The buffer takes its length from the accessor because the table is read with its extension
  // columns.
  std::vector<char> row(static_cast<size_t>(accessor_row_length(kPrpjTable)), '\0');
  return proj_desc_show(row.data(), code, 0, 0) == 1 ? Trim(GetT(row.data(), prpj::kDesc, 40)) : "";
}
std::string ExpenseDesc(const char* code) {
  if (Blank(code)) return "";
  std::vector<char> row(static_cast<size_t>(accessor_row_length(kPrerTable)), '\0');
  return exp_desc_show(row.data(), code, 0, 0) == 1 ? Trim(GetT(row.data(), prer::kDesc, 40)) : "";
}

// Loads line `i`'s codes from the project analysis row.
void LoadLine(const char* prcb, int i) {
  Copy(g_state.project[i], 21, GetT(prcb, prcbrow::kProject + 21 * i, 20));
  Copy(g_state.expense[i], 21, GetT(prcb, prcbrow::kExpense + 21 * i, 20));
  Copy(g_state.project_desc[i], 41, ProjectDesc(g_state.project[i]));
  Copy(g_state.expense_desc[i], 41, ExpenseDesc(g_state.expense[i]));
}

// Reads (or creates) the project analysis row of `batch` into `prcb` and
// loads the working state from it. A row that can be neither read nor
// created ends the program.
void cbproj_analysis_load(const char* batch, char* prcb) {
  // Status -2 is taken as "no such row": a row holding only the key is written and then read back,
  // so that `prcb` holds what is on file. Any other failure, or a failed write, goes to aborterr.
  // This first read takes no lock, so the row stays free for others while the user is typing.
  std::memset(prcb, 0, prcbrow::kLength);
  if (ReadAnalysis(batch, prcb, 0) != 1) {
    const int status = *fw::Geterrcode();
    bool ok = false;
    if (status == -2) {
      std::memset(prcb, 0, prcbrow::kLength);
      Copy(prcb, prcbrow::kKeyLength + 1, AnalysisKey(batch));
      ok = prcb_write(prcb, 2, 1) == 1 && ReadAnalysis(batch, prcb, 0) == 1;
    }
    if (!ok) fw::aborterr(fw::fmsg("prcb_unavailable", AnalysisKey(batch).c_str(), nullptr));
  }
  for (int i = 0; i < kLines; ++i) {
    LoadLine(prcb, i);
    // Nothing counts as worked on until the detail screen shows it.
    g_state.touched[i] = false;
  }
}

// Writes the codes of the lines worked on into the project analysis row,
// read again with lock so that the other lines keep what is on file.
void SaveAnalysis(const char* batch, char* prcb) {
  // The loop ends only with the row read under lock. Status -8 means another user holds it: the
  // message is shown and the read tried again, without a limit. Only after that are the touched
  // lines laid over the fresh copy.
  std::vector<char> row(prcbrow::kLength + 64, '\0');
  for (;;) {
    if (ReadAnalysis(batch, row.data(), 1) == 1) break;
    const int status = *fw::Geterrcode();
    if (status == -8) {
      fw::fpopmsg("record_locked", nullptr);
      continue;
    }
    if (status == -2) {
      // Deleted meanwhile: written again with the lines worked on here.
      std::fill(row.begin(), row.end(), '\0');
      Copy(row.data(), prcbrow::kKeyLength + 1, AnalysisKey(batch));
      // The new row is not used directly; going round again reads it with the lock that the
      // rewrite below relies on.
      if (prcb_write(row.data(), 2, 1) == 1) continue;
    }
    fw::aborterr(fw::fmsg("prcb_unavailable", AnalysisKey(batch).c_str(), nullptr));
  }
  for (int i = 0; i < kLines; ++i) {
    if (!g_state.touched[i]) continue;
    Copy(row.data() + prcbrow::kProject + 21 * i, 21, g_state.project[i]);
    Copy(row.data() + prcbrow::kExpense + 21 * i, 21, g_state.expense[i]);
  }
  if (prcb_rewrite(row.data(), 2) != 1) {
    fw::aborterr(fw::fmsg("prcb_unavailable", AnalysisKey(batch).c_str(), nullptr));
  }
  prcb_unlock(2);
  // The caller's copy now also holds what other users stored in the remaining lines since the
  // first read.
  std::memcpy(prcb, row.data(), prcbrow::kLength);
}

// ---------------------------------------------------------------------------
// Display

// Shows line `i` in the array fields of the current form.
void cbproj_line_show(char* batch, int i) {
  const char* form = fw::Get_useform();
  // A line without an NL code shows an empty amount instead of a formatted zero.
  char amount[32] = "";
  if (!Blank(NlCode(batch, i))) {
    std::snprintf(amount, sizeof amount, "%-15.*f", g_state.decimals, Amount(batch, i));
  }
  // Array elements of the form count from 1, lines from 0.
  const int e = i + 1;
  fw::putarray(form, "nlcode", e, NlCode(batch, i));
  fw::putarray(form, "nl_amount", e, amount);
  fw::putarray(form, "vat_code", e, Vat(batch, i));
  fw::putarray(form, "gorv", e, Gorv(batch, i));
  fw::putarray(form, "narrative", e, Narrative(batch, i));
  fw::putarray(form, "exp_code", e, g_state.expense[i]);
  fw::putarray(form, "exp_desc", e, g_state.expense_desc[i]);
  fw::putarray(form, "proj_code", e, g_state.project[i]);
  fw::putarray(form, "proj_desc", e, g_state.project_desc[i]);
}

// The number of lines the list shows: up to the last line with an NL code
// and one empty line after it (not beyond the tenth); one when all are
// blank.
int ShownLines(char* batch) {
  // Gaps are kept: only the last line with a code matters. If that is index 2, the result is 4,
  // three lines and an empty one to fill in; if it is index 9, the result stays at 10.
  int last = -1;
  for (int i = 0; i < kLines; ++i) {
    if (!Blank(NlCode(batch, i))) last = i;
  }
  if (last < 0) return 1;
  return last + 1 < kLines ? last + 2 : kLines;
}

// Fills the heading and the first `shown` lines of whichever form is current. The list and both
// description views share it, so each must call useform first.
void ShowList(char* batch, int page, int shown) {
  const std::string sequence = GetT(batch, cbrow::kSequence, 6);
  const std::string page_text = std::to_string(page);
  const std::string head = fw::fmsg("page_head", sequence.c_str(), page_text.c_str(), nullptr);
  fw::putfield(fw::Get_useform(), "page_head", head.c_str(), nullptr);
  for (int i = 0; i < shown; ++i) cbproj_line_show(batch, i);
}

// The other views of the list: projects, then expense codes. 0 when a key
// other than those that come back was pressed; 1 to come back to the list.
int cbproj_exp_desc_view(char* batch, int page, int shown) {
  // F1 and F11 come back to the list, which closes the F11 round of list, projects, expense codes.
  // Any other allowed key gives 0, which ends the list as well.
  fw::openform("exp_desc");
  fw::useform("exp_desc");
  ShowList(batch, page, shown);
  fw::allowkey(1, 3, 5, 6, 9, 11, 0);
  fw::WRecordSourceLocation("GETKEY", kSource, __LINE__);
  const int key = fw::getkey(0);
  fw::allowkey(0);
  fw::closform("exp_desc");
  return key == 1 || key == 11 ? 1 : 0;
}

// F1 and F5 return to the list here, while F11 goes on to the expense codes and takes over that
// view's answer. The form stays open beneath the second view and is closed only afterwards.
int cbproj_proj_desc_view(char* batch, int page, int shown) {
  fw::openform("proj_desc");
  fw::useform("proj_desc");
  ShowList(batch, page, shown);
  fw::allowkey(1, 3, 5, 6, 9, 11, 0);
  fw::WRecordSourceLocation("GETKEY", kSource, __LINE__);
  const int key = fw::getkey(0);
  fw::allowkey(0);
  int back = key == 1 || key == 5 ? 1 : 0;
  if (key == 11) back = cbproj_exp_desc_view(batch, page, shown);
  fw::closform("proj_desc");
  return back;
}

// F5 on the list: clears line `i`'s codes in the project analysis row (read
// again with lock) and deletes the row when no line has a project left.
void DeleteLineAnalysis(const char* batch, char* prcb, int i) {
  // Works on a fresh locked copy, so codes that others stored in the remaining lines survive. A
  // locked row is retried after the message; any other read failure leaves both the file and
  // g_state as they were.
  std::vector<char> row(prcbrow::kLength + 64, '\0');
  while (ReadAnalysis(batch, row.data(), 1) != 1) {
    if (*fw::Geterrcode() != -8) return;  // nothing on file to clear
    fw::fpopmsg("record_locked", nullptr);
  }
  std::memset(row.data() + prcbrow::kProject + 21 * i, 0, 21);
  std::memset(row.data() + prcbrow::kExpense + 21 * i, 0, 21);
  // Only project codes count here: a line left with just an expense code does not keep the row
  // alive.
  bool any = false;
  for (int l = 0; l < kLines; ++l) {
    any = any || !Blank(GetT(row.data(), prcbrow::kProject + 21 * l, 20));
  }
  if (any) {
    prcb_rewrite(row.data(), 2);
    prcb_unlock(2);
    std::memcpy(prcb, row.data(), prcbrow::kLength);
  } else {
    prcb_delete(2);
    // The key at the start of `prcb` is kept and everything from the first project code onward is
    // cleared, to match the deleted row.
    std::memset(prcb + prcbrow::kProject, 0, prcbrow::kLength - prcbrow::kProject);
  }
  g_state.project[i][0] = g_state.expense[i][0] = '\0';
  g_state.project_desc[i][0] = g_state.expense_desc[i][0] = '\0';
  // Unmarked, so that a later save does not write this line's emptied codes over the file.
  g_state.touched[i] = false;
}

// The list of lines with its function keys. 0 when a line was chosen (in
// *line) or the list is done with; else the key (1, 3, 5 or 6).
int cbproj_list_keys(char* batch, char* prcb, int* line, int page, const void* display) {
  const bool da0370 = using_da0370() != 0;
  const std::string l1 = msg_join("f1_abandon", "3", "6", "5", nullptr);
  const std::string l2 = da0370 ? msg_join("f4_nr_vat", nullptr) : "";
  const std::string l3 = msg_join("f9_accept", "f11_toggle", "choose_arrows", nullptr);
  fw::openform("pay_form");
  int result = 0;
  for (;;) {
    fw::useform("pay_form");
    // Worked out again on each pass, because the number of lines depends on the NL codes in the
    // batch row.
    const int shown = ShownLines(batch);
    ShowList(batch, page, shown);
    if (da0370) {
      fw::fkeys(l1.c_str(), l2.c_str(), l3.c_str(), nullptr);
      fw::allowkey(1, 3, 4, 5, 6, 9, 11, 0);
    } else {
      fw::fkeys(l1.c_str(), l3.c_str(), nullptr);
      fw::allowkey(1, 3, 5, 6, 9, 11, 0);
    }
    char select[kLines][2] = {};
    for (int i = 0; i < shown; ++i) fw::usefield(i + 1, "select", i + 1, select[i], "S1");
    fw::WRecordSourceLocation("MENU", kSource, __LINE__);
    const int start = *line < shown ? *line + 1 : 1;
    const int key = fw::menu(shown, start, 0);
    fw::allowkey(0);
    // *line is set before the keys are looked at, so F5 deletes the line the cursor is on. A field
    // number outside the list leaves it unchanged.
    if (fw::Getfieldnum() >= 1 && fw::Getfieldnum() <= shown) *line = fw::Getfieldnum() - 1;
    if (key == 11) {
      if (cbproj_proj_desc_view(batch, page, shown)) continue;
      result = 0;
      break;
    }
    if (key == 4 && da0370) {
      char format[16];
      // Builds a printf format from the decimals: with 2 decimals the result is "%-20.2f".
      std::snprintf(format, sizeof format, "%%-20.%1df", g_state.decimals);
      pay_form_nl_amounts(format, batch, display);
      result = 0;
      break;
    }
    // Only a confirmed delete returns 5 and so ends the entry; a refusal returns 0 and the detail
    // screen resumes on the line.
    if (key == 5) {
      const int handle = prcb_handle(3, 2);
      if (file_confirm_delete(handle, 0, nullptr)) {
        DeleteLineAnalysis(batch, prcb, *line);
        result = 5;
      } else {
        result = 0;
      }
      break;
    }
    // F9 becomes 0, which the detail screen reads as "go on with *line"; the other keys are handed
    // back and end the entry.
    result = key == 9 ? 0 : key;
    break;
  }
  fw::fkeys(nullptr);
  fw::closform("pay_form");
  return result;
}

// ---------------------------------------------------------------------------
// The detail screen

enum FieldName { kProjCode, kExpCode, kGlCode, kAmountField, kVatCode, kGorvField, kNarrField };

// The mode and field order of the detail screen. Project mode asks for project and expense code
// and derives the NL code; otherwise the NL code is typed and both project codes are blank.
struct Screen {
  bool project_mode = true;
  std::vector<FieldName> fields;
  // Gives the 1-based field number of `f` in the current order: the amount is field 3 in project
  // mode and 2 in NL code mode.
  int Number(FieldName f) const {
    for (size_t n = 0; n < fields.size(); ++n) {
      if (fields[n] == f) return static_cast<int>(n) + 1;
    }
    // A field not on the screen gives the first one. Accept's switch to NL code mode relies on
    // this: `fields` still holds the project order then, and the NL code will be field 1 once the
    // fields are declared again.
    return 1;
  }
};

// Binds the screen fields straight to g_state and the batch row, so typed text needs no copying
// back. Only the amount is bound to a variable of its own. Numbers follow the order of `fields`,
// which lets the detail screen turn a field number back into a FieldName.
void DeclareFields(Screen* s, char* batch, int i, double* amount) {
  s->fields.clear();
  if (s->project_mode) {
    s->fields = {kProjCode, kExpCode, kAmountField, kVatCode, kGorvField, kNarrField};
  } else {
    s->fields = {kGlCode, kAmountField, kVatCode, kGorvField, kNarrField};
  }
  int n = 0;
  for (FieldName f : s->fields) {
    ++n;
    switch (f) {
      case kProjCode:
        fw::usefield(n, "proj_code", 0, g_state.project[i], "S20");
        break;
      case kExpCode:
        fw::usefield(n, "exp_code", 0, g_state.expense[i], "S20");
        break;
      case kGlCode:
        fw::usefield(n, "glcode", 0, NlCode(batch, i), "S16");
        break;
      case kAmountField:
        fw::AccessScreen(fw::kAccessDouble, nullptr, nullptr, n, "amount", 0, 15, amount,
                         g_state.decimals, 0);
        break;
      case kVatCode:
        fw::usefield(n, "vat_code", 0, Vat(batch, i), "S3");
        break;
      case kGorvField:
        fw::usefield(n, "gorv", 0, Gorv(batch, i), "S1");
        break;
      case kNarrField:
        fw::usefield(n, "narrative", 0, Narrative(batch, i), "S20");
        break;
    }
  }
}

// Shows the NL code as plain output, so it suits project mode, where that code is derived and not
// an entry field.
void ShowCodes(char* batch, int i) {
  fw::putfield("project_detail", "glcode", NlCode(batch, i), "proj_desc", g_state.project_desc[i],
               "exp_desc", g_state.expense_desc[i], nullptr);
}

// The posting period of the line: the year text and the row's period.
std::string PostingPeriod(const char* year, const char* batch) {
  // Year "24" and period "03" give "2403"; a null year gives two blanks in front.
  char period[8];
  std::snprintf(period, sizeof period, "%-2.2s%-2.2s", year ? year : "",
                GetT(batch, cbrow::kPeriod, 2).c_str());
  return period;
}

// The project validation of step 6: sets the NL code from the project's
// rules. True when the line may go on.
bool ValidateProject(char* batch, int i, const char* year, const char* status) {
  // The validation gets a copy, which is written back only when it succeeds, so a refused project
  // leaves the line's NL code as it was. An empty `status` is passed as null. Success also needs
  // an NL code in the line afterwards.
  char code[kNlCodeBufferSize] = {};
  Copy(code, sizeof code, Trim(NlCode(batch, i)));
  const std::string period = PostingPeriod(year, batch);
  const int result = pr_validate_entry(g_state.project[i], g_state.expense[i], code, 0, 1,
                                       period.c_str(), status && *status ? status : nullptr);
  if (result >= 1) Copy(NlCode(batch, i), 17, Trim(code).substr(0, 16));
  return result >= 1 && !Blank(NlCode(batch, i));
}

// The code is padded to the three characters of the key, so "1" is looked up as "1" and two
// blanks.
bool VatExists(const char* code) {
  cevat_row row{};
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%-3.3s", code);
  return file_read(kCevatTable, 1, 'D', 1, key, 0, &row, 0) == 1;
}

// The NL code browse: posting codes (F2) or short codes (F3). True with the
// chosen code in the line.
bool cbproj_nlcode_browse(char* batch, int i) {
  nl_valid_ctx ctx{};
  nl_files_open(sysdir_handle(1, fw::kOpenRead), &ctx, 1);
  sysdir_handle(2, 0);
  const std::string choices = msg_join("1", "f2_nlcode", "f3_short", nullptr);
  fw::allowkey(1, 2, 3, 0);
  const int key = fw::poplist(choices.c_str(), nullptr);
  fw::allowkey(0);
  bool chosen = false;
  // Each browse runs only if its file was opened. Only F9 in the browse takes the code over;
  // leaving it with another key keeps the line unchanged, and the files are closed in either case.
  if (key == 2 && ctx.mast_handle >= 0) {
    std::vector<char> row(kNlMastRowLength + 64, '\0');
    Copy(row.data(), 17, Trim(NlCode(batch, i)));
    browse_posting_codes_w(ctx.mast_handle, row.data(), ctx.code_widths, 0, "D", "D", "S", "");
    if (*fw::Getfnkey() == 9) {
      Copy(NlCode(batch, i), 17, Trim(GetT(row.data(), 0, 16)));
      chosen = true;
    }
  } else if (key == 3 && ctx.code_handle >= 0) {
    std::vector<char> row(kNlcodeRowLength, '\0');
    browse_short_codes(ctx.code_handle, row.data());
    if (*fw::Getfnkey() == 9) {
      Copy(NlCode(batch, i), 17, Trim(GetT(row.data(), 0, 10)));
      chosen = true;
    }
  }
  nl_files_close(&ctx);
  return chosen;
}

// F2 on field `f`. Returns the field to go on at (0: stay).
int cbproj_browse(Screen* s, FieldName f, int payment, char* batch, int i, const char* year,
                  const char* status) {
  bool chosen = false;
  int next = s->Number(f);
  switch (f) {
    case kProjCode: {
      char filter[42] = {};
      std::snprintf(filter + 21, 21, "POpo");
      // The two browses report a choice differently: browse_projects with 1, browse_exprev with
      // -1.
      if (browse_projects(g_state.project[i], filter) == 1) {
        Copy(g_state.project_desc[i], 41, ProjectDesc(g_state.project[i]));
        fw::putfield("project_detail", "proj_code", g_state.project[i], "proj_desc",
                     g_state.project_desc[i], nullptr);
        chosen = true;
        next = s->Number(kExpCode);
      }
      break;
    }
    case kExpCode:
      acc_type_filter(1, 'B');
      acc_dash_filter(1, 2);
      if (browse_exprev(g_state.expense[i]) == -1) {
        Copy(g_state.expense_desc[i], 41, ExpenseDesc(g_state.expense[i]));
        fw::putfield("project_detail", "exp_code", g_state.expense[i], "exp_desc",
                     g_state.expense_desc[i], nullptr);
        chosen = true;
        next = s->Number(kAmountField);
      }
      break;
    case kGlCode:
      if (cbproj_nlcode_browse(batch, i)) {
        chosen = true;
        next = s->Number(kAmountField);
      }
      break;
    case kVatCode: {
      const int handle = file_handle(kCevatTable, 1);
      cevat_row row{};
      Copy(row.code, sizeof row.code, Trim(Vat(batch, i)));
      if (browse_vat_codes(handle, reinterpret_cast<char*>(&row), "", "", payment ? "P " : "R ")) {
        Copy(Vat(batch, i), 4, Trim(GetT(row.code, 0, 3)));
        fw::putfield("project_detail", "vat_code", Vat(batch, i), nullptr);
        chosen = true;
        // The field after the VAT code is the G/V field in both modes, so adding 1 works for
        // either order.
        next = s->Number(kVatCode) + 1;
      }
      break;
    }
    default:
      fw::fpopmsg("no_browse", nullptr);
      return s->Number(f);
  }
  // As soon as both codes are present, the NL code is derived and shown without waiting for F9. If
  // the validation refuses them, the cursor goes to the expense code. In NL code mode both codes
  // are blank, so this is skipped.
  if (chosen && *fw::Getfnkey() == 9 && !Blank(g_state.project[i]) && !Blank(g_state.expense[i])) {
    const bool ok = ValidateProject(batch, i, year, status);
    ShowCodes(batch, i);
    if (!ok) next = s->Number(kExpCode);
  }
  return next;
}

// The F9 checks. 0 when the line is accepted; else the field to go on at.
int Accept(Screen* s, char* batch, int i, double amount, const char* year, const char* status) {
  // Checks run in a fixed order and stop at the first failure, after its message. Project and
  // expense code must be both filled or both blank.
  const bool blank_project = Blank(g_state.project[i]);
  const bool blank_expense = Blank(g_state.expense[i]);
  if (s->project_mode && blank_project != blank_expense) {
    fw::fpopmsg(blank_project ? "missing_proj_s" : "missing_exp_s", nullptr);
    return s->Number(blank_project ? kProjCode : kExpCode);
  }
  // Both are blank here, given the check above. The first F9 therefore accepts nothing but changes
  // the screen to NL code entry; the next F9 runs the remaining checks.
  if (s->project_mode && blank_project) {
    s->project_mode = false;
    return -1;  // the NL code, in NL code mode
  }
  // A blank code skips this validation and is reported further down as missing.
  if (!s->project_mode && !Blank(NlCode(batch, i))) {
    nl_valid_ctx ctx{};
    nl_files_open(sysdir_handle(1, fw::kOpenRead), &ctx, 1);
    sysdir_handle(2, 0);
    ctx.popups = 1;
    char code[kNlCodeBufferSize] = {};
    Copy(code, sizeof code, Trim(NlCode(batch, i)));
    const int result = nl_code_validate(code, nullptr, &ctx, nullptr);
    nl_files_close(&ctx);
    if (result != 0) return s->Number(kGlCode);
  }
  // A code the user may not use is refused like a missing one.
  std::vector<char> row(static_cast<size_t>(accessor_row_length(kPrpjTable)), '\0');
  if (!blank_project && proj_desc_show(row.data(), g_state.project[i], 0, 0) != 1) {
    fw::fpopmsg("invalid_project", g_state.project[i], nullptr);
    return s->Number(kProjCode);
  }
  Copy(g_state.project_desc[i], 41, ProjectDesc(g_state.project[i]));
  fw::putfield("project_detail", "proj_desc", g_state.project_desc[i], nullptr);
  row.assign(static_cast<size_t>(accessor_row_length(kPrerTable)), '\0');
  if (!blank_expense && exp_desc_show(row.data(), g_state.expense[i], 0, 0) != 1) {
    fw::fpopmsg("invalid_expense", g_state.expense[i], nullptr);
    return s->Number(kExpCode);
  }
  Copy(g_state.expense_desc[i], 41, ExpenseDesc(g_state.expense[i]));
  fw::putfield("project_detail", "exp_desc", g_state.expense_desc[i], nullptr);
  // Validated again even if a browse already did it, because the codes may have been typed over
  // since.
  if (!blank_project && !blank_expense) {
    if (!ValidateProject(batch, i, year, status)) return s->Number(kExpCode);
    ShowCodes(batch, i);
  }
  if (!s->project_mode && Blank(NlCode(batch, i))) {
    fw::fpopmsg("missing_glcode", nullptr);
    return s->Number(kGlCode);
  }
  // Only exactly zero is refused; negative amounts pass.
  if (amount == 0) {
    fw::fpopmsg("missing_amount", nullptr);
    return s->Number(kAmountField);
  }
  if (Blank(Vat(batch, i))) {
    fw::fpopmsg("vat_code_blank", nullptr);
    return s->Number(kVatCode);
  }
  if (!VatExists(Trim(Vat(batch, i)).c_str())) {
    fw::fpopmsg("invalid_vat_code", Vat(batch, i), nullptr);
    return s->Number(kVatCode);
  }
  const std::string gorv = Trim(Gorv(batch, i));
  if (gorv != "V" && gorv != "G") {
    fw::fpopmsg("invalid_gorv_code", nullptr);
    return s->Number(kGorvField);
  }
  // "V" can be used only on a line without a project, so in project mode the cursor returns to
  // this field.
  if (gorv == "V" && s->project_mode) {
    fw::fpopmsg("proj_must_be_blank", nullptr);
    return s->Number(kGorvField);
  }
  return 0;
}

// Each pass of the loop redraws both forms, declares the fields for the current mode and waits for
// a key. F2 and refused F9 checks set `start` and go round again; an accepted line or an ending
// key from the list leaves the loop.
int cbproj_detail_screen(int payment, int* line, const char* status, const char* year, char* batch,
                         const void* display, char* prcb, double* amount, int page) {
  Screen s;
  int start = 1;
  bool refresh = false;
  int key = 0;
  const std::string legend = msg_join("1", "2", "9", nullptr);
  for (;;) {
    // Taken anew on each pass, because the list may have moved *line.
    const int i = *line;
    if (refresh) {
      // After the list, the codes come from `prcb` and the amount from the batch row, replacing
      // what the screen variables held for the line.
      LoadLine(prcb, i);
      *amount = Amount(batch, i);
      refresh = false;
    }
    // Showing a line is enough to mark it, so its codes are written at the end even if nothing was
    // typed.
    g_state.touched[i] = true;
    fw::openform("pay_form");
    fw::openform("project_detail");
    fw::useform("pay_form");
    cbproj_line_show(batch, i);
    fw::useform("project_detail");
    fw::header("1.12", fw::getmcor(0), "", "");
    fw::fkeys(legend.c_str(), nullptr);
    if (s.project_mode) ShowCodes(batch, i);
    DeclareFields(&s, batch, i, amount);
    fw::allowkey(1, 2, 9, 0);
    fw::WRecordSourceLocation("VALIDGET", kSource, __LINE__);
    fw::enewget(0, static_cast<int>(s.fields.size()), start, 0, 0);
    key = *fw::Getfnkey();
    fw::allowkey(0);
    const int at = fw::Getfieldnum();
    if (key == 1) {
      fw::closform("project_detail");
      fw::closform("pay_form");
      key = cbproj_list_keys(batch, prcb, line, page, display);
      if (key == 0) {
        refresh = true;
        // A line picked from the list starts in project mode again, even if the previous one had
        // switched to NL codes.
        s.project_mode = true;
        start = 1;
        continue;
      }
      break;
    }
    if (key == 2) {
      // Field numbers count from 1; a number below that is treated as the first field.
      const FieldName f = s.fields[static_cast<size_t>(at >= 1 ? at - 1 : 0)];
      start = cbproj_browse(&s, f, payment, batch, i, year, status);
      *fw::Getfnkey() = 0;
      continue;
    }
    if (key == 9) {
      const int next = Accept(&s, batch, i, *amount, year, status);
      if (next == 0) {
        fw::useform("pay_form");
        cbproj_line_show(batch, i);
        break;
      }
      // Accept returns -1 when it has just switched modes; the cursor then starts on the NL code.
      start = next < 0 ? s.Number(kGlCode) : next;
      *fw::Getfnkey() = 0;
      continue;
    }
    if (key == 3 || key == 5 || key == 6) break;
  }
  fw::closform("project_detail");
  fw::closform("pay_form");
  return key;
}

}  // namespace

// The decimals and the analysis row must be in place before the screen starts, since it formats
// amounts and shows codes from g_state. An out-of-range *line is reset to the first line.
int cbproj_detail_entry(int payment, int* line, const char* status, const char* year,
                        char* batch_row, const void* display, char* prcb_row, double* amount,
                        int page, int decimals) {
  AppScope app("pr", "cb_project_detail");
  if (*line < 0 || *line >= kLines) *line = 0;
  g_state.decimals = decimals;
  cbproj_analysis_load(batch_row, prcb_row);
  *amount = Amount(batch_row, *line);
  const int key =
      cbproj_detail_screen(payment, line, status, year, batch_row, display, prcb_row, amount, page);
  // After F5 the deletion has already updated the file. Saving here would find a fully deleted row
  // missing and create it again.
  if (key != 5) SaveAnalysis(batch_row, prcb_row);
  fw::fkeys(nullptr);
  fw::allowkey(0);
  return key;
}

// Returns 0 without writing when there is no file or the line is outside 0-9. The record is zeroed
// first, so fields not set below stay empty.
int cbproj_posting_write(FILE* file, int line, const char* prcb, const char* nl_record,
                         const char* period, const char* reference, const char* batch) {
  if (file == nullptr || line < 0 || line >= kLines) return 0;
  PrPostingRecord r;
  std::memset(&r, 0, sizeof r);
  Copy(r.project, sizeof r.project, GetT(prcb, prcbrow::kProject + 21 * line, 20));
  Copy(r.expense, sizeof r.expense, GetT(prcb, prcbrow::kExpense + 21 * line, 20));
  std::snprintf(r.period, sizeof r.period, "%-2.2s%-2.2s",
                GetT(nl_record, cbnlrec::kLedger, 2).c_str(), period ? period : "");
  Copy(r.group, sizeof r.group, reference ? reference : "");
  Copy(r.nl_code, sizeof r.nl_code, GetT(batch, cbrow::kNlCode + 18 * line, 16));
  Copy(r.reference, sizeof r.reference, GetT(nl_record, cbnlrec::kReference, 10));
  Copy(r.second_ref, sizeof r.second_ref, GetT(batch, cbrow::kBatch, 10));
  Copy(r.account, sizeof r.account, GetT(batch, cbrow::kDate, 8));
  Copy(r.description, sizeof r.description, GetT(batch, cbrow::kText, 40));
  Copy(r.line_desc, sizeof r.line_desc, GetT(nl_record, cbnlrec::kDesc, 20));
  Copy(r.source, sizeof r.source, "CB");
  // The three analysis texts are 11 bytes apart, at 1582, 1593 and 1604.
  Copy(r.anal1, sizeof r.anal1, GetT(batch, cbrow::kAnalysis, 10));
  Copy(r.anal2, sizeof r.anal2, GetT(batch, cbrow::kAnalysis + 11, 10));
  Copy(r.anal3, sizeof r.anal3, GetT(batch, cbrow::kAnalysis + 22, 10));
  Copy(r.date, sizeof r.date, GetT(nl_record, cbnlrec::kDate, 8));
  r.amount = GetD(nl_record, cbnlrec::kBaseAmount);
  if (project_installed("DA0589")) {
    Copy(r.doc_kind, sizeof r.doc_kind, batch[cbrow::kType] == 'P' ? "PMT" : "REC");
  }
  pr_write_posting(file, &r);
  // The result comes from the stream's error flag, which stays set once raised, so an earlier
  // failed write to the same file also gives 0.
  return std::ferror(file) ? 0 : 1;
}

}  // namespace tp
